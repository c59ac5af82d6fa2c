// Every output is written to "<path>.<pid>.tmp" and renamed over its path. Anyone who can write
// the output's folder can put a symbolic link at that name (the process id is no secret): the
// writer must never write through it. The link's target keeps its bytes and mode, and the
// output lands in its own place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "formats/gds_writer.h"
#include "formats/oasis_writer.h"
#include "formats/polygon_file.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"
#include "tests/formats/writer_library.h"

namespace {

// Adds nothing of its own; NewCell, AddRings, Save, lib and dir come from WriterLibrary.
class OutputTempFile : public writertest::WriterLibrary {};

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a following chmod or write runs.
void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// lstat reports a symbolic link itself, not its target, and a missing path yields 0. Comparing the
// result with S_IFREG | mode therefore checks the file type and the permission bits together.
mode_t ModeOf(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Builds one cell, a ring list and three polygon inputs (text, plain binary, gzipped binary) so
// that each writer below has something to write; the conversions' progress output is captured and
// discarded.
TEST_F(OutputTempFile, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
    Cell *top = NewCell("TOP");
    AddRings(top, 1 * 256, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    Save();
    PointList rings;
    AppendRing(rings, {{0, 0}, {50, 0}, {50, 20}, {0, 20}});
    const std::string text = dir.File("in.txt");
    const std::string binary = dir.File("in.bin");
    const std::string gzipped = dir.File("in.bin.gz");
    // The text holds a four-vertex ring and a triangle, each after a # line.
    WriteBytes(text, "#\n4\n0 0\n50 0\n50 20\n0 20\n#\n3 0 0 9 0 0 9\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ConvertPolyToBinary(text, binary, false));
    ASSERT_TRUE(ConvertPolyToBinary(text, gzipped, true));
    testing::internal::GetCapturedStdout();

    // Each row pairs a label with a call writing to the given path; rows whose writers return
    // nothing return true, so only the polygon-file functions can report failure.
    const struct {
        const char *what;
        std::function<bool(const std::string &)> write;
    } rows[] = {
        {"GDSII",
         [&](const std::string &out) {
             GdsWriter writer(out, false);
             writer.Write(*lib);
             writer.Close();
             return true;
         }},
        {"GDSII, gzip",
         [&](const std::string &out) {
             GdsWriter writer(out, true);
             writer.Write(*lib);
             writer.Close();
             return true;
         }},
        {"OASIS",
         [&](const std::string &out) {
             OasisWriter().Write(*lib, out);
             return true;
         }},
        {"polygon text",
         [&](const std::string &out) { return WritePolygonFile(rings, out, false); }},
        {"line text", [&](const std::string &out) { return WriteLineFile(rings, out); }},
        {"text to binary",
         [&](const std::string &out) { return ConvertPolyToBinary(text, out, false); }},
        {"binary to text",
         [&](const std::string &out) { return ConvertBinaryToPoly(binary, out, false); }},
        {"binary copy", [&](const std::string &out) { return CopyBinaryPoly(binary, out, false); }},
        {"gzip binary copy",
         [&](const std::string &out) { return CopyBinaryPoly(gzipped, out, true); }},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Numbering the victim and output per row keeps the rows from sharing files.
        const std::string victim = dir.File("victim" + std::to_string(++n));
        const std::string out = dir.File("shared" + std::to_string(n));
        WriteBytes(victim, "victim's only copy\n");
        ASSERT_EQ(0, chmod(victim.c_str(), 0600));
        WriteBytes(out, "old\n");
        ASSERT_EQ(0, chmod(out.c_str(), 0640));
        // The name the writers use for their temporary file: output path, process id, ".tmp". The
        // link is created there before the write.
        const std::string temp = out + "." + std::to_string(getpid()) + ".tmp";
        ASSERT_EQ(0, symlink(victim.c_str(), temp.c_str()));

        testing::internal::CaptureStdout();
        bool written = false;
        // A thrown Error is recorded as a failure with its message, so the loop goes on and the
        // file checks below still run for this row.
        try {
            written = row.write(out);
        } catch (const Error &e) {
            ADD_FAILURE() << e.Message();
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(written) << printed;

        EXPECT_EQ("victim's only copy\n", gdstest::SlurpFile(victim));
        EXPECT_EQ(S_IFREG | 0600, ModeOf(victim));
        // The output is a file of its own with the old output's mode, and nothing is left
        // at the temporary name.
        EXPECT_EQ(S_IFREG | 0640, ModeOf(out));
        const std::string bytes = gdstest::SlurpFile(out);
        EXPECT_FALSE(bytes.empty());
        EXPECT_NE("old\n", bytes);
        EXPECT_EQ(0u, ModeOf(temp));
    }
}

}  // namespace
