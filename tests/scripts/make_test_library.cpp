// Writes the test library (test_library.h) through the library database itself, so that it
// always has the current file format. Usage: make_test_library <directory>
#include <cstdio>
#include <filesystem>

#include "core/error.h"
#include "tests/scripts/test_library.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_test_library <directory>\n");
        return 2;
    }
    std::filesystem::remove_all(argv[1]);
    std::filesystem::create_directories(argv[1]);
    try {
        LibraryDatabase lib(argv[1], 0);
        test_library::Build(lib);
        lib.SaveCells();
        lib.WriteInfo();
    } catch (const Error &e) {
        fprintf(stderr, "ERROR: %s: %s\n", e.DomainText(), e.Message());
        return 1;
    }
    return 0;
}
