// The small value types passed through every layer: Box, Point, Trans (placement), the cell
// references SRef and ARef, orientation codes with their composition table, SnapUnit.
#pragma once

#include <climits>
#include <cstdint>

// Orientation code 0-3: rotate counter-clockwise by 0/90/180/270 degrees; 4-7: negate x,
// then rotate. Row i, column j: the code of applying i and then j.
extern const int OrientationCompose[8][8];

struct Box {
    int32_t x1 = INT_MAX, y1 = INT_MAX, x2 = INT_MIN, y2 = INT_MIN;

    Box() = default;
    Box(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}

    static Box Empty() { return Box(); }
    // Empty for Merge: not x1 < x2 and y1 < y2.
    bool IsEmpty() const { return !(x1 < x2 && y1 < y2); }
    void Extend(int32_t x, int32_t y) {
        if (x < x1) x1 = x;
        if (x > x2) x2 = x;
        if (y < y1) y1 = y;
        if (y > y2) y2 = y;
    }
    void Merge(const Box &o);
    bool operator==(const Box &o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
    bool operator!=(const Box &o) const { return !(*this == o); }
};

struct Point {
    int32_t x = 0, y = 0;
    Point() = default;
    Point(int32_t ax, int32_t ay) : x(ax), y(ay) {}
    bool operator==(const Point &o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point &o) const { return !(*this == o); }
};

// |mag - 1| above this means the magnification takes part.
constexpr double kMagEpsilon = 1.0 / (1 << 23);

struct Trans : Point {
    float mag = 1.0f;
    uint8_t code = 0;

    Trans() = default;
    Trans(int32_t ax, int32_t ay, uint8_t acode = 0, float amag = 1.0f)
        : Point(ax, ay), mag(amag), code(acode) {}

    bool HasMag() const;
    // Scale (floor(v * mag + 0.5)), orient, then offset.
    void Apply(int32_t &px, int32_t &py) const;
    void Invert();
};

// Both corners through t, then each axis ordered.
void TransformBox(const Trans &t, Box &box);

// A single reference; bit 31 of `cell` marks the object as an ARef.
class SRef : public Trans {
  public:
    static constexpr uint32_t kArrayBit = 0x80000000u;

    SRef() = default;
    SRef(const Trans &t, uint32_t acell) : Trans(t), cell(acell) {}
    virtual ~SRef() = default;
    SRef(const SRef &) = default;
    SRef &operator=(const SRef &) = default;

    bool IsArray() const { return (cell & kArrayBit) != 0; }
    uint32_t CellIndex() const { return cell & ~kArrayBit; }
    virtual Box BoundingBox(const Box &cellBox) const;
    // Total order: cell index (signed), offset x, y, code; arrays then columns, rows, steps.
    int Compare(const SRef &other) const;

    uint32_t cell = 0;
};

class ARef : public SRef {
  public:
    ARef() { cell = kArrayBit; }
    ARef(const Trans &t, uint32_t acell, int16_t acols, int16_t arows, int32_t acolStep,
         int32_t arowStep)
        : SRef(t, acell | kArrayBit),
          cols(acols),
          rows(arows),
          colStep(acolStep),
          rowStep(arowStep) {}

    Box BoundingBox(const Box &cellBox) const override;
    // Offset of the element in column c, row r (columns and rows swap for odd codes).
    Point ElementOffset(int c, int r) const;

    int16_t cols = 1;
    int16_t rows = 1;
    int32_t colStep = 0;
    int32_t rowStep = 0;
};

struct SListNode;
// Comparator of list nodes whose data are references (SRef or ARef): SRef::Compare.
int CompareRefNodes(const SListNode *a, const SListNode *b);

// The first of 1, 10, 0.1, 2, 0.5 within 2^-23 of the factor, else the factor.
double SnapUnit(double factor);
