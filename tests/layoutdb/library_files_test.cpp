/*
 * Tests LibraryDatabase's cell table and the files it keeps in its directory: names, texts,
 * parents, opt and info. Reading names needs the cell slots to exist first (AddSlots). Each reader
 * refuses a short or cut file with a LIBIN error naming the file and leaves its read flag unset.
 * Writers clear the dirty flag on success. When a name or text holds a line break, or the file
 * cannot be created, they throw LIBOUT errors, keep the flag and leave the old file as it was. A
 * link at a file's name is replaced by a regular file.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "layoutdb/library_database.h"
#include "layoutdb_test_support.h"

namespace {

// A library whose cell table has been read from an info file: `slots` empty cells.
void AddSlots(LibraryDatabase &lib, int slots) {
    // Bare default cells, the slots that ReadNames fills with names.
    for (int i = 0; i < slots; ++i) lib.cells.push_back(new Cell);
}

TEST(LibraryDatabase, NewLibraryIsEmpty) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    EXPECT_EQ(lib.CellId("A"), -1);
    EXPECT_EQ(lib.FindCell("A"), nullptr);
    // Defaults: a 1e-9 database unit, 1 unit per nm, a 0.001 user unit, output scale 1, no flags
    // and no open file.
    EXPECT_EQ(lib.dbUnit, 1e-9);
    EXPECT_EQ(lib.unitsPerNm, 1.0);
    EXPECT_EQ(lib.userUnit, 0.001);
    EXPECT_EQ(lib.outputScale, 1.0);
    EXPECT_EQ(lib.flags, 0u);
    EXPECT_EQ(lib.openFileNumber, 0);
    // Room for 10000 cells is reserved up front.
    EXPECT_GE(lib.cells.capacity(), 10000u);
}

TEST(LibraryDatabase, NewCellNamesAndSlots) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    // Indexes are handed out in creation order from 0.
    EXPECT_EQ(lib.NewCell("A"), 0);
    EXPECT_EQ(lib.NewCell("B"), 1);
    EXPECT_EQ(*lib.cells[1]->name, "B");
    // A new cell starts with dataStart -1 and an empty box, and creating it sets no library flag.
    EXPECT_EQ(lib.cells[1]->dataStart, -1);
    EXPECT_TRUE(lib.cells[1]->box.IsEmpty());
    EXPECT_EQ(lib.flags, 0u);
    // A second cell under a known name gets a slot; the name keeps naming the first.
    EXPECT_EQ(lib.NewCell("A"), 2);
    EXPECT_EQ(lib.CellId("A"), 0);
    EXPECT_EQ(lib.cells[2]->name, lib.cells[0]->name);
    // A freed slot keeps its name's index while FindCell reports no cell.
    delete lib.cells[1];
    lib.cells[1] = nullptr;
    EXPECT_EQ(lib.CellId("B"), 1);
    EXPECT_EQ(lib.FindCell("B"), nullptr);
    EXPECT_EQ(lib.FindCell("A"), lib.cells[0]);

    LibraryDatabase full(dir.Path(), 0);
    for (int i = 0; i < 10000; ++i) full.NewCell("c" + std::to_string(i));
    // The reserve is exact: 10000 cells fill it, and the next cell, index 10000, grows it to
    // 20000.
    EXPECT_EQ(full.cells.capacity(), 10000u);
    EXPECT_EQ(full.NewCell("next"), 10000);
    EXPECT_EQ(full.cells.capacity(), 20000u);
}

TEST(LibraryDatabase, UniqueCellName) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    std::string name;
    // The name is the base, an underscore, the tag and a number, starting at the number given.
    lib.UniqueCellName("ADDER", "torvexh", 0, name);
    EXPECT_EQ(name, "ADDER_torvexh0");
    lib.NewCell("ADDER_torvexh0");
    // A base already ending in an underscore gets no second one, and the taken number 0 is
    // skipped, giving 1.
    lib.UniqueCellName("ADDER_", "torvexh", 0, name);
    EXPECT_EQ(name, "ADDER_torvexh1");
    lib.NewCell("A_torvex9");
    // The taken 9 is skipped to 10, one digit longer.
    lib.UniqueCellName("A", "torvex", 9, name);
    EXPECT_EQ(name, "A_torvex10");
    // An empty base still gets the underscore.
    lib.UniqueCellName("", "x", 3, name);
    EXPECT_EQ(name, "_x3");
}

TEST(NamesFile, WrittenExactlyAndReadBack) {
    TempDir dir;
    {
        LibraryDatabase lib(dir.Path(), 0);
        lib.name = "LIB";
        lib.NewCell("A");
        lib.NewCell("gone");
        lib.NewCell("B");
        delete lib.cells[1];
        lib.cells[1] = nullptr;
        // On success WriteNames clears NamesDirty and leaves exactly NamesRead.
        lib.flags |= LibraryDatabase::NamesDirty;
        lib.WriteNames();
        EXPECT_EQ(lib.flags, LibraryDatabase::NamesRead);
    }
    // The first line is the library name, then one line per slot; the freed slot 1 is written as
    // "empty".
    EXPECT_EQ(ReadBytes(dir.File("names")), "LIB\nA\nempty\nB\n");

    LibraryDatabase lib(dir.Path(), 0);
    // Three slots match the three cell lines of the file.
    AddSlots(lib, 3);
    lib.ReadNames();
    EXPECT_EQ(lib.name, "LIB");
    EXPECT_EQ(lib.CellId("A"), 0);
    // Read back, "empty" is an ordinary name at index 1.
    EXPECT_EQ(lib.CellId("empty"), 1);
    EXPECT_EQ(lib.CellId("B"), 2);
    EXPECT_EQ(*lib.cells[2]->name, "B");
    EXPECT_TRUE(lib.flags & LibraryDatabase::NamesRead);
}

TEST(NamesFile, ShortAndMissingFiles) {
    TempDir dir;
    LibraryDatabase missing(dir.Path(), 0);
    AddSlots(missing, 1);
    // With no names file, the error names the missing file.
    ExpectError([&] { missing.ReadNames(); }, "Cannot open file names", "LIBIN");

    // The file is read whole: a line missing or cut anywhere is an error naming the file,
    // never a cell with an empty or shortened name. Lines past the table are names a newer
    // info file will hold (the names file is replaced before the info file).
    const std::string insufficient = "Insufficient cell names in " + dir.File("names");
    // Each case has two slots. The first three files lack a cell line or cut the last one short (B
    // without a line end). An empty last line is a valid empty name, and a third line C is
    // ignored.
    const struct {
        const char *file;
        const char *error;  // null: read, the last cell named `last`
        const char *last;
    } cases[] = {
        {"LIB\n", insufficient.c_str(), nullptr},
        {"LIB\nA\n", insufficient.c_str(), nullptr},
        {"LIB\nA\nB", insufficient.c_str(), nullptr},
        {"LIB\nA\n\n", nullptr, ""},
        {"LIB\nA\nB\nC\n", nullptr, "B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        WriteBytes(dir.File("names"), c.file);
        LibraryDatabase lib(dir.Path(), 0);
        AddSlots(lib, 2);
        if (c.error) {
            ExpectError([&] { lib.ReadNames(); }, c.error, "LIBIN");
            EXPECT_FALSE(lib.flags & LibraryDatabase::NamesRead);
            continue;
        }
        lib.ReadNames();
        EXPECT_EQ(*lib.cells[1]->name, c.last);
    }
    WriteBytes(dir.File("names"), "LI");
    LibraryDatabase cutName(dir.Path(), 0);
    // No slots are added here; a library-name line without its end gives the shorter "Insufficient
    // names" message.
    ExpectError([&] { cutName.ReadNames(); },
                ("Insufficient names in " + dir.File("names")).c_str(), "LIBIN");
}

TEST(NamesFile, LongNamesRoundTripAndLineBreaksAreRefused) {
    TempDir dir;
    // 5000 characters, to check that names are read back whole.
    const std::string longName(5000, 'x');
    {
        LibraryDatabase lib(dir.Path(), 0);
        lib.name = "LIB";
        lib.NewCell(longName);
        lib.NewCell("after");
        lib.WriteNames();
    }
    LibraryDatabase lib(dir.Path(), 0);
    AddSlots(lib, 2);
    lib.ReadNames();
    EXPECT_EQ(lib.CellId(longName), 0);
    EXPECT_EQ(lib.CellId("after"), 1);

    const std::string before = ReadBytes(dir.File("names"));
    lib.NewCell("bad\nname");
    lib.flags |= LibraryDatabase::NamesDirty;
    // The message quotes the name up to its line break. The file is byte for byte the earlier one,
    // and NamesDirty stays set.
    ExpectError([&] { lib.WriteNames(); }, "Cell name contains a line break: bad", "LIBOUT");
    EXPECT_TRUE(lib.flags & LibraryDatabase::NamesDirty);
    EXPECT_EQ(ReadBytes(dir.File("names")), before);
}

TEST(TextsFile, Cases) {
    TempDir dir;
    {
        LibraryDatabase none(dir.Path(), 0);
        // A missing texts file gives an empty table, not an error, and still sets TextsRead.
        none.ReadTexts();
        EXPECT_TRUE(none.textTable.empty());
        EXPECT_TRUE(none.flags & LibraryDatabase::TextsRead);
        // Without texts an existing file stays untouched.
        WriteBytes(dir.File("texts"), "old");
        none.flags |= LibraryDatabase::TextsDirty;
        // With an empty table, WriteTexts writes nothing and leaves TextsDirty set.
        none.WriteTexts();
        EXPECT_EQ(ReadBytes(dir.File("texts")), "old");
        EXPECT_TRUE(none.flags & LibraryDatabase::TextsDirty);
    }
    // The file is a count line, then that many texts, each ending in a line break. Short or cut
    // files, and negative, non-numeric or out-of-range counts, all get the same error and leave
    // the table empty.
    const struct {
        std::string file;
        std::vector<std::string> texts;  // empty with error set
        bool error;
    } cases[] = {
        {"2\nA\n", {}, true},
        {"2\nGND net\nGN", {}, true},
        {"1\nGND net", {}, true},
        {"2\nA\n\n", {"A", ""}, false},
        {"3\nA\n", {}, true},
        {"3\nX\nY\nX\n", {"X", "Y", "X"}, false},
        {"1\n" + std::string(3000, 't') + "\n", {std::string(3000, 't')}, false},
        {"-1\n", {}, true},
        {"many\n", {}, true},
        {"99999999999\n", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.substr(0, 20));
        WriteBytes(dir.File("texts"), c.file);
        LibraryDatabase lib(dir.Path(), 0);
        if (c.error) {
            ExpectError([&] { lib.ReadTexts(); },
                        ("Insufficient texts in " + dir.File("texts")).c_str(), "LIBIN");
            EXPECT_TRUE(lib.textTable.empty());
            continue;
        }
        lib.ReadTexts();
        ASSERT_EQ(lib.textTable.size(), c.texts.size());
        for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(*lib.textTable[i], c.texts[i]);
    }
    // Equal strings share the entry of the first.
    WriteBytes(dir.File("texts"), "3\nX\nY\nX\n");
    // Equal strings: the map holds X once, at index 0, and slot 2 points at the same string as
    // slot 0.
    LibraryDatabase lib(dir.Path(), 0);
    lib.ReadTexts();
    EXPECT_EQ(lib.textMap.size(), 2u);
    EXPECT_EQ(lib.textMap["X"], 0);
    EXPECT_EQ(lib.textTable[2], lib.textTable[0]);
}

TEST(TextsFile, WrittenAndRefusingLineBreaks) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    for (const char *text : {"VDD", "", "GND"}) {
        // Each text is keyed in textMap with its index, and textTable points at the map's key
        // string.
        auto entry = lib.textMap.emplace(text, static_cast<int32_t>(lib.textTable.size())).first;
        lib.textTable.push_back(&entry->first);
    }
    lib.flags |= LibraryDatabase::TextsDirty;
    lib.WriteTexts();
    // The count comes first, then one line per text; the empty text is an empty line.
    EXPECT_EQ(ReadBytes(dir.File("texts")), "3\nVDD\n\nGND\n");
    EXPECT_FALSE(lib.flags & LibraryDatabase::TextsDirty);

    auto entry = lib.textMap.emplace("two\nlines", 3).first;
    lib.textTable.push_back(&entry->first);
    // The message quotes the text up to its break, and the file keeps its earlier contents.
    ExpectError([&] { lib.WriteTexts(); }, "Text contains a line break: two", "LIBOUT");
    EXPECT_EQ(ReadBytes(dir.File("texts")), "3\nVDD\n\nGND\n");
}

TEST(ParentsFile, ListsEachPlacedCellWithItsParents) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    for (const char *n : {"A", "B", "C", "EMPTY"}) lib.NewCell(n);
    for (Cell *cell : lib.cells) cell->box = Box(0, 0, 10, 10);
    lib.cells[3]->box = Box();
    lib.nodes.resize(4);
    // A places C twice and B places it once; A also places EMPTY.
    lib.nodes[2].parents = {{0, 2}, {1, 1}};
    lib.nodes[3].parents = {{0, 1}};
    lib.WriteParents();
    // Only cells with parents and a non-empty box appear, so EMPTY is left out. Each entry is the
    // cell name with its number of parents (2, not the 3 placements), then each parent indented by
    // two spaces.
    EXPECT_EQ(ReadBytes(dir.File("parents")), "C 2\n  A\n  B\n");
}

TEST(OptionsFile, MagnifiedWordWithoutLineEnd) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    lib.ReadOptions();
    // No opt file means no magnified references.
    EXPECT_EQ(lib.magnifiedRefs, 0);
    lib.WriteOptions();
    // With none, the file is written empty.
    EXPECT_EQ(ReadBytes(dir.File("opt")), "");
    lib.magnifiedRefs = 3;
    lib.WriteOptions();
    // Any nonzero count writes the single word, with no line end.
    EXPECT_EQ(ReadBytes(dir.File("opt")), "MAGNIFIED");

    WriteBytes(dir.File("opt"), "OTHER\n  MAGNIFIED more");
    LibraryDatabase back(dir.Path(), 0);
    back.ReadOptions();
    // The word is found among other words and lines, and reading sets the count to 1, not to a
    // number taken from the file.
    EXPECT_EQ(back.magnifiedRefs, 1);

    // The directory does not exist, yet WriteOptions only prints an error line.
    LibraryDatabase nowhere(dir.File("missing"), 0);
    nowhere.WriteOptions();  // prints its error line and throws nothing
}

TEST(DirectoryFiles, AFileThatCannotBeCreatedThrowsAndKeepsFlags) {
    TempDir dir;
    // The library directory does not exist, so each file fails to open.
    LibraryDatabase lib(dir.File("missing"), 0);
    lib.name = "L";
    lib.NewCell("A");
    lib.flags = LibraryDatabase::NamesDirty;
    ExpectError([&] { lib.WriteNames(); }, "Cannot open file names", "LIBOUT");
    // The failed write leaves the dirty flag as it was.
    EXPECT_EQ(lib.flags, LibraryDatabase::NamesDirty);
    auto entry = lib.textMap.emplace("t", 0).first;
    // A text gives WriteTexts something to write, so it tries to open its file.
    lib.textTable.push_back(&entry->first);
    ExpectError([&] { lib.WriteTexts(); }, "Cannot open file texts", "LIBOUT");
    ExpectError([&] { lib.WriteParents(); }, "Cannot open file parents", "LIBOUT");
}

// A library's own files are the library's: a link at one of their names is replaced by the
// file, and whatever it led to is left as it was.
TEST(DirectoryFiles, ALinkAtTheNameOfALibraryFileIsReplacedNotWrittenThrough) {
    // Each row names a library file and the call that writes it.
    const struct {
        const char *file;
        void (*write)(LibraryDatabase &lib);
    } rows[] = {
        {"names", [](LibraryDatabase &lib) { lib.WriteNames(); }},
        {"texts", [](LibraryDatabase &lib) { lib.WriteTexts(); }},
        {"info", [](LibraryDatabase &lib) { lib.WriteInfo(); }},
        {"parents", [](LibraryDatabase &lib) { lib.WriteParents(); }},
        {"opt", [](LibraryDatabase &lib) { lib.WriteOptions(); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        TempDir dir;
        const std::string folder = dir.File("lib");
        const std::string victim = dir.File("victim");
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        // A file outside the library whose content and mode must come through unchanged.
        WriteBytes(victim, "victim's only copy\n");
        ASSERT_EQ(0, chmod(victim.c_str(), 0600));
        const std::string link = folder + "/" + row.file;
        ASSERT_EQ(0, symlink(victim.c_str(), link.c_str()));

        LibraryDatabase lib(folder, 0);
        lib.name = "L";
        lib.NewCell("A");
        // A magnified count and a text give the opt and texts files content to write.
        lib.magnifiedRefs = 1;
        auto entry = lib.textMap.emplace("t", 0).first;
        lib.textTable.push_back(&entry->first);
        // Standard output is captured, so lines the writers print stay out of the test log.
        testing::internal::CaptureStdout();
        row.write(lib);
        testing::internal::GetCapturedStdout();

        // The target keeps its content and mode, and the name inside the library is now a regular
        // file.
        EXPECT_EQ("victim's only copy\n", ReadBytes(victim));
        struct stat st;
        ASSERT_EQ(0, lstat(victim.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777);
        ASSERT_EQ(0, lstat(link.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
}

}  // namespace
