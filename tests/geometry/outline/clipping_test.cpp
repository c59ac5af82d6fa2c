#include "geometry/outline/clipping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/outline/hole_slits.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

// The list holds closed rings only, every vertex inside the window, its count right.
void ExpectClipped(PointList &list, const Box &w, const char *name) {
    EXPECT_EQ(list.CountNodes(), list.points) << name;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        EXPECT_TRUE(n->ringNext && n->ringPrev) << name;
        EXPECT_TRUE(n->x >= w.x1 && n->x <= w.x2 && n->y >= w.y1 && n->y <= w.y2) << name;
    }
}

struct ClipCase {
    const char *name;
    Pts ring;
    Box window;
    std::vector<Pts> result;
};

TEST(Clipping, ClipToBoxWorkedCases) {
    const ClipCase cases[] = {
        {"outside vertices clamped",
         {{-10, 0}, {10, 0}, {10, 10}, {-10, 10}},
         Box(0, 0, 20, 20),
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}},
        {"hypotenuse crossing",
         {{0, 0}, {20, 0}, {0, 20}},
         Box(0, 0, 10, 30),
         {{{0, 0}, {10, 0}, {10, 10}, {0, 20}}}},
        {"wholly right of the window",
         {{30, 0}, {40, 0}, {40, 10}, {30, 10}},
         Box(0, 0, 20, 20),
         {}},
        {"wholly beyond a corner", {{30, 30}, {40, 30}, {35, 40}}, Box(0, 0, 20, 20), {}},
        {"enclosing the window",
         {{-5, -5}, {50, -5}, {50, 50}, {-5, 50}},
         Box(0, 0, 20, 20),
         {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}}},
        {"inside untouched",
         {{1, 1}, {5, 1}, {3, 4}},
         Box(0, 0, 20, 20),
         {{{1, 1}, {5, 1}, {3, 4}}}},
        {"diamond over every side",
         {{10, -10}, {30, 10}, {10, 30}, {-10, 10}},
         Box(0, 0, 20, 20),
         {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}}},
        {"diamond cut at the corners",
         {{10, -2}, {22, 10}, {10, 22}, {-2, 10}},
         Box(0, 0, 20, 20),
         {{{0, 8}, {8, 0}, {12, 0}, {20, 8}, {20, 12}, {12, 20}, {8, 20}, {0, 12}}}},
    };
    for (const ClipCase &c : cases) {
        PointList list;
        MakeRing(list, c.ring);
        ClipToBox(list, c.window, false);
        ExpectClipped(list, c.window, c.name);
        EXPECT_EQ(AllRings(list), c.result) << c.name;
        list.Clear();
    }
}

TEST(Clipping, CrossingVerticesCarryNoTag) {
    PointList list;
    MakeRing(list, {{0, 0}, {20, 0}, {0, 20}});
    list.SetFlags(PointNode::SecondInput);
    ClipToBox(list, Box(0, 0, 10, 30), false);
    int untagged = 0;
    for (const PointNode *n = list.head; n; n = n->listNext)
        if (!(n->flags & PointNode::SecondInput)) ++untagged;
    EXPECT_EQ(untagged, 1);  // (10, 10) is new
    list.Clear();
}

// (x, y) turned by 90 degrees counter-clockwise about the centre of (0, 0)-(100, 100) k times.
std::pair<int32_t, int32_t> Turn(std::pair<int32_t, int32_t> p, int k) {
    for (int i = 0; i < k; ++i) p = {100 - p.second, p.first};
    return p;
}

TEST(Clipping, SplitSeparatesRingsJoinedAlongEachBorder) {
    // Two boxes joined by a bridge that dips below the window: after the clip the bridge runs
    // along the border both ways. Turned four times, the bridge meets each border in turn.
    const Pts bridged = {{10, 10}, {10, -5}, {60, -5}, {60, 10},
                         {40, 10}, {40, -3}, {30, -3}, {30, 10}};
    const std::vector<Pts> apart = {{{10, 0}, {30, 0}, {30, 10}, {10, 10}},
                                    {{40, 0}, {60, 0}, {60, 10}, {40, 10}}};
    const Box window(0, 0, 100, 100);
    for (int k = 0; k < 4; ++k) {
        auto turned = [k](const Pts &pts) {
            Pts out;
            for (const auto &p : pts) out.push_back(Turn(p, k));
            return out;
        };
        PointList want;
        for (const Pts &r : apart) MakeRing(want, turned(r));
        const std::vector<Pts> expected = AllRings(want);
        want.Clear();

        PointList list;
        MakeRing(list, turned(bridged));
        ClipToBox(list, window, true);
        ExpectClipped(list, window, "split");
        EXPECT_EQ(AllRings(list), expected) << "turned " << k;
        list.Clear();

        // Without the split the bridge stays.
        MakeRing(list, turned(bridged));
        ClipToBox(list, window, false);
        EXPECT_EQ(list.points, 8) << "turned " << k;
        EXPECT_EQ(AllRings(list).size(), 1u) << "turned " << k;
        list.Clear();
    }
}

// Side lengths of every piece, as (width, height), sorted.
std::vector<std::pair<int32_t, int32_t>> PieceSizes(const PointList &list) {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const Pts &r : AllRings(list)) {
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (const auto &p : r) {
            x1 = std::min(x1, p.first), x2 = std::max(x2, p.first);
            y1 = std::min(y1, p.second), y2 = std::max(y2, p.second);
        }
        EXPECT_EQ(r.size(), 4u);
        sizes.push_back({x2 - x1, y2 - y1});
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

TEST(Chopping, ChopCutsEachRingByItsOwnTiles) {
    struct {
        const char *name;
        Pts ring;
        int32_t tile;
        std::vector<Pts> pieces;
    } cases[] = {
        {"25 x 5 in three columns",
         {{0, 0}, {25, 0}, {25, 5}, {0, 5}},
         10,
         {{{0, 0}, {10, 0}, {10, 5}, {0, 5}},
          {{10, 0}, {20, 0}, {20, 5}, {10, 5}},
          {{20, 0}, {25, 0}, {25, 5}, {20, 5}}}},
        {"one tile copies the ring",
         {{3, 3}, {13, 3}, {13, 13}, {3, 13}},
         10,
         {{{3, 3}, {13, 3}, {13, 13}, {3, 13}}}},
        {"20 x 20 in four",
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
         10,
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
          {{0, 10}, {10, 10}, {10, 20}, {0, 20}},
          {{10, 0}, {20, 0}, {20, 10}, {10, 10}},
          {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}},
        {"tiles anchored at the ring",
         {{5, 5}, {25, 5}, {25, 10}, {5, 10}},
         10,
         {{{5, 5}, {15, 5}, {15, 10}, {5, 10}}, {{15, 5}, {25, 5}, {25, 10}, {15, 10}}}},
        {"zero width dropped", {{7, 0}, {7, 30}, {7, 10}}, 10, {}},
        {"tile 0 cannot chop",
         {{0, 0}, {25, 0}, {25, 5}, {0, 5}},
         0,
         {{{0, 0}, {25, 0}, {25, 5}, {0, 5}}}},
    };
    for (const auto &c : cases) {
        PointList list, out;
        MakeRing(list, c.ring);
        fixtures::MakeChain(list, {{0, 0}, {100, 100}});  // not a ring: passed over
        const std::vector<Pts> before = AllRings(list);
        Chop(list, out, c.tile);
        EXPECT_EQ(AllRings(out), c.pieces) << c.name;
        EXPECT_EQ(out.rings, static_cast<int32_t>(c.pieces.size())) << c.name;
        EXPECT_EQ(out.points, out.CountNodes()) << c.name;
        // The input is left as it was, marks cleared.
        EXPECT_EQ(AllRings(list), before) << c.name;
        for (const PointNode *n = list.head; n; n = n->listNext) EXPECT_EQ(n->flags, 0) << c.name;
        list.Clear();
        out.Clear();
    }
}

TEST(Chopping, PiecesNeverSpanTwoTiles) {
    // An L whose pieces come from both checkerboard phases.
    PointList list, out;
    MakeRing(list, {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}});
    Chop(list, out, 10);
    EXPECT_EQ(PieceSizes(out), (std::vector<std::pair<int32_t, int32_t>>(5, {10, 10})));
    EXPECT_EQ(out.rings, 5);
    list.Clear();
    out.Clear();
}

TEST(Chopping, ChopInBoxMovesOrCutsTheWholeList) {
    PointList list, out;
    MakeRing(list, {{0, 0}, {20, 0}, {20, 5}, {0, 5}});
    MakeRing(list, {{0, 10}, {5, 10}, {5, 20}, {0, 20}});
    // One tile: the list itself moves.
    ChopInBox(list, out, Box(0, 0, 20, 20), 20, 20);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.points, 0);
    EXPECT_EQ(out.points, 8);
    EXPECT_EQ(out.rings, 2);
    // 10 x 20 tiles from (0, 0): the first ring is cut in two, the second stays whole.
    PointList pieces;
    ChopInBox(out, pieces, Box(0, 0, 20, 20), 10, 20);
    EXPECT_EQ(out.points, 8);
    EXPECT_EQ(AllRings(pieces), (std::vector<Pts>{{{0, 0}, {10, 0}, {10, 5}, {0, 5}},
                                                  {{0, 10}, {5, 10}, {5, 20}, {0, 20}},
                                                  {{10, 0}, {20, 0}, {20, 5}, {10, 5}}}));
    EXPECT_EQ(pieces.rings, 3);
    out.Clear();
    pieces.Clear();
}

// A ring, the tile to chop it by, and a name for failure messages.
struct ChopRow {
    std::string name;
    Pts ring;
    int32_t tile;
};

// Rings whose box is mostly empty (diagonals), whose tiles lie wholly inside (frames), and whose
// edges run along tile lines or touch them at a vertex; random stars of any angle, fixed seeds
// and one drawn afresh.
std::vector<ChopRow> ShapeRows() {
    std::vector<ChopRow> rows = {
        {"any-angle diagonal band", {{0, 0}, {7, 0}, {103, 95}, {103, 101}, {96, 101}}, 10},
        {"45-degree staircase band",
         {{0, 0},
          {10, 0},
          {20, 10},
          {30, 10},
          {40, 20},
          {50, 20},
          {60, 30},
          {60, 40},
          {50, 40},
          {40, 30},
          {30, 30},
          {20, 20},
          {10, 20},
          {0, 10}},
         7},
        {"frame with its hole cut in",
         {{0, 0},
          {50, 0},
          {50, 50},
          {40, 50},
          {40, 10},
          {10, 10},
          {10, 40},
          {40, 40},
          {40, 50},
          {0, 50}},
         10},
        {"edges along tile lines", {{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 30}, {0, 30}}, 10},
        {"diamond touching tile corners", {{20, 0}, {40, 20}, {20, 40}, {0, 20}}, 10},
        {"comb with empty tiles between teeth",
         {{0, 0},
          {70, 0},
          {70, 40},
          {60, 40},
          {60, 5},
          {40, 5},
          {40, 40},
          {30, 40},
          {30, 5},
          {10, 5},
          {10, 40},
          {0, 40}},
         9},
        {"slanted edge one unit off a tile corner", {{0, 0}, {31, 0}, {1, 30}}, 10},
    };
    for (uint32_t seed : {1u, 2u, 3u, static_cast<uint32_t>(std::random_device{}())}) {
        std::mt19937 rng(seed);
        for (int k = 0; k < 6; ++k) {
            Pts star = fixtures::RandomStar(rng, 5 + k * 7, 0, 0, 200);
            // A chop takes counter-clockwise rings; a star whose points all lie on one side
            // of its centre runs clockwise.
            int64_t area2 = 0;
            for (size_t i = 0; i < star.size(); ++i) {
                const auto &a = star[i], &b = star[(i + 1) % star.size()];
                area2 += int64_t{a.first} * b.second - int64_t{b.first} * a.second;
            }
            if (area2 < 0) std::reverse(star.begin(), star.end());
            rows.push_back({"random star, seed " + std::to_string(seed), star,
                            static_cast<int32_t>(15 + rng() % 60)});
        }
    }
    return rows;
}

TEST(Chopping, LeavesOutOnlyTilesThatGiveNoPiece) {
    // Chop takes the tiles a ring's edges reach and those between them in each row; the whole
    // grid over the ring's box must give the very same list.
    for (const ChopRow &row : ShapeRows()) {
        PointList list, copy, got, want;
        MakeRing(list, row.ring);
        MakeRing(copy, row.ring);
        Chop(list, got, row.tile);
        ChopInBox(copy, want, PointList::RingBox(copy.head), row.tile, row.tile);
        const auto pg = fixtures::Picture(got), pw = fixtures::Picture(want);
        EXPECT_EQ(pg.size(), pw.size()) << row.name;
        EXPECT_TRUE(pg == pw) << row.name << " tile " << row.tile << ": first difference at node "
                              << fixtures::FirstDifference(pg, pw);
        EXPECT_GT(got.rings, 1) << row.name;
        for (PointList *l : {&list, &copy, &got, &want}) l->Clear();
    }
}

// The chop as first written, kept as the reference: each phase's tiles over the whole box
// added to a copy of the list as rings of the second input, the merge engine taking the AND.
void ChopByTileRings(PointList &list, PointList &out, const Box &box, int32_t tile) {
    const int64_t columns = (int64_t(box.x2) - box.x1 + tile - 1) / tile;
    const int64_t rows = (int64_t(box.y2) - box.y1 + tile - 1) / tile;
    for (int phase = 0; phase < 2; ++phase) {
        PointList temp, pieces;
        list.CopyAll(temp);
        for (int64_t c = 0; c < columns; ++c)
            for (int64_t r = (c + phase) % 2; r < rows; r += 2)
                temp.AddBox(Box(static_cast<int32_t>(box.x1 + c * tile),
                                static_cast<int32_t>(box.y1 + r * tile),
                                static_cast<int32_t>(box.x1 + (c + 1) * tile),
                                static_cast<int32_t>(box.y1 + (r + 1) * tile)),
                            1);
        MergeEngine::Run(&temp, &pieces, MergeOp::AND, MergeOutput::Rings);
        temp.Clear();
        pieces.CountRings();
        out.Append(pieces);
    }
}

void ExpectSameList(const PointList &got, const PointList &want, const std::string &what) {
    const auto pg = fixtures::Picture(got), pw = fixtures::Picture(want);
    EXPECT_EQ(pg.size(), pw.size()) << what;
    EXPECT_TRUE(pg == pw) << what << ": first difference at node "
                          << fixtures::FirstDifference(pg, pw);
    EXPECT_EQ(got.rings, want.rings) << what;
}

// A box holding `holes` long thin holes stacked up, hole j shifted `stagger` units right of
// the one below (right: the cut from each hole's leftmost vertex runs past all those above up
// to the box's top, crossing every tile row), with `zigzag` extra steps along each hole's
// bottom and 45-degree ends when `slanted` (ends at other angles when `anyAngle` too); the
// holes are cut in, so one ring comes back.
Pts StackedHoles(int holes, int stagger, int zigzag, bool slanted, bool anyAngle = false) {
    constexpr int32_t kPitch = 8, kLength = 60;
    const int32_t shift = stagger < 0 ? -stagger * holes : 0;
    const int32_t width = kLength + 4 + shift + std::abs(stagger) * holes;
    PointList list;
    MakeRing(list, {{0, 0}, {width, 0}, {width, holes * kPitch + 2}, {0, holes * kPitch + 2}});
    for (int j = 0; j < holes; ++j) {
        const int32_t x = 2 + shift + j * stagger, y = 2 + j * kPitch, right = x + kLength;
        Pts hole;  // clockwise
        if (slanted && anyAngle)
            hole = {{x, y + 2}, {x + 3, y + 4}, {right - 1, y + 4}, {right, y + 1}, {right - 3, y}};
        else if (slanted)
            hole = {{x, y + 2}, {x + 2, y + 4}, {right - 2, y + 4}, {right, y + 2}, {right - 2, y}};
        else
            hole = {{x, y}, {x, y + 4}, {right, y + 4}, {right, y}};
        const int32_t from = hole.back().first;
        for (int s = 1; s <= 2 * zigzag; ++s) {
            const int32_t z = from - (slanted ? s : 2 * s), up = s % 2 ? 1 : 0;
            if (slanted) {
                hole.push_back({z, y + up});
            } else {
                hole.push_back({z, y + 1 - up});
                hole.push_back({z, y + up});
            }
        }
        if (slanted) hole.push_back({anyAngle ? x + 1 : x + 2, y});
        MakeRing(list, hole);
    }
    MergeEngine::Run(&list, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    const std::vector<Pts> rings = AllRings(list);
    EXPECT_EQ(rings.size(), 1u);
    list.Clear();
    return rings.empty() ? Pts{} : rings.front();
}

TEST(Chopping, StackedHolesGiveWhatTheWholeGridGives) {
    // The cuts joining a stack of holes to the ring cross every tile row: the chop must give
    // the list of the whole grid over the box, and of the tiles as rings, node for node.
    struct Stack {
        const char *name;
        int holes, stagger, zigzag;
        bool slanted;
        int32_t tile;
    };
    std::vector<Stack> stacks = {
        {"cuts to the top", 12, 1, 0, false, 9},
        {"cuts to the next hole", 12, -1, 0, false, 9},
        {"holes flush on the left", 10, 0, 0, false, 7},
        {"cuts along tile lines", 9, 3, 0, false, 8},
        {"holes of many vertices", 8, 1, 6, false, 13},
        {"45-degree ends", 12, 1, 0, true, 9},
        {"45-degree ends, many vertices", 8, 2, 5, true, 11},
        {"45-degree ends, cuts to the next hole", 10, -1, 0, true, 10},
    };
    const uint32_t fresh = std::random_device{}();
    for (uint32_t seed : {5u, 6u, fresh}) {
        std::mt19937 rng(seed);
        for (int k = 0; k < 4; ++k)
            stacks.push_back({"random", static_cast<int>(3 + rng() % 14),
                              static_cast<int>(rng() % 7) - 3, static_cast<int>(rng() % 4),
                              rng() % 2 == 0, static_cast<int32_t>(5 + rng() % 30)});
    }
    for (const Stack &st : stacks) {
        const std::string name = std::string(st.name) + " (holes " + std::to_string(st.holes) +
                                 ", stagger " + std::to_string(st.stagger) + ", zigzag " +
                                 std::to_string(st.zigzag) + (st.slanted ? ", 45" : "") +
                                 ", tile " + std::to_string(st.tile) + ", fresh seed " +
                                 std::to_string(fresh) + ")";
        const Pts ring = StackedHoles(st.holes, st.stagger, st.zigzag, st.slanted);
        PointList list, copy, got, want, reference;
        MakeRing(list, ring);
        MakeRing(copy, ring);
        const Box box = PointList::RingBox(copy.head);
        Chop(list, got, st.tile);
        ChopByTileRings(copy, reference, box, st.tile);
        ChopInBox(copy, want, box, st.tile, st.tile);
        ExpectSameList(got, want, name + ": against the whole grid");
        ExpectSameList(want, reference, name + ": against the tiles as rings");
        EXPECT_GT(got.rings, 1) << name;
        for (PointList *l : {&list, &copy, &got, &want, &reference}) l->Clear();
    }
}

// A box holding `holes` small holes of random shape, with 45-degree edges or edges at any
// angle, each in a cell of its own drawn at random; the holes are cut in, each to the ring or
// the hole above, so one ring comes back.
Pts RandomHoles(std::mt19937 &rng, int holes, bool anyAngle) {
    constexpr int32_t kCell = 16;
    const int side = static_cast<int>(std::ceil(std::sqrt(holes))) + 1;
    std::vector<int> cells(static_cast<size_t>(side * side));
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int>(i);
    std::shuffle(cells.begin(), cells.end(), rng);
    PointList list;
    const int32_t extent = side * kCell + 4;
    MakeRing(list, {{0, 0}, {extent, 0}, {extent, extent}, {0, extent}});
    auto draw = [&](int32_t lo, int32_t hi) {
        return static_cast<int32_t>(lo + static_cast<int32_t>(rng() % (hi - lo + 1)));
    };
    for (int h = 0; h < holes; ++h) {
        const int32_t cx = 4 + (cells[h] % side) * kCell + kCell / 2;
        const int32_t cy = 4 + (cells[h] / side) * kCell + kCell / 2;
        const int32_t a = draw(3, 6), b = draw(1, 3), e = draw(1, 2);
        if (anyAngle) {
            // Clockwise and convex: a left point, a top edge, a right point, a bottom edge.
            const int32_t f = draw(1, 5), g = draw(1, 3), d = draw(1, 5);
            MakeRing(list, {{cx - a, cy},
                            {cx - a + e, cy + f},
                            {cx + b, cy + f},
                            {cx + b + g, cy},
                            {cx + b, cy - d},
                            {cx - a + g, cy - d}});
        } else {
            MakeRing(list, {{cx - a, cy},
                            {cx - a + e, cy + e},
                            {cx + b, cy + e},
                            {cx + b + e, cy},
                            {cx + b, cy - e},
                            {cx - a + e, cy - e}});
        }
    }
    MergeEngine::Run(&list, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    const std::vector<Pts> rings = AllRings(list);
    EXPECT_EQ(rings.size(), 1u);
    list.Clear();
    return rings.empty() ? Pts{} : rings.front();
}

TEST(Chopping, LeavingCutsOutChangesNoNode) {
    // The chop leaves out of its AND the cuts joining holes to their ring where that changes no
    // ring (geometry/outline/hole_slits.h); the whole grid keeps them all and must give the
    // same list node for node. Stacks whose cuts cross every row and random holes, with
    // 45-degree edges and edges at any angle, at random tiles.
    const uint32_t fresh = std::random_device{}();
    int leftOut = 0;
    for (uint32_t seed : {11u, 12u, 13u, fresh}) {
        std::mt19937 rng(seed);
        for (int k = 0; k < 8; ++k) {
            const bool anyAngle = k % 2 == 1, stack = k < 4;
            const int holes = static_cast<int>(4 + rng() % 16);
            const int stagger = static_cast<int>(rng() % 5) - 1;
            const Pts ring =
                stack ? StackedHoles(holes, stagger, static_cast<int>(rng() % 3), true, anyAngle)
                      : RandomHoles(rng, holes, anyAngle);
            const int32_t tile = static_cast<int32_t>(3 + rng() % 24);
            const std::string name = std::string(stack ? "stack" : "random holes") +
                                     (anyAngle ? ", any angle" : ", 45") + " (holes " +
                                     std::to_string(holes) + ", stagger " +
                                     std::to_string(stagger) + ", tile " + std::to_string(tile) +
                                     ", seed " + std::to_string(seed) + ")";
            PointList list, copy, got, want;
            PointNode *start = MakeRing(list, ring);
            MakeRing(copy, ring);
            const Box box = PointList::RingBox(copy.head);
            const int64_t columns = (int64_t(box.x2) - box.x1 + tile - 1) / tile;
            const int64_t rows = (int64_t(box.y2) - box.y1 + tile - 1) / tile;
            if (!SlitsToLeaveOut(start, ChopGrid{box.x1, box.y1, tile, tile, columns, rows})
                     .empty())
                ++leftOut;
            Chop(list, got, tile);
            ChopInBox(copy, want, box, tile, tile);
            ExpectSameList(got, want, name);
            for (PointList *l : {&list, &copy, &got, &want}) l->Clear();
        }
    }
    // Most rings have a cut to leave out: the path is taken, not only its fallback.
    EXPECT_GT(leftOut, 16);
}

TEST(Chopping, TilesAsEdgeRecordsGiveWhatTileRingsGave) {
    for (const ChopRow &row : ShapeRows()) {
        PointList list, got, reference;
        MakeRing(list, row.ring);
        const Box box = PointList::RingBox(list.head);
        ChopByTileRings(list, reference, box, row.tile);
        ChopInBox(list, got, box, row.tile, row.tile);
        ExpectSameList(got, reference, row.name + " tile " + std::to_string(row.tile));
        for (PointList *l : {&list, &got, &reference}) l->Clear();
    }
}

}  // namespace
