/*
 * Tests RelationalOp and Append against a Relational DB built from seven box pairs, each pair
 * lying apart from the others so that its relation is judged on its own. The fixture puts every
 * first-input box with tag 0 and every second-input box with tag 1 into one temp layer, then
 * builds the DB with MergeEngine::BuildRelationalDB. Each test runs queries that return new temp
 * layers. Selection results are mapped back to pair names through their ring boxes. Boolean
 * results are compared by area with a brute-force count on the unit grid. Further tests check that
 * queries leave the DB unchanged, that an empty input gives an empty layer, that bad codes or
 * layers end the run, and how Append moves points between temp layers.
 */
#include "engine/relational_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/api.h"
#include "geometry/merge/merge_engine.h"
#include "layoutdb/library_database.h"
#include "tests/engine/ring_boxes.h"
#include "tests/scripts/test_library.h"

namespace {

// Pairs of a first-input box (A) and a second-input box (B), far apart from each other.
struct Pair {
    // Kept maps result boxes back to this name and compares sets of names, so each relation name
    // must be unique.
    const char *relation;
    Box a, b;
};
// Each pair has its own x span, from about -10..20 for the first up to 700..720 for the last, and
// all y values lie in -10..40. No two pairs meet, and GridArea's window covers them all.
const Pair kPairs[] = {
    {"A inside B", Box(0, 0, 10, 10), Box(-10, -10, 20, 20)},
    {"apart", Box(100, 0, 110, 10), Box(200, 0, 210, 10)},
    {"touching on an edge", Box(300, 0, 310, 10), Box(310, 0, 320, 10)},
    {"B crossing A", Box(400, 0, 420, 10), Box(410, -5, 415, 15)},
    {"overlapping", Box(500, 0, 510, 10), Box(505, 5, 515, 15)},
    {"B inside A", Box(600, 0, 640, 40), Box(610, 10, 620, 20)},
    {"A inside B on its border", Box(700, 0, 710, 10), Box(700, 0, 720, 20)},
};

// An engine with the test library and a working cell, and the Relational DB of the pairs.
class RelationalTest : public ::testing::Test {
  protected:
    // The library name is never read from disk: test_library::Build fills the library in memory,
    // and cell 0 becomes the working cell the queries run in.
    void SetUp() override {
        api.OpenLibrary("unused-directory", 0);
        test_library::Build(*api.library);
        api.workingCell = 0;
        relDB = api.GetTempLayer();
        PointList &list = *api.FindTempLayer(relDB);
        // B boxes are collected in a separate list so that all A boxes come before all B boxes in
        // the layer that BuildRelationalDB reads.
        PointList second;
        for (const Pair &p : kPairs) {
            list.AddBox(p.a, 0);
            second.AddBox(p.b, 1);
        }
        list.Append(second);
        MergeEngine::BuildRelationalDB(&list);
    }
    // Temp layers are reset before the libraries close, and the closing messages are captured so
    // that they stay out of the test output.
    void TearDown() override {
        api.ResetTempLayers();
        testing::internal::CaptureStdout();
        api.CloseLibraries();
        testing::internal::GetCapturedStdout();
    }
    // The pairs whose box of the selected input (A for even codes, B for odd) is a ring of
    // the layer, by the relation's name; anything else is reported by its box.
    std::set<std::string> Kept(int32_t layer, bool second) {
        std::set<std::string> names;
        // Each ring of the result is matched against the selected input's box of every pair. A
        // ring that matches none keeps its coordinates as its name, so an unexpected shape shows
        // up plainly in the failure message.
        for (const Box &box : RingBoxes(*api.FindTempLayer(layer))) {
            std::string name;
            for (const Pair &pair : kPairs)
                if ((second ? pair.b : pair.a) == box) name = pair.relation;
            if (name.empty())
                name = "box " + std::to_string(box.x1) + "," + std::to_string(box.y1) + "," +
                       std::to_string(box.x2) + "," + std::to_string(box.y2);
            names.insert(name);
        }
        return names;
    }
    API api;
    int32_t relDB = 0;
};

// Each of the fourteen selection codes is run twice, plain and negated through api._not, on the
// same DB.
TEST_F(RelationalTest, SelectionsKeepThePolygonsOfTheirRelation) {
    struct Case {
        MergeOp code;
        std::set<std::string> kept;
    };
    // No pair has B inside A sharing a border, so TIN2 is expected to keep nothing.
    const Case cases[] = {
        {MergeOp::SIN, {"A inside B"}},
        {MergeOp::SIN2, {"B inside A"}},
        {MergeOp::SOUT, {"apart"}},
        {MergeOp::SOUT2, {"apart"}},
        {MergeOp::TIN, {"A inside B on its border"}},
        {MergeOp::TIN2, {}},
        {MergeOp::TOUT, {"touching on an edge"}},
        {MergeOp::TOUT2, {"touching on an edge"}},
        {MergeOp::OVER,
         {"A inside B", "B crossing A", "overlapping", "B inside A", "A inside B on its border"}},
        {MergeOp::OVER2,
         {"A inside B", "B crossing A", "overlapping", "B inside A", "A inside B on its border"}},
        {MergeOp::INSIDE, {"A inside B", "A inside B on its border"}},
        {MergeOp::INSIDE2, {"B inside A"}},
        {MergeOp::OUTSIDE, {"apart", "touching on an edge"}},
        {MergeOp::OUTSIDE2, {"apart", "touching on an edge"}},
    };
    std::set<std::string> all;
    for (const Pair &p : kPairs) all.insert(p.relation);
    for (const Case &c : cases) {
        // Negation expects the complement over all seven names. For example, SIN keeps only "A
        // inside B", so negated SIN must keep the other six.
        for (int32_t negate : {0, 1}) {
            api._not = negate;
            std::set<std::string> want = c.kept;
            if (negate) {
                want.clear();
                for (const std::string &name : all)
                    if (!c.kept.count(name)) want.insert(name);
            }
            int32_t result = RelationalOp(api, c.code, relDB, 0);
            // Kept reads the second input's boxes when the code is odd, matching the comment on
            // Kept.
            EXPECT_EQ(Kept(result, CodeOf(c.code) & 1), want)
                << "code " << CodeOf(c.code) << (negate ? " negated" : "");
        }
    }
}

// Area of the union, the intersection and so on, counted on the unit grid of the pairs.
int64_t GridArea(bool (*keep)(bool inA, bool inB)) {
    int64_t area = 0;
    for (int32_t x = -10; x < 720; ++x)
        for (int32_t y = -10; y < 40; ++y) {
            bool inA = false, inB = false;
            for (const Pair &p : kPairs) {
                inA = inA || (x >= p.a.x1 && x < p.a.x2 && y >= p.a.y1 && y < p.a.y2);
                inB = inB || (x >= p.b.x1 && x < p.b.x2 && y >= p.b.y1 && y < p.b.y2);
            }
            // The bool from keep adds 0 or 1 cell.
            area += keep(inA, inB);
        }
    return area;
}

// Each boolean code's result area must equal the grid count of its predicate. AND1 and AND2 are
// expected to leave no area for these pairs.
TEST_F(RelationalTest, BooleansOfTheRelationalDB) {
    struct Case {
        MergeOp code;
        bool (*keep)(bool inA, bool inB);
    };
    const Case cases[] = {
        {MergeOp::OR1, [](bool a, bool) { return a; }},
        {MergeOp::OR2, [](bool, bool b) { return b; }},
        {MergeOp::OR, [](bool a, bool b) { return a || b; }},
        {MergeOp::AND1, [](bool, bool) { return false; }},
        {MergeOp::AND2, [](bool, bool) { return false; }},
        {MergeOp::AND, [](bool a, bool b) { return a && b; }},
        {MergeOp::DIFF, [](bool a, bool b) { return a && !b; }},
        {MergeOp::DIFF2, [](bool a, bool b) { return b && !a; }},
        {MergeOp::XOR, [](bool a, bool b) { return a != b; }},
    };
    for (const Case &c : cases) {
        int32_t result = RelationalOp(api, c.code, relDB, 0);
        EXPECT_EQ(static_cast<int64_t>(api.FindTempLayer(result)->Area()), GridArea(c.keep))
            << "code " << CodeOf(c.code);
    }
}

// The DB's point count is taken before any query. The first and last AND queries must give the
// same area, which shows that neither the edge-mode query nor the first AND altered the DB.
TEST_F(RelationalTest, QueriesLeaveTheRelationalDBAsItWas) {
    const int32_t points = api.FindTempLayer(relDB)->points;
    const int32_t first = RelationalOp(api, MergeOp::AND, relDB, 1);
    // Edge mode is on for this one query only and is switched off again, so that the final AND
    // runs in the same mode as the first.
    api._edge = 1;
    const int32_t edges = RelationalOp(api, MergeOp::SIN, relDB, 0);
    api._edge = 0;
    const int32_t again = RelationalOp(api, MergeOp::AND, relDB, 0);
    EXPECT_EQ(api.FindTempLayer(relDB)->points, points);
    EXPECT_EQ(api.FindTempLayer(first)->Area(), api.FindTempLayer(again)->Area());
    // In edge mode every edge strictly inside B is kept on its own as a chain of two points:
    // all four of "A inside B", and two each where B crosses, overlaps or holds A on its border.
    EXPECT_EQ(api.FindTempLayer(edges)->points, 2 * (4 + 2 + 2 + 2));
    EXPECT_TRUE(api.FindTempLayer(edges)->HasOpenChains());
}

// reportDegree 1 makes the query print its input and result layers. The fresh temp layer has no
// points.
TEST_F(RelationalTest, AnEmptyRelationalDBGivesAnEmptyLayer) {
    api.tech.reportDegree = 1;
    const int32_t empty = api.GetTempLayer();
    testing::internal::CaptureStdout();
    const int32_t result = RelationalOp(api, MergeOp::SIN, empty, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(api.FindTempLayer(result)->points, 0);
    // Temp layer numbers are handed out counting down. relDB took 16384, the empty input takes
    // 16383 and the result takes 16382.
    EXPECT_NE(printed.find(
                  "SIN {16383 0}\nWarning: no input layer exists\nResulting layer is {16382 0}\n"),
              std::string::npos)
        << printed;
}

// Every case runs in a death test and must exit with status 1. Codes 9 and 24 are cast into
// MergeOp but are not queries, 255 is a library layer rather than a temp layer, and 16000 was
// never handed out.
TEST_F(RelationalTest, QueriesAndAppendStopWithoutTheirTempLayers) {
    struct Case {
        const char *what;
        std::function<void(API &)> call;
    };
    const Case cases[] = {
        {"code 9 is no query", [&](API &a) { RelationalOp(a, static_cast<MergeOp>(9), relDB, 0); }},
        {"code 24 is no query",
         [&](API &a) { RelationalOp(a, static_cast<MergeOp>(24), relDB, 0); }},
        {"a library layer", [](API &a) { RelationalOp(a, MergeOp::SIN, 255, 0); }},
        {"a temp layer that does not exist",
         [](API &a) { RelationalOp(a, MergeOp::SIN, 16000, 0); }},
        {"appending a library layer", [&](API &a) { Append(a, relDB, 0, 3, 0); }},
        {"appending onto a temp layer that does not exist",
         [&](API &a) { Append(a, 16000, 0, relDB, 0); }},
    };
    for (const Case &c : cases)
        EXPECT_EXIT(c.call(api), ::testing::ExitedWithCode(1), "") << c.what;
}

// The test checks Append's return value, the moved point counts and how many temp layers remain.
TEST_F(RelationalTest, AppendMovesOneTempLayerOntoAnother) {
    const int32_t points = api.FindTempLayer(relDB)->points;
    const int32_t other = api.GetTempLayer();
    api.FindTempLayer(other)->AddBox(Box(0, 0, 1, 1), 0);
    // Onto itself: nothing moves and the list stays a list.
    EXPECT_EQ(Append(api, relDB, 0, relDB, 0), relDB);
    EXPECT_EQ(api.FindTempLayer(relDB)->points, points);
    // Walking the list must find as many nodes as the point count says, so appending a layer onto
    // itself neither loses nodes nor closes the list into a loop.
    EXPECT_EQ(api.FindTempLayer(relDB)->CountNodes(), points);

    // The newest layer is given up: its number comes again.
    EXPECT_EQ(Append(api, relDB, 0, other, 0), relDB);
    // The four points of the unit box from other are added to relDB.
    EXPECT_EQ(api.FindTempLayer(relDB)->points, points + 4);
    // other was the newest layer, so it is released and only relDB remains.
    EXPECT_EQ(api.TempLayerCount(), 1);
    EXPECT_EQ(api.GetTempLayer(), other);
    // An older one stays, empty.
    const int32_t newest = api.GetTempLayer();
    // relDB is older than newest, so it stays allocated and empty. The count stays at three:
    // relDB, the reissued other and newest.
    EXPECT_EQ(Append(api, newest, 0, relDB, 1), newest);
    EXPECT_EQ(api.FindTempLayer(newest)->points, points + 4);
    EXPECT_EQ(api.FindTempLayer(relDB)->points, 0);
    EXPECT_EQ(api.TempLayerCount(), 3);
}

}  // namespace
