#include "core/geom_types.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/pooled_list.h"

namespace {

// The 2x2 integer matrix of an orientation code, acting on column vectors.
struct M {
    int a, b, c, d;
};
M Matrix(int code) {
    static const M rot[4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
    M r = rot[code & 3];
    if (code & 4) return {-r.a, r.b, -r.c, r.d};  // negate x first: R * diag(-1, 1)
    return r;
}
M Mul(const M &p, const M &q) {  // p * q
    return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c,
            p.c * q.b + p.d * q.d};
}
bool Same(const M &p, const M &q) {
    return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d;
}

TEST(Orientation, ComposeTableMatchesMatrices) {
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // Applying i and then j is the matrix product j * i.
            M expect = Mul(Matrix(j), Matrix(i));
            EXPECT_TRUE(Same(Matrix(OrientationCompose[i][j]), expect)) << i << "," << j;
        }
    }
    EXPECT_EQ(OrientationCompose[1][4], 7);
}

TEST(Orientation, ApplyMatchesMatrixAndInvertRestores) {
    for (int code = 0; code < 8; ++code) {
        Trans t(100, 200, static_cast<uint8_t>(code));
        M m = Matrix(code);
        for (auto [px, py] : {std::pair{10, 20}, {-7, 3}, {0, 0}}) {
            int32_t x = px, y = py;
            t.Apply(x, y);
            EXPECT_EQ(x, 100 + m.a * px + m.b * py) << code;
            EXPECT_EQ(y, 200 + m.c * px + m.d * py) << code;
            Trans inv = t;
            inv.Invert();
            inv.Apply(x, y);
            EXPECT_EQ(x, px) << code;
            EXPECT_EQ(y, py) << code;
        }
    }
}

TEST(Trans, WorkedExamples) {
    Trans t(100, 200, 1);
    int32_t x = 10, y = 20;
    t.Apply(x, y);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 210);

    Trans half(0, 0, 0, 0.5f);
    x = 3;
    y = -3;
    half.Apply(x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, -1);
}

TEST(Trans, WildMagnificationGivesZeroNotGarbage) {
    // Beyond 64 bits the scaled value has no integer form; it becomes 0 before the offset.
    Trans huge(7, 9, 0, 1e30f);
    int32_t x = 1000, y = -1000;
    huge.Apply(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    Trans zero(5, 5, 0, 0.0f);
    zero.Invert();  // 1 / 0 magnification: the offset scales to nothing defined
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
}

TEST(Box, ExtendAndMerge) {
    Box b;
    b.Extend(5, 7);
    EXPECT_EQ(b, Box(5, 7, 5, 7));
    Box target;
    target.Merge(b);  // a one-point box counts as empty
    EXPECT_EQ(target, Box());
    target.Merge(Box(0, 0, 10, 10));
    target.Merge(Box(-5, 2, 3, 20));
    EXPECT_EQ(target, Box(-5, 0, 10, 20));
}

TEST(Refs, BoundingBoxAndOrder) {
    ARef a(Trans(0, 0, 0), 3, 3, 2, 100, 50);
    EXPECT_EQ(a.BoundingBox(Box(0, 0, 10, 10)), Box(0, 0, 210, 60));
    // Odd code: columns step along y.
    ARef odd(Trans(0, 0, 1), 3, 3, 2, 100, 50);
    EXPECT_EQ(odd.BoundingBox(Box(0, 0, 10, 10)), Box(-10, 0, 100, 110));

    SRef s1(Trans(5, 5, 0, 1.0f), 7), s2(Trans(5, 5, 0, 2.0f), 7);
    EXPECT_EQ(s1.Compare(s2), 0);  // magnification takes no part
    EXPECT_LT(a.Compare(s1), 0);   // arrays sort first (bit 31 as signed)
    ARef b(Trans(0, 0, 0), 3, 3, 2, 100, 51);
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_GT(b.Compare(a), 0);
}

TEST(Refs, ListOfReferencesSortsByCompare) {
    ARef arr(Trans(0, 0, 0), 9, 2, 2, 10, 10);
    SRef far(Trans(50, 0, 0), 3), near(Trans(-50, 0, 0), 3), other(Trans(0, 0, 0), 1);
    SRef nearAgain(Trans(-50, 0, 0, 2.0f), 3);
    const SRef *input[] = {&far, &nearAgain, &other, &arr, &near};
    SList list;
    for (const SRef *r : input) {
        SListNode *n = SList::AllocNode();
        n->next = nullptr;
        n->data = const_cast<SRef *>(r);
        if (list.tail)
            list.tail->next = n;
        else
            list.head = n;
        list.tail = n;
    }
    list.Sort(CompareRefNodes);
    std::vector<const void *> order;
    for (SListNode *n = list.head; n; n = n->next) order.push_back(n->data);
    // Arrays first; equal references (mag aside) keep their order.
    EXPECT_EQ(order, (std::vector<const void *>{&arr, &other, &nearAgain, &near, &far}));
    list.Clear();
}

TEST(SnapUnit, SnapsNearExactValues) {
    EXPECT_EQ(SnapUnit(0.1000000001), 0.1);
    EXPECT_EQ(SnapUnit(0.25), 0.25);
    EXPECT_EQ(SnapUnit(9.99999999), 10.0);
}

}  // namespace
