/*
 * Reads and writes the primitive encodings of an OASIS stream. OasisIn pulls bytes from its
 * BinaryFile, and every multi-byte integer passes through ReadChain. The typed readers (Unsigned,
 * Signed, SignedDifference, the deltas) narrow ReadChain's 64-bit result, so PointList, Repetition
 * and PropertyValue inherit their range checks. Every failure goes through the static Fail, which
 * throws, so free helpers can reject input without an OasisIn. The oasis_out functions write the
 * same encodings onto a BinaryFile open for writing, all through Chain.
 */
#include "formats/oasis_records.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/error.h"
#include "formats/gds_records.h"

const char kOasisMagic[14] = "%SEMI-OASIS\r\n";

namespace {

// The domain that every Error thrown from Fail carries.
constexpr ErrorDomain kDomain = ErrorDomain::OasisIn;

// Directions of the 3-delta and of form-1 g-deltas: east, north, west, south, then north-east,
// north-west, south-west, south-east.
const int kDirX[8] = {1, 0, -1, 0, 1, -1, -1, 1};
const int kDirY[8] = {0, 1, 0, -1, 1, 1, -1, -1};

// Narrows a computed position to int32, throwing rather than wrapping.
int32_t Coordinate(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) OasisIn::Fail("Coordinate out of range");
    return static_cast<int32_t>(v);
}

// The largest difference of two int32 coordinates.
constexpr int64_t kSpan = int64_t{UINT32_MAX};

// Checks a running sum against kSpan, the widest gap between two int32 coordinates, 2^32 - 1, as
// from INT32_MIN to INT32_MAX.
int64_t Difference(int64_t v) {
    if (v < -kSpan || v > kSpan) OasisIn::Fail("Coordinate out of range");
    return v;
}

// A magnitude read as an unsigned chain, before any sign or direction is applied to it.
int64_t Magnitude(uint64_t v) {
    // The comparison comes before the cast, so a chain of up to 64 bits never turns negative.
    if (v > static_cast<uint64_t>(kSpan)) OasisIn::Fail("Coordinate out of range");
    return static_cast<int64_t>(v);
}

}  // namespace

// Lists index the stored offsets directly, so k must be below offsets.size(). Grids split k with
// the second vector inner: with m = 3, k = 4 gives i = 1, j = 1, the position p + q, and each sum
// is narrowed by Coordinate.
Point OasisRepetition::At(int64_t k) const {
    if (!IsGrid()) return offsets[static_cast<size_t>(k)];
    const int64_t i = k / m, j = k % m;
    return Point(Coordinate(i * p.x + j * q.x), Coordinate(i * p.y + j * q.y));
}

OasisIn::OasisIn(const std::string &path) : file_(path, false, false) {
    if (!file_.Open()) Fail("Cannot open file %s!", path.c_str());
}

// Static, so ReadChain and the range helpers, which hold no OasisIn, throw the same Error; being
// noreturn, it lets callers carry on straight after a check.
void OasisIn::Fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = GdsRecordReader::FormatArgs(format, args);
    va_end(args);
    throw Error(message.c_str(), kDomain);
}

void OasisIn::Truncated() const {
    Fail("Unexpected end of file");
}

// A short read of any length counts as the end of the file.
void OasisIn::Bytes(void *to, int n) {
    if (file_.ReadBytes(to, n) != n) Truncated();
}

namespace {

// The groups of an unsigned integer in 64 bits. Any number of bytes is taken, since writers
// pad with empty groups, but bits past 64 are an error.
uint64_t ReadChain(OasisIn &in, uint8_t first) {
    // The caller has already read the first byte, and for Signed has taken its sign bit from it.
    // Example: 0x96 0x01 gives 0x16, then 1 shifted by 7, so 150.
    uint64_t v = first & 0x7f;
    int shift = 7;
    uint8_t b = first;
    while (b & 0x80) {
        b = in.Byte();
        const uint64_t group = b & 0x7f;
        if (group) {
            // At shift 63 only one bit of a group still fits, and at 64 none does. The check runs
            // only on nonzero groups, so trailing zero groups of any length pass.
            if (shift >= 64 || (shift > 57 && (group >> (64 - shift)) != 0))
                OasisIn::Fail("Integer too large");
            v |= group << shift;
        }
        shift += 7;
        // Empty groups keep the shift from wrapping: only their count grows.
        if (shift > 70) shift = 70;
    }
    return v;
}

}  // namespace

// Chains above 32 bits are rejected here, although ReadChain accepts them.
uint32_t OasisIn::Unsigned() {
    const uint64_t v = ReadChain(*this, Byte());
    if (v > UINT32_MAX) Fail("Integer too large");
    return static_cast<uint32_t>(v);
}

// Bit 0 of the first byte is the sign, and the chain shifted right once is the magnitude, so 0x03
// reads as -1. Negatives reach one further, to 0x80000000, so INT32_MIN can be read.
int32_t OasisIn::Signed() {
    const uint8_t first = Byte();
    const bool negative = first & 1;
    const uint64_t magnitude = ReadChain(*this, first) >> 1;
    if (negative ? magnitude > 0x80000000ull : magnitude > INT32_MAX) Fail("Integer too large");
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
}

// The type selects the encoding. Types 0-5 are whole numbers, reciprocals and ratios built from
// unsigned integers, the odd ones negative; 6 and 7 are raw IEEE single and double, little-endian.
double OasisIn::Real() {
    const uint32_t type = Unsigned();
    switch (type) {
        case 0:
            return Unsigned();
        case 1:
            return -static_cast<double>(Unsigned());
        case 2:
            return 1.0 / Unsigned();
        case 3:
            return -1.0 / Unsigned();
        case 4: {
            // The numerator is read in its own statement because the two operands of one division
            // may be evaluated in either order.
            const double a = Unsigned();
            return a / Unsigned();
        }
        case 5: {
            const double a = Unsigned();
            return -a / Unsigned();
        }
        case 6: {
            uint8_t b[4];
            Bytes(b, 4);
            // Assembled byte by byte, so the result does not depend on the host's byte order. b[3]
            // is widened to uint32_t before the shift, since a promoted int shifted by 24 cannot
            // hold its top bit.
            const uint32_t bits = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        case 7: {
            uint8_t b[8];
            Bytes(b, 8);
            uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        default:
            Fail("Unkown Real Format");
    }
}

// Each counted item takes at least one byte, so a count above the bytes left cannot be genuine and
// is refused before anything is sized by it.
uint32_t OasisIn::Count(const char *what) {
    const uint32_t n = Unsigned();
    if (n > Left()) Fail("%s count %u runs past the end of file", what, n);
    return n;
}

// A zero length clears s without touching &s[0]. A length beyond the bytes left is refused before
// resize, so a forged length cannot make s grow.
void OasisIn::String(std::string &s) {
    const uint32_t n = Unsigned();
    if (n == 0) {
        s.clear();
        return;
    }
    if (n > Left()) Fail("String defined but end of file");
    s.resize(n);
    Bytes(&s[0], static_cast<int>(n));
}

// Like Signed, but 64-bit and bounded by Magnitude, since a vertex or delta may span two int32
// coordinates.
int64_t OasisIn::SignedDifference() {
    const uint8_t first = Byte();
    const int64_t magnitude = Magnitude(ReadChain(*this, first) >> 1);
    return first & 1 ? -magnitude : magnitude;
}

Displacement OasisIn::Delta1(bool vertical) {
    const int64_t v = SignedDifference();
    return vertical ? Displacement(0, v) : Displacement(v, 0);
}

// The low 2 bits pick east, north, west or south from the direction tables, and the rest is the
// magnitude. Example: chain 13 is direction 1 with magnitude 3, giving (0, 3).
Displacement OasisIn::Delta2() {
    const uint64_t v = ReadChain(*this, Byte());
    const int64_t mag = Magnitude(v >> 2);
    const int dir = static_cast<int>(v & 3);
    return Displacement(kDirX[dir] * mag, kDirY[dir] * mag);
}

// As Delta2, but with 3 direction bits, so the diagonals, codes 4-7, can be reached.
Displacement OasisIn::Delta3() {
    const uint64_t v = ReadChain(*this, Byte());
    const int64_t mag = Magnitude(v >> 3);
    const int dir = static_cast<int>(v & 7);
    return Displacement(kDirX[dir] * mag, kDirY[dir] * mag);
}

Displacement OasisIn::DeltaG() {
    const uint64_t v = ReadChain(*this, Byte());
    // Bit 0 clear means form 1: the direction sits in bits 1-3 and the magnitude above bit 3, like
    // a 3-delta shifted up by one.
    if ((v & 1) == 0) {
        const int64_t mag = Magnitude(v >> 4);
        const int dir = static_cast<int>((v >> 1) & 7);
        return Displacement(kDirX[dir] * mag, kDirY[dir] * mag);
    }
    // Form 2: bit 1 is the sign of x and the bits above it are its magnitude; y follows as a
    // separate signed chain.
    const int64_t mag = Magnitude(v >> 2);
    const int64_t x = (v & 2) ? -mag : mag;
    return Displacement(x, SignedDifference());
}

// The type is checked before Count, so an unknown type fails first. The list opens with the
// implicit origin, hence count + 2 reserved: the origin plus a possible closing vertex.
void OasisIn::PointList(std::vector<Displacement> &list, bool polygon) {
    const uint32_t type = Unsigned();
    if (type > 5) Fail("Unknown point list type %u", type);
    const uint32_t count = Count("Point list");
    list.clear();
    list.reserve(static_cast<size_t>(count) + 2);
    list.emplace_back(0, 0);
    // Each vertex is bounded before the next delta is added, so no sum leaves 64 bits.
    int64_t x = 0, y = 0, rx = 0, ry = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Displacement d;
        switch (type) {
            case 0:
            case 1:
                // Types 0 and 1 alternate axes and differ only in the first one. Type 0 at i = 0
                // gives false == true, so horizontal; type 1 at i = 0 gives vertical.
                d = Delta1(((i & 1) != 0) == (type == 0));
                break;
            case 2:
                d = Delta2();
                break;
            case 3:
                d = Delta3();
                break;
            default:
                d = DeltaG();
                break;
        }
        // Type 5 sends the change of the step. Deltas (1, 0), (1, 0) make steps (1, 0), (2, 0) and
        // vertices (1, 0), (3, 0), and each step is bounded before it is added.
        if (type == 5) {
            rx = Difference(rx + d.x);
            ry = Difference(ry + d.y);
            x += rx;
            y += ry;
        } else {
            x += d.x;
            y += d.y;
        }
        list.emplace_back(Difference(x), Difference(y));
    }
    // Type 0 adds (0, y), a horizontal edge to the y axis, then the implied vertical edge back to
    // the origin; type 1 mirrors this with (x, 0). Lists of other types are kept as read.
    if (polygon && type == 0) list.emplace_back(0, list.back().y);
    if (polygon && type == 1) list.emplace_back(list.back().x, 0);
}

// Type 0 leaves r untouched, which needs an earlier repetition in the same holder. Any other type
// resets r to a 1 by 1 grid with no offsets and then fills only the fields that type uses.
void OasisIn::Repetition(OasisRepetition &r) {
    const uint32_t type = Unsigned();
    if (type == static_cast<uint32_t>(OasisRepetitionType::Reuse)) {
        if (r.type == 0) Fail("Repetition used before being set");
        return;
    }
    if (type > static_cast<uint32_t>(OasisRepetitionType::GListGridded))
        Fail("Unknown Repetition ");
    r.offsets.clear();
    r.p = r.q = Point(0, 0);
    r.n = r.m = 1;
    // Spaces must fit int32, not just 32 unsigned bits.
    auto space = [this]() -> int32_t { return Coordinate(Unsigned()); };
    // Lattice vectors and list steps stay within int32, which bounds every sum below.
    auto vector = [this]() {
        const Displacement d = DeltaG();
        return Point(Coordinate(d.x), Coordinate(d.y));
    };
    const auto kind = static_cast<OasisRepetitionType>(type);
    switch (kind) {
        case OasisRepetitionType::Matrix:
            // A stored count is the number of positions less 2, so each vector a grid uses has at
            // least 2 positions; a vector it does not use keeps count 1.
            r.n = int64_t{Unsigned()} + 2;
            r.m = int64_t{Unsigned()} + 2;
            r.p = Point(space(), 0);
            r.q = Point(0, space());
            break;
        case OasisRepetitionType::Row:
            r.n = int64_t{Unsigned()} + 2;
            r.p = Point(space(), 0);
            break;
        case OasisRepetitionType::Column:
            r.m = int64_t{Unsigned()} + 2;
            r.q = Point(0, space());
            break;
        case OasisRepetitionType::GMatrix:
            r.n = int64_t{Unsigned()} + 2;
            r.m = int64_t{Unsigned()} + 2;
            r.p = vector();
            r.q = vector();
            break;
        case OasisRepetitionType::GRow:
            r.n = int64_t{Unsigned()} + 2;
            r.p = vector();
            break;
        default: {
            // The stored count is the number of positions less 2: entries offsets are read and the
            // origin is put in front. Since entries is one more than what Count checked, it is
            // checked against the bytes left again.
            const int64_t entries = int64_t{Count("Repetition")} + 1;
            if (entries > Left())
                Fail("Repetition count %lld runs past the end of file",
                     static_cast<long long>(entries));
            const bool gridded = kind == OasisRepetitionType::XListGridded ||
                                 kind == OasisRepetitionType::YListGridded ||
                                 kind == OasisRepetitionType::GListGridded;
            // Without a grid factor the multiplier is 1, so one loop serves all six list types.
            const int64_t grid = gridded ? Unsigned() : 1;
            r.offsets.reserve(static_cast<size_t>(entries) + 1);
            r.offsets.emplace_back(0, 0);
            int64_t x = 0, y = 0;
            for (int64_t k = 0; k < entries; ++k) {
                if (kind == OasisRepetitionType::XList ||
                    kind == OasisRepetitionType::XListGridded) {
                    x += grid * Unsigned();
                } else if (kind == OasisRepetitionType::YList ||
                           kind == OasisRepetitionType::YListGridded) {
                    y += grid * Unsigned();
                } else {
                    const Point d = vector();
                    x += grid * d.x;
                    y += grid * d.y;
                }
                // Each offset builds on the previous one and is narrowed to int32 before the next
                // is added.
                r.offsets.emplace_back(Coordinate(x), Coordinate(y));
            }
        }
    }
    // IsGrid and Count key on the type, which is set only after n, m, p, q and offsets are filled.
    r.type = type;
}

// Reads a value only to step past it. Integers go through ReadChain without the 32-bit check, so
// 64-bit values pass.
void OasisIn::PropertyValue() {
    const uint32_t type = Unsigned();
    std::string unused;
    // Signed integers use the same groups, the sign in the lowest bit.
    auto integer = [this] { ReadChain(*this, Byte()); };
    // Types 0-7 mirror the real encodings: 4 and 5 hold two integers, 6 and 7 hold four and eight
    // raw bytes, and the rest hold one integer.
    switch (type) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            // The same encodings as reals, which Real reads by its own type.
            switch (type) {
                case 4:
                case 5:
                    integer();
                    integer();
                    break;
                case 6: {
                    uint8_t b[4];
                    Bytes(b, 4);
                    break;
                }
                case 7: {
                    uint8_t b[8];
                    Bytes(b, 8);
                    break;
                }
                default:
                    integer();
            }
            break;
        // One unsigned or signed integer; both skip the same way, since the sign sits in the
        // chain's low bit.
        case 8:
        case 9:
            integer();
            break;
        // Strings are read into a local and dropped, and String still bounds their length by the
        // bytes left.
        case 10:
        case 11:
        case 12:
            String(unused);
            break;
        // Each of these types is one integer.
        case 13:
        case 14:
        case 15:
            integer();
            break;
        default:
            Fail("Unknown property value type %u", static_cast<unsigned>(type));
    }
}

// ---- writing ----

namespace oasis_out {

namespace {

// Seven bits at a time, lowest first, with bit 7 set on every byte but the last: 150 gives 0x96
// 0x01. Zero still writes one byte.
void Chain(BinaryFile &f, uint64_t v) {
    while (v >= 0x80) {
        f.PutByte(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    f.PutByte(static_cast<uint8_t>(v));
}

}  // namespace

void Unsigned(BinaryFile &f, uint32_t v) {
    Chain(f, v);
}

// The magnitude is shifted up once and the sign put in bit 0, so -1 becomes 3 and 1 becomes 2.
void Signed(BinaryFile &f, int64_t v) {
    Chain(f, v < 0 ? (static_cast<uint64_t>(-v) << 1) | 1 : static_cast<uint64_t>(v) << 1);
}

// Tries a whole number, then a reciprocal, then falls back to the exact 8-byte double, so types
// 4-6 are never written.
void Real(BinaryFile &f, double v) {
    constexpr double kTolerance = 1.1920928955078125e-07;
    // Near 0 only 0 itself is written as 0: others take the reciprocal or the 8-byte form.
    const double r = std::round(v);
    // Example: -3 writes type 1 and then 3. 0.25 rounds to 0 but is not 0, so it goes on to the
    // reciprocal.
    if ((r != 0 || v == 0) && std::fabs(v - r) <= kTolerance && std::fabs(r) <= UINT32_MAX) {
        Unsigned(f, r >= 0 ? 0 : 1);
        Unsigned(f, static_cast<uint32_t>(std::fabs(r)));
        return;
    }
    // Beyond 1 / kTolerance the reciprocal rounds to 0, which would read back as infinite.
    const double q = 1 / v, rq = std::round(q);
    // 0.25 gives q = 4, written as type 2 and 4. 2.5 fits neither: r = 3 is too far off, and q =
    // 0.4 rounds to 0, so it takes type 7.
    if (rq != 0 && std::fabs(q - rq) <= kTolerance && std::fabs(rq) <= UINT32_MAX) {
        Unsigned(f, q >= 0 ? 2 : 3);
        Unsigned(f, static_cast<uint32_t>(std::fabs(rq)));
        return;
    }
    // Little-endian, the order in which Real case 7 reads it back.
    Unsigned(f, 7);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) f.PutByte(static_cast<uint8_t>(bits >> (8 * i)));
}

// A zero length writes only the length.
void String(BinaryFile &f, const std::string &s) {
    Unsigned(f, static_cast<uint32_t>(s.size()));
    if (!s.empty()) f.WriteBytes(s.data(), static_cast<int>(s.size()));
}

void Delta1(BinaryFile &f, int64_t v) {
    Signed(f, v);
}

namespace {

// Matches the signs of the two components against the direction tables; (0, 0) matches none and
// gives 0, east.
int Direction(int64_t dx, int64_t dy) {
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    for (int d = 0; d < 8; ++d)
        if (kDirX[d] == sx && kDirY[d] == sy) return d;
    return 0;
}

}  // namespace

// The magnitude is |dx|, or |dy| for vertical steps, so only axis or 45-degree steps keep both
// components. Example: (-5, 5) is north-west, code 5, so chain 5 << 3 | 5 = 45.
void Delta3(BinaryFile &f, int64_t dx, int64_t dy) {
    const uint64_t mag = static_cast<uint64_t>(dx != 0 ? std::llabs(dx) : std::llabs(dy));
    Chain(f, mag << 3 | static_cast<uint64_t>(Direction(dx, dy)));
}

// Axis and 45-degree steps take form 1, bit 0 clear: (0, 2) writes 2 << 4 | 1 << 1 = 34.
void DeltaG(BinaryFile &f, int64_t dx, int64_t dy) {
    if (dy == 0 || dx == 0 || std::llabs(dx) == std::llabs(dy)) {
        const uint64_t mag = static_cast<uint64_t>(dx != 0 ? std::llabs(dx) : std::llabs(dy));
        Chain(f, mag << 4 | static_cast<uint64_t>(Direction(dx, dy)) << 1);
        return;
    }
    // Other steps take form 2: (3, -1) writes 3 << 2 | 1 = 13, then y as a signed value, 1 << 1 |
    // 1 = 3.
    Chain(f, static_cast<uint64_t>(std::llabs(dx)) << 2 | (dx < 0 ? 2 : 0) | 1);
    const uint64_t my = static_cast<uint64_t>(std::llabs(dy));
    Chain(f, my << 1 | (dy < 0 ? 1 : 0));
}

// Blank (0x20), control and non-ASCII bytes are excluded, and an empty string is not a name.
bool IsNString(const std::string &s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

// Unlike IsNString, blanks and the empty string pass.
bool IsAString(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

}  // namespace oasis_out
