// Every reader of a cell data stream (loading a cell, writing it out as GDSII or OASIS,
// checking a temp DB) takes the same layer records and refuses the same damaged ones, in the
// same words.
#include <gtest/gtest.h>

#include <string>

#include "core/binary_file.h"
#include "core/error.h"
#include "formats/gds_writer.h"
#include "formats/oasis_writer.h"
#include "layoutdb/library_database.h"
#include "layoutdb/temp_db_file.h"
#include "tests/layoutdb/layoutdb_test_support.h"

namespace {

// "" when the call passes, else "DOMAIN: message".
template <class Call>
std::string Outcome(Call call) {
    try {
        call();
        return "";
    } catch (const Error &e) {
        return std::string(e.DomainText()) + ": " + e.Message();
    }
}

TEST(CellStreamReaders, AgreeOnEveryLayerRecord) {
    struct Case {
        const char *name;
        std::string bytes;
        const char *outcome;  // of loading and of writing
        // The cell's stream ends here, the rest of the bytes another cell's; 0: at their end.
        int32_t end = 0;
    };
    // Layers and placement counts are little-endian int16 and chained integers; signed
    // chained integers carry the sign in their lowest bit; outline 3 is a square.
    const Case cases[] = {
        {"text", Bytes({0x05, 0x00, 0x02, 0x00, 0x14, 0x15, 0x03}), ""},
        // Layer 1: a square of side 1 placed at (2, -1) and one step right of that.
        {"square placed twice",
         Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0, 0, 0x02, 0x02, 0x04, 0x03, 0x02, 0x00}), ""},
        {"last storable layer", Bytes({0xff, 0x3f, 0xff, 0x00, 0x00, 0x00, 0x00}), ""},
        {"no datatype", Bytes({0x01, 0x00}), "LIBIN: Insufficient Cell Data"},
        {"negative layer", Bytes({0xff, 0xff, 0x00, 0x01}), "LIBIN: Wrong layer format"},
        {"layer past the reference layer", Bytes({0x01, 0x40, 0x00, 0x01}),
         "LIBIN: Wrong layer format"},
        // The square of "square placed twice", its second placement in the next cell's bytes.
        {"record past the cell's end",
         Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0, 0, 0x02, 0x02, 0x04, 0x03, 0x02, 0x00}),
         "LIBIN: Insufficient Cell Data", 12},
        {"text past the cell's end", Bytes({0x05, 0x00, 0x02, 0x00, 0x14, 0x15, 0x03}),
         "LIBIN: Insufficient Cell Data", 5},
        {"huge count", Bytes({0x01, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x08}),
         "LIBIN: Wrong layer format"},
        {"no placements", Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0, 0, 0x02, 0x00}),
         "LIBIN: Wrong format"},
        {"huge placement count",
         Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0, 0, 0x02, 0x80, 0x80, 0x80, 0x80, 0x08}),
         "LIBIN: Wrong format"},
        {"cut outline", Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0}),
         "LIBIN: Insufficient Polygon Data"},
        {"cut placement", Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0, 0, 0x02, 0x01, 0x02}),
         "LIBIN: Insufficient Cell Data"},
        {"placement cut inside its number",
         Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0, 0, 0x02, 0x01, 0x02, 0x80}),
         "BinaryIn: Wrong Chained Integer format"},
        {"more shapes than bytes",
         Bytes({0x01, 0x00, 0x00, 0x7f, 0x03, 0, 0, 0, 0x02, 0x01, 0x02, 0x02}),
         "LIBIN: Insufficient Cell Data"},
        {"any-angle edge code 5",
         Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0, 0x14, 0x80, 0x02, 0x02, 0x01, 0x02, 0x02}),
         "LIBIN: Wrong polygon edge code"},
        {"cut text", Bytes({0x05, 0x00, 0x02, 0x00, 0x14}),
         "BinaryIn: Wrong Chained Integer format"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LibraryDatabase lib(dir.Path(), 0);
        Cell *cell = lib.cells[static_cast<size_t>(lib.NewCell("A"))];
        WriteBytes(dir.File("db1"), c.bytes);
        cell->fileNumber = 1;
        cell->dataStart = 0;
        cell->dataEnd = c.end > 0 ? c.end : static_cast<int32_t>(c.bytes.size());
        cell->box = Box(0, 0, 10, 10);

        Cell loaded;
        loaded.fileNumber = 1;
        loaded.dataStart = 0;
        loaded.dataEnd = cell->dataEnd;
        loaded.box = cell->box;
        EXPECT_EQ(Outcome([&] { lib.LoadCell(&loaded, true); }), c.outcome);
        lib.CloseCellData();

        ::testing::internal::CaptureStdout();
        const std::string written = Outcome([&] {
            GdsWriter writer(dir.File("out.gds"), false);
            writer.ignoreText = true;
            writer.Write(lib);
        });
        ::testing::internal::GetCapturedStdout();
        // Writing names the cell whose stream is damaged.
        EXPECT_EQ(written, *c.outcome ? std::string(c.outcome) + " in cell A" : "");

        ::testing::internal::CaptureStdout();
        const std::string oasis = Outcome([&] {
            OasisWriter writer;
            writer.ignoreText = true;
            writer.Write(lib, dir.File("out.oas"));
        });
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(oasis, c.outcome);

        // A temp DB has no cell end: it is read to the end of its file.
        if (c.end > 0) continue;
        BinaryFile file(dir.File("db1"), false, false);
        ASSERT_TRUE(file.Open());
        EXPECT_EQ(Outcome([&] { CheckTempDB(file); }).empty(), *c.outcome == '\0');
    }
}

}  // namespace
