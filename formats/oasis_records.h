// The bytes of an OASIS file: the primitive encodings (integers, reals, strings, the four delta
// forms, point lists, repetitions, property values) read from a plain file and written to one.
//
// Glossary
//   u / s       unsigned and signed integers: 7-bit groups, lowest first, bit 7 continuing;
//               a signed one keeps its sign in bit 0 of its first byte.
//   n-delta     a displacement packed with a direction code (1-, 2-, 3-delta) or, for a
//               g-delta, either a direction code (form 1) or two signed components (form 2).
//   repetition  the positions of an element: a grid (types 1-3, 8, 9) or a list (4-7, 10, 11).
//
// Reading contract: the file comes from outside, so every primitive notices the end of the
// file, rejects what the format or this system cannot hold (an integer past 32 bits, a delta
// or point-list vertex past the difference of two 32-bit coordinates, a real, repetition,
// point-list or property type out of range), and bounds every count that makes
// memory grow by the bytes left in the file; each failure throws Error in the domain
// "OASISIN". Nothing read here is ever held in fixed-size buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "core/geom_types.h"

// A point-list vertex relative to the first, or a delta between two: the difference of two
// coordinates the library can hold, each component within +-(2^32 - 1), which a Point does
// not always hold.
struct Displacement {
    int64_t x = 0, y = 0;
    Displacement() = default;
    Displacement(int64_t ax, int64_t ay) : x(ax), y(ay) {}
    bool operator==(const Displacement &o) const { return x == o.x && y == o.y; }
    bool operator!=(const Displacement &o) const { return !(*this == o); }
    bool operator<(const Displacement &o) const { return x != o.x ? x < o.x : y < o.y; }
};

// The positions of a repetition, as the reader keeps it between the records of a cell.
struct OasisRepetition {
    // 0 none yet in this cell; else the type last read (1-11).
    uint32_t type = 0;
    // Grids (types 1-3, 8, 9): counts along the two lattice vectors, each at least 1, and
    // the vectors. Types 1-3 keep their vectors on the axes.
    int64_t n = 1, m = 1;
    Point p, q;
    // Lists (types 4-7, 10, 11): every offset, the first (0, 0).
    std::vector<Point> offsets;

    bool IsGrid() const { return type == 1 || type == 2 || type == 3 || type == 8 || type == 9; }
    // Number of positions.
    int64_t Count() const { return IsGrid() ? n * m : static_cast<int64_t>(offsets.size()); }
    // The offset of position k < Count(): grids run the first vector outer, the second inner.
    Point At(int64_t k) const;
};

// The magic every OASIS file opens with.
extern const char kOasisMagic[14];

// Record ids of the standard, by the records' names.
enum class OasisRecordId : uint32_t {
    Pad = 0,
    Start = 1,
    End = 2,
    CellNameImplicit = 3,
    CellName = 4,
    TextStringImplicit = 5,
    TextString = 6,
    PropNameImplicit = 7,
    PropName = 8,
    PropStringImplicit = 9,
    PropString = 10,
    LayerName = 11,
    TextLayerName = 12,
    CellByNumber = 13,
    CellByName = 14,
    XYAbsolute = 15,
    XYRelative = 16,
    Placement = 17,
    PlacementMagnified = 18,
    Text = 19,
    Rectangle = 20,
    Polygon = 21,
    Path = 22,
    Trapezoid = 23,        // delta-a and delta-b
    TrapezoidDeltaA = 24,  // delta-b 0
    TrapezoidDeltaB = 25,  // delta-a 0
    CTrapezoid = 26,
    Circle = 27,
    Property = 28,
    PropertyRepeated = 29,
    XNameImplicit = 30,
    XName = 31,
    XElement = 32,
    XGeometry = 33,
    CBlock = 34,
};

// Repetition types of the standard: grids (Matrix, Row, Column, and the GMatrix/GRow of
// g-deltas) and lists of offsets (X/Y lists of spaces, G lists of g-deltas, each also with a
// grid factor). Reuse takes the previous repetition of the cell.
enum class OasisRepetitionType : uint32_t {
    Reuse = 0,
    Matrix = 1,
    Row = 2,
    Column = 3,
    XList = 4,
    XListGridded = 5,
    YList = 6,
    YListGridded = 7,
    GMatrix = 8,
    GRow = 9,
    GList = 10,
    GListGridded = 11,
};

// Info-byte bits of the element records: which fields follow the byte (the others keep their
// modal values).
namespace oasis_info {
// Geometry records (RECTANGLE, POLYGON, PATH, TRAPEZOID, CTRAPEZOID, CIRCLE, XGEOMETRY).
constexpr uint8_t kLayer = 0x01, kDatatype = 0x02, kRepetition = 0x04, kY = 0x08, kX = 0x10;
constexpr uint8_t kHeight = 0x20, kWidth = 0x40;
// RECTANGLE: a square (height = width); TRAPEZOID: vertical; CTRAPEZOID: its type.
constexpr uint8_t kSquare = 0x80, kVertical = 0x80, kCTrapezoidType = 0x80;
// POLYGON and PATH: the point list; PATH: half-width and extensions; CIRCLE: the radius.
constexpr uint8_t kPointList = 0x20, kHalfWidth = 0x40, kExtensions = 0x80, kRadius = 0x20;
// TEXT.
constexpr uint8_t kTextLayer = 0x01, kTextType = 0x02, kTextRepetition = 0x04, kTextY = 0x08,
                  kTextX = 0x10, kTextByNumber = 0x20, kTextGiven = 0x40;
// PLACEMENT and PLACEMENT with magnification: the flip, the quarter turns (PLACEMENT) or the
// angle and magnification (the other), repetition, position, and the cell by number or name.
constexpr uint8_t kFlip = 0x01, kQuarterTurns = 0x06, kAngle = 0x02, kMagnification = 0x04,
                  kPlacementRepetition = 0x08, kPlacementY = 0x10, kPlacementX = 0x20,
                  kCellByNumber = 0x40, kCellGiven = 0x80;
// PROPERTY: the name given (by number or as a string), or the values of the last one.
constexpr uint8_t kPropertyByNumber = 0x02, kPropertyNameGiven = 0x04, kPropertyReuse = 0x08;
}  // namespace oasis_info

class OasisIn {
  public:
    // Opens the plain file; throws Error "Cannot open file <path>!".
    explicit OasisIn(const std::string &path);

    int64_t Tell() const { return file_.Tell(); }
    int64_t Size() const { return file_.FileSize(); }
    int64_t Left() const { return file_.FileSize() - file_.Tell(); }
    bool AtEnd() const { return Left() <= 0; }

    uint8_t Byte() {
        uint8_t b;
        if (!file_.ReadByte(b)) Truncated();
        return b;
    }
    void Bytes(void *to, int n);
    uint32_t Unsigned();
    int32_t Signed();
    // A signed integer that is a difference of two coordinates (see Displacement); beyond
    // that "Coordinate out of range".
    int64_t SignedDifference();
    double Real();
    // The string in `s`; its length must fit the bytes left.
    void String(std::string &s);
    // The deltas, each component a difference of two coordinates.
    Displacement Delta1(bool vertical);
    Displacement Delta2();
    Displacement Delta3();
    Displacement DeltaG();
    // A point list relative to (0, 0), which comes first; a polygon's list (`polygon`) gets the
    // vertex that closes type 0 and 1 lists with a horizontal and a vertical edge. Every vertex
    // is a difference of two coordinates from the first.
    void PointList(std::vector<Displacement> &list, bool polygon);
    // Fills `r` (type 0 keeps what it held).
    void Repetition(OasisRepetition &r);
    // A property value, read over: nothing keeps it, so its integers may take all 64 bits.
    void PropertyValue();
    // A count of items that each take at least one byte, checked against the bytes left.
    uint32_t Count(const char *what);

    [[noreturn]] static void Fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

  private:
    [[noreturn]] void Truncated() const;
    BinaryFile file_;
};

// Writing: the primitives onto a BinaryFile open for writing.
namespace oasis_out {
void Unsigned(BinaryFile &f, uint32_t v);
inline void Id(BinaryFile &f, OasisRecordId id) {
    Unsigned(f, static_cast<uint32_t>(id));
}
inline void Id(BinaryFile &f, OasisRepetitionType type) {
    Unsigned(f, static_cast<uint32_t>(type));
}
// Any value within +-(2^63 - 1).
void Signed(BinaryFile &f, int64_t v);
// Whole numbers and reciprocals of whole numbers (within 2^-23) as types 0-3, else type 7.
void Real(BinaryFile &f, double v);
void String(BinaryFile &f, const std::string &s);
void Delta1(BinaryFile &f, int64_t v);
// Only horizontal, vertical or diagonal displacements.
void Delta3(BinaryFile &f, int64_t dx, int64_t dy);
void DeltaG(BinaryFile &f, int64_t dx, int64_t dy);
// True when the string may be a name: one or more printable ASCII characters, no blank.
bool IsNString(const std::string &s);
// True when the string holds printable ASCII characters and blanks only.
bool IsAString(const std::string &s);
}  // namespace oasis_out
