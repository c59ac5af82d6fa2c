/*
 * Tests of the frame that runs a layer operation: gathering input from temp and library layers,
 * numbering results, logging, cutting hierarchical results, reading in place, and stopping the
 * run. Rings prints each ring's bounding box in list order and stars rings tagged as second input;
 * it is the string most checks compare. Frame opens the test library, works on cell 0 in a 2000 by
 * 500 area, and builds inputs as temp layers. PassOn makes an operation whose work copies its
 * input to its result, so what RunLayerOperation returns shows the frame's own behaviour.
 */
#include "engine/operation_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/error.h"
#include "engine/api.h"
#include "engine/run_log.h"
#include "layoutdb/library_database.h"
#include "tests/layoutdb/layoutdb_test_support.h"
#include "tests/scripts/test_library.h"

namespace {

std::string ReadFile(const std::string &path) {
    // Reads the log that a death-test child wrote before exiting.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The flag that marks rings gathered from the second input.
constexpr uint16_t kTag = PointNode::SecondInput;

// The bounding boxes of the rings of a list in list order, with whether each is tagged.
std::string Rings(const PointList &list) {
    std::string text;
    // A node not yet visited starts a new ring; visited nodes belong to rings already printed.
    for (PointNode *n = list.head; n; n = n->listNext) {
        if (n->flags & PointNode::Visited) continue;
        // The tag is read from the ring's first node in list order.
        Box box = PointList::RingBox(n);
        bool tagged = (n->flags & kTag) != 0;
        PointNode *p = n;
        do {
            p->flags |= PointNode::Visited;
            p = p->ringNext;
        } while (p && p != n);
        if (!text.empty()) text += " ";
        text += "(" + std::to_string(box.x1) + "," + std::to_string(box.y1) + "," +
                std::to_string(box.x2) + "," + std::to_string(box.y2) + ")" + (tagged ? "*" : "");
    }
    // Visited marks are cleared so the list can be printed again unchanged; the flags are the only
    // thing changed through the const_cast.
    const_cast<PointList &>(list).MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    return text;
}

// An engine on the test library, working on `top` in its whole box.
class Frame : public ::testing::Test {
  protected:
    void SetUp() override {
        api.OpenLibrary("unused-directory", 0);
        test_library::Build(*api.library);
        api.workingCell = 0;
        // Cell 0 is top; this area box also bounds the library input.
        api.areaBox = Box(0, 0, 2000, 500);
    }
    void TearDown() override {
        api.ResetTempLayers();
        testing::internal::CaptureStdout();
        api.CloseLibraries();
        testing::internal::GetCapturedStdout();
    }
    // A temp layer holding the boxes; returns its number.
    int32_t Temp(std::initializer_list<Box> boxes) {
        int32_t layer = api.GetTempLayer();
        for (const Box &b : boxes) api.FindTempLayer(layer)->AddBox(b, 0);
        return layer;
    }
    // A second layer of -1 means there is no second input. The gathered list is emptied before it
    // goes out of scope.
    std::string Gather(int32_t l1, int32_t d1, int32_t l2 = -1, int32_t d2 = 0) {
        PointList out;
        api.GetInputLayers(out, l1, d1, l2, d2);
        std::string text = Rings(out);
        out.Clear();
        return text;
    }
    // An operation whose work hands the input on as its result.
    int32_t PassOn(int32_t l1, int32_t d1, int32_t l2 = -1, int32_t d2 = 0) {
        LayerOperation op;
        op.layer1 = l1;
        op.datatype1 = d1;
        op.layer2 = l2;
        op.datatype2 = d2;
        op.headline = [] { PrintMessage("\nPASS\n"); };
        op.processStarts = true;
        op.outputCount = true;
        // The operation's result goes to a new temp layer, whose number is returned.
        return api.RunLayerOperation(op, [](OperationWork &w) { w.result.Append(w.input); });
    }
    API api;
};

TEST_F(Frame, InputComesFirstFromTempLayersThenFromTheLibraryByKey) {
    int32_t t1 = Temp({Box(5, 5, 6, 6)});
    int32_t t2 = Temp({Box(7, 7, 8, 8)});
    struct Case {
        const char *what;
        int32_t l1, d1, l2, d2;
        const char *rings;
    };
    // Temp layers come before library layers, and the second input's rings come before the
    // first's. In "2, 0, 1, 0", layer 1's two boxes come first and are starred, then layer 2's
    // box. A layer named twice is gathered once, as the tagged second input. Layer 3 here yields
    // the area-sized box (0,0,2000,500).
    const Case cases[] = {
        {"one library layer, flat through the hierarchy", 1, 0, -1, 0,
         "(0,0,100,100) (50,50,150,150)"},
        {"two library layers, the second tagged", 2, 0, 1, 0,
         "(0,0,100,100)* (50,50,150,150)* (1000,0,1200,50)"},
        {"a library layer named twice is gathered once, as second input", 1, 0, 1, 0,
         "(0,0,100,100)* (50,50,150,150)*"},
        {"temp layers first, the second one tagged", 3, 0, t2, 1, "(7,7,8,8)* (0,0,2000,500)"},
        {"a temp first input before library layers", t1, 1, 2, 0, "(5,5,6,6) (1000,0,1200,50)*"},
        {"a layer the library lacks gives nothing", 9, 0, -1, 0, ""},
        {"negative layers are library layers", -1, 0, 1, 3, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(Gather(c.l1, c.d1, c.l2, c.d2), c.rings) << c.what;
}

TEST_F(Frame, DatatypeZeroMovesATempLayerAndAnyOtherCopiesIt) {
    // Datatype on a temp layer: 0 moves its rings into the input and any other value copies them.
    int32_t t = Temp({Box(0, 0, 10, 10), Box(20, 20, 30, 30)});
    std::string held = Rings(*api.FindTempLayer(t));
    EXPECT_NE(Gather(t, 1).find("(20,20,30,30)"), std::string::npos);
    // Gathering with datatype 1 left the layer as it was.
    EXPECT_EQ(Rings(*api.FindTempLayer(t)), held);
    // Moved as it is; the second naming gets nothing and is not tagged.
    EXPECT_EQ(Gather(t, 0, t, 0), held);
    EXPECT_EQ(api.FindTempLayer(t)->head, nullptr);
    // Moving empties the layer but keeps it in existence.
    EXPECT_EQ(api.TempLayerCount(), 1);
    EXPECT_EQ(Gather(t, 0), "");
}

TEST_F(Frame, TheMarginBoxBoundsTheLibraryInput) {
    api.areaBox = Box(0, 0, 60, 60);
    // Library rings are clipped to the margin box. (0,0,100,100) becomes (0,0,60,60), and a margin
    // of 20 widens the clip to 80.
    EXPECT_EQ(Gather(1, 0), "(0,0,60,60) (50,50,60,60)");
    api.tech.areaMargin = 20;
    EXPECT_EQ(Gather(1, 0), "(0,0,80,80) (50,50,80,80)");
}

TEST_F(Frame, MissingLayersWarnOnlyWhenVerbose) {
    testing::internal::CaptureStdout();
    Gather(9, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A report degree of 1 turns on warnings and counts. The 8 input vertices are layer 1's two
    // boxes; layer 9 adds none.
    api.tech.reportDegree = 1;
    testing::internal::CaptureStdout();
    Gather(9, 1, 1, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: no layer {9 1} exists\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Total input vertices = 8\n"), std::string::npos) << out;
}

TEST_F(Frame, OperationsNumberTheirResultsDownFrom16384) {
    // Results are numbered down from 16384: 16384, then 16383 even for an empty result.
    EXPECT_EQ(PassOn(1, 0), 16384);
    EXPECT_EQ(PassOn(9, 0), 16383);
    // Resetting the most recent number gives it back to the next result.
    api.ResetTempLayer(16383);
    EXPECT_EQ(PassOn(1, 0), 16383);
    // Resetting 16384 while 16383 is in use leaves 16384 in existence but empty, so the next
    // result is 16382.
    api.ResetTempLayer(16384);
    EXPECT_EQ(api.FindTempLayer(16384)->head, nullptr);
    EXPECT_EQ(PassOn(16383, 1), 16382);
    // Datatype 1 copied 16383's two boxes: 8 vertices.
    EXPECT_EQ(api.FindTempLayer(16382)->points, 8);
    api.ResetTempLayers();
    // After every temp layer is reset, numbering starts again at 16384.
    EXPECT_EQ(PassOn(2, 0), 16384);
    EXPECT_EQ(Rings(*api.FindTempLayer(16384)), "(1000,0,1200,50)");
}

TEST_F(Frame, VerboseLogOfAnOperation) {
    api.tech.reportDegree = 1;
    testing::internal::CaptureStdout();
    PassOn(2, 0);
    std::string out = testing::internal::GetCapturedStdout();
    // headline, input count, process start with its time, output count, result
    EXPECT_EQ(out.rfind("\nPASS\n", 0), 0u) << out;
    size_t input = out.find("  Total input vertices = 4\n");
    size_t starts = out.find("Process starts\n");
    size_t output = out.find("  Total output vertices = 4\n");
    size_t result = out.find("Resulting layer is {16384 0}\n");
    EXPECT_LT(input, starts);
    EXPECT_LT(starts, output);
    EXPECT_LT(output, result);
    // The result line is the last thing printed.
    EXPECT_EQ(result + strlen("Resulting layer is {16384 0}\n"), out.size());

    testing::internal::CaptureStdout();
    int32_t layer = PassOn(9, 0);
    out = testing::internal::GetCapturedStdout();
    // With no input, no process start and no output count are printed; the empty result still gets
    // a number.
    EXPECT_EQ(out,
              "\nPASS\nWarning: no layer {9 0} exists\n  Total input vertices = 0\n"
              "Warning: no input layer exists\nResulting layer is {16383 0}\n");
    EXPECT_EQ(api.FindTempLayer(layer)->head, nullptr);
}

TEST_F(Frame, QuietOperationsPrintNothing) {
    testing::internal::CaptureStdout();
    PassOn(1, 0, 2, 0);
    // At the default report degree, an operation prints nothing, not even its headline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Frame, HierarchicalResultsAreCutToTheOpLayers) {
    api.hierarchical = 1;
    int32_t wide = Temp({Box(-100, -100, 3000, 1000)});
    LayerOperation op;
    op.layer1 = wide;
    auto restricted = [&](int32_t amount) {
        return api.RunLayerOperation(op, [amount](OperationWork &w) {
            w.result.Append(w.input);
            w.restrictToOpLayers = true;
            w.opLayerAmount = amount;
        });
    };
    // No op layers: every layer of the working cell inside the area box.
    EXPECT_EQ(Rings(*api.FindTempLayer(restricted(0))), "(0,0,2000,500)");
    // The key for library layer 2, datatype 0. Its box (1000,0,1200,50), grown by the amount 10,
    // gives (990,-10,1210,60).
    api.opLayers->insert(2 * 256);
    // A fresh wide layer, so the second run starts from the full box again.
    wide = Temp({Box(-100, -100, 3000, 1000)});
    op.layer1 = wide;
    EXPECT_EQ(Rings(*api.FindTempLayer(restricted(10))), "(990,-10,1210,60)");
}

// An operation that reads a temp layer where it lies: the layer keeps its rings whatever the
// datatype, the input is not counted, and an empty layer gives an empty result.
TEST_F(Frame, InPlaceInputIsReadWhereItLies) {
    const int32_t source = Temp({Box(0, 0, 10, 10), Box(20, 20, 30, 30)});
    const int32_t empty = Temp({});
    const std::string held = Rings(*api.FindTempLayer(source));
    LayerOperation op;
    op.headline = [] { PrintMessage("\nREAD\n"); };
    // Text printed to refuse a library layer as in-place input.
    op.inPlaceRefusal = "ERROR: needs a temp layer\n";
    op.outputCount = true;
    auto readCopy = [&](int32_t layer) {
        op.layer1 = layer;
        return api.RunLayerOperation(op, [](OperationWork &w) {
            // In place, nothing is gathered; the work reads the layer through inPlace.
            EXPECT_EQ(w.input.head, nullptr);
            w.inPlace->CopyAll(w.result);
        });
    };
    api.tech.reportDegree = 1;
    testing::internal::CaptureStdout();
    const int32_t copied = readCopy(source);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nREAD\n  Total output vertices = 8\nResulting layer is {16382 0}\n");
    EXPECT_EQ(api.FindTempLayer(copied)->rings, 2);
    EXPECT_EQ(Rings(*api.FindTempLayer(source)), held);
    testing::internal::CaptureStdout();
    const int32_t none = readCopy(empty);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nREAD\nWarning: no input layer exists\nResulting layer is {16381 0}\n");
    EXPECT_EQ(api.FindTempLayer(none)->head, nullptr);
}

// The operation's own argument check comes after its headline and before the frame's
// library check; an in-place operation refuses a library layer after that check.
TEST_F(Frame, InPlaceAndArgumentRefusalsStopTheRunInTheirTurn) {
    struct Case {
        const char *what;
        bool library;
        bool badArgument;
        int32_t layer;
        const char *message;
    };
    // The order of checks is headline, argument check, library check, in-place refusal, then the
    // existence of the temp layer. Each case is built to fail at one step; the earlier steps pass.
    const Case cases[] = {
        {"a refused argument before the library check", false, true, 16384,
         "\nREAD\nERROR: bad argument\n"},
        {"the library check before the in-place refusal", false, false, 1,
         "\nREAD\nERROR: Library not assigned\n"},
        {"a library layer for in-place input", true, false, 255,
         "\nREAD\nERROR: needs a temp layer\n"},
        {"a temp layer that does not exist", true, false, 16000,
         "\nREAD\nERROR: Temp layer {16000 0} not assigned\n"},
    };
    const TempDir scratch;
    const std::string path = scratch.File("frame.log");
    // Each child reopens the log at the same path, and each file read holds only that case's
    // message.
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                api.OpenLog(path.c_str());
                api.tech.reportDegree = 1;
                if (!c.library) api.library = nullptr;
                LayerOperation op;
                op.layer1 = c.layer;
                op.headline = [] { PrintMessage("\nREAD\n"); };
                op.checkArguments = [&c] {
                    if (c.badArgument) StopRun(1, "ERROR: bad argument\n");
                };
                op.inPlaceRefusal = "ERROR: needs a temp layer\n";
                api.RunLayerOperation(op, [](OperationWork &) {});
            },
            ::testing::ExitedWithCode(1), "")
            << c.what;
        // The log is read in the parent after the child exits.
        EXPECT_EQ(ReadFile(path), c.message) << c.what;
    }
}

// Each stop prints its line (seen here through a log file) and ends with status 1.
TEST_F(Frame, StopsTheRun) {
    struct Case {
        const char *what;
        std::function<void(API &)> setup;
        int32_t layer;
        bool failingWork;
        const char *message;
    };
    // No working cell means no area. A thrown Error from the work is printed with its domain, here
    // DRC, before the run ends.
    const Case cases[] = {
        {"no library", [](API &a) { a.library = nullptr; }, 1, false,
         "ERROR: Library not assigned\n"},
        {"no area", [](API &a) { a.workingCell = -1; }, 1, false, "ERROR: Areas not assigned\n"},
        {"a temp layer that does not exist", [](API &) {}, 16000, false,
         "ERROR: Temp layer {16000 0} not assigned\n"},
        {"an error of the work", [](API &) {}, 1, true, "ERROR: DRC: Polygon is in loop\n"},
    };
    const TempDir scratch;
    const std::string path = scratch.File("frame.log");
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                api.OpenLog(path.c_str());
                c.setup(api);
                LayerOperation op;
                op.layer1 = c.layer;
                api.RunLayerOperation(op, [&c](OperationWork &w) {
                    if (c.failingWork) throw Error("Polygon is in loop", ErrorDomain::Drc);
                    w.result.Append(w.input);
                });
            },
            ::testing::ExitedWithCode(1), "")
            << c.what;
        EXPECT_EQ(ReadFile(path), c.message) << c.what;
    }
}

}  // namespace
