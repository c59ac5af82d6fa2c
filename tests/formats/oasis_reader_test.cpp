// The OASIS reader on hand-made files (bytes spelled out here, independently of the reader's
// primitives), on every truncation and random mutations of them, and on files klayout writes.
#include "formats/oasis_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "formats/gds_writer.h"
#include "formats/oasis_writer.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"
#include "tests/formats/gds_bytes.h"
#include "tests/formats/gds_parse.h"

namespace {

// An OASIS file spelled byte by byte.
struct Oas {
    // Bytes in file order. Every builder appends at the end and returns the same object, so a
    // record chains as o.U(20).Byte(0x7b)... and reads in the order the file holds it.
    std::vector<uint8_t> b;
    Oas &Byte(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Unsigned integer as OASIS writes it: seven bits per byte, lowest group first, with the top
    // bit set on every byte but the last. For 300, the low seven bits give 0x2c, plus 0x80 makes
    // 0xac; then 300 >> 7 is 2, so the bytes are 0xac 0x02.
    Oas &U(uint64_t v) {
        while (v >= 0x80) {
            b.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Signed integer: the magnitude is shifted up one bit and the sign goes in the low bit, so -3
    // becomes 7 and 3 becomes 6 before U encodes them.
    Oas &S(int64_t v) {
        return U(v < 0 ? (static_cast<uint64_t>(-v) << 1) | 1 : static_cast<uint64_t>(v) << 1);
    }
    // A string is its byte count followed by its bytes, with no terminator, so NUL,
    // carriage-return and line-feed bytes go through as given; the broken-file cases rely on that.
    Oas &Str(const std::string &s) {
        U(s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Magic and START with 1000 units per micron, table offsets in END.
    static Oas Start() {
        Oas o;
        const std::string magic = "%SEMI-OASIS\r\n";
        o.b.assign(magic.begin(), magic.end());
        // START record (id 1), then the version string. The unit is a type-0 real (a positive
        // whole number) of 1000. The offset flag of 1 puts the table offsets in END.
        o.U(1).Str("1.0").U(0).U(1000).U(1);
        return o;
    }
    Oas &End() {
        // END record (id 2): twelve zero integers for the six table offset pairs, then a padding
        // string and a validation scheme of 0. That makes 1 + 12 + 2 (240 needs two bytes) + 240 +
        // 1 = 256 bytes.
        U(2);
        for (int i = 0; i < 12; ++i) U(0);
        Str(std::string(240, ' '));
        return U(0);
    }
    // CELL record (id 14) naming its cell by string. The records after it belong to that cell
    // until the next CELL.
    Oas &Cell(const std::string &name) { return U(14).Str(name); }
    // A g-delta in its two-integer form.
    Oas &G(int64_t dx, int64_t dy) {
        // The low bit set marks the two-integer form, bit 1 holds the sign of dx, and the
        // magnitude of dx sits above them; dy follows as a signed integer. G(-3, 4) writes U(15)
        // then S(4): 3 << 2 is 12, plus 2 for the sign and 1 for the form.
        return U((static_cast<uint64_t>(dx < 0 ? -dx : dx) << 2) | (dx < 0 ? 2 : 0) | 1).S(dy);
    }
    // RECTANGLE with every field.
    Oas &Rect(int layer, int dt, int w, int h, int x, int y) {
        // Id 20 with info byte 0x7b, which sets the width, height, x, y, datatype and layer bits
        // and leaves square and repetition clear. The fields then follow in the order layer,
        // datatype, width, height, x, y.
        return U(20).Byte(0x7b).U(layer).U(dt).U(w).U(h).S(x).S(y);
    }
};

using Ring = std::vector<std::pair<int32_t, int32_t>>;
using Rings = std::map<int32_t, std::multiset<Ring>>;

// Each Reset gives a fresh library in its own numbered directory. Read and ReadFile load into it
// and keep what the reader reports. Flat turns the loaded hierarchy back into placed rings that
// can be compared.
class OasisRead : public testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void Reset() {
        // A new directory for each library, numbered by libs_, so no case sees the cell data of a
        // previous one. Replacing lib_ drops the previous database.
        libDir_ = dir_.File("lib" + std::to_string(++libs_));
        ::mkdir(libDir_.c_str(), 0777);
        lib_.reset(new LibraryDatabase(libDir_, 0));
    }
    // "" on success, else "<domain>: <message>".
    std::string Read(const std::vector<uint8_t> &bytes, int64_t expansionLimit = 64 << 20) {
        // The bytes go to a file first because the reader is built from a path.
        const std::string path = dir_.Put("in.oas", bytes);
        return ReadFile(path, expansionLimit);
    }
    std::string ReadFile(const std::string &path, int64_t expansionLimit = 64 << 20) {
        std::string error;
        // Everything the reader prints, warnings and totals included, lands in out_ for the tests
        // that look for messages. The capture is collected on the success path and on the error
        // path alike.
        testing::internal::CaptureStdout();
        try {
            OasisReader reader(path);
            reader.expansionLimit = expansionLimit;
            reader.Read(*lib_);
            // These are copied only when Read returns, so after a failed read they keep the values
            // of the last successful one.
            badLayers_ = reader.badLayers;
            arrays_ = reader.arrayRefs;
            singles_ = reader.singleRefs;
        } catch (const Error &e) {
            // This yields the form the cases expect, such as "OASISIN: Invalid Magic" or "DB:
            // ...", with the domain text before the colon.
            error = std::string(e.DomainText()) + ": " + e.Message();
        }
        out_ = testing::internal::GetCapturedStdout();
        // Called after every read, whether it succeeded or threw, once the capture has ended.
        lib_->CloseCellData();
        return error;
    }
    // Every ring of the cell and all below it, placed, per key; each ring from its lowest-left
    // vertex so that equal rings compare equal.
    Rings Flat(const std::string &name) {
        Rings out;
        Cell *cell = lib_->FindCell(name);
        // An unknown name yields an empty map, so indexing it with a key simply gives an empty
        // set.
        if (!cell) return out;
        LayerLists lists;
        // The box spans half the 32-bit range each way, which covers every coordinate these tests
        // place.
        lib_->ExtractArea(*cell, Box(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2),
                          Trans(), std::set<int32_t>(), lists, false);
        // As the klayout dump below unpacks them, keys hold the layer above the low eight bits and
        // the datatype in those bits: 256 is layer 1 datatype 0, and 511 is layer 1 datatype 255.
        for (auto &entry : lists) {
            // Nodes may arrive with any flags: the walk keeps its own marks.
            std::set<const PointNode *> seen;
            // head and listNext chain every node of the key. ringNext leads around one outline
            // back to its start, where the failed insert into seen ends the ring.
            for (PointNode *n = entry.second.head; n; n = n->listNext) {
                if (seen.count(n)) continue;
                Ring ring;
                for (PointNode *m = n; m && seen.insert(m).second; m = m->ringNext)
                    ring.emplace_back(int32_t{m->x}, int32_t{m->y});
                // Starting each ring at its smallest (x, y) pair makes equal outlines equal
                // vectors wherever the record began them. Direction is kept.
                std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
                out[entry.first].insert(ring);
            }
        }
        return out;
    }
    size_t Cells() const { return lib_->cells.size(); }

    gdstest::TempDir dir_;
    std::string libDir_;
    int libs_ = 0;
    std::unique_ptr<LibraryDatabase> lib_;
    std::string out_;
    // Copied from the reader after each successful read only.
    int badLayers_ = 0, arrays_ = 0, singles_ = 0;
};

// Lets a braced list of points stand wherever a Ring is needed, as in the case tables.
Ring P(std::initializer_list<std::pair<int32_t, int32_t>> l) {
    return l;
}

// Each case is one element in cell TOP on layer 1 datatype 0, and it must yield exactly the listed
// outlines.
TEST_F(OasisRead, ElementsBecomeTheirOutlines) {
    struct Case {
        const char *what;
        std::function<void(Oas &)> body;
        std::multiset<Ring> rings;
    };
    const Case cases[] = {
        {"horizontal trapezoid",
         [](Oas &o) { o.U(23).Byte(0x7b).U(1).U(0).U(100).U(30).S(10).S(-20).S(0).S(0); },
         {P({{0, 0}, {100, 0}, {80, 30}, {10, 30}})}},
        {"vertical trapezoid",
         [](Oas &o) { o.U(23).Byte(0xfb).U(1).U(0).U(30).U(100).S(10).S(-20).S(0).S(0); },
         {P({{0, 10}, {30, 0}, {30, 100}, {0, 80}})}},
        {"ctrapezoid 20 takes its width from the height",
         [](Oas &o) { o.U(26).Byte(0xfb).U(1).U(0).U(20).U(7).U(10).S(0).S(0); },
         {P({{0, 0}, {20, 0}, {10, 10}})}},
        {"ctrapezoid 0",
         [](Oas &o) { o.U(26).Byte(0xfb).U(1).U(0).U(0).U(100).U(30).S(0).S(0); },
         {P({{0, 0}, {100, 0}, {70, 30}, {0, 30}})}},
        {"type-8 repetition n = m = 0: 0, Q, P, P + Q",
         [](Oas &o) {
             // A square RECTANGLE of side 10 at the origin (info 0xdf gives only the width) with a
             // type-8 repetition. An n and m of 0 mean two by two positions, with P = (100, 10)
             // and Q = (5, 50) as g-deltas.
             o.U(20)
                 .Byte(0xdf)
                 .U(1)
                 .U(0)
                 .U(10)
                 .S(0)
                 .S(0)
                 .U(8)
                 .U(0)
                 .U(0)
                 .U((100 << 2) | 1)
                 .S(10)
                 .U((5 << 2) | 1)
                 .S(50);
         },
         {P({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), P({{5, 50}, {15, 50}, {15, 60}, {5, 60}}),
          P({{100, 10}, {110, 10}, {110, 20}, {100, 20}}),
          P({{105, 60}, {115, 60}, {115, 70}, {105, 70}})}},
        {"polygon point list type 0",
         [](Oas &o) { o.U(21).Byte(0x3b).U(1).U(0).U(0).U(2).S(100).S(50).S(7).S(0); },
         {P({{7, 0}, {107, 0}, {107, 50}, {7, 50}})}},
        {"relative xy mode",
         [](Oas &o) { o.U(16).Rect(1, 0, 5, 5, 10, 0).Rect(1, 0, 5, 5, 10, 0); },
         {P({{10, 0}, {15, 0}, {15, 5}, {10, 5}}), P({{20, 0}, {25, 0}, {25, 5}, {20, 5}})}},
        {"path with half-width ends",
         [](Oas &o) { o.U(22).Byte(0xfb).U(1).U(0).U(5).U(10).U(0).U(1).S(100).S(0).S(0); },
         {P({{-5, -5}, {105, -5}, {105, 5}, {-5, 5}})}},
    };
    // Every case starts from an empty library, so cells from earlier cases cannot add rings.
    for (const Case &c : cases) {
        Reset();
        Oas o = Oas::Start();
        o.Cell("TOP");
        c.body(o);
        o.End();
        ASSERT_EQ("", Read(o.b)) << c.what;
        Rings rings = Flat("TOP");
        // Layer 1 datatype 0, where every case puts its element.
        std::multiset<Ring> got = rings[256];
        // Orientation may differ: compare each ring up to direction.
        auto canon = [](const std::multiset<Ring> &in) {
            std::multiset<Ring> out;
            for (Ring r : in) {
                std::rotate(r.begin(), std::min_element(r.begin(), r.end()), r.end());
                Ring rev(r.rbegin(), r.rend());
                std::rotate(rev.begin(), rev.end() - 1, rev.end());
                out.insert(std::min(r, rev));
            }
            return out;
        };
        EXPECT_EQ(canon(c.rings), canon(got)) << c.what;
    }
}

// Each file must fail with exactly the given message and leave no cell in the library.
TEST_F(OasisRead, BrokenFilesEndTheReadWithTheirMessage) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *error;
    };
    // Passing end = false leaves END out, for the cases that must run out of bytes.
    auto file = [](const std::function<void(Oas &)> &body, bool end = true) {
        Oas o = Oas::Start();
        body(o);
        if (end) o.End();
        return o.b;
    };
    // The magic with its last byte changed and nothing after it.
    const std::string bad = "%SEMI-OASIS\r?";
    const Case cases[] = {
        {"magic", std::vector<uint8_t>(bad.begin(), bad.end()), "OASISIN: Invalid Magic"},
        {"rectangle before any cell", file([](Oas &o) { o.Rect(1, 0, 5, 5, 0, 0); }),
         "OASISIN: Unknown Record ID"},
        {"second START", file([](Oas &o) { o.U(1); }), "OASISIN: Unknown Record ID"},
        {"circle of radius 0",
         file([](Oas &o) { o.Cell("A").U(27).Byte(0x3b).U(1).U(0).U(0).S(0).S(0); }),
         "OASISIN: Circle radius not provided"},
        {"CBLOCK", file([](Oas &o) { o.Cell("A").U(34).U(0).U(10).U(5); }),
         "OASISIN: CBlock not supported yet"},
        {"cell name holding a NUL", file([](Oas &o) { o.Cell(std::string("A\0B", 3)); }),
         "OASISIN: Cell name holds a NUL byte or a line break"},
        {"cell name holding a line break", file([](Oas &o) { o.U(3).Str("A\nB"); }),
         "OASISIN: Cell name holds a NUL byte or a line break"},
        {"placed cell named with a carriage return",
         file([](Oas &o) { o.Cell("A").U(17).Byte(0x80).Str("B\r"); }),
         "OASISIN: Cell name holds a NUL byte or a line break"},
        {"no END", file([](Oas &o) { o.Cell("A").Rect(1, 0, 5, 5, 0, 0); }, false),
         "OASISIN: Unexpected end of file"},
        {"continuation byte at the end", file([](Oas &o) { o.Cell("A").Byte(0x80); }, false),
         "OASISIN: Unexpected end of file"},
        {"PAD to the end", file([](Oas &o) { o.Cell("A").U(0).U(0).U(0); }, false),
         "OASISIN: Unexpected end of file"},
        {"integer past 32 bits", file([](Oas &o) { o.Cell("A").U(20).Byte(0x01).U(1ull << 33); }),
         "OASISIN: Integer too large"},
        {"point list type 6",
         file([](Oas &o) { o.Cell("A").U(21).Byte(0x23).U(1).U(0).U(6).U(0); }),
         "OASISIN: Unknown point list type 6"},
        {"point count past the end",
         file([](Oas &o) { o.Cell("A").U(21).Byte(0x23).U(1).U(0).U(4).U(1000000); }),
         "OASISIN: Point list count 1000000 runs past the end of file"},
        {"ctrapezoid type 26",
         file([](Oas &o) { o.Cell("A").U(26).Byte(0xe3).U(1).U(0).U(26).U(5).U(5); }),
         "OASISIN: Unknown CTRAPEZOID type 26"},
        {"width before set", file([](Oas &o) { o.Cell("A").U(20).Byte(0x23).U(1).U(0).U(5); }),
         "OASISIN: Modal geometry-w used before being set in cell A"},
        {"placement cell before set", file([](Oas &o) { o.Cell("A").U(17).Byte(0x00); }),
         "OASISIN: Modal placement-cell used before being set in cell A"},
        {"repetition type 0 first",
         file([](Oas &o) { o.Cell("A").U(20).Byte(0xc7).U(1).U(0).U(5).U(0); }),
         "OASISIN: Repetition used before being set"},
        {"repetition type 12",
         file([](Oas &o) { o.Cell("A").U(20).Byte(0xc7).U(1).U(0).U(5).U(12); }),
         "OASISIN: Unknown Repetition "},
        {"unit 0",
         [] {
             // START cut short right after a unit of 0 given as a type-0 real; the unit check
             // alone must stop the read before the bytes run out.
             Oas o;
             const std::string m = "%SEMI-OASIS\r\n";
             o.b.assign(m.begin(), m.end());
             o.U(1).Str("1.0").U(0).U(0);
             return o.b;
         }(),
         "OASISIN: Invalid unit 0 in START"},
        {"a grid finer than any writer puts down",
         [] {
             // Again no offset flag or END follows, so the units check must be what ends the read.
             Oas o;
             const std::string m = "%SEMI-OASIS\r\n";
             o.b.assign(m.begin(), m.end());
             // 1e18 per micron as an 8-byte real, least significant byte first.
             o.U(1).Str("1.0").U(7);
             for (int byte : {0x00, 0xc8, 0x4e, 0x67, 0x6d, 0xc1, 0xab, 0x43}) o.Byte(byte);
             return o.b;
         }(),
         "OASISIN: Invalid units: user unit 1e-18, DB unit 1e-24"},
        {"magnification 0",
         file([](Oas &o) { o.Cell("B").Cell("A").U(18).Byte(0x84).Str("B").U(0).U(0); }),
         "OASISIN: Invalid magnification 0 in cell A"},
        {"property value type 16",
         file([](Oas &o) { o.Cell("A").U(28).Byte(0x14).Str("p").U(16); }),
         "OASISIN: Unknown property value type 16"},
        {"real type 8", file([](Oas &o) { o.Cell("B").Cell("A").U(18).Byte(0x84).Str("B").U(8); }),
         "OASISIN: Unkown Real Format"},
        {"a cell placing itself", file([](Oas &o) { o.Cell("A").U(17).Byte(0x80).Str("A"); }),
         "OASISIN: Reference cycle through cell A"},
        {"a number never named", file([](Oas &o) { o.Cell("A").U(17).Byte(0xc0).U(7); }),
         "OASISIN: Cell reference number 7 has no name"},
        {"a text string never given",
         file([](Oas &o) { o.Cell("A").U(19).Byte(0x7b).U(5).U(9).U(0).S(0).S(0); }),
         "OASISIN: Text string reference number 5 has no TEXTSTRING"},
        {"a text string number given twice after its use", file([](Oas &o) {
             // TEXT by reference number 5, then two TEXTSTRING records that both give number 5.
             o.Cell("A").U(19).Byte(0x7b).U(5).U(9).U(0).S(0).S(0);
             o.U(6).Str("a").U(5).U(6).Str("b").U(5);
         }),
         "OASISIN: Text string reference number 5 defined twice"},
        // A text string the library cannot keep, wherever it comes from; the cell that uses it
        // is named.
        {"text holding a line break",
         file([](Oas &o) { o.Cell("A").U(19).Byte(0x5b).Str("a\nb").U(9).U(0).S(0).S(0); }),
         "OASISIN: Text string holds a NUL byte or a line break in cell A"},
        {"text holding a carriage return",
         file([](Oas &o) { o.Cell("A").U(19).Byte(0x5b).Str("a\r").U(9).U(0).S(0).S(0); }),
         "OASISIN: Text string holds a NUL byte or a line break in cell A"},
        {"text holding a NUL", file([](Oas &o) {
             o.Cell("A").U(19).Byte(0x5b).Str(std::string("a\0b", 3)).U(9).U(0).S(0).S(0);
         }),
         "OASISIN: Text string holds a NUL byte or a line break in cell A"},
        {"TEXTSTRING holding a line break before its use", file([](Oas &o) {
             o.U(6).Str("a\nb").U(5);
             o.Cell("B").Rect(1, 0, 5, 5, 0, 0);
             o.Cell("A").U(19).Byte(0x7b).U(5).U(9).U(0).S(0).S(0);
         }),
         "OASISIN: Text string holds a NUL byte or a line break in cell A"},
        {"TEXTSTRING holding a carriage return after its use", file([](Oas &o) {
             // Both cells use number 5, but A uses it first and is the cell the message names.
             o.Cell("A").U(19).Byte(0x7b).U(5).U(9).U(0).S(0).S(0);
             o.Cell("B").U(19).Byte(0x7b).U(5).U(9).U(0).S(0).S(0);
             o.U(6).Str("a\r").U(5);
         }),
         "OASISIN: Text string holds a NUL byte or a line break in cell A"},
        {"implicit TEXTSTRING holding a NUL after its use", file([](Oas &o) {
             // TEXT by number 0, then an implicitly numbered TEXTSTRING, which takes number 0 as
             // the first of its kind.
             o.Cell("A").U(19).Byte(0x7b).U(0).U(9).U(0).S(0).S(0);
             o.U(5).Str(std::string("\0", 1));
         }),
         "OASISIN: Text string holds a NUL byte or a line break in cell A"},
        {"TEXTSTRING set aside, then given again", file([](Oas &o) {
             // The first TEXTSTRING 5 cannot be kept, yet its number still counts as given, so the
             // second one is a duplicate.
             o.U(6).Str("a\nb").U(5).U(6).Str("c").U(5);
             o.Cell("A").Rect(1, 0, 5, 5, 0, 0);
         }),
         "OASISIN: Text string reference number 5 defined twice"},
        {"grid too large to expand", file([](Oas &o) {
             // A type-1 repetition of 100000 + 2 by 100000 + 2 positions, far past the expansion
             // limit of 1000 that this test passes.
             o.Cell("A").U(20).Byte(0xc7).U(1).U(0).U(5).U(1).U(100000).U(100000).U(10).U(10);
         }),
         "OASISIN: Repetitions expand to more than 1000 positions in cell A"},
        {"string past the end",
         file([](Oas &o) { o.Cell("A").U(19).Byte(0x43).Str("x").U(1).U(1).U(32).U(32); }, false),
         "OASISIN: Unexpected end of file"},
    };
    for (const Case &c : cases) {
        Reset();
        // An expansion limit of 1000 is low enough for the grid case to trip it.
        EXPECT_EQ(c.error, Read(c.bytes, 1000)) << c.what;
        // Nothing of a failed read stays.
        EXPECT_EQ(0u, Cells()) << c.what;
    }
}

// Properties are read and dropped, so their integers may take all 64 bits; past 64 bits the
// file is broken. A TEXTSTRING the library cannot keep that no text uses is dropped as well.
TEST_F(OasisRead, PropertyIntegersOfUpTo64BitsAreReadOver) {
    // Each case follows a PROPERTY named "k" with one value of the given kind, in a cell whose
    // rectangle must survive the read.
    struct Case {
        const char *what;
        std::function<void(Oas &)> value;
        const char *error;
    };
    const Case cases[] = {
        {"unsigned 2^31", [](Oas &o) { o.U(8).U(1ull << 31); }, ""},
        {"unsigned 2^64 - 1", [](Oas &o) { o.U(8).U(~0ull); }, ""},
        {"signed -2^62", [](Oas &o) { o.U(9).S(-(int64_t{1} << 62)); }, ""},
        {"positive whole real 2^40", [](Oas &o) { o.U(0).U(1ull << 40); }, ""},
        {"negative ratio of 2^33 and 2^35", [](Oas &o) { o.U(5).U(1ull << 33).U(1ull << 35); }, ""},
        {"string reference 2^50", [](Oas &o) { o.U(13).U(1ull << 50); }, ""},
        {"unsigned of 65 bits",
         [](Oas &o) {
             // Nine bytes of seven one-bits each give 63 bits; a last byte of 3 adds two more, 65
             // in all.
             o.U(8);
             for (int i = 0; i < 9; ++i) o.Byte(0xff);
             o.Byte(0x03);
         },
         "OASISIN: Integer too large"},
    };
    for (const Case &c : cases) {
        Reset();
        Oas o = Oas::Start();
        // TEXTSTRING 3 holds a line break, but no TEXT uses it, so it must not end the read.
        o.U(6).Str("unused\n").U(3);
        o.Cell("A").Rect(1, 0, 5, 5, 0, 0);
        // PROPERTY with its name given as a string and one value.
        o.U(28).Byte(0x14).Str("k");
        c.value(o);
        o.End();
        EXPECT_EQ(c.error, Read(o.b)) << c.what;
        // Failing cases stop here; the rest must load A with its one rectangle.
        if (*c.error) continue;
        EXPECT_EQ(1u, Cells()) << c.what;
        EXPECT_EQ(1u, Flat("A")[256].size()) << c.what;
    }
}

// A placement at an angle that is no multiple of 90 degrees is turned to the nearest quarter,
// as GDSII's are, and says so; a quarter-turn angle says nothing.
TEST_F(OasisRead, PlacementsAtArbitraryAnglesAreSnappedWithAWarning) {
    struct Case {
        double angle;
        const char *warning;
    };
    const Case cases[] = {
        {30,
         "Warning: Arbitrary angle 30 changed to manhattan angle\n"
         "  cell B under cell A at (7, 9)nm\n"},
        {180, nullptr},
    };
    for (const Case &c : cases) {
        Reset();
        Oas o = Oas::Start();
        o.Cell("B").Rect(1, 0, 4, 2, 0, 0);
        // PLACEMENT with magnification and angle (type 7 real: an IEEE double).
        o.Cell("A").U(18).Byte(0xb2).Str("B").U(7);
        // The double's bits go out least significant byte first whatever the host's byte order,
        // since they are taken off by shifting the integer.
        uint64_t bits;
        std::memcpy(&bits, &c.angle, 8);
        for (int i = 0; i < 8; ++i) o.Byte(static_cast<int>((bits >> (8 * i)) & 0xff));
        // x = 7 and y = 9, the position the warning names.
        o.S(7).S(9).End();
        ASSERT_EQ("", Read(o.b)) << c.angle;
        if (c.warning)
            EXPECT_NE(std::string::npos, out_.find(c.warning)) << out_;
        else
            EXPECT_EQ(std::string::npos, out_.find("Arbitrary angle")) << out_;
        // With either angle, B's one rectangle appears once under A.
        ASSERT_EQ(1u, Flat("A")[PackLayerKey(1, 0)].size()) << c.angle;
    }
}

// A repetition is weighed before it is expanded: one whose elements would take more memory
// than the process has left is refused with the cell and what it repeats named, and nothing
// of the load stays. The memory left is pinned (core/process_memory.h) so that the refusal
// follows the file, not the machine.
TEST_F(OasisRead, RepetitionsPastTheMemoryLeftAreRefusedBeforeExpanding) {
    struct Case {
        const char *what;
        std::function<void(Oas &)> element;
        const char *error;
    };
    // A grid of 8000 x 8000 positions 10 apart, and one whose vectors are skewed, which no
    // array of the library holds.
    auto grid = [](Oas &o) { o.U(1).U(7998).U(7998).U(10).U(10); };
    // A type-8 repetition with the same 8000 by 8000 positions, along g-deltas (10, 1) and (1,
    // 10), which are not axis-aligned.
    auto skewed = [](Oas &o) { o.U(8).U(7998).U(7998).G(10, 1).G(1, 10); };
    const Case cases[] = {
        {"squares", [&](Oas &o) { grid(o.U(20).Byte(0xc7).U(1).U(0).U(5)); },
         "DB: Expanding a repetition in cell A on layer (1 0) would make 64000000 rectangles"},
        {"polygons",
         [&](Oas &o) {
             // A square as three alternating steps from (0, 0), at (0, 0).
             o.U(21).Byte(0x3f).U(2).U(0).U(0).U(3).S(5).S(5).S(-5).S(0).S(0);
             grid(o);
         },
         "DB: Expanding a repetition in cell A on layer (2 0) would make 64000000 placed shapes"},
        {"texts", [&](Oas &o) { grid(o.U(19).Byte(0x47).Str("x").U(3).U(1)); },
         "DB: Expanding a repetition in cell A on layer (3 1) would make 64000000 texts"},
        {"placements", [&](Oas &o) { skewed(o.U(17).Byte(0x88).Str("B")); },
         "DB: Expanding a repetition in cell A placing cell B would make 64000000 references"},
    };
    // Pinned before any read, and cleared after the loop so later tests do not inherit it.
    ASSERT_EQ(0, setenv("TORVEX_TEST_MEMORY_LEFT_MB", "1024", 1));
    for (const Case &c : cases) {
        Reset();
        Oas o = Oas::Start();
        o.Cell("B").Rect(1, 0, 5, 5, 0, 0);
        o.Cell("A");
        c.element(o);
        o.End();
        const std::string error = Read(o.b);
        // A find result of 0 means the error begins with the expected text; the memory figure
        // follows it.
        EXPECT_EQ(0u, error.find(c.error)) << c.what << ": " << error;
        EXPECT_NE(std::string::npos, error.find("MB of memory left to the process")) << c.what;
        // A refused expansion leaves nothing of B or A behind.
        EXPECT_EQ(0u, Cells()) << c.what;
    }
    unsetenv("TORVEX_TEST_MEMORY_LEFT_MB");
}

// START then END: the read succeeds, defines nothing and reports a total of zero cells.
TEST_F(OasisRead, StartAndEndOnlyAddNoCell) {
    Oas o = Oas::Start();
    o.End();
    ASSERT_EQ("", Read(o.b));
    EXPECT_EQ(0u, Cells());
    EXPECT_NE(std::string::npos, out_.find("Total 0 cells newly defined"));
}

TEST_F(OasisRead, NamesMayComeAfterTheNumbersThatUseThem) {
    // Numbers placed and defined before CELLNAME names them, as strict-mode writers do.
    Oas o = Oas::Start();
    // CELL by reference number 1, later named LEAF, with a 10 by 10 rectangle.
    o.U(13).U(1).Rect(1, 0, 10, 10, 0, 0);
    // CELL 0 holds a PLACEMENT of cell number 1 at (100, 0), with angle bits 01 and a type-2
    // repetition of 1 + 2 = 3 columns 50 apart.
    o.U(13).U(0).U(17).Byte(0xf0 | 0x08 | 0x02).U(1).S(100).S(0).U(2).U(1).U(50);
    // Implicit CELLNAME records: the first names number 0 TOP, the second names number 1 LEAF.
    o.U(3).Str("TOP").U(3).Str("LEAF").End();
    ASSERT_EQ("", Read(o.b));
    EXPECT_EQ(2u, Cells());
    // Three copies of LEAF at 90 degrees, 50 apart along x: one array.
    EXPECT_EQ(1, arrays_);
    // Three placed copies of LEAF's one rectangle.
    EXPECT_EQ(3u, Flat("TOP")[256].size());
}

// Every table after the records that use its numbers: text strings (explicit and implicit
// numbers), cell names, property names, and layer names, which name no number.
TEST_F(OasisRead, EveryTableMayComeAfterItsUse) {
    struct Case {
        const char *what;
        bool implicitTexts;
    };
    for (const Case c : {Case{"explicit numbers", false}, Case{"implicit numbers", true}}) {
        SCOPED_TRACE(c.what);
        Reset();
        Oas o = Oas::Start();
        // TEXT by number 1, by number 0, then by its own string "hello", which TEXTSTRING 0
        // names again below: the number and the string find the same text.
        o.U(13).U(0);
        // TEXT by explicit number 1 on text layer 9, text type 0, at (5, 6).
        o.U(19).Byte(0x7b).U(1).U(9).U(0).S(5).S(6);
        // TEXT by number 0 at (7, 8); its layer and type stay modal from the previous text.
        o.U(19).Byte(0x78).U(0).S(7).S(8);
        // This info byte clears the reference bit, so the string itself follows.
        o.U(19).Byte(0x58).Str("hello").S(9).S(10);
        o.Rect(1, 0, 10, 10, 0, 0);
        // PROPERTY naming its PROPNAME by number 0, one unsigned value.
        o.U(28).Byte(0x16).U(0).U(8).U(5);
        // CELL 1 with a 20 by 20 rectangle; LEAF must end up with this one rectangle only.
        o.U(13).U(1).Rect(1, 0, 20, 20, 0, 0);
        // Explicit CELLNAME records (id 4): TOP for 0 and LEAF for 1.
        o.U(4).Str("TOP").U(0).U(4).Str("LEAF").U(1);
        if (c.implicitTexts)
            o.U(5).Str("hello").U(5).Str("world");
        else
            o.U(6).Str("world").U(1).U(6).Str("hello").U(0);
        // PROPNAME 0 and a LAYERNAME record, after everything that could use them.
        o.U(8).Str("name").U(0).U(11).Str("metal").U(1).U(1).U(0);
        o.End();
        ASSERT_EQ("", Read(o.b));
        ASSERT_EQ(2u, Cells());
        EXPECT_EQ("TOP", *lib_->cells[0]->name);
        EXPECT_EQ("LEAF", *lib_->cells[1]->name);
        EXPECT_EQ(1u, Flat("LEAF")[256].size());
        // The texts are checked through a GDSII copy of the library, parsed back.
        const std::string gds = dir_.File("texts.gds");
        {
            testing::internal::CaptureStdout();
            GdsWriter writer(gds, false);
            writer.Write(*lib_);
            writer.Close();
            testing::internal::GetCapturedStdout();
        }
        const gdstest::GdsFile f = gdstest::ParseGds(gdstest::SlurpFile(gds));
        ASSERT_TRUE(f.Find("TOP"));
        std::multiset<std::string> texts;
        for (const gdstest::GdsElement &e : f.Find("TOP")->elements)
            if (e.type == 12)
                texts.insert(e.name + " " + std::to_string(e.xy.at(0).first) + " " +
                             std::to_string(e.xy.at(0).second));
        // Number 1 is world, so the first text reads world at (5, 6); number 0 and the plain
        // string both read hello.
        EXPECT_EQ(std::multiset<std::string>({"world 5 6", "hello 7 8", "hello 9 10"}), texts);
    }
}

// A CTRAPEZOID whose type derives one dimension from the other sets that modal value too:
// a RECTANGLE after it that leaves the value out takes it.
TEST_F(OasisRead, ACTrapezoidSetsTheDimensionItsTypeDerives) {
    struct Case {
        int type;
        uint8_t sizeBit;  // of the CTRAPEZOID
        int size;
        Ring rectangle;  // the RECTANGLE that then gives only the other dimension, 5
    };
    const Case cases[] = {
        {16, 0x40, 30, P({{100, 0}, {105, 0}, {105, 30}, {100, 30}})},
        {20, 0x20, 10, P({{100, 0}, {120, 0}, {120, 5}, {100, 5}})},
        {22, 0x40, 10, P({{100, 0}, {105, 0}, {105, 20}, {100, 20}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Reset();
        Oas o = Oas::Start();
        // Info 0x83 sets the type, datatype and layer bits plus the case's one dimension bit; x
        // and y stay modal.
        o.Cell("A").U(26).Byte(0x83 | c.sizeBit).U(1).U(0).U(c.type).U(c.size);
        // RECTANGLE at (100, 0) with only the dimension the CTRAPEZOID did not derive.
        const bool heightDerived = c.type != 20;
        // Info 0x10 gives x, and 0x40 or 0x20 adds the one dimension 5. The layer, datatype and y
        // are taken from the CTRAPEZOID.
        o.U(20).Byte(0x10 | (heightDerived ? 0x40 : 0x20)).U(5).S(100).End();
        ASSERT_EQ("", Read(o.b));
        EXPECT_EQ(1u, Flat("A")[256].count(c.rectangle));
    }
}

// A problem report names the outline's first vertex as the record gives it.
TEST_F(OasisRead, ProblemReportsNameTheFirstVertexOfTheRecord) {
    Oas o = Oas::Start();
    o.Cell("A");
    // TRAPEZOID (0,0) (100,0) (80,30) (10,30).
    o.U(23).Byte(0x7b).U(1).U(0).U(100).U(30).S(10).S(-20).S(0).S(0);
    // POLYGON (50,60) (150,70) (70,110).
    o.U(21).Byte(0x3b).U(1).U(0).U(4).U(2).G(100, 10).G(-80, 40).S(50).S(60);
    // POLYGON on one line from (7,8).
    o.U(21).Byte(0x3b).U(1).U(0).U(4).U(2).G(10, 0).G(10, 0).S(7).S(8);
    o.End();
    ASSERT_EQ("", Read(o.b));
    // Each expected line must occur somewhere in the captured output.
    for (const char *line : {"  Arbitrary angle trapezoid at (0, 0)nm on layer (1 0) & cell A\n",
                             "  Arbitrary angle at (50, 60)nm on layer (1 0) & cell A\n",
                             "Warning: point/line polygon at (7, 8)nm on layer (1 0) & cell A, "
                             "skip\n"})
        EXPECT_NE(std::string::npos, out_.find(line)) << line << " in\n" << out_;
}

// The database unit comes in exactly and goes out the same: as the START unit of OASIS, and
// as the GDSII unit every tool writes for 1e-9 m (klayout's bytes).
TEST_F(OasisRead, UnitsStayExactThroughOasisAndGdsii) {
    struct Case {
        uint32_t perMicron;
        double metres;
    };
    // The metres are 1e-6 divided by the units per micron: 1000 gives 1e-9, 1 gives 1e-6.
    for (const Case c : {Case{1000, 1e-9}, Case{2000, 5e-10}, Case{10000, 1e-10}, Case{1, 1e-6}}) {
        SCOPED_TRACE(c.perMicron);
        Reset();
        Oas o;
        const std::string magic = "%SEMI-OASIS\r\n";
        o.b.assign(magic.begin(), magic.end());
        o.U(1).Str("1.0").U(0).U(c.perMicron).U(1);
        o.Cell("A").Rect(1, 0, 10, 10, 0, 0).End();
        ASSERT_EQ("", Read(o.b));
        // Compared for exact equality of the double.
        EXPECT_EQ(c.metres, lib_->dbUnit);
        // OASIS out and in again: the same bytes, the START unit the whole number read.
        std::vector<std::string> files;
        // Write, reload, write again: the second file must equal the first byte for byte.
        for (int round = 0; round < 2; ++round) {
            const std::string path = dir_.File("round" + std::to_string(round) + ".oas");
            testing::internal::CaptureStdout();
            OasisWriter().Write(*lib_, path);
            testing::internal::GetCapturedStdout();
            files.push_back(gdstest::SlurpFile(path));
            Reset();
            ASSERT_EQ("", ReadFile(path));
        }
        EXPECT_EQ(files[0], files[1]);
        Oas unit;
        unit.U(0).U(c.perMicron).U(1);
        // The unit sits after the 13 magic bytes, the START id and the 4 bytes of the version
        // string, at offset 13 + 1 + 4 = 18.
        EXPECT_EQ(std::string(unit.b.begin(), unit.b.end()), files[0].substr(18, unit.b.size()));
        EXPECT_EQ(c.metres, lib_->dbUnit);
        if (c.perMicron == 1000) {
            const std::string gds = dir_.File("unit.gds");
            testing::internal::CaptureStdout();
            GdsWriter writer(gds, false);
            writer.Write(*lib_);
            writer.Close();
            testing::internal::GetCapturedStdout();
            const std::string units(
                "\x00\x14\x03\x05\x3e\x41\x89\x37\x4b\xc6\xa7\xf0"
                "\x39\x44\xb8\x2f\xa0\x9b\x5a\x54",
                20);
            // The whole UNITS record must appear verbatim in the GDSII file.
            EXPECT_NE(std::string::npos, gdstest::SlurpFile(gds).find(units));
        }
    }
}

TEST_F(OasisRead, LayersOutOfRangeAreSkippedAndCounted) {
    Oas o = Oas::Start();
    // Layer 16384 and datatype 256 are out of range and skipped; datatype 255 is kept.
    o.Cell("A").Rect(16384, 0, 5, 5, 0, 0).Rect(1, 256, 5, 5, 0, 0).Rect(1, 255, 5, 5, 0, 0).End();
    ASSERT_EQ("", Read(o.b));
    EXPECT_EQ(2, badLayers_);
    // Key 256 + 255 is layer 1 datatype 255, the only rectangle kept.
    EXPECT_EQ(1u, Flat("A")[256 + 255].size());
}

TEST_F(OasisRead, AFailedLoadLeavesTheLibraryAsItWas) {
    Oas good = Oas::Start();
    good.Cell("A").Rect(1, 0, 5, 5, 0, 0).End();
    ASSERT_EQ("", Read(good.b));
    Oas bad = Oas::Start();
    // B, then a second rectangle for A on layer 2, then a CIRCLE id with nothing after it, so the
    // read fails.
    bad.Cell("B").Rect(1, 0, 5, 5, 0, 0).Cell("A").Rect(2, 0, 5, 5, 0, 0).U(27);
    EXPECT_NE("", Read(bad.b));
    // Only A from the first load remains, with its layer-1 rectangle and nothing on layer 2.
    EXPECT_EQ(1u, Cells());
    EXPECT_EQ(1u, Flat("A")[256].size());
    EXPECT_EQ(0u, Flat("A")[512].size());
}

// Every prefix of a rich file and random changes of its bytes end in success or an OASISIN
// error, never in a crash, a hang or a runaway allocation (the sanitizer build watches).
TEST_F(OasisRead, TruncationsAndMutationsNeverCrash) {
    Oas o = Oas::Start();
    // An implicit TEXTSTRING "label", which becomes number 0, and a PROPSTRING "prop".
    o.U(5).Str("label").U(7).Str("prop");
    o.Cell("LEAF").Rect(1, 0, 10, 20, 0, 0);
    // LEAF gets a POLYGON, PATH, CTRAPEZOID, CIRCLE and PROPERTY, each with several fields for a
    // cut or a changed byte to land inside.
    o.U(21)
        .Byte(0x3f)
        .U(2)
        .U(0)
        .U(4)
        .U(3)
        .U(13)
        .S(5)
        .U(0x20)
        .U(0x21)
        .S(0)
        .S(0)
        .S(0)
        .U(10)
        .U(1)
        .U(0x30)
        .U(0x42);
    o.U(22).Byte(0xfb).U(3).U(0).U(4).U(0x0f).S(2).S(3).U(0).U(2).S(50).S(50).S(0).S(0);
    o.U(26).Byte(0xfb).U(4).U(0).U(16).U(20).U(20).S(0).S(0);
    o.U(27).Byte(0x3b).U(5).U(0).U(7).S(0).S(0);
    o.U(28).Byte(0x24).Str("p").U(8).U(3).U(10).Str("x");
    // TOP places LEAF with a type-1 grid of 4 by 3 positions, then again by PLACEMENT with
    // magnification, angle and a type-8 repetition, then adds a TEXT by number 0.
    o.Cell("TOP").U(17).Byte(0xbe).Str("LEAF").S(10).S(10).U(1).U(2).U(1).U(30).U(40);
    o.U(18)
        .Byte(0xbe)
        .Str("LEAF")
        .U(2)
        .U(2)
        .U(0)
        .U(90)
        .S(0)
        .S(0)
        .U(8)
        .U(0)
        .U(0)
        .U(0x21)
        .S(1)
        .U(0x31)
        .S(3);
    o.U(19).Byte(0x7b).U(0).U(10).U(0).S(1).S(2);
    o.End();
    const std::vector<uint8_t> full = o.b;
    // The whole file must load, so any failure below comes from the cut or the change.
    ASSERT_EQ("", Read(full));
    // Every strict prefix, from zero bytes up, must fail with an OASISIN error.
    for (size_t n = 0; n < full.size(); ++n) {
        Reset();
        const std::string e = Read(std::vector<uint8_t>(full.begin(), full.begin() + n));
        // rfind with position 0 matches only at the start of the message.
        EXPECT_EQ(0u, e.rfind("OASISIN: ", 0)) << n << ": " << e;
    }
    // A fixed seed, so every run changes the same bytes.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> bytes = full;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < changes; ++k)
            bytes[13 + rng() % (bytes.size() - 13)] = static_cast<uint8_t>(rng());
        Reset();
        // The smaller expansion limit keeps changed repetition counts from expanding into large
        // grids.
        const std::string e = Read(bytes, 100000);
        EXPECT_TRUE(e.empty() || e.rfind("OASISIN: ", 0) == 0) << trial << ": " << e;
    }
}

// ---- files klayout writes ----

bool HaveKLayout() {
    // True when the shell finds klayout on the path, which gives system an exit status of 0.
    return std::system("command -v klayout > /dev/null 2>&1") == 0;
}

// Random hierarchy written by klayout in several OASIS modes; each file is compared, layer by
// layer, with klayout's own flattening of it (XOR of the regions) and cell by cell for the
// placements of children.
TEST_F(OasisRead, FilesKLayoutWritesLoadWithTheSameGeometry) {
    if (!HaveKLayout()) GTEST_SKIP() << "klayout is not installed";
    const std::string gen = dir_.File("gen.py");
    // The generator gets folder and modes as variables through klayout's -rd options on the
    // command line below.
    std::ofstream(gen) << R"(import pya, random
import math
# A simple any-angle polygon: vertices at increasing angles around (x, y), so it never crosses itself.
def star(x, y):
    n = random.randint(3, 7)
    a = [(j + random.uniform(0.1, 0.9)) * 2 * math.pi / n for j in range(n)]
    return [pya.Point(x + int(random.randint(10, 60) * math.cos(t)), y + int(random.randint(10, 60) * math.sin(t))) for t in a]
def make(seed, strict, level, path):
  random.seed(seed)
  ly = pya.Layout()
  ly.dbu = 0.001
  leaf = ly.create_cell("LEAF"); mid = ly.create_cell("MID"); top = ly.create_cell("TOP")
  def shapes(cell, n):
      for i in range(n):
          l = ly.layer(random.randint(1, 3), random.randint(0, 1))
          x, y = random.randint(-500, 500), random.randint(-500, 500)
          k = random.randint(0, 5)
          if k == 0:
              cell.shapes(l).insert(pya.Box(x, y, x + random.randint(1, 80), y + random.randint(1, 80)))
          elif k == 1:
              pts = star(x, y)
              cell.shapes(l).insert(pya.Polygon(pts))
          elif k == 2:
              d = random.randint(5, 40)
              cell.shapes(l).insert(pya.Polygon([pya.Point(x, y), pya.Point(x + 2 * d, y), pya.Point(x + d, y + d)]))
          elif k == 3:
              cell.shapes(l).insert(pya.Path([pya.Point(x, y), pya.Point(x + 50, y), pya.Point(x + 50, y + 70)], 10, 5, 5))
          elif k == 4:
              w = random.randint(5, 30)
              for j in range(random.randint(2, 6)):
                  cell.shapes(l).insert(pya.Box(x + j * 3 * w, y, x + j * 3 * w + w, y + w))
          else:
              a, h = random.randint(0, 20), random.randint(5, 40)
              cell.shapes(l).insert(pya.Polygon([pya.Point(x, y), pya.Point(x + 100, y), pya.Point(x + 100 - a, y + h), pya.Point(x + a, y + h)]))
      cell.shapes(ly.layer(9, 0)).insert(pya.Text("t%d" % random.randint(0, 9), random.randint(-99, 99), random.randint(-99, 99)))
  shapes(leaf, 25); shapes(mid, 10); shapes(top, 5)
  for rot in range(8):
      t = pya.Trans(rot % 4, rot >= 4, random.randint(-2000, 2000), random.randint(-2000, 2000))
      mid.insert(pya.CellInstArray(leaf.cell_index(), t, pya.Vector(1500, 0), pya.Vector(0, 1700), random.randint(1, 3), random.randint(1, 3)))
      top.insert(pya.CellInstArray(mid.cell_index(), pya.Trans(rot % 4, rot >= 4, 9000 * rot, 0)))
  top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(0, False, -5000, -5000)))
  o = pya.SaveLayoutOptions(); o.format = "OASIS"
  o.oasis_strict_mode = strict; o.oasis_compression_level = level; o.oasis_write_cblocks = False
  ly.write(path, o)
for m in modes.split(","):
  seed, strict, level = map(int, m.split())
  make(seed, strict == 1, level, "%s/k%d.oas" % (folder, seed))
)";
    const std::string cmp = dir_.File("cmp.py");
    // The comparison reads the ring dump and the GDSII copy written next to each klayout file. It
    // prints lines of the forms seed: layer/datatype same, seed: cell -> children, and seed: texts
    // same.
    std::ofstream(cmp) << R"(import pya
def compare(path, dump, gds):
  ly = pya.Layout(); ly.read(path)
  top = ly.cell("TOP")
  ours = {}
  for line in open(dump):
      f = line.split()
      if f[0] == "R":
          key = (int(f[1]), int(f[2])); v = list(map(int, f[3:]))
          ours.setdefault(key, pya.Region()).insert(pya.Polygon([pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]))
  out = []
  for li in ly.layer_indexes():
      info = ly.get_info(li)
      if info.layer == 9: continue
      theirs = pya.Region(top.begin_shapes_rec(li))
      mine = ours.get((info.layer, info.datatype), pya.Region())
      x = theirs ^ mine
      out.append("%d/%d %s" % (info.layer, info.datatype, "same" if x.is_empty() else "differs by %d" % x.area()))
  for c in ly.each_cell():
      kids = sorted(set(ly.cell(i).name for i in c.each_child_cell()))
      out.append(("%s -> %s" % (c.name, " ".join(kids))).rstrip())
  # Texts as our library holds them, through a GDSII file of it.
  def texts(l):
      return sorted("%s %s %s %s" % (c.name, l.get_info(li), s.text.string, s.text.trans.disp) for c in l.each_cell() for li in l.layer_indexes() for s in c.shapes(li).each() if s.is_text())
  g = pya.Layout(); g.read(gds)
  out.append("texts %s" % ("same" if texts(ly) and texts(ly) == texts(g) else "differ: %s vs %s" % (texts(ly), texts(g))))
  return sorted(out)
for seed in seeds.split(","):
  print("\n".join(["%s: %s" % (seed, l) for l in compare("%s/k%s.oas" % (folder, seed), "%s/ours%s.txt" % (folder, seed), "%s/ours%s.gds" % (folder, seed))]))
)";
    // seed, strict mode, compression level
    const std::string modes = "0 0 1,1 0 2,2 1 10,3 0 10,4 1 1";
    // Five files, seeds 0 to 4: two in strict mode, with compression levels 1, 2 and 10.
    ASSERT_EQ(0, std::system(("klayout -b -r '" + gen + "' -rd folder='" + dir_.path +
                              "' -rd modes='" + modes + "' > /dev/null 2>&1")
                                 .c_str()));
    // For each seed, our cell -> children lines, in the form cmp.py prints after rstrip.
    std::map<std::string, std::set<std::string>> hierarchy;
    for (const char *seed : {"0", "1", "2", "3", "4"}) {
        Reset();
        ASSERT_EQ("", ReadFile(dir_.File(std::string("k") + seed + ".oas"))) << seed;
        testing::internal::CaptureStdout();
        // This GDSII copy is what cmp.py reads to compare texts as the library holds them.
        GdsWriter writer(dir_.File(std::string("ours") + seed + ".gds"), false);
        writer.Write(*lib_);
        writer.Close();
        testing::internal::GetCapturedStdout();
        // Our flattening of TOP, as rings, and our hierarchy.
        std::ofstream d(dir_.File(std::string("ours") + seed + ".txt"));
        for (auto &entry : Flat("TOP"))
            for (const Ring &ring : entry.second) {
                // R, layer, datatype, then the ring's x y pairs, as cmp.py parses them; the key
                // splits at its low eight bits.
                d << "R " << (entry.first >> 8) << " " << (entry.first & 255);
                for (const auto &p : ring) d << " " << p.first << " " << p.second;
                d << "\n";
            }
        for (size_t i = 0; i < lib_->cells.size(); ++i) {
            std::set<std::string> kids;
            // Cells past the end of readerRefIndex, or at -1, have no placement record and list no
            // children.
            const int32_t rec = i < lib_->readerRefIndex.size() ? lib_->readerRefIndex[i] : -1;
            if (rec >= 0)
                for (const ARef &r : lib_->readerRefs[rec]->refs)
                    kids.insert(*lib_->cells[r.CellIndex()]->name);
            // A cell without children gives "seed: NAME ->", matching klayout's line once rstrip
            // has dropped the trailing space.
            std::string line = std::string(seed) + ": " + *lib_->cells[i]->name + " ->";
            for (const std::string &k : kids) line += " " + k;
            hierarchy[seed].insert(line);
        }
    }
    const std::string result = dir_.File("cmp.out");
    // 2>&1 sends any script error into the same file, where it shows among the failed expectations
    // below.
    ASSERT_EQ(0, std::system(("klayout -b -r '" + cmp + "' -rd folder='" + dir_.path +
                              "' -rd seeds=0,1,2,3,4 > '" + result + "' 2>&1")
                                 .c_str()));
    std::ifstream in(result);
    std::string line;
    std::map<std::string, int> layers;
    while (std::getline(in, line)) {
        // Everything before the first colon, that is, the seed.
        const std::string seed = line.substr(0, line.find(':'));
        if (line.find(" ->") != std::string::npos) {
            // Each of klayout's hierarchy lines must be among ours.
            EXPECT_TRUE(hierarchy[seed].count(line)) << line;
        } else {
            // Any other line must read "seed: name same". For "0: 1/0 same", the space searched
            // from index 3 ends "0: 1/0". Each seed is one digit, so index 3 lies past the seed
            // prefix.
            EXPECT_EQ(line.substr(0, line.find(' ', 3)) + " same", line);
            ++layers[seed];
        }
    }
    // Every seed must report, each with at least four lines of layers and texts.
    EXPECT_EQ(5u, layers.size());
    for (auto &entry : layers) EXPECT_GE(entry.second, 4) << entry.first;
}

}  // namespace
