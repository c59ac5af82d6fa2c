// docs/architecture.md is the map of the source tree: every path it names in backticks must
// exist, and every floor and every wing of geometry must be on it, so the page cannot drift
// from the code.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

const char kSourceDir[] = TORVEX_SOURCE_DIR;

std::string ReadPage() {
    std::ifstream in(std::string(kSourceDir) + "/docs/architecture.md", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string &relative) {
    struct stat st;
    return stat((std::string(kSourceDir) + "/" + relative).c_str(), &st) == 0;
}

// The paths the page names: backticked words with a slash (a trailing slash names a folder).
std::set<std::string> NamedPaths(const std::string &page) {
    static const std::regex quoted("`([A-Za-z0-9_.<>/-]+/[A-Za-z0-9_./-]*)`");
    std::set<std::string> paths;
    for (std::sregex_iterator it(page.begin(), page.end(), quoted), end; it != end; ++it) {
        std::string p = (*it)[1];
        if (p.find('<') != std::string::npos) continue;  // a pattern such as tests/<floor>/
        paths.insert(p);
    }
    return paths;
}

TEST(ArchitecturePage, EveryPathItNamesExists) {
    const std::string page = ReadPage();
    ASSERT_FALSE(page.empty()) << "docs/architecture.md is missing";
    const std::set<std::string> paths = NamedPaths(page);
    EXPECT_GT(paths.size(), 20u);
    for (const std::string &p : paths) EXPECT_TRUE(Exists(p)) << p << " is named but missing";
}

TEST(ArchitecturePage, NamesEveryWingAndFloor) {
    const std::set<std::string> paths = NamedPaths(ReadPage());
    const char *const floors[] = {"core/",   "geometry/", "layoutdb/", "formats/",   "hierarchy/",
                                  "engine/", "script/",   "programs/", "dispatcher/"};
    for (const char *f : floors) EXPECT_EQ(paths.count(f), 1u) << f << " is not on the page";
    // A new wing is a new row of the table.
    DIR *dir = opendir((std::string(kSourceDir) + "/geometry").c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent *d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name[0] == '.' || !Exists("geometry/" + name + "/CMakeLists.txt")) continue;
        EXPECT_EQ(paths.count("geometry/" + name + "/"), 1u) << "geometry/" << name << "/";
    }
    closedir(dir);
}

}  // namespace
