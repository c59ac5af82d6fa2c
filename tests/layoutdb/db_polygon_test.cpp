/*
 * Tests CompressPolygon, which turns a ring of PointNodes into a DBPolygon outline, and the
 * outline's decoders and record form. The outline is a header, whose low bits give the shape (3
 * for a square, 4 for a rectangle, otherwise the vertex count, as the cases show), and whose flag
 * bits and bits from 18 hold edge codes. Codes that do not fit go into extension words, and the
 * outline is then a DBPolygonExt. A list of values goes with the header. Each case checks these
 * parts, then decodes through ToPointList, Vertices and BoundingBox, writes and reads the record
 * back, and clones it, expecting Compare to give 0. Further tests drive Read and ReadInto directly
 * on built and cut records.
 */
#include "layoutdb/db_polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/binary_file.h"
#include "core/error.h"
#include "layoutdb_test_support.h"

namespace {

// One expected compression: what CompressPolygon must give for a ring, and what decoding must give
// back.
struct CompressCase {
    const char *name;
    std::vector<Point> ring;  // from the vertex handed to CompressPolygon
    // The whole expected header, with flag bits and header-resident edge codes included.
    uint32_t header;
    std::vector<int32_t> values;
    // Expected extension words; empty means the outline must be a plain DBPolygon, not a
    // DBPolygonExt.
    std::vector<uint32_t> ext;
    int startMoves;              // vertices the start moves on
    std::vector<Point> decoded;  // relative to the final start; empty: the ring itself
};

// Packs (edge, code) pairs into header bits from bit 18, bitsPerEdge bits per edge: Codes({{1,
// 1}}, 2) sets bit 20, and Codes({{0, 4}}, 3) also sets bit 20 (code 4 is its bit 2). Codes kept
// in extension words are given in ext instead.
uint32_t Codes(std::initializer_list<std::pair<int, int>> edgeCodes, int bitsPerEdge) {
    uint32_t bits = 0;
    for (auto [edge, code] : edgeCodes)
        for (int b = 0; b < bitsPerEdge; ++b)
            if (code & (1 << b)) bits |= 1u << (18 + edge * bitsPerEdge + b);
    return bits;
}

// Short names for the two angle-class flags used in the expected headers.
const uint32_t k45 = DBPolygon::k45Bit, kAny = DBPolygon::kAnyAngleBit;

// In the any-angle pentagon, the codes {0, 4, 4, 0} give four edges plus one extra value for each
// code 4: six values, {10, 3, 5, -3, 5, -10}.
std::vector<CompressCase> Cases() {
    return {
        {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 3, {10}, {}, 0, {}},
        {"clockwise square decodes counter-clockwise",
         {{0, 0}, {0, 10}, {10, 10}, {10, 0}},
         3,
         {10},
         {},
         0,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"rectangle", {{0, 0}, {10, 0}, {10, 20}, {0, 20}}, 4, {10, 20}, {}, 0, {}},
        {"L shape",
         {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 30}, {0, 30}},
         6,
         {20, 10, -10, 20},
         {},
         0,
         {}},
        {"L shape whose first edge goes up moves its start",
         {{0, 0}, {0, 30}, {10, 30}, {10, 10}, {20, 10}, {20, 0}},
         6,
         {10, -20, 10, -10},
         {},
         1,
         {{0, 0}, {10, 0}, {10, -20}, {20, -20}, {20, -30}, {0, -30}}},
        {"45-degree triangle closes from its codes",
         {{0, 0}, {10, 0}, {10, 10}},
         3 | k45 | Codes({{0, 0}, {1, 1}, {2, 2}}, 2),
         {10},
         {},
         0,
         {}},
        {"45-degree hexagon keeps its codes in the header",
         {{0, 10}, {10, 0}, {20, 0}, {30, 10}, {20, 20}, {10, 20}},
         6 | k45 | Codes({{0, 3}, {1, 0}, {2, 2}, {3, 3}, {4, 0}, {5, 2}}, 2),
         {-10, 10, 10, 10},
         {},
         0,
         {}},
        {"45-degree heptagon needs one extension word",
         {{0, 0}, {10, 0}, {10, 5}, {15, 10}, {15, 20}, {5, 20}, {0, 15}},
         7 | k45 | Codes({{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}, {5, 2}}, 2),
         {10, 5, 5, 10, -10},
         {1u},
         0,
         {}},
        {"45-degree octagon",
         {{0, 10}, {10, 0}, {20, 0}, {30, 10}, {30, 20}, {20, 30}, {10, 30}, {0, 20}},
         8 | k45 | Codes({{0, 3}, {1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, 0}}, 2),
         {-10, 10, 10, 10, 10, -10},
         {6u},
         0,
         {}},
        {"any-angle triangle",
         {{0, 0}, {30, 10}, {10, 20}},
         3 | kAny | Codes({{0, 4}, {1, 4}}, 3),
         {30, 10, -20, 10},
         {},
         0,
         {}},
        {"any-angle pentagon, an edge of dx 3 dy 5 stores two values",
         {{0, 0}, {10, 0}, {13, 5}, {10, 10}, {0, 10}},
         5 | kAny | Codes({{0, 0}, {1, 4}, {2, 4}, {3, 0}}, 3),
         {10, 3, 5, -3, 5, -10},
         {},
         0,
         {}},
        {"any-angle hexagon needs one extension word",
         {{0, 0}, {10, 0}, {13, 5}, {10, 10}, {5, 12}, {0, 10}},
         6 | kAny | Codes({{0, 0}, {1, 4}, {2, 4}, {3, 4}}, 3),
         {10, 3, 5, -3, 5, -5, 2, -5, -2},
         {4u},
         0,
         {}},
        {"45-degree ring ending in two collinear edges is stored exactly as any-angle",
         {{0, 0}, {10, 0}, {10, 10}, {5, 5}},
         4 | kAny | Codes({{0, 0}, {1, 1}, {2, 2}}, 3),
         {10, 10, -5},
         {},
         0,
         {}},
    };
}

// Rotates the ring to begin at index from and subtracts that vertex; for the upward L shape from
// 1, origin (0, 30) turns (10, 30) into (10, 0) and (20, 0) into (20, -30), matching that case's
// decoded list.
std::vector<Point> Relative(const std::vector<Point> &ring, int from) {
    std::vector<Point> out;
    const Point origin = ring[static_cast<size_t>(from)];
    for (size_t k = 0; k < ring.size(); ++k) {
        const Point &p = ring[(k + static_cast<size_t>(from)) % ring.size()];
        out.push_back(Point(p.x - origin.x, p.y - origin.y));
    }
    return out;
}

// Writes one outline's record into a scratch file, which is reopened for writing each call, and
// returns its bytes.
std::string RecordBytes(const DBPolygon &outline, const TempDir &dir) {
    BinaryFile file(dir.File("record"), true, false);
    EXPECT_TRUE(file.Open());
    outline.Write(file);
    file.Close();
    return ReadBytes(dir.File("record"));
}

// Read returns an owned outline, which is taken into the unique_ptr here.
std::unique_ptr<DBPolygon> ReadRecord(const std::string &bytes, const TempDir &dir) {
    WriteBytes(dir.File("record"), bytes);
    BinaryFile file(dir.File("record"), false, false);
    EXPECT_TRUE(file.Open());
    std::unique_ptr<DBPolygon> outline(DBPolygon::Read(file));
    file.Close();
    return outline;
}

TEST(CompressPolygon, FormsValuesCodesAndDecoding) {
    TempDir dir;
    for (const CompressCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        PointList list;
        // AddRing returns the node the ring starts at; CompressPolygon takes it by reference and
        // may move it.
        PointNode *start = AddRing(list, c.ring);
        PointNode *expectedStart = start;
        // The expected start is found by following ringNext startMoves times from the original
        // start.
        for (int k = 0; k < c.startMoves; ++k) expectedStart = expectedStart->ringNext;
        std::unique_ptr<DBPolygon> outline(CompressPolygon(list, start));
        EXPECT_EQ(start, expectedStart);
        EXPECT_EQ(outline->header, c.header);
        EXPECT_EQ(outline->values, c.values);
        // The outline is a DBPolygonExt exactly when the case expects extension words.
        auto *ext = dynamic_cast<DBPolygonExt *>(outline.get());
        EXPECT_EQ(ext != nullptr, !c.ext.empty());
        if (ext) {
            EXPECT_EQ(ext->ext, c.ext);
        }
        // Every node of the list carries the Visited flag once compression is done.
        for (const PointNode *p = list.head; p; p = p->listNext)
            EXPECT_TRUE(p->flags & PointNode::Visited);

        // With no explicit decoding, the expectation is the ring rotated to the final start and
        // made relative to it.
        std::vector<Point> expected =
            c.decoded.empty() ? Relative(c.ring, c.startMoves) : c.decoded;
        PointList decoded;
        EXPECT_EQ(RingPoints(outline->ToPointList(decoded)), expected);
        EXPECT_EQ(decoded.points, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(decoded.rings, 1);
        // Prefilled with (7, 7), so the check shows Vertices replaces the vector's contents
        // instead of appending.
        std::vector<Point> vertices{{7, 7}};
        outline->Vertices(vertices);
        EXPECT_EQ(vertices, expected);
        Box box;
        // The box is built from the relative points, so BoundingBox is relative to the start
        // vertex.
        for (const Point &p : expected) box.Extend(p.x, p.y);
        EXPECT_EQ(outline->BoundingBox(), box);

        // The round trip through Write and Read, and the Clone below, must both compare equal to
        // the original and keep its kind.
        std::unique_ptr<DBPolygon> back = ReadRecord(RecordBytes(*outline, dir), dir);
        EXPECT_EQ(DBPolygonExt::Compare(back.get(), outline.get()), 0);
        EXPECT_EQ(dynamic_cast<DBPolygonExt *>(back.get()) != nullptr, ext != nullptr);
        std::unique_ptr<DBPolygon> copy(outline->Clone());
        EXPECT_EQ(DBPolygonExt::Compare(copy.get(), outline.get()), 0);
        decoded.Clear();
        list.Clear();
    }
}

// Long rings keep their edge codes in several extension words, any-angle codes reaching across
// from one word into the next: every decoder gives back each ring, relative to its start, as
// stored, written and read back. Random 45-degree walks closed by a horizontal and a vertical
// edge, and random any-angle rings whose steps are often axis-parallel or diagonal.
TEST(CompressPolygon, LongRingsDecodeThroughEveryExtensionWord) {
    TempDir dir;
    std::mt19937 gen(5151);
    // Ring sizes 7 to 90, step lengths 1 to 900, and one of eight directions per step.
    std::uniform_int_distribution<int32_t> length(1, 900), size(7, 90), pick(0, 7);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const int n = size(gen);
        // Even trials are 45-degree walks; odd trials also take arbitrary steps.
        const bool diagonal = trial % 2 == 0;
        std::vector<Point> ring{{0, 0}};
        int32_t x = 0, y = 0;
        for (int k = 1; k < n - 1; ++k) {
            const int32_t d = length(gen), e = length(gen) * (gen() % 2 ? 1 : -1);
            const int dir8 = pick(gen);
            // Directions 0 to 5, and in diagonal trials all eight, are axis-parallel or diagonal
            // steps; 6 and 7 in odd trials step (d, plus or minus e).
            if (diagonal || dir8 < 6) {
                const int32_t dx[] = {d, -d, 0, 0, d, -d, d, -d};
                const int32_t dy[] = {0, 0, d, -d, d, d, -d, -d};
                x += dx[dir8];
                y += dy[dir8];
            } else {
                x += d;
                y += e;
            }
            ring.push_back(Point(x, y));
        }
        // Keeps both closing edges from having zero length: if the walk ended on x = 0 or y = 0,
        // the last vertex is moved by one.
        if (x == 0) x = 1, ring.back().x += 1;
        if (y == 0) y = 1, ring.back().y += 1;
        // Closes the ring with a horizontal edge to (0, y) and then a vertical one back to (0, 0).
        ring.push_back(Point(0, y));
        PointList list;
        PointNode *start = AddRing(list, ring);
        std::unique_ptr<DBPolygon> outline(CompressPolygon(list, start));
        // For these rings the start CompressPolygon settles on is the last node of the list.
        ASSERT_EQ(start, list.tail);
        if (diagonal) {
            EXPECT_EQ(outline->Type(), AngleClass::FortyFive);
        }
        // Rings over 30 vertices need at least two extension words, smaller ones at least one.
        EXPECT_GE(DBPolygon::ExtensionWordCount(outline->header), n > 30 ? 2 : 1);
        PointList decoded;
        EXPECT_EQ(RingPoints(outline->ToPointList(decoded)), ring);
        std::vector<Point> vertices;
        outline->Vertices(vertices);
        EXPECT_EQ(vertices, ring);
        Box box;
        for (const Point &p : ring) box.Extend(p.x, p.y);
        EXPECT_EQ(outline->BoundingBox(), box);
        std::unique_ptr<DBPolygon> back = ReadRecord(RecordBytes(*outline, dir), dir);
        // Vertices on the read-back outline overwrites the vector left by the earlier call.
        back->Vertices(vertices);
        EXPECT_EQ(vertices, ring);
        decoded.Clear();
        list.Clear();
    }
}

// One scratch outline read into record after record, in an order that goes between plain and
// extended outlines and between extension word counts both ways, holds each as Read gives it.
TEST(DBPolygon, ReadIntoOneScratchHoldsEachRecordAsRead) {
    TempDir dir;
    std::vector<std::vector<Point>> rings;
    for (const CompressCase &c : Cases()) rings.push_back(c.ring);
    // Any-angle 40 vertices: several extension words.
    std::vector<Point> many;
    // 40 points on a circle of radius 1000 give an any-angle ring; by the count checked in the
    // any-angle test, (3 * 40 - 15 + 31) / 32 = 4 extension words.
    for (int k = 0; k < 40; ++k)
        many.push_back(Point(static_cast<int32_t>(std::lround(1000 * std::cos(k * 0.157))),
                             static_cast<int32_t>(std::lround(1000 * std::sin(k * 0.157)))));
    rings.push_back(many);
    std::vector<std::unique_ptr<DBPolygon>> outlines;
    for (const std::vector<Point> &ring : rings) {
        PointList list;
        PointNode *start = AddRing(list, ring);
        outlines.emplace_back(CompressPolygon(list, start));
        list.Clear();
    }
    ASSERT_GT(DBPolygon::ExtensionWordCount(outlines.back()->header), 2);
    // Ascending and then descending, so the scratch goes between plain and extended outlines, and
    // between word counts, in both directions.
    std::vector<size_t> order;
    for (size_t k = 0; k < outlines.size(); ++k) order.push_back(k);
    for (size_t k = outlines.size(); k-- > 0;) order.push_back(k);
    std::string bytes;
    for (size_t k : order) bytes += RecordBytes(*outlines[k], dir);
    WriteBytes(dir.File("records"), bytes);
    BinaryFile file(dir.File("records"), false, false);
    ASSERT_TRUE(file.Open());
    std::unique_ptr<DBPolygon> scratch;
    std::vector<Point> want, got;
    for (size_t k : order) {
        SCOPED_TRACE(::testing::Message() << "outline " << k);
        // ReadInto reuses whatever scratch holds from the previous record, which may be of the
        // other kind or word count.
        DBPolygon::ReadInto(file, -1, scratch);
        EXPECT_EQ(DBPolygonExt::Compare(scratch.get(), outlines[k].get()), 0);
        EXPECT_EQ(dynamic_cast<DBPolygonExt *>(scratch.get()) != nullptr,
                  dynamic_cast<DBPolygonExt *>(outlines[k].get()) != nullptr);
        outlines[k]->Vertices(want);
        scratch->Vertices(got);
        EXPECT_EQ(got, want);
    }
    // The reads together consumed exactly the bytes written, so each read took one whole record.
    EXPECT_EQ(file.Tell(), static_cast<int64_t>(bytes.size()));
    file.Close();
}

// A 45-degree ring spanning more than 2^31 keeps its closing vertex as drawn: rebuilt from the
// last two edges' directions it would come from offsets kept modulo 2^32. Offsets here are
// compared modulo 2^32, as the outline keeps them.
TEST(CompressPolygon, WideFortyFiveRingsKeepTheirClosingVertex) {
    // M is close to 2^31 - 1, so an edge from -M to M spans more than an int32 can hold.
    constexpr int32_t M = 2147483000;
    struct Case {
        const char *name;
        std::vector<Point> ring;
    };
    const Case cases[] = {
        {"small triangle, apex up", {{-10, 0}, {10, 0}, {0, 10}}},
        {"triangle on its long side, apex up", {{-M, 0}, {M, 0}, {0, M}}},
        {"triangle on its long side, apex down", {{-M, 0}, {0, -M}, {M, 0}}},
        {"tall triangle, apex right", {{0, -M}, {M, 0}, {0, M}}},
        {"tall triangle, apex left", {{0, -M}, {0, M}, {-M, 0}}},
        {"wide trapezoid", {{-M, -100}, {M, -100}, {M - 100, 0}, {-M + 100, 0}}},
        {"wide diamond", {{0, -M}, {M, 0}, {0, M}, {-M, 0}}},
    };
    // The difference modulo 2^32, read as signed: wrapped(M, -M) = 4294966000 - 4294967296 =
    // -1296.
    const auto wrapped = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PointList list;
        PointNode *start = AddRing(list, c.ring);
        std::unique_ptr<DBPolygon> outline(CompressPolygon(list, start));
        size_t from = 0;
        while (c.ring[from].x != start->x || c.ring[from].y != start->y) ++from;
        std::vector<Point> expected;
        for (size_t k = 0; k < c.ring.size(); ++k) {
            const Point &p = c.ring[(k + from) % c.ring.size()];
            expected.push_back(Point(wrapped(p.x, start->x), wrapped(p.y, start->y)));
        }
        std::vector<Point> vertices;
        outline->Vertices(vertices);
        EXPECT_EQ(vertices, expected);
        list.Clear();
    }
}

TEST(CompressPolygon, RecordBytes) {
    TempDir dir;
    DBPolygon rectangle(DBPolygon::kRectangle);
    rectangle.values = {10, 20};
    EXPECT_EQ(RecordBytes(rectangle, dir), Bytes({0x04, 0, 0, 0, 0x14, 0x28}));
    DBPolygon square(DBPolygon::kSquare);
    square.values = {-300};
    EXPECT_EQ(RecordBytes(square, dir), Bytes({0x03, 0, 0, 0, 0xD9, 0x04}));
    // The heptagon's record: header, one extension word, five values.
    PointList list;
    PointNode *start =
        AddRing(list, {{0, 0}, {10, 0}, {10, 5}, {15, 10}, {15, 20}, {5, 20}, {0, 15}});
    std::unique_ptr<DBPolygon> heptagon(CompressPolygon(list, start));
    std::string bytes = RecordBytes(*heptagon, dir);
    // Four header bytes, one four-byte extension word and five one-byte values.
    ASSERT_EQ(bytes.size(), 4u + 4u + 5u);
    // The extension word is the {1u} that the heptagon case in Cases expects.
    EXPECT_EQ(bytes.substr(4, 4), Bytes({1, 0, 0, 0}));
    list.Clear();
}

TEST(CompressPolygon, VertexLimit) {
    // kMaxVertices is accepted and one more is refused.
    for (int n : {DBPolygon::kMaxVertices, DBPolygon::kMaxVertices + 1}) {
        std::vector<Point> ring;
        // An irregular ring, with the first vertex one below the pattern.
        for (int i = 0; i < n; ++i) ring.push_back(Point(i, (i * 7) % 13 + (i == 0 ? -1 : 0)));
        PointList list;
        PointNode *start = AddRing(list, ring);
        // At the limit the ring compresses and decodes back in full.
        if (n == DBPolygon::kMaxVertices) {
            std::unique_ptr<DBPolygon> outline(CompressPolygon(list, start));
            EXPECT_EQ(outline->VertexCount(), n);
            PointList decoded;
            EXPECT_EQ(RingPoints(outline->ToPointList(decoded)), Relative(ring, 0));
            decoded.Clear();
        } else {
            try {
                delete CompressPolygon(list, start);
                ADD_FAILURE() << "no error";
            } catch (const Error &e) {
                // Refused with "Number of points exceeded limit" in the DB domain.
                EXPECT_STREQ(e.Message(), "Number of points exceeded limit");
                EXPECT_STREQ(e.DomainText(), "DB");
            }
        }
        list.Clear();
    }
}

TEST(CompressPolygon, RingsItCannotStoreAreRefused) {
    const struct {
        std::vector<Point> ring;
        const char *message;
    } cases[] = {
        {{{0, 0}, {10, 0}, {20, 0}, {20, 10}, {0, 10}}, "Non compressed manhattan polygon"},
        {{{0, 0}, {10, 0}, {20, 0}, {20, 10}, {10, 10}, {0, 10}},
         "Non compressed manhattan polygon"},
        {{{0, 0}, {10, 0}, {20, 0}, {10, 0}}, "Non compressed manhattan polygon"},
        {{{0, 0}, {10, 5}}, "Too few points in polygon"},
    };
    for (const auto &c : cases) {
        PointList list;
        PointNode *start = AddRing(list, c.ring);
        try {
            delete CompressPolygon(list, start);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Error &e) {
            EXPECT_STREQ(e.Message(), c.message);
            EXPECT_STREQ(e.DomainText(), "DB");
        }
        list.Clear();
    }
}

TEST(DBPolygon, CompareOrdersByExtensionWordsBeforeValues) {
    DBPolygonExt a(7 | k45), b(7 | k45);
    a.values = b.values = {1, 2, 3, 4, 5};
    a.ext = {1u};
    b.ext = {2u};
    // Values are equal and a's extension word is smaller, so a orders first.
    EXPECT_EQ(DBPolygonExt::Compare(&a, &b), -1);
    EXPECT_EQ(DBPolygonExt::Compare(&b, &a), 1);
    b.ext = {1u};
    b.values.back() = 6;
    // With equal extension words, the last value, 5 against 6, decides.
    EXPECT_EQ(CompareOutlines(&a, &b), -1);
    DBPolygon square(3), rectangle(4);
    square.values = {100};
    rectangle.values = {1, 1};
    // The square orders before the rectangle even though its value 100 exceeds the rectangle's 1,
    // so values are not compared first here.
    EXPECT_EQ(DBPolygonExt::Compare(&square, &rectangle), -1);
}

// The codes of an any-angle outline decide how many values it holds, one per edge and one more
// per code 4, and codes 5 to 7 are refused, wherever a code lies: among the header's four, in
// an extension word or across two. Random codes, a bad one now and then, on outlines of every
// size up to three extension words; each record is followed by bytes to spare.
TEST(DBPolygon, AnyAngleCodesAreCountedAndJudgedWhereverTheyLie) {
    TempDir dir;
    std::mt19937 gen(6151);
    for (int n = 3; n <= 37; ++n) {
        for (int trial = 0; trial < 12; ++trial) {
            // One code per edge except the closing one: n - 1 codes.
            std::vector<int> codes(static_cast<size_t>(n - 1));
            for (int &c : codes) c = static_cast<int>(gen() % 5);
            // In one trial of three, one code is replaced by an undefined 5, 6 or 7.
            if (trial % 3 == 0) codes[gen() % codes.size()] = 5 + static_cast<int>(gen() % 3);
            // The code stream: the header's bits 18 to 29, then each extension word from its
            // lowest bit.
            std::vector<uint32_t> words(1 + static_cast<size_t>(3 * (n - 1) + 31) / 32, 0u);
            for (size_t a = 0; a < codes.size(); ++a)
                for (int b = 0; b < 3; ++b)
                    if (codes[a] >> b & 1) {
                        // Bits 0 to 11 of the stream go to header bits 18 to 29, and the rest into
                        // extension words from bit 0; edge 14's bits 42 to 44 become word 1's bits
                        // 30 and 31 plus word 2's bit 0.
                        const size_t bit = 3 * a + static_cast<size_t>(b);
                        if (bit < 12)
                            words[0] |= 1u << (18 + bit);
                        else
                            words[1 + (bit - 12) / 32] |= 1u << ((bit - 12) % 32);
                    }
            // The low bits carry the vertex count n, with the any-angle flag set.
            words[0] |= static_cast<uint32_t>(n) | kAny;
            const int extWords = DBPolygon::ExtensionWordCount(words[0]);
            // The stream beyond the header's 12 bits is 3(n - 1) - 12 = 3n - 15 bits, rounded up
            // to whole words: n = 6 gives 1 word, n = 37 gives 3.
            ASSERT_EQ(extWords, n > 5 ? static_cast<int>((3 * n - 15 + 31) / 32) : 0);
            std::string bytes;
            for (int w = 0; w <= extWords; ++w)
                for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(words[w] >> 8 * b));
            size_t fours = 0;
            bool bad = false;
            for (int c : codes) {
                fours += c == 4;
                bad = bad || c > 4;
            }
            // One value per edge and one more per code 4, as the pentagon in Cases shows.
            const size_t count = codes.size() + fours;
            // Twelve bytes beyond the values are left over, so a reader that took too many would
            // not run out and fail.
            for (size_t k = 0; k < count + 12; ++k) bytes.push_back(0x02);
            SCOPED_TRACE(::testing::Message() << n << " vertices, trial " << trial);
            if (bad) {
                ExpectError([&] { ReadRecord(bytes, dir); }, "Wrong polygon edge code", "LIBIN");
                continue;
            }
            const std::unique_ptr<DBPolygon> outline = ReadRecord(bytes, dir);
            // Read takes exactly count values, each reading back as 1, and leaves the spare bytes.
            EXPECT_EQ(outline->values, std::vector<int32_t>(count, 1));
            for (size_t a = 0; a < codes.size(); ++a)
                ASSERT_EQ(outline->EdgeCode(static_cast<int>(a)), codes[a]) << "edge " << a;
        }
    }
}

TEST(DBPolygon, TruncatedRecordsRaiseErrors) {
    TempDir dir;
    const struct {
        std::string bytes;
        const char *message;
        const char *domain;
    } cases[] = {
        {Bytes({0x04, 0, 0}), "Insufficient Polygon Data", "LIBIN"},
        {Bytes({0x07, 0, 0, 0x40, 1, 0}), "Insufficient Polygon Data", "LIBIN"},
        {Bytes({0x04, 0, 0, 0, 0x14}), "Insufficient Polygon Data", "LIBIN"},
        {Bytes({0x04, 0, 0, 0, 0x14, 0x80}), "Wrong Chained Integer format", "BinaryIn"},
        {Bytes({0x01, 0, 0, 0}), "Wrong format", "LIBIN"},
        // Any-angle edge codes 5 to 7 are undefined: decoding would take values never stored.
        {Bytes({0x03, 0, 0x14, 0x80, 0x02, 0x02}), "Wrong polygon edge code", "LIBIN"},
        {Bytes({0x03, 0, 0x18, 0x80, 0x02, 0x02}), "Wrong polygon edge code", "LIBIN"},
        {Bytes({0x05, 0, 0xfc, 0x81, 0x02, 0x02, 0x02, 0x02, 0x02}), "Wrong polygon edge code",
         "LIBIN"},
        // A vertex count whose values cannot fit the bytes is refused before anything is made.
        {Bytes({0xff, 0xff, 0x03, 0x80, 0x02, 0x02}), "Insufficient Polygon Data", "LIBIN"},
        {Bytes({0xff, 0xff, 0x03, 0x00, 0x02}), "Insufficient Polygon Data", "LIBIN"},
    };
    // Each cut or malformed record must raise the given message in the given domain, never return
    // an outline.
    for (const auto &c : cases) {
        try {
            ReadRecord(c.bytes, dir);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Error &e) {
            EXPECT_STREQ(e.Message(), c.message);
            EXPECT_STREQ(e.DomainText(), c.domain);
        }
    }
}

}  // namespace
