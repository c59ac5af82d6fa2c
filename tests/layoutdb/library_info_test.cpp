/*
 * Checks the info file of a LibraryDatabase byte for byte. The helpers build the expected stream
 * from the raw bytes of each value, and WriteInfo's output is compared against it. A second
 * database on the same directory then parses the file back with ReadInfo. The tests also cover
 * finding the compressed file when gz is 0, rejecting short or forged counts with LIBIN errors
 * that leave InfoRead unset, and a failed create that keeps InfoDirty. ReadInfo prints a unit and
 * cell-count line, so stdout is captured around each call.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/binary_file.h"
#include "core/error.h"
#include "layoutdb/library_database.h"
#include "layoutdb_test_support.h"

namespace {

template <class T>
std::string LE(T value) {
    // The string holds the value's own bytes in host order, sizeof value of them: an int16_t gives
    // 2, a double 8.
    std::string s(sizeof value, '\0');
    std::memcpy(&s[0], &value, sizeof value);
    return s;
}

std::string Record(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t file, int32_t start,
                   int32_t ref, int32_t end) {
    // Concatenation adds no padding: four int32 for the box, one int16 file number and three int32
    // give 16 + 2 + 12 = 30 bytes per cell record.
    return LE(x1) + LE(y1) + LE(x2) + LE(y2) + LE(file) + LE(start) + LE(ref) + LE(end);
}

std::string Header(int16_t version, double unit, int16_t last, int32_t depth) {
    // 2 + 8 + 2 + 4 = 16 bytes: version, unit, last data file and depth, in that order.
    return LE(version) + LE(unit) + LE(last) + LE(depth);
}

// A saved cell: a box and a stream position.
Cell *SavedCell(LibraryDatabase &lib, const char *name, Box box, int32_t refOffset) {
    // NewCell returns the slot index. The fields then place the cell in data file 1 at bytes 0 to
    // 13, so WriteInfo writes its record rather than treating it as empty.
    Cell *cell = lib.cells[static_cast<size_t>(lib.NewCell(name))];
    cell->box = box;
    cell->fileNumber = 1;
    cell->dataStart = 0;
    cell->refOffset = refOffset;
    cell->dataEnd = 13;
    return cell;
}

TEST(InfoFile, OneRootOneLayerOneCellIs66Bytes) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    lib.streamVersion = 600;
    lib.lastDataFile = 1;
    lib.depth = 0;
    lib.roots = {0};
    lib.layers = {256};
    // refOffset -1 is what makes this cell come back flagged CellLeaf; the next test passes 10 and
    // gets no flag.
    Cell *cell = SavedCell(lib, "A", Box(-5, 7, 100, 50), -1);
    lib.flags = LibraryDatabase::InfoDirty;
    lib.WriteInfo();
    EXPECT_EQ(lib.flags, LibraryDatabase::InfoRead);
    EXPECT_TRUE(cell->flags & Cell::CellLeaf);
    // 16 header + 4 root count + 4 root + 4 layer count + 4 layer + 4 cell count + 30 record = 66.
    // The unit 1e-9 is written although dbUnit is never set here.
    const std::string expected = Header(600, 1e-9, 1, 0) + LE<int32_t>(1) + LE<int32_t>(0) +
                                 LE<int32_t>(1) + LE<int32_t>(256) + LE<int32_t>(1) +
                                 Record(-5, 7, 100, 50, 1, 0, -1, 13);
    ASSERT_EQ(expected.size(), 66u);
    EXPECT_EQ(ReadBytes(dir.File("info")), expected);

    testing::internal::CaptureStdout();
    LibraryDatabase back(dir.Path(), 0);
    back.ReadInfo();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DB unit=1.000000e-09 meter, ncell=1\n");
    EXPECT_EQ(back.streamVersion, 600);
    EXPECT_EQ(back.lastDataFile, 1);
    EXPECT_EQ(back.roots, std::vector<int32_t>{0});
    EXPECT_EQ(back.layers, std::set<int32_t>{256});
    ASSERT_EQ(back.cells.size(), 1u);
    EXPECT_EQ(back.cells[0]->box, Box(-5, 7, 100, 50));
    EXPECT_EQ(back.cells[0]->fileNumber, 1);
    EXPECT_EQ(back.cells[0]->dataEnd, 13);
    EXPECT_TRUE(back.cells[0]->flags & Cell::CellLeaf);
    EXPECT_EQ(back.flags, LibraryDatabase::InfoRead);
}

TEST(InfoFile, WhatIsWrittenAndWhatComesBack) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 1);
    lib.dbUnit = 1e-8;
    lib.depth = 3;
    // Keys 256, 130816 and 130823 come back; 131072 and 196608, from 512 << 8 upwards, do not.
    lib.layers = {1 << 8, 511 << 8, (511 << 8) + 7, 512 << 8, 768 << 8};
    SavedCell(lib, "A", Box(0, 0, 10, 10), 10);
    // NEW has a box but no file number, so it counts as empty together with EMPTY and the freed
    // slot 3, which gives the three in the warning.
    Cell *unsaved = lib.cells[static_cast<size_t>(lib.NewCell("NEW"))];
    unsaved->box = Box(0, 0, 5, 5);
    lib.NewCell("EMPTY");
    lib.NewCell("FREE");
    delete lib.cells[3];
    lib.cells[3] = nullptr;
    testing::internal::CaptureStdout();
    lib.WriteInfo();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: 3 empty cells exist\n");
    // A library without roots gets root 0; an unsaved cell keeps its box in memory.
    EXPECT_EQ(lib.roots, std::vector<int32_t>{0});
    EXPECT_EQ(unsaved->box, Box(0, 0, 5, 5));
    // A has refOffset 10, so it is not marked CellLeaf.
    EXPECT_FALSE(lib.cells[0]->flags & Cell::CellLeaf);
    // With gz 1 only the compressed file is written.
    EXPECT_FALSE(FileExists(dir.File("info")));

    LibraryDatabase back(dir.Path(), 1);
    testing::internal::CaptureStdout();
    back.ReadInfo();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DB unit=1.000000e-08 meter, ncell=4\n");
    // 1e-9 / 1e-8 gives 0.1 units per nanometre from the stored unit.
    EXPECT_EQ(back.unitsPerNm, 0.1);
    EXPECT_EQ(back.depth, 3);
    EXPECT_EQ(back.layers, (std::set<int32_t>{1 << 8, 511 << 8, (511 << 8) + 7}));
    ASSERT_EQ(back.cells.size(), 4u);
    EXPECT_EQ(back.cells[0]->refOffset, 10);
    // Every empty slot, the null one included, is read back as a real cell with a zero box, no
    // file and no flags.
    for (size_t i = 1; i < 4; ++i) {
        const Cell *cell = back.cells[i];
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->box, Box(0, 0, 0, 0));
        EXPECT_TRUE(cell->box.IsEmpty());
        EXPECT_EQ(cell->fileNumber, 0);
        EXPECT_EQ(cell->dataStart, 0);
        EXPECT_EQ(cell->flags, 0);
    }
}

TEST(InfoFile, GzipIsFoundWhenThePlainFileIsMissing) {
    TempDir dir;
    {
        LibraryDatabase lib(dir.Path(), 1);
        SavedCell(lib, "A", Box(0, 0, 10, 10), -1);
        lib.WriteInfo();
    }
    // Written with gz 1 and read with gz 0: ReadInfo falls back to info.gz and switches gz to 1.
    LibraryDatabase lib(dir.Path(), 0);
    testing::internal::CaptureStdout();
    lib.ReadInfo();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lib.gz, 1);
    EXPECT_EQ(lib.cells.size(), 1u);

    TempDir emptyDir;
    LibraryDatabase none(emptyDir.Path(), 0);
    // When neither file exists, gz is still left at 1 after the fallback, and the message names
    // the plain file.
    ExpectError([&] { none.ReadInfo(); }, "Cannot open file info", "LIBIN");
    EXPECT_EQ(none.gz, 1);

    // A folder that is not there is named rather than its first file.
    LibraryDatabase gone(emptyDir.Path() + "/gone", 0);
    ExpectError([&] { gone.ReadInfo(); },
                ("Library folder " + emptyDir.Path() + "/gone does not exist").c_str(), "LIBIN");
    // The same failure is raised again only to read its code; whether it throws at all is already
    // checked above.
    try {
        gone.ReadInfo();
    } catch (const Error &e) {
        EXPECT_EQ(e.Code(), kLibraryFolderMissing);
    }
}

TEST(InfoFile, DamagedFilesGiveErrors) {
    TempDir dir;
    const std::string head = Header(0, 1e-9, 1, 0);
    const std::string oneRoot = LE<int32_t>(1) + LE<int32_t>(0);
    const std::string oneLayer = LE<int32_t>(1) + LE<int32_t>(256);
    const std::string record = Record(0, 0, 10, 10, 1, 0, -1, 5);
    const struct {
        const char *name;
        std::string bytes;
        const char *message;
        const char *printed;
    } cases[] = {
        {"cut header", head.substr(0, 11), "Insufficient info", ""},
        {"no root", head + LE<int32_t>(0), "Insufficient root info", ""},
        {"negative root count", head + LE<int32_t>(-4), "Insufficient root info", ""},
        {"huge root count", head + LE<int32_t>(0x7fffffff) + LE<int32_t>(0),
         "Insufficient root info", ""},
        {"cut layers", head + oneRoot + LE<int32_t>(2) + LE<int32_t>(256),
         "Insufficient layer info", ""},
        {"no cell count", head + oneRoot + oneLayer, "Insufficient cell info", ""},
        {"third record cut",
         head + oneRoot + oneLayer + LE<int32_t>(3) + record + record + record.substr(0, 20),
         "Insufficient cell info", "DB unit=1.000000e-09 meter, ncell=3\nStop at 3-th cell\n"},
        {"huge cell count", head + oneRoot + oneLayer + LE<int32_t>(0x7fffffff) + record,
         "Insufficient cell info",
         "DB unit=1.000000e-09 meter, ncell=2147483647\nStop at 2-th cell\n"},
        {"root outside the table",
         head + LE<int32_t>(1) + LE<int32_t>(5) + oneLayer + LE<int32_t>(1) + record,
         "Cell id invalid", "DB unit=1.000000e-09 meter, ncell=1\n"},
    };
    // Counts are checked against the bytes actually present. 0x7fffffff roots with one value, or
    // 0x7fffffff cells with one record, fail as short input. A record cut to 20 of its 30 bytes
    // stops at the 1-based cell number printed. The root check runs after the cells are read, so
    // "Cell id invalid" follows the unit line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File("info"), c.bytes);
        LibraryDatabase lib(dir.Path(), 0);
        testing::internal::CaptureStdout();
        ExpectError([&] { lib.ReadInfo(); }, c.message, "LIBIN");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // A failed read never leaves InfoRead set.
        EXPECT_FALSE(lib.flags & LibraryDatabase::InfoRead);
        // A forged count never reserves room for it.
        EXPECT_LE(lib.cells.capacity(), 10000u);
        EXPECT_LE(lib.roots.capacity(), 16u);
    }

    // A zero record in the middle is an empty cell.
    WriteBytes(dir.File("info"), head + oneRoot + oneLayer + LE<int32_t>(3) + record +
                                     Record(0, 0, 0, 0, 0, 0, 0, 0) + record);
    // A zero record between two saved ones reads as an empty slot and does not stop the read. The
    // record after it, with refOffset -1, still becomes CellLeaf.
    LibraryDatabase lib(dir.Path(), 0);
    testing::internal::CaptureStdout();
    lib.ReadInfo();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(lib.cells.size(), 3u);
    EXPECT_EQ(lib.cells[1]->box, Box(0, 0, 0, 0));
    EXPECT_FALSE(lib.cells[1]->flags & Cell::CellLeaf);
    EXPECT_TRUE(lib.cells[2]->flags & Cell::CellLeaf);
}

TEST(InfoFile, LibraryWithoutSlotsCannotBeReadBack) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    // With no cells WriteInfo adds no root, unlike the library with cells that gets root 0, and
    // ReadInfo refuses the zero root count it writes.
    lib.WriteInfo();
    EXPECT_TRUE(lib.roots.empty());
    LibraryDatabase back(dir.Path(), 0);
    ExpectError([&] { back.ReadInfo(); }, "Insufficient root info", "LIBIN");
}

TEST(InfoFile, UncreatableFileKeepsTheDirtyBit) {
    TempDir dir;
    // The directory does not exist, so creating info fails with LIBOUT and the InfoDirty bit is
    // kept.
    LibraryDatabase lib(dir.File("missing"), 0);
    lib.NewCell("A");
    lib.flags = LibraryDatabase::InfoDirty;
    ExpectError([&] { lib.WriteInfo(); }, "Cannot open file info", "LIBOUT");
    EXPECT_EQ(lib.flags, LibraryDatabase::InfoDirty);
}

}  // namespace
