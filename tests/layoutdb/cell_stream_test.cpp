/*
 * Tests how LibraryDatabase streams cell contents into numbered data files and reads them back.
 * SaveCells writes each modified cell's shape layers, texts and references, and records in the
 * cell its file number, start, reference offset and end. LoadCell and LoadReferences rebuild shape
 * lists, texts and search indexes from that recorded range. ReferenceBytes drives WriteReference
 * on its own to pin the byte form of reference records. Later tests feed damaged streams to
 * LoadCell and expect named errors, and check that a failed SaveCells leaves every cell's stored
 * position and modified flag untouched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "core/error.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"
#include "library_test_support.h"

namespace {

// The bytes WriteReference gives for a sequence of references, each against the one before.
std::string ReferenceBytes(LibraryDatabase &lib, const std::vector<const SRef *> &refs) {
    // Points the library's own data file at a scratch "refs" file, with the flags RecordBytes in
    // the polygon tests uses for writing, so only the references written below land in it.
    lib.dataFile.Assign(lib.directory + "/refs", true, false);
    EXPECT_TRUE(lib.dataFile.Open());
    // previous is never assigned in this loop, so any coding of one reference against the one
    // before has to come through WriteReference's handling of this argument.
    const SRef *previous = nullptr;
    for (const SRef *r : refs) lib.WriteReference(r, previous);
    lib.dataFile.Close();
    return ReadBytes(lib.directory + "/refs");
}

TEST(CellStream, RectangleCellIsThirteenBytes) {
    TempDir dir;
    {
        LibraryDatabase lib(dir.Path(), 0);
        // NewCell returns the new cell's slot in lib.cells, which is used as an index here.
        Cell *cell = lib.cells[static_cast<size_t>(lib.NewCell("A"))];
        AddRectangle(cell, 256, Box(5, 7, 15, 27));
        // operator[] creates an empty shape list for layer 512; dataEnd of 13 below shows the save
        // wrote nothing for it.
        cell->shapeLists[512];  // an empty layer writes no record
        // Both the cell flag and the library flag are raised, and both are expected to be cleared
        // once the save succeeds.
        cell->flags |= Cell::CellModified;
        lib.flags |= LibraryDatabase::CellsUnsaved;
        lib.SaveCells();
        // The first save goes into data file 1 at offset 0, and refOffset stays -1 because the
        // cell has no references.
        EXPECT_EQ(cell->fileNumber, 1);
        EXPECT_EQ(cell->dataStart, 0);
        EXPECT_EQ(cell->refOffset, -1);
        EXPECT_EQ(cell->dataEnd, 13);
        EXPECT_FALSE(cell->flags & Cell::CellModified);
        EXPECT_FALSE(lib.flags & LibraryDatabase::CellsUnsaved);
        EXPECT_EQ(lib.lastDataFile, 1);
        // openFileNumber of 0 shows SaveCells closed its data file before returning.
        EXPECT_EQ(lib.openFileNumber, 0);
    }
    // Read after the first library is destroyed, so the check sees db1 as it is left on disk.
    EXPECT_EQ(ReadBytes(dir.File("db1")),
              Bytes({0x01, 0x00, 0x00, 0x01, 0x04, 0, 0, 0, 0x14, 0x28, 0x01, 0x0A, 0x0E}));

    // A second library over the same folder, whose cell is handed by hand the position that
    // SaveCells recorded above.
    LibraryDatabase lib(dir.Path(), 0);
    Cell *cell = lib.cells[static_cast<size_t>(lib.NewCell("A"))];
    cell->fileNumber = 1;
    cell->dataStart = 0;
    cell->dataEnd = 13;
    cell->box = Box(5, 7, 15, 27);
    // Loaded with true here, and the search index is checked below as well as the shape list.
    lib.LoadCell(cell, true);
    // Layer 512 is not recreated: the empty layer left no record to read back.
    ASSERT_EQ(cell->shapeLists.size(), 1u);
    const CPgonList &list = cell->shapeLists.at(256);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.head->outline->header, DBPolygon::kRectangle);
    ASSERT_EQ(list.head->placements.count, 1);
    // The single placement sits at the box's lower corner (5, 7), with the outline kept relative
    // to it.
    EXPECT_EQ(list.head->placements.head->x, 5);
    EXPECT_EQ(list.head->placements.head->y, 7);
    DBSearch &index = cell->indexes.at(256);
    ASSERT_EQ(index.Count(), 1);
    EXPECT_EQ(index.First()->GetBox(), Box(5, 7, 15, 27));
    // The index entry's user pointer is the placement itself, so index and shape list share one
    // object.
    EXPECT_EQ(index.First()->user, list.head->placements.head);
}

TEST(CellStream, ReferenceRecords) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    lib.NewCell("TOP");
    lib.NewCell("LEAF");
    // The last argument of each reference is its cell slot; 1 is LEAF.
    SRef magnified(Trans(100, 200, 5, 2.0f), 1);
    ARef array(Trans(0, 0, 0), 1, 3, 2, 100, 50);
    // Both references go through one call, so the array record follows the magnified one in a
    // single sequence.
    EXPECT_EQ(ReferenceBytes(lib, {&magnified, &array}),
              Bytes({0x0D, 0x01, 0x00, 0x00, 0x00,
                     0x40, 0xC8, 0x01, 0x90, 0x03,  // code 5, mag 2, (100, 200)
                     0x30, 0xC9, 0x01, 0x91, 0x03,
                     0x03, 0x02, 0xC8, 0x01, 0x64}));  // same cell, array

    SRef one(Trans(1, 2, 0, 1.0f), 0);
    // 1 + 2^-23 is the next float above 1; it writes the same four bytes as a magnification of
    // exactly 1.
    SRef nearlyOne(Trans(1, 2, 0, 1.0f + 1.0f / (1 << 23)), 0);
    SRef oneAndHalf(Trans(0, 0, 3, 1.5f), 0);
    EXPECT_EQ(ReferenceBytes(lib, {&one}), Bytes({0x00, 0x00, 0x02, 0x04}));
    EXPECT_EQ(ReferenceBytes(lib, {&nearlyOne}), Bytes({0x00, 0x00, 0x02, 0x04}));
    // A magnification of 1.5 is kept and gives an eight-byte record, where the two above give
    // four.
    EXPECT_EQ(ReferenceBytes(lib, {&oneAndHalf}),
              Bytes({0x0B, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00}));

    // Slot 2 is past the two cells TOP and LEAF, so WriteReference refuses it in the LIBOUT
    // domain.
    SRef outside(Trans(0, 0), 2);
    ExpectError([&] { ReferenceBytes(lib, {&outside}); }, "Cell id invalid", "LIBOUT");
    // No byte of the refused reference is found in the file.
    EXPECT_EQ(ReadBytes(dir.File("refs")), "");
}

TEST(CellStream, ReadingReferencesSkipsEmptyCellsButKeepsTheirPositions) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    // EMPTY, created below, is never given a box; only LEAF gets one.
    Cell *top = lib.cells[static_cast<size_t>(lib.NewCell("TOP"))];
    Cell *leaf = lib.cells[static_cast<size_t>(lib.NewCell("LEAF"))];
    lib.NewCell("EMPTY");
    leaf->box = Box(0, 0, 10, 10);
    // toEmpty names slot 2, EMPTY; toLeaf names slot 1 at (15, 20).
    SRef toEmpty(Trans(10, 10), 2), toLeaf(Trans(15, 20), 1);
    std::string block = ReferenceBytes(lib, {&toEmpty, &toLeaf});
    // The block is prefixed with the same two bytes that open every reference case in the
    // damaged-stream test.
    WriteBytes(dir.File("db1"), Bytes({0x00, 0x40}) + block);
    top->fileNumber = 1;
    top->dataStart = 0;
    top->refOffset = 0;
    // The recorded end covers the two prefix bytes as well as the block.
    top->dataEnd = static_cast<int32_t>(block.size() + 2);
    // The box is LEAF's 10 by 10 placed at (15, 20): from (15, 20) to (25, 30).
    top->box = Box(15, 20, 25, 30);
    lib.LoadReferences(top);
    std::vector<const SRef *> refs = References(top);
    // Only the LEAF reference remains, and it still reads (15, 20) even though the skipped record
    // came before it.
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0]->CellIndex(), 1u);
    EXPECT_EQ(refs[0]->x, 15);
    EXPECT_EQ(refs[0]->y, 20);
    top->ClearLayers();
    // With refOffset -1 the cell has no reference block, so loading again builds no index.
    top->refOffset = -1;
    lib.LoadReferences(top);
    EXPECT_TRUE(top->indexes.empty());
}

TEST(CellStream, TextsDatatypesAndTheReferenceLayer) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *cell = lib.cells[static_cast<size_t>(lib.NewCell("A"))];
    // Keys are layer * 256 + datatype, so this rectangle is on layer 5, datatype 200.
    AddRectangle(cell, 5 * 256 + 200, Box(0, 0, 4, 4));
    // From the checks below, the arguments after the key are x, y and the text index.
    AddText(cell, 10 * 256, -5, 3, 0);
    AddText(cell, 10 * 256 + 1, 40, 50, 7);
    cell->flags |= Cell::CellModified;
    lib.SaveCells();
    const std::string bytes = ReadBytes(dir.File("db1"));
    // Layer 5 datatype 200 heads the first record; each text is a record of count 0.
    EXPECT_EQ(bytes.substr(0, 3), Bytes({0x05, 0x00, 0xC8}));
    // The last 14 bytes of the file are the two text records.
    EXPECT_EQ(bytes.substr(bytes.size() - 14), Bytes({0x0A, 0x00, 0x00, 0x00, 0x0B, 0x06, 0x00,
                                                      0x0A, 0x00, 0x01, 0x00, 0x50, 0x64, 0x07}));

    Cell *back = lib.cells[static_cast<size_t>(lib.NewCell("B"))];
    // Cell B is pointed at A's stored range, so loading B reads A's contents into another cell.
    back->fileNumber = cell->fileNumber;
    back->dataStart = cell->dataStart;
    back->dataEnd = cell->dataEnd;
    lib.LoadCell(back, false);
    EXPECT_EQ(back->shapeLists.count(5 * 256 + 200), 1u);
    ASSERT_EQ(back->texts.count, 2);
    const TextEntry *first = static_cast<const TextEntry *>(back->texts.head->data);
    const TextEntry *second = static_cast<const TextEntry *>(back->texts.tail->data);
    EXPECT_EQ(first->x, -5);
    EXPECT_EQ(first->key, 10 * 256);
    EXPECT_EQ(second->textIndex, 7);
    EXPECT_EQ(second->key, 10 * 256 + 1);
    // The box joins both text positions, (-5, 3) and (40, 50); the rectangle from (0, 0) to (4, 4)
    // lies inside it.
    EXPECT_EQ(back->box, Box(-5, 3, 40, 50));

    // Layer 16384 would read back as the reference block: refused before any byte.
    Cell *bad = lib.cells[static_cast<size_t>(lib.NewCell("BAD"))];
    // The key 16384 * 256 is layer 16384, datatype 0.
    AddRectangle(bad, 16384 * 256, Box(0, 0, 1, 1));
    bad->flags |= Cell::CellModified;
    // The file size is taken before the failing save so the check after it can show no bytes were
    // appended.
    const int64_t size = static_cast<int64_t>(ReadBytes(dir.File("db1")).size());
    ExpectError([&] { lib.SaveCells(); }, "Layer 16384 cannot be stored in a cell", "LIBOUT");
    EXPECT_EQ(static_cast<int64_t>(ReadBytes(dir.File("db1")).size()), size);
    EXPECT_TRUE(bad->flags & Cell::CellModified);
    // The refused cell keeps its modified flag and is given no data file.
    EXPECT_EQ(bad->fileNumber, 0);
}

TEST(CellStream, DamagedStreamsGiveErrors) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    lib.NewCell("A");
    // The box is set on slot 0 only; each case below loads a separate Cell that is not in the
    // table.
    lib.cells[0]->box = Box(0, 0, 10, 10);
    const struct {
        const char *name;
        std::string bytes;
        const char *message;
        const char *domain;
    } cases[] = {
        {"cut layer", Bytes({0x01}), "Insufficient Cell Data", "LIBIN"},
        {"no datatype", Bytes({0x01, 0x00}), "Insufficient Cell Data", "LIBIN"},
        {"layer above the reference layer", Bytes({0x01, 0x40, 0x00, 0x01}), "Wrong layer format",
         "LIBIN"},
        {"negative layer", Bytes({0xff, 0xff, 0x00, 0x01}), "Wrong layer format", "LIBIN"},
        {"huge count", Bytes({0x01, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x08}),
         "Wrong layer format", "LIBIN"},
        {"no placements", Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0, 0, 0x02, 0x00}),
         "Wrong format", "LIBIN"},
        {"cut polygon", Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0}), "Insufficient Polygon Data",
         "LIBIN"},
        {"cut placement", Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0, 0, 0x02, 0x01, 0x02}),
         "Insufficient Cell Data", "LIBIN"},
        {"placement cut inside its number",
         Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0, 0, 0x02, 0x01, 0x02, 0x80}),
         "Wrong Chained Integer format", "BinaryIn"},
        {"more shapes than bytes",
         Bytes({0x01, 0x00, 0x00, 0x7f, 0x03, 0, 0, 0, 0x02, 0x01, 0x02, 0x02}),
         "Insufficient Cell Data", "LIBIN"},
        {"any-angle edge code 5",
         Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0x14, 0x80, 0x02, 0x02, 0x02, 0x01, 0x02, 0x02}),
         "Wrong polygon edge code", "LIBIN"},
        {"array of no columns", Bytes({0x00, 0x40, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x02}),
         "Wrong array reference", "LIBIN"},
        {"array of 40000 rows",
         Bytes({0x00, 0x40, 0x10, 0x00, 0x00, 0x00, 0x01, 0xc0, 0xb8, 0x02, 0x02, 0x02}),
         "Wrong array reference", "LIBIN"},
        {"magnification not a number",
         Bytes({0x00, 0x40, 0x08, 0x00, 0x00, 0x00, 0xc0, 0x7f, 0x00, 0x00}),
         "Wrong reference magnification", "LIBIN"},
        {"cut reference", Bytes({0x00, 0x40}), "Insufficient Reference Data", "LIBIN"},
        {"first reference same cell", Bytes({0x00, 0x40, 0x20, 0x00, 0x00}), "Cell id invalid",
         "LIBIN"},
        {"reference outside the table", Bytes({0x00, 0x40, 0x00, 0x05, 0x00, 0x00}),
         "Cell id invalid", "LIBIN"},
        {"cut magnification", Bytes({0x00, 0x40, 0x08, 0x00, 0x00, 0x00}),
         "Insufficient Reference Data", "LIBIN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // db1 is rewritten with each case's bytes, and the Cell below is pointed at it.
        WriteBytes(dir.File("db1"), c.bytes);
        Cell cell;
        cell.fileNumber = 1;
        cell.dataStart = 0;
        // The recorded end lies 100 bytes past the data, so a cut stream is found by the file
        // running out, not by the range.
        cell.dataEnd = static_cast<int32_t>(c.bytes.size()) + 100;
        cell.box = Box(0, 0, 10, 10);
        // Closes the data file before each case so LoadCell opens db1 again and sees the bytes
        // just written.
        lib.CloseCellData();
        ExpectError([&] { lib.LoadCell(&cell, true); }, c.message, c.domain);
    }
    Cell nowhere;
    // A Cell that was never given a file number is refused before any file is opened.
    ExpectError([&] { lib.LoadCell(&nowhere, false); }, "Cell file id invalid", "LIBIN");
    nowhere.fileNumber = 7;
    nowhere.dataStart = 0;
    ExpectError([&] { lib.LoadCell(&nowhere, false); }, "Cannot open file db7", "LIBIN");
    nowhere.dataStart = -3;
    // db7 still does not exist, yet the error is about the position, so the start offset is
    // checked before the file is opened.
    ExpectError([&] { lib.LoadCell(&nowhere, false); }, "Cell file position invalid", "LIBIN");
}

TEST(CellStream, FailedSaveLeavesEveryCellOnItsStoredStream) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *a = lib.cells[static_cast<size_t>(lib.NewCell("A"))];
    Cell *b = lib.cells[static_cast<size_t>(lib.NewCell("B"))];
    AddRectangle(a, 256, Box(0, 0, 10, 10));
    AddRectangle(b, 256, Box(0, 0, 20, 20));
    a->flags |= Cell::CellModified;
    b->flags |= Cell::CellModified;
    lib.SaveCells();
    // The positions from the first, successful save, against which the failed save is measured.
    const int32_t aStart = a->dataStart, bStart = b->dataStart, bEnd = b->dataEnd;

    // B now names a cell slot that does not exist: its stream cannot be completed.
    b->indexes.try_emplace(kReferenceKey, Box())
        .first->second.Insert(Box(0, 0, 1, 1), new SRef(Trans(0, 0), 9));
    // A's stream can be written on its own; B's cannot, because its reference names slot 9.
    a->flags |= Cell::CellModified;
    b->flags |= Cell::CellModified;
    lib.flags |= LibraryDatabase::CellsUnsaved;
    ExpectError([&] { lib.SaveCells(); }, "Cell id invalid", "LIBOUT");
    // A keeps its old start even though its own stream could have been written, so new positions
    // are not taken over while any cell fails.
    EXPECT_EQ(a->dataStart, aStart);
    EXPECT_EQ(b->dataStart, bStart);
    EXPECT_EQ(b->dataEnd, bEnd);
    EXPECT_EQ(b->refOffset, -1);
    EXPECT_TRUE(a->flags & Cell::CellModified);
    EXPECT_TRUE(b->flags & Cell::CellModified);
    EXPECT_TRUE(lib.flags & LibraryDatabase::CellsUnsaved);
    // The data file is closed again after the error.
    EXPECT_EQ(lib.openFileNumber, 0);
}

}  // namespace
