// A library is built, saved, closed and opened again: everything must come back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "core/error.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"
#include "layoutdb/library_lock.h"
#include "library_test_support.h"

namespace {

// Keys are layer * 256 + type: kLayer2Type5 is 517 and kText10Type1 is 2561.
constexpr int32_t kLayer1 = 1 * 256;
constexpr int32_t kLayer2Type5 = 2 * 256 + 5;
constexpr int32_t kText10 = 10 * 256;
constexpr int32_t kText10Type1 = 10 * 256 + 1;

std::vector<Point> Square(int x, int y, int side) {
    // Corners run counter-clockwise from (x, y); side 10 at (20, 0) spans x 20 to 30.
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// Adds the rings to the layer as shared shapes; the cell's box grows by them.
void AddRings(Cell *cell, int32_t key, const std::vector<std::vector<Point>> &rings) {
    // All rings go into one point list, which is handed to the layer's shape list in a single
    // call. Every corner widens the box, so boxes must be grown here before any reference reads
    // them.
    PointList points;
    for (const auto &ring : rings) {
        AddRing(points, ring);
        for (const Point &p : ring) cell->box.Extend(p.x, p.y);
    }
    cell->shapeLists[key].AddPointList(points);
    points.Clear();
}

int32_t AddTextString(LibraryDatabase &lib, const std::string &text) {
    // A text already in the map keeps its first index; only a new one is appended. Each index
    // therefore equals its position in textTable, so VDD gets 0 and GND gets 1.
    auto entry = lib.textMap.emplace(text, static_cast<int32_t>(lib.textTable.size()));
    if (entry.second) lib.textTable.push_back(&entry.first->first);
    return entry.first->second;
}

// LEAF (slot 0) holds every polygon form and two texts; slot 1 is free; TOP (slot 2) places
// LEAF once magnified and rotated and once as an array, beside a rectangle of its own.
void BuildLibrary(LibraryDatabase &lib) {
    lib.name = "LIB";
    lib.streamVersion = 600;
    Cell *leaf = lib.cells[static_cast<size_t>(lib.NewCell("LEAF"))];
    // GONE is freed to leave slot 1 null. The names file stores it as "empty" and it reads back as
    // an empty cell.
    lib.NewCell("GONE");
    delete lib.cells[1];
    lib.cells[1] = nullptr;
    Cell *top = lib.cells[static_cast<size_t>(lib.NewCell("TOP"))];

    // LEAF's box must be complete before the references below, because each reference's box is
    // computed from it.
    AddRings(leaf, kLayer1,
             {Square(0, 0, 10),
              Square(20, 0, 10),
              {{0, 20}, {30, 20}, {30, 25}, {0, 25}},
              {{40, 0}, {60, 0}, {60, 10}, {50, 10}, {50, 30}, {40, 30}}});
    AddRings(leaf, kLayer2Type5,
             {{{0, 50}, {10, 40}, {20, 40}, {30, 50}, {30, 60}, {20, 70}, {10, 70}, {0, 60}},
              {{40, 40}, {70, 50}, {50, 60}}});
    AddText(leaf, kText10, 5, 5, AddTextString(lib, "VDD"));
    AddText(leaf, kText10Type1, 25, 5, AddTextString(lib, "GND"));

    AddRings(top, kLayer1, {{{-500, -500}, {-400, -500}, {-400, -450}, {-500, -450}}});
    // This placement carries magnification 2.0, which is why magnifiedRefs is 1 and the options
    // file holds MAGNIFIED.
    SRef *magnified = new SRef(Trans(1000, 2000, 5, 2.0f), 0);
    ARef *array = new ARef(Trans(0, 5000, 0), 0, 3, 2, 100, 50);
    // The array goes through an SRef pointer so both kinds share AddReference; ReferenceTexts
    // later tells them apart with IsArray.
    for (SRef *ref : {magnified, static_cast<SRef *>(array)}) {
        AddReference(lib, top, ref);
        top->box.Merge(ref->BoundingBox(leaf->box));
    }
    // SaveCells writes cells flagged CellModified. The library flags below mark info, names and
    // texts for writing as well.
    leaf->flags |= Cell::CellModified;
    top->flags |= Cell::CellModified;
    lib.roots = {2};
    lib.layers = {kLayer1, kLayer2Type5, kText10, kText10Type1};
    lib.magnifiedRefs = 1;
    lib.flags |= LibraryDatabase::CellsUnsaved | LibraryDatabase::InfoDirty |
                 LibraryDatabase::NamesDirty | LibraryDatabase::TextsDirty;
}

// What the engine does on an update: modified cells, then the commit.
void Save(LibraryDatabase &lib) {
    // WriteInfo comes after SaveCells so that the info records the file numbers and offsets
    // SaveCells has just assigned.
    lib.SaveCells();
    lib.WriteInfo();
    lib.WriteOptions();
}

std::unique_ptr<LibraryDatabase> Open(const std::string &dir, int gz) {
    // gz is only a starting choice: a reader opened with 0 still finds compressed files, as
    // EverythingComesBack checks.
    auto lib = std::make_unique<LibraryDatabase>(dir, gz);
    testing::internal::CaptureStdout();
    lib->ReadInfo();
    lib->ReadNames();
    lib->ReadTexts();
    lib->ReadOptions();
    // Cells with an empty box have no stored data and are skipped. The others are loaded, then the
    // data file is closed, and everything printed meanwhile is swallowed.
    for (Cell *cell : lib->cells)
        if (cell && !cell->box.IsEmpty()) lib->LoadCell(cell, true);
    lib->CloseCellData();
    testing::internal::GetCapturedStdout();
    return lib;
}

std::vector<std::string> Texts(const LibraryDatabase &lib, const Cell *cell) {
    std::vector<std::string> out;
    // Texts keep list order, so two libraries match only if their texts come back in the same
    // sequence.
    for (const DListNode *n = cell->texts.head; n; n = n->next) {
        const TextEntry *t = static_cast<const TextEntry *>(n->data);
        out.push_back(std::to_string(t->x) + "," + std::to_string(t->y) + "," +
                      std::to_string(t->key) + "," +
                      *lib.textTable.at(static_cast<size_t>(t->textIndex)));
    }
    return out;
}

std::vector<std::string> ReferenceTexts(Cell *cell) {
    std::vector<std::string> out;
    for (const SRef *r : References(cell)) {
        std::string s = std::to_string(r->cell) + "@" + std::to_string(r->x) + "," +
                        std::to_string(r->y) + " c" + std::to_string(r->code) + " m" +
                        std::to_string(r->mag);
        if (r->IsArray()) {
            const ARef *a = static_cast<const ARef *>(r);
            s += " " + std::to_string(a->cols) + "x" + std::to_string(a->rows) + " " +
                 std::to_string(a->colStep) + "," + std::to_string(a->rowStep);
        }
        out.push_back(s);
    }
    // Sorting makes the order of the reference list irrelevant to the comparison.
    std::sort(out.begin(), out.end());
    return out;
}

// Every cell, box, name, root, layer, unit, shape, text and reference of `got` as in `want`.
void ExpectSameLibrary(LibraryDatabase &want, LibraryDatabase &got) {
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.dbUnit, want.dbUnit);
    EXPECT_EQ(got.unitsPerNm, want.unitsPerNm);
    EXPECT_EQ(got.streamVersion, want.streamVersion);
    EXPECT_EQ(got.roots, want.roots);
    EXPECT_EQ(got.layers, want.layers);
    EXPECT_EQ(got.magnifiedRefs, want.magnifiedRefs);
    ASSERT_EQ(got.cells.size(), want.cells.size());
    for (size_t i = 0; i < want.cells.size(); ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        Cell *w = want.cells[i], *g = got.cells[i];
        ASSERT_NE(g, nullptr);
        // A null slot in the built library must come back as a cell named "empty" with an empty
        // box.
        if (!w) {
            EXPECT_EQ(*g->name, "empty");
            EXPECT_TRUE(g->box.IsEmpty());
            continue;
        }
        EXPECT_EQ(*g->name, *w->name);
        EXPECT_EQ(got.CellId(*w->name), static_cast<int32_t>(i));
        EXPECT_EQ(g->box, w->box);
        EXPECT_FALSE(g->flags & Cell::CellModified);
        ASSERT_EQ(g->shapeLists.size(), w->shapeLists.size());
        for (const auto &entry : w->shapeLists) {
            ASSERT_EQ(g->shapeLists.count(entry.first), 1u);
            const CPgonList &gl = g->shapeLists.at(entry.first);
            ASSERT_EQ(gl.count, entry.second.count);
            int placements = 0;
            // Both shape lists are walked in step, so shapes must come back in the order they were
            // added. The index of each key must hold one entry per placement.
            for (const Shape *a = entry.second.head, *b = gl.head; a; a = a->next, b = b->next) {
                EXPECT_EQ(Shape::Compare(a, b), 0);
                placements += b->placements.count;
            }
            EXPECT_EQ(g->indexes.at(entry.first).Count(), placements);
        }
        EXPECT_EQ(Texts(got, g), Texts(want, w));
        EXPECT_EQ(ReferenceTexts(g), ReferenceTexts(w));
    }
}

template <class F>
void ExpectErrorDomain(F f, const char *domain) {
    try {
        f();
        // Reached only when f returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ(e.DomainText(), domain) << e.Message();
    }
}

// Saves the library of BuildLibrary into the directory.
void SaveNewLibrary(const TempDir &dir, int gz) {
    LibraryDatabase lib(dir.Path(), gz);
    BuildLibrary(lib);
    Save(lib);
    // After the save every dirty and unsaved bit is clear; only InfoRead and NamesRead may stay
    // set.
    EXPECT_EQ(lib.flags & ~(LibraryDatabase::InfoRead | LibraryDatabase::NamesRead), 0u);
}

class RoundTrip : public testing::TestWithParam<int> {};

TEST_P(RoundTrip, EverythingComesBack) {
    TempDir dir;
    const int gz = GetParam();
    SaveNewLibrary(dir, gz);
    EXPECT_EQ(FileExists(dir.File("db1.gz")), gz != 0);
    EXPECT_EQ(FileExists(dir.File("info.gz")), gz != 0);
    // The names file starts with the library name, then has one line per slot, with the freed slot
    // written as "empty". The texts file gives the count, then one text per line. The options file
    // has no trailing newline.
    EXPECT_EQ(ReadBytes(dir.File("names")), "LIB\nLEAF\nempty\nTOP\n");
    EXPECT_EQ(ReadBytes(dir.File("texts")), "2\nVDD\nGND\n");
    EXPECT_EQ(ReadBytes(dir.File("opt")), "MAGNIFIED");

    LibraryDatabase want(dir.Path(), gz);
    BuildLibrary(want);
    std::unique_ptr<LibraryDatabase> got = Open(dir.Path(), 0);
    EXPECT_EQ(got->gz, gz);
    ExpectSameLibrary(want, *got);
    EXPECT_FALSE(got->cells[0]->flags & Cell::CellModified);
    EXPECT_TRUE(got->cells[0]->flags & Cell::CellLeaf);
    EXPECT_FALSE(got->cells[2]->flags & Cell::CellLeaf);
}

TEST_P(RoundTrip, UpdatingOneCellKeepsTheOthers) {
    TempDir dir;
    const int gz = GetParam();
    SaveNewLibrary(dir, gz);
    // Kept so that later rounds can show the first save's bytes never change.
    const std::string firstFile = ReadBytes(dir.File(gz ? "db1.gz" : "db1"));
    LibraryDatabase want(dir.Path(), gz);
    BuildLibrary(want);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("update " + std::to_string(round));
        {
            std::unique_ptr<LibraryDatabase> lib = Open(dir.Path(), gz);
            Cell *top = lib->FindCell("TOP");
            AddRectangle(top, 3 * 256, Box(round * 10, 0, round * 10 + 5, 5));
            top->flags |= Cell::CellModified;
            lib->flags |= LibraryDatabase::CellsUnsaved;
            lib->SaveCells();
            lib->WriteInfo();
        }
        Cell *top = want.FindCell("TOP");
        AddRectangle(top, 3 * 256, Box(round * 10, 0, round * 10 + 5, 5));
        std::unique_ptr<LibraryDatabase> got = Open(dir.Path(), gz);
        ExpectSameLibrary(want, *got);
        // Compressed: TOP moves to db2 and then db3 while LEAF stays in db1. Plain: TOP is
        // appended to db1, whose leading bytes stay as they were.
        if (gz) {
            // Each update writes a data file of its own; the stored one is never rewritten.
            EXPECT_EQ(got->lastDataFile, 1 + round);
            EXPECT_EQ(got->cells[0]->fileNumber, 1);
            EXPECT_EQ(got->cells[2]->fileNumber, 1 + round);
            EXPECT_EQ(ReadBytes(dir.File("db1.gz")), firstFile);
        } else {
            EXPECT_EQ(got->lastDataFile, 1);
            EXPECT_EQ(got->cells[2]->fileNumber, 1);
            EXPECT_EQ(ReadBytes(dir.File("db1")).substr(0, firstFile.size()), firstFile);
        }
    }
}

TEST_P(RoundTrip, LoadAllSkipsEmptyAndLoadedCells) {
    TempDir dir;
    const int gz = GetParam();
    SaveNewLibrary(dir, gz);
    LibraryDatabase lib(dir.Path(), gz);
    testing::internal::CaptureStdout();
    // Only info and names are read before LoadAll.
    lib.ReadInfo();
    lib.ReadNames();
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    // This call leaves LEAF without shapes or indexes and TOP with its two references but no
    // shapes, and it closes the data file afterwards (openFileNumber 0).
    lib.LoadAll(true, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 15), "Loading all...\n");
    EXPECT_TRUE(lib.cells[0]->indexes.empty());
    EXPECT_TRUE(lib.cells[1]->indexes.empty());
    EXPECT_EQ(ReferenceTexts(lib.cells[2]).size(), 2u);
    EXPECT_TRUE(lib.cells[2]->shapeLists.empty());
    EXPECT_EQ(lib.openFileNumber, 0);

    // TOP holds its references already and is passed over; LEAF is loaded whole.
    testing::internal::CaptureStdout();
    lib.LoadAll(false, true);
    testing::internal::GetCapturedStdout();
    // LEAF now has shapes on both of its layers and an index for layer 1.
    EXPECT_EQ(lib.cells[0]->shapeLists.size(), 2u);
    EXPECT_EQ(lib.cells[0]->indexes.count(kLayer1), 1u);
    EXPECT_TRUE(lib.cells[2]->shapeLists.empty());
    EXPECT_EQ(ReferenceTexts(lib.cells[2]).size(), 2u);
}

TEST_P(RoundTrip, SaveCellsToFileWritesEveryCellIntoTheGivenFile) {
    TempDir dir;
    const int gz = GetParam();
    LibraryDatabase lib(dir.Path(), gz);
    BuildLibrary(lib);
    {
        // Written straight into the data file, as the library's own writer.
        LibraryWriteScope scope(lib);
        // SaveCellsToFile writes into whatever dataFile has open, here file 5.
        lib.dataFile.Assign(lib.DataFilePath(5), true, gz != 0);
        ASSERT_TRUE(lib.dataFile.Open());
        lib.SaveCellsToFile(5);
        lib.dataFile.Close();
    }
    // lastDataFile is set by hand before the commit, so that info names file 5 as the last one.
    lib.lastDataFile = 5;
    EXPECT_FALSE(lib.flags & LibraryDatabase::CellsUnsaved);
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(lib.cells[i]->fileNumber, 5);
        EXPECT_FALSE(lib.cells[i]->flags & Cell::CellModified);
    }
    lib.WriteInfo();
    lib.WriteOptions();
    LibraryDatabase want(dir.Path(), gz);
    BuildLibrary(want);
    std::unique_ptr<LibraryDatabase> got = Open(dir.Path(), gz);
    ExpectSameLibrary(want, *got);
}

// Every RoundTrip test runs once plain (0) and once compressed (1).
INSTANTIATE_TEST_SUITE_P(PlainAndGzip, RoundTrip, testing::Values(0, 1));

// Keeps every file written by this process below `bytes` until it goes.
class FileSizeLimit {
  public:
    // Only the soft limit changes. SIGXFSZ is ignored, so a write past the limit fails with EFBIG
    // instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores both the old limit and the former signal handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, previous_);
    }

  private:
    rlimit old_;
    sighandler_t previous_;
};

std::vector<std::string> DirectoryListing(const std::string &path) {
    std::vector<std::string> names;
    // Each entry is "name:contents", skipping names that start with a dot; sorting makes two
    // listings comparable.
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(std::string(e->d_name) + ":" + ReadBytes(path + "/" + e->d_name));
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(RoundTrip, AFailedWriteLeavesThePreviousLibraryIntact) {
    TempDir dir;
    const int gz = GetParam();
    SaveNewLibrary(dir, gz);
    const std::vector<std::string> before = DirectoryListing(dir.Path());
    std::unique_ptr<LibraryDatabase> lib = Open(dir.Path(), gz);
    Cell *extra = lib->cells[static_cast<size_t>(lib->NewCell("EXTRA_CELL_WITH_A_LONG_NAME"))];
    AddRectangle(extra, kLayer1, Box(0, 0, 7, 7));
    extra->flags |= Cell::CellModified;
    Cell *top = lib->FindCell("TOP");
    AddRectangle(top, kLayer1, Box(0, 0, 9, 9));
    top->flags |= Cell::CellModified;
    lib->flags |=
        LibraryDatabase::CellsUnsaved | LibraryDatabase::InfoDirty | LibraryDatabase::NamesDirty;
    // A failed save must not move TOP's recorded start.
    const int32_t topStart = top->dataStart;

    // Appending past the end of the stored data file (plain), or any file at all.
    const int64_t dataSize =
        static_cast<int64_t>(ReadBytes(dir.File(gz ? "db1.gz" : "db1")).size());
    // 16 bytes stops any file from growing. For plain files a second run lets db1 grow by only 4
    // bytes past its stored size.
    std::vector<rlim_t> limits = {16};
    if (!gz) limits.push_back(static_cast<rlim_t>(dataSize + 4));
    for (rlim_t limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        {
            FileSizeLimit full(limit);
            ExpectErrorDomain([&] { lib->SaveCells(); }, "LIBOUT");
            // The commit is tried only where no file can grow: elsewhere it would be a valid
            // commit of the cells as they are stored.
            if (limit == 16) ExpectErrorDomain([&] { lib->WriteInfo(); }, "LIBOUT");
        }
        // After the failure every modified, unsaved and dirty bit is still set, and EXTRA still
        // has no file.
        EXPECT_EQ(top->dataStart, topStart);
        EXPECT_EQ(extra->fileNumber, 0);
        EXPECT_TRUE(top->flags & Cell::CellModified);
        EXPECT_TRUE(extra->flags & Cell::CellModified);
        EXPECT_TRUE(lib->flags & LibraryDatabase::CellsUnsaved);
        EXPECT_TRUE(lib->flags & LibraryDatabase::InfoDirty);
        EXPECT_TRUE(lib->flags & LibraryDatabase::NamesDirty);
        // Nothing that the old library uses changed; the scraps of the failed write are gone
        // or lie beyond every stored stream.
        std::vector<std::string> now = DirectoryListing(dir.Path());
        // Each earlier file must still exist and begin with its earlier contents; extra bytes at
        // its end are allowed.
        for (const std::string &entry : before) {
            const std::string name = entry.substr(0, entry.find(':'));
            auto it = std::find_if(now.begin(), now.end(), [&](const std::string &e) {
                return e.substr(0, e.find(':')) == name;
            });
            ASSERT_NE(it, now.end()) << name;
            EXPECT_EQ(it->substr(0, entry.size()), entry) << name;
        }
        // No temporary file may be left behind.
        for (const std::string &entry : now)
            EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
        LibraryDatabase want(dir.Path(), gz);
        BuildLibrary(want);
        std::unique_ptr<LibraryDatabase> reopened = Open(dir.Path(), gz);
        ExpectSameLibrary(want, *reopened);
    }

    // With room again the same update goes through.
    lib->SaveCells();
    lib->WriteInfo();
    // The writing library is destroyed before the directory is opened again.
    lib.reset();
    std::unique_ptr<LibraryDatabase> reopened = Open(dir.Path(), gz);
    ASSERT_NE(reopened->FindCell("EXTRA_CELL_WITH_A_LONG_NAME"), nullptr);
    EXPECT_EQ(reopened->FindCell("EXTRA_CELL_WITH_A_LONG_NAME")->box, Box(0, 0, 7, 7));
    // TOP's layer-1 list now holds its first rectangle and the added one.
    EXPECT_EQ(reopened->FindCell("TOP")->shapeLists.at(kLayer1).count, 2);
}

// A plain data file past 999,999,999 bytes takes no more cells; sparse files stand in for
// the large ones.
TEST(DataFiles, RollOverToANewFileAtTheLimit) {
    TempDir dir;
    // truncate on an empty file yields a file of the given size without writing its bytes.
    auto makeFile = [&](const char *name, off_t size) {
        WriteBytes(dir.File(name), "");
        ASSERT_EQ(truncate(dir.File(name).c_str(), size), 0);
    };
    makeFile("db1", 999999999);
    LibraryDatabase lib(dir.Path(), 0);
    lib.lastDataFile = 1;
    auto newCell = [&](const char *name) {
        Cell *cell = lib.cells[static_cast<size_t>(lib.NewCell(name))];
        AddRectangle(cell, kLayer1, Box(1, 2, 11, 22));
        cell->flags |= Cell::CellModified;
        return cell;
    };
    Cell *a = newCell("A");
    lib.SaveCells();
    EXPECT_EQ(a->fileNumber, 1);
    // db1 holds 999,999,999 bytes, not past the limit, so A is appended there; its record takes 13
    // bytes.
    EXPECT_EQ(a->dataStart, 999999999);
    EXPECT_EQ(a->dataEnd, 999999999 + 13);

    Cell *b = newCell("B");
    lib.SaveCells();
    // db1 now holds 1,000,000,012 bytes, past the limit, so B starts file 2 at offset 0.
    EXPECT_EQ(b->fileNumber, 2);
    EXPECT_EQ(b->dataStart, 0);
    EXPECT_EQ(lib.lastDataFile, 2);

    // A's own file is full; the last file still has room.
    a->flags |= Cell::CellModified;
    lib.SaveCells();
    EXPECT_EQ(a->fileNumber, 2);
    EXPECT_EQ(a->dataStart, 13);

    // Both full: a new file one higher.
    makeFile("db2", 1000000000);
    // Grown here as by another writer: this library takes it as read.
    lib.writeLock->NoteRead();
    a->flags |= Cell::CellModified;
    // B is pointed back at the full file 1. Neither its own file nor the last one, db2 at
    // 1,000,000,000 bytes, has room, so both cells go to file 3.
    b->fileNumber = 1;
    b->flags |= Cell::CellModified;
    lib.SaveCells();
    EXPECT_EQ(lib.lastDataFile, 3);
    EXPECT_EQ(b->fileNumber, 3);
    EXPECT_EQ(a->fileNumber, 3);

    LibraryDatabase back(dir.Path(), 0);
    // A fresh library is given A's old position by hand, offset 999,999,999 of db1, and must read
    // the rectangle from there.
    Cell *first = back.cells[static_cast<size_t>(back.NewCell("A"))];
    first->fileNumber = 1;
    first->dataStart = 999999999;
    first->dataEnd = 999999999 + 13;
    first->box = Box(1, 2, 11, 22);
    back.LoadCell(first, false);
    ASSERT_EQ(first->shapeLists.at(kLayer1).count, 1);
    EXPECT_EQ(first->shapeLists.at(kLayer1).head->placements.head->x, 1);
}

}  // namespace
