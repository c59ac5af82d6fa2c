/*
 * Checks a windowed walk over a cell hierarchy. Each test builds cells in a temporary library with
 * the support helpers, starts the iterator through the fixture, and collects what First and Next
 * yield, with each item's key and composed transformation. The expected lists fix the walk order,
 * which array elements and references are entered, the layer filter, stop cells, and what the
 * frame stack holds during and after the walk. Some tests steer the iterator by hand through its
 * key, its frames and LeaveCell, so they depend on the order of those calls.
 */
#include "layoutdb/hier_iterator.h"

#include "hierarchy_test_support.h"

namespace {

// Two layer keys, so the expected lists show which layer each item came from; kL1 sorts before
// kL2, which the ordering test relies on.
constexpr int32_t kL1 = 0x100;
constexpr int32_t kL2 = 0x200;

// One yielded item; the transformation is compared through its offset, code and magnification.
struct Yield {
    int32_t key;
    Box box;  // the item box, in the coordinates of its cell
    Trans trans;
    bool operator==(const Yield &o) const {
        return key == o.key && box == o.box && trans.x == o.trans.x && trans.y == o.trans.y &&
               trans.code == o.trans.code && trans.mag == o.trans.mag;
    }
};

// Lets gtest print mismatching Yield vectors; the code is cast to int so a character-sized code
// prints as a number.
std::ostream &operator<<(std::ostream &out, const Yield &y) {
    return out << "{key " << y.key << " box " << y.box.x1 << "," << y.box.y1 << "," << y.box.x2
               << "," << y.box.y2 << " at " << y.trans.x << "," << y.trans.y << " code "
               << int(y.trans.code) << " mag " << y.trans.mag << "}";
}

// Every item of the walk; the key passed back in is the one just yielded.
std::vector<Yield> Walk(HierIterator &walk, int32_t startKey = 0) {
    std::vector<Yield> out;
    Trans t;
    // Starting from kReferenceStart instead of 0 makes First skip the top cell's own shapes, as a
    // test below shows.
    int32_t key = startKey;
    for (DBSearchNode *item = walk.First(&t, &key); item; item = walk.Next(&t, &key))
        out.push_back({key, item->GetBox(), t});
    return out;
}

// The library is built in the temporary directory, so dir must stay declared before lib.
struct Fixture {
    TempDir dir;
    LibraryDatabase lib{dir.Path(), 0};
    HierIterator walk;
    // The iterator keeps a pointer to its layer set.
    std::set<int32_t> layers;
    // The filter is copied into the member before Init, so the pointer the iterator keeps outlives
    // the caller's set; -1 is passed when no stop cell is wanted.
    void Start(Cell *top, Box window, const std::set<int32_t> &filter = {}, int32_t stop = -1) {
        layers = filter;
        walk.Init(&lib, top, &window, &layers, stop);
    }
};

TEST(HierIterator, WindowMeetingNothingYieldsNothingAndLeavesNoFrame) {
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    Cell *top = NewCellAt(f.lib, "TOP");
    PlaceSRef(f.lib, top, leaf, 0, 0);
    f.Start(top, Box(100, 100, 200, 200));
    EXPECT_TRUE(Walk(f.walk).empty());
    // The walk pops every frame it pushed, even when it finds nothing.
    EXPECT_TRUE(f.walk.frames.empty());
    // Touching the item and the reference along an edge is not meeting them.
    f.Start(top, Box(10, 0, 20, 10));
    EXPECT_TRUE(Walk(f.walk).empty());
}

TEST(HierIterator, OnlyTheArrayElementsMeetingTheWindowAreEntered) {
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    Cell *top = NewCellAt(f.lib, "TOP");
    PlaceARef(f.lib, top, leaf, 0, 0, 0, 3, 1, 100, 0);
    // The elements' boxes lie at x 0..10, 100..110 and 200..210; the window 105..108 meets only
    // the middle one, giving one item at offset 100.
    f.Start(top, Box(105, 2, 108, 8));
    std::vector<Yield> expected = {{kL1, Box(0, 0, 10, 10), Trans(100, 0)}};
    EXPECT_EQ(Walk(f.walk), expected);
    // An odd code steps the columns along y.
    Cell *odd = NewCellAt(f.lib, "ODD");
    PlaceARef(f.lib, odd, leaf, 0, 0, 1, 3, 1, 0, 100);
    // This window picks the third element, at y 200; under code 1 its box lies at negative x,
    // which the window x -8..-2 meets.
    f.Start(odd, Box(-8, 205, -2, 208));
    expected = {{kL1, Box(0, 0, 10, 10), Trans(0, 200, 1)}};
    EXPECT_EQ(Walk(f.walk), expected);
}

TEST(HierIterator, OrderOfLevelsLayersAndElements) {
    // Per level: layer indexes in key order, then the references, each entered depth-first,
    // array elements column by column.
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL2);
    Cell *top = NewCellAt(f.lib, "TOP");
    top->AddBox(Box(-50, -50, -40, -40), kL2);
    top->AddBox(Box(-30, -30, -20, -20), kL1);
    PlaceARef(f.lib, top, leaf, 0, 0, 0, 2, 2, 100, 50);
    f.Start(top, Box(-100, -100, 1000, 1000));
    // TOP's kL1 box is added after its kL2 box but comes first, since layers go in key order
    // before any reference.
    std::vector<Yield> expected = {
        {kL1, Box(-30, -30, -20, -20), Trans()}, {kL2, Box(-50, -50, -40, -40), Trans()},
        {kL2, Box(0, 0, 10, 10), Trans(0, 0)},   {kL2, Box(0, 0, 10, 10), Trans(0, 50)},
        {kL2, Box(0, 0, 10, 10), Trans(100, 0)}, {kL2, Box(0, 0, 10, 10), Trans(100, 50)},
    };
    EXPECT_EQ(Walk(f.walk), expected);
    EXPECT_TRUE(f.walk.frames.empty());
}

TEST(HierIterator, EmptyChildAndFreeSlotAreNotEntered) {
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    Cell *gone = NewCellAt(f.lib, "GONE");
    gone->AddBox(Box(0, 0, 10, 10), kL1);
    Cell *empty = NewCellAt(f.lib, "EMPTY");
    Cell *top = NewCellAt(f.lib, "TOP");
    PlaceSRef(f.lib, top, gone, 0, 0);
    PlaceSRef(f.lib, top, leaf, 0, 0);
    // A reference to a cell with no shapes, inserted straight into TOP's reference tree; it must
    // not be entered.
    top->References()->Insert(Box(0, 0, 5, 5), new SRef(Trans(), IndexOf(f.lib, empty)));
    int32_t goneIndex = IndexOf(f.lib, gone);
    // Deleting GONE and clearing its slot leaves TOP holding a reference to a free slot, which the
    // walk has to pass over.
    delete gone;
    f.lib.cells[goneIndex] = nullptr;
    f.Start(top, Box(-5, -5, 5, 5));
    std::vector<Yield> expected = {{kL1, Box(0, 0, 10, 10), Trans()}};
    EXPECT_EQ(Walk(f.walk), expected);
}

TEST(HierIterator, ExcludedReferenceIsNeverEntered) {
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    Cell *top = NewCellAt(f.lib, "TOP");
    SRef *first = PlaceSRef(f.lib, top, leaf, 0, 0);
    PlaceSRef(f.lib, top, leaf, 5, 0);
    f.Start(top, Box(-100, -100, 100, 100));
    // Set after Start; only that one reference is skipped, so the copy at x 5 still yields LEAF's
    // box.
    f.walk.excluded = first;
    std::vector<Yield> expected = {{kL1, Box(0, 0, 10, 10), Trans(5, 0)}};
    EXPECT_EQ(Walk(f.walk), expected);
}

TEST(HierIterator, StopCellReferencesAreYieldedInsteadOfEntered) {
    Fixture f;
    Cell *x = NewCellAt(f.lib, "X");
    x->AddBox(Box(0, 0, 10, 10), kL1);
    Cell *other = NewCellAt(f.lib, "OTHER");
    other->AddBox(Box(0, 0, 10, 10), kL2);
    PlaceSRef(f.lib, other, x, 0, 20);
    Cell *top = NewCellAt(f.lib, "TOP");
    SRef *direct = PlaceSRef(f.lib, top, x, 100, 0);
    PlaceSRef(f.lib, top, other, 0, 0);
    f.Start(top, Box(-100, -100, 1000, 1000), {}, IndexOf(f.lib, x));
    Trans t;
    int32_t key = 0;
    std::vector<std::pair<int32_t, const void *>> seen;
    for (DBSearchNode *item = f.walk.First(&t, &key); item; item = f.walk.Next(&t, &key)) {
        const void *user = item->user;
        seen.push_back({key, user});
        if (key == kReferenceKey) {
            // The level holding the reference is the current one.
            EXPECT_EQ(f.walk.frames.front().cell, user == direct ? top : other);
            // Next is handed kReferenceStart instead of the reference key, so the walk goes on
            // among the current level's references rather than into X.
            key = HierIterator::kReferenceStart;
        }
    }
    // TOP's reference to X, OTHER's box, and OTHER's reference to X: three items in all.
    ASSERT_EQ(seen.size(), 3u);
    int refs = 0, shapes = 0;
    for (auto &s : seen) (s.first == kReferenceKey ? refs : shapes) += 1;
    EXPECT_EQ(refs, 2);
    EXPECT_EQ(shapes, 1);  // OTHER's own box; X's box is never yielded
}

TEST(HierIterator, LayerFilterHoldsAtEveryDepth) {
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    leaf->AddBox(Box(0, 0, 10, 10), kL2);
    Cell *top = NewCellAt(f.lib, "TOP");
    top->AddBox(Box(20, 0, 30, 10), kL2);
    // 0x10100 differs from kL1 and kL2 in full but is yielded under the kL1 filter, as the comment
    // above notes.
    top->AddBox(Box(20, 0, 30, 10), 0x10100);  // a derived layer 257 matches on its low bits
    PlaceSRef(f.lib, top, leaf, 0, 0);
    f.Start(top, Box(-100, -100, 100, 100), {kL1});
    std::vector<Yield> got = Walk(f.walk);
    std::vector<Yield> expected = {{0x10100, Box(20, 0, 30, 10), Trans()},
                                   {kL1, Box(0, 0, 10, 10), Trans()}};
    EXPECT_EQ(got, expected);
    f.Start(top, Box(-100, -100, 100, 100), {});
    // An empty filter passes every layer: TOP's two boxes and LEAF's two.
    EXPECT_EQ(Walk(f.walk).size(), 4u);
}

TEST(HierIterator, StartingAtTheReferencesSkipsTheTopCellsOwnShapes) {
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    Cell *top = NewCellAt(f.lib, "TOP");
    top->AddBox(Box(20, 0, 30, 10), kL1);
    PlaceSRef(f.lib, top, leaf, 0, 0);
    f.Start(top, Box(-100, -100, 100, 100));
    std::vector<Yield> expected = {{kL1, Box(0, 0, 10, 10), Trans()}};
    EXPECT_EQ(Walk(f.walk, HierIterator::kReferenceStart), expected);
}

TEST(HierIterator, TransformationsCompose) {
    // Magnification 2 and code 1 inside a level placed with code 4: code 7 (row 1, column 4).
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    Cell *mid = NewCellAt(f.lib, "MID");
    PlaceSRef(f.lib, mid, leaf, 10, 20, 1, 2.0f);
    Cell *top = NewCellAt(f.lib, "TOP");
    PlaceSRef(f.lib, top, mid, 1000, 0, 4);
    f.Start(top, Box(-10000, -10000, 10000, 10000));
    std::vector<Yield> got = Walk(f.walk);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].trans.code, 7);
    EXPECT_EQ(got[0].trans.mag, 2.0f);
    // The leaf's offset (10, 20) under code 4 becomes (-10, 20); added to MID's 1000 that gives
    // 990 and 20.
    EXPECT_EQ(got[0].trans.x, 990);
    EXPECT_EQ(got[0].trans.y, 20);
}

TEST(HierIterator, LayerKeyEqualToTheReferenceStartIsAnOrdinaryLayer) {
    // Layer 64, datatype 0 has the key 0x4000. Handing that key back to Next must not make
    // the walk take its layer frame for a reference.
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), 0x4000);
    leaf->AddBox(Box(20, 0, 30, 10), 0x4000);
    leaf->AddBox(Box(40, 0, 50, 10), 0x4001);
    Cell *top = NewCellAt(f.lib, "TOP");
    PlaceSRef(f.lib, top, leaf, 0, 0);
    PlaceSRef(f.lib, top, leaf, 0, 100);
    f.Start(top, Box(-100, -100, 1000, 1000));
    std::vector<Yield> got = Walk(f.walk);
    // Each of the two placements yields LEAF's three boxes, six in all.
    EXPECT_EQ(got.size(), 6u);
}

TEST(HierIterator, LeavingACellGoesOnWithTheNextReference) {
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    leaf->AddBox(Box(20, 0, 30, 10), kL1);
    leaf->AddBox(Box(40, 0, 50, 10), kL2);
    Cell *top = NewCellAt(f.lib, "TOP");
    PlaceARef(f.lib, top, leaf, 0, 0, 0, 1, 2, 0, 100);
    PlaceSRef(f.lib, top, leaf, 0, 1000);
    f.Start(top, Box(-100, -100, 2000, 2000));
    Trans t;
    int32_t key = 0;
    std::vector<Trans> placed;
    // LeaveCell abandons the current cell after its first item and goes on with the next
    // reference, so each placement gives a single item.
    for (DBSearchNode *item = f.walk.First(&t, &key); item; item = f.walk.LeaveCell(&t, &key)) {
        placed.push_back(t);
        EXPECT_EQ(f.walk.frames.size(), 2u);
    }
    // One item per reference; the second element of the array is not visited.
    ASSERT_EQ(placed.size(), 2u);
    // Either order is accepted: the test fixes no order between the array and the single
    // reference.
    EXPECT_TRUE((placed[0].y == 0 && placed[1].y == 1000) ||
                (placed[0].y == 1000 && placed[1].y == 0));
}

TEST(HierIterator, SteeringByHandSkipsAWholeSubtree) {
    // The walk stands on an item two levels down; dropping the layer frame and the frame into
    // the leaf, then going on from the frame into the mid cell, skips the rest of that mid.
    Fixture f;
    Cell *leaf = NewCellAt(f.lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    Cell *mid = NewCellAt(f.lib, "MID");
    PlaceSRef(f.lib, mid, leaf, 0, 0);
    PlaceSRef(f.lib, mid, leaf, 20, 0);
    Cell *top = NewCellAt(f.lib, "TOP");
    PlaceSRef(f.lib, top, mid, 0, 0);
    PlaceSRef(f.lib, top, mid, 0, 100);
    f.Start(top, Box(-100, -100, 1000, 1000));
    Trans t;
    int32_t key = 0;
    DBSearchNode *item = f.walk.First(&t, &key);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(f.walk.frames.size(), 3u);
    // The y of the MID entered first; the other MID sits at 100 minus this.
    int32_t skippedMidY = t.y;
    f.walk.frames.pop_front();
    f.walk.frames.pop_front();
    // Marking the MID frame tested and restoring from it puts the walk back at that level, past
    // the reference already followed.
    f.walk.frames.front().tested = true;
    f.walk.RestoreFrom(f.walk.frames.front());
    key = HierIterator::kReferenceStart;
    std::vector<int32_t> ys;
    for (item = f.walk.Next(&t, &key); item; item = f.walk.Next(&t, &key)) ys.push_back(t.y);
    // If the first item came from the MID at y 0, the rest lie at y 100, and the reverse; either
    // way only the other MID's two leaves remain.
    EXPECT_EQ(ys, (std::vector<int32_t>{100 - skippedMidY, 100 - skippedMidY}));
}

}  // namespace
