#include "layoutdb/db_polygon.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/binary_file.h"
#include "core/error.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

inline int32_t Diff(int32_t a, int32_t b) {
    return Wrap32(static_cast<int64_t>(a) - b);
}
inline int32_t Sum(int32_t a, int32_t b) {
    return Wrap32(static_cast<int64_t>(a) + b);
}

// Edge codes of the 45-degree and any-angle forms.
enum EdgeCodeValue {
    kHorizontal = 0,
    kVertical = 1,
    kDiagonalUp = 2,
    kDiagonalDown = 3,
    kOther = 4
};

int Code45(int32_t dx, int32_t dy) {
    if (dy == 0) return kHorizontal;
    if (dx == 0) return kVertical;
    return dx == dy ? kDiagonalUp : kDiagonalDown;
}

int CodeAny(int32_t dx, int32_t dy) {
    if (dy == 0) return kHorizontal;
    if (dx == 0) return kVertical;
    if (dx == dy) return kDiagonalUp;
    if (dx == Wrap32(-static_cast<int64_t>(dy))) return kDiagonalDown;
    return kOther;
}

void SetCode(DBPolygon &p, int edge, int code, int bits) {
    for (int b = 0; b < bits; ++b)
        if (code & (1 << b)) p.SetBit(edge, b, bits, 1);
}

// The last vertex of a 45-degree outline: on the line through vertex n-2 along edge n-2
// (code f) and on the line through vertex 0 along the closing edge (code g).
void Close45(int f, int g, int32_t &x, int32_t &y) {
    int64_t X = x, Y = y;
    switch (f) {
        case kHorizontal:
            if (g == kVertical)
                x = 0;
            else if (g == kDiagonalUp)
                x = Wrap32(Y);
            else
                x = Wrap32(-Y);
            return;
        case kVertical:
            if (g == kHorizontal)
                y = 0;
            else if (g == kDiagonalUp)
                y = Wrap32(X);
            else
                y = Wrap32(-X);
            return;
        default:
            break;
    }
    if (g == kHorizontal) {
        x = Wrap32(f == kDiagonalUp ? X - Y : X + Y);
        y = 0;
        return;
    }
    if (g == kVertical) {
        y = Wrap32(f == kDiagonalUp ? Y - X : Y + X);
        x = 0;
        return;
    }
    long double dx = 1, dy = f == kDiagonalUp ? 1 : -1;
    long double t = -(X * dx + Y * dy) / (dx * dx + dy * dy);
    x = ClampCoord(RoundHalfAway(X + dx * t));
    y = ClampCoord(RoundHalfAway(Y + dy * t));
}

DBPolygon *NewOutline(uint32_t header) {
    if (DBPolygon::IsExtendedHeader(header)) return new DBPolygonExt(header);
    return new DBPolygon(header);
}

// The extension words of an outline, null when its header holds every code: the class of an
// outline always follows its header.
const uint32_t *ExtensionWords(const DBPolygon &p) {
    if (!DBPolygon::IsExtendedHeader(p.header)) return nullptr;
    return static_cast<const DBPolygonExt &>(p).ext.data();
}

// Code of edge a, c bits each (c divides 12): the codes run from bit 18 of the header over its
// twelve code bits and on through the extension words, each from its lowest bit up, so that
// only a code in the extension words may straddle two words.
int ExtensionCode(const uint32_t *ext, int q, int c) {
    const int w = q / 32, b = q % 32;
    uint64_t bits = ext[w];
    if (b + c > 32) bits |= uint64_t{ext[w + 1]} << 32;
    return static_cast<int>((bits >> b) & ((1u << c) - 1));
}

inline int CodeAt(uint32_t header, const uint32_t *ext, int a, int c) {
    const int p = a * c;
    if (p < 12) return static_cast<int>((header >> (18 + p)) & ((1u << c) - 1));
    return ExtensionCode(ext, p - 12, c);
}

// The edge codes of an outline in edge order, as CodeAt lays them out, taken through a word of
// bits that the extension words refill: a decoder of every vertex reads each word once.
class CodeReader {
  public:
    CodeReader(uint32_t header, const uint32_t *ext, int c)
        : bits_((header >> 18) & 0xfff), ext_(ext), c_(c), mask_((1u << c) - 1) {}
    // The next code; no more than the header and extension words hold.
    int Next() {
        if (held_ < c_) {
            bits_ |= uint64_t{*ext_++} << held_;
            held_ += 32;
        }
        const int code = static_cast<int>(bits_ & mask_);
        bits_ >>= c_;
        held_ -= c_;
        return code;
    }

  private:
    uint64_t bits_;
    int held_ = 12;
    const uint32_t *ext_;
    const int c_;
    const uint32_t mask_;
};

// Moves (x, y) along an edge of code f (45-degree or any-angle) by the values at v; returns
// past the values taken.
inline const int32_t *Step(int f, const int32_t *v, int32_t &x, int32_t &y) {
    const int32_t t = *v++;
    switch (f) {
        case kHorizontal:
            x = Sum(x, t);
            break;
        case kVertical:
            y = Sum(y, t);
            break;
        case kDiagonalUp:
            x = Sum(x, t);
            y = Sum(y, t);
            break;
        case kDiagonalDown:
            x = Diff(x, t);
            y = Sum(y, t);
            break;
        default:
            x = Sum(x, t);
            y = Sum(y, *v++);
            break;
    }
    return v;
}

// Bytes left before a record's end (negative only when unknown, for gzip: then unbounded).
int64_t BytesLeft(const BinaryFile &file, int64_t end) {
    return end < 0 ? INT64_MAX : end - file.Tell();
}

// The errors of a damaged polygon record, out of line: the reads that check for them are taken
// once per outline and stay small enough to inline.
[[noreturn]] __attribute__((noinline, cold)) void ThrowRecordError(const char *message) {
    throw Error(message, ErrorDomain::LibIn);
}

// The header word of a polygon record, checked as DBPolygon::Read says up to its extension
// words, whose bytes must fit before anything is allocated for them.
__attribute__((always_inline)) inline uint32_t ReadOutlineHeader(BinaryFile &file, int64_t end) {
    int32_t word;
    if (!file.ReadInt32(word)) ThrowRecordError("Insufficient Polygon Data");
    const uint32_t header = static_cast<uint32_t>(word);
    const bool special = header == DBPolygon::kSquare || header == DBPolygon::kRectangle;
    if (!special && (header & DBPolygon::kCountMask) < 3) ThrowRecordError("Wrong format");
    if (int64_t{4} * DBPolygon::ExtensionWordCount(header) > BytesLeft(file, end))
        ThrowRecordError("Insufficient Polygon Data");
    return header;
}

// Reads the extension words of an outline with this header into `ext` (room for them; null
// when there are none) and checks its codes; returns the number of values that follow, which
// must fit the bytes left.
__attribute__((always_inline)) inline int64_t ReadOutlineCodes(BinaryFile &file, int64_t end,
                                                               uint32_t header, uint32_t *ext) {
    for (int k = 0, words = DBPolygon::ExtensionWordCount(header); k < words; ++k) {
        int32_t word;
        if (!file.ReadInt32(word)) ThrowRecordError("Insufficient Polygon Data");
        ext[k] = static_cast<uint32_t>(word);
    }
    const int n = static_cast<int>(header & DBPolygon::kCountMask);
    int64_t count;
    if (header >> 30 >= 2) {
        // Codes 5 to 7 mean nothing: decoding them would take values the record does not hold.
        // The header's four codes are judged at once: per code, its high bit and whether a
        // low one is set, in bits 0, 3, 6 and 9.
        const int inHeader = std::min(n - 1, 4);
        const uint32_t first = (header >> 18) & ((1u << (3 * inHeader)) - 1);
        const uint32_t high = (first >> 2) & 0x249, low = (first | first >> 1) & 0x249;
        if (high & low) ThrowRecordError("Wrong polygon edge code");
        // The codes 4 summed into bits 9 to 11.
        count = n - 1 + (((high & ~low) * 0x249) >> 9 & 7);
        if (n - 1 > 4) {
            CodeReader codes(header, ext, 3);
            for (int a = 0; a < 4; ++a) codes.Next();
            for (int a = 4; a + 1 < n; ++a) {
                const int code = codes.Next();
                if (code > kOther) ThrowRecordError("Wrong polygon edge code");
                if (code == kOther) ++count;
            }
        }
    } else {
        count = header == DBPolygon::kSquare ? 1 : n - 2;
    }
    // Every value takes at least one byte.
    if (count > BytesLeft(file, end)) ThrowRecordError("Insufficient Polygon Data");
    return count;
}

}  // namespace

AngleClass DBPolygon::Type() const {
    switch (header >> 30) {
        case 0:
            return AngleClass::Manhattan;
        case 1:
            return AngleClass::FortyFive;
        default:
            return AngleClass::AnyAngle;
    }
}

int DBPolygon::GetBit(int a, int b, int c) const {
    int p = a * c + b;
    return static_cast<int>((header >> (18 + p)) & 1u);
}

void DBPolygon::SetBit(int a, int b, int c, int v) {
    int p = a * c + b;
    header |= static_cast<uint32_t>(v & 0xff) << (18 + p);
}

int DBPolygonExt::GetBit(int a, int b, int c) const {
    if (a < 12 / c) return DBPolygon::GetBit(a, b, c);
    int q = (a - 12 / c) * c + b;
    return static_cast<int>((ext[static_cast<size_t>(q / 32)] >> (q % 32)) & 1u);
}

void DBPolygonExt::SetBit(int a, int b, int c, int v) {
    if (a < 12 / c) {
        DBPolygon::SetBit(a, b, c, v);
        return;
    }
    int q = (a - 12 / c) * c + b;
    ext[static_cast<size_t>(q / 32)] |= static_cast<uint32_t>(v & 0xff) << (q % 32);
}

int DBPolygon::EdgeCode(int a) const {
    return CodeAt(header, ExtensionWords(*this), a, Type() == AngleClass::FortyFive ? 2 : 3);
}

void DBPolygon::NextVertex(int i, int &cursor, int32_t &x, int32_t &y) const {
    const AngleClass type = Type();
    if (type == AngleClass::Manhattan) {
        if (header == kSquare) {
            if (i == 1)
                x = Sum(x, values[static_cast<size_t>(cursor++)]);
            else if (i == 2)
                y = Sum(y, values[static_cast<size_t>(cursor - 1)]);
            else
                x = 0;
            return;
        }
        int m = static_cast<int>(values.size());
        if (i >= m + 1)
            x = 0;
        else if (i & 1)
            x = Sum(x, values[static_cast<size_t>(cursor++)]);
        else
            y = Sum(y, values[static_cast<size_t>(cursor++)]);
        return;
    }
    int n = VertexCount();
    if (type == AngleClass::FortyFive && i == n - 1) {
        Close45(EdgeCode(n - 2), EdgeCode(n - 1), x, y);
        return;
    }
    const int32_t *v = values.data() + cursor;
    cursor = static_cast<int>(Step(EdgeCode(i - 1), v, x, y) - values.data());
}

namespace {

// NextVertex for i = 1 .. n-1 in one pass over an outline's parts, the codes and values taken
// in order.
template <class Visit>
void ForEachOutlineVertex(uint32_t header, const uint32_t *ext, const int32_t *values,
                          size_t valueCount, Visit visit) {
    if (header == DBPolygon::kSquare || header == DBPolygon::kRectangle) {
        int32_t w = values[0], h = header == DBPolygon::kSquare ? values[0] : values[1];
        visit(Point(0, 0));
        visit(Point(w, 0));
        visit(Point(w, h));
        visit(Point(0, h));
        return;
    }
    visit(Point(0, 0));
    const int n = static_cast<int>(header & DBPolygon::kCountMask);
    const uint32_t type = header >> 30;
    const int32_t *v = values;
    int32_t x = 0, y = 0;
    if (type == 0) {
        const int m = static_cast<int>(valueCount);
        for (int i = 1; i < n; ++i) {
            if (i >= m + 1)
                x = 0;
            else if (i & 1)
                x = Sum(x, *v++);
            else
                y = Sum(y, *v++);
            visit(Point(x, y));
        }
        return;
    }
    CodeReader codes(header, ext, type == 1 ? 2 : 3);
    // The closing vertex of a 45-degree outline comes from its last two codes, not a value.
    const int stepped = type == 1 ? n - 2 : n - 1;
    for (int i = 1; i <= stepped; ++i) {
        v = Step(codes.Next(), v, x, y);
        visit(Point(x, y));
    }
    if (type == 1 && n >= 2) {
        const int f = codes.Next();
        Close45(f, codes.Next(), x, y);
        visit(Point(x, y));
    }
}

}  // namespace

template <class Visit>
void DBPolygon::ForEachVertex(Visit visit) const {
    ForEachOutlineVertex(header, ExtensionWords(*this), values.data(), values.size(), visit);
}

PointNode *DBPolygon::ToPointList(PointList &list) const {
    PointNode *first = nullptr, *last = nullptr;
    ForEachVertex([&](const Point &p) { AppendRingVertex(list, first, last, p); });
    CloseRing(first, last);
    ++list.rings;
    return first;
}

void DBPolygon::Vertices(std::vector<Point> &out) const {
    // One vertex a visit: written in place, not pushed.
    out.resize(static_cast<size_t>(VertexCount()));
    Point *at = out.data();
    ForEachVertex([&at](const Point &p) { *at++ = p; });
}

PointNode *DBPolygon::AppendPlaced(int32_t x, int32_t y, PointList &list) const {
    PlacedRing ring;
    ForEachVertex([&](const Point &p) { ring.Add(Sum(p.x, x), Sum(p.y, y)); });
    return ring.Close(list);
}

PointNode *AppendPlacedVertices(const std::vector<Point> &vertices, int32_t x, int32_t y,
                                RingOrientation orientation, PointList &list) {
    const Point *v = vertices.data();
    const size_t n = vertices.size();
    const bool orient = orientation == RingOrientation::CounterClockwise;
    // The shoelace sum Orient takes, summed as the nodes are made.
    WideInt sum;
    const int32_t x0 = Sum(v[0].x, x), y0 = Sum(v[0].y, y);
    PointNode *first = NewPoint(x0, y0);
    PointNode *last = first;
    int32_t px = x0, py = y0;
    for (size_t i = 1; i < n; ++i) {
        const int32_t cx = Sum(v[i].x, x), cy = Sum(v[i].y, y);
        PointNode *node = NewPoint(cx, cy);
        node->listNext = last;
        last->ringNext = node;
        node->ringPrev = last;
        if (orient) sum += AreaTerm(px, py, cx, cy);
        px = cx;
        py = cy;
        last = node;
    }
    last->ringNext = first;
    first->ringPrev = last;
    // Stored rings mostly run counter-clockwise already: a reversal is the rare case.
    if (orient && (sum + AreaTerm(px, py, x0, y0)).Sign() < 0) PointList::ReverseRing(first);
    PointList ring;
    ring.head = last;
    ring.tail = first;
    ring.points = static_cast<int32_t>(n);
    ring.rings = 1;
    list.Append(ring);
    return first;
}

Box DBPolygon::BoundingBox() const {
    return OutlineBox(header, ExtensionWords(*this), values.data(), values.size());
}

Box OutlineBox(uint32_t header, const uint32_t *ext, const int32_t *values, size_t valueCount) {
    if (header == DBPolygon::kSquare) return Box(0, 0, values[0], values[0]);
    if (header == DBPolygon::kRectangle) return Box(0, 0, values[0], values[1]);
    if (header >> 30 == 0) {
        // Odd vertices share their coordinates with even ones.
        Box box(0, 0, 0, 0);
        int32_t x = 0, y = 0;
        for (size_t k = 0; k + 1 < valueCount; k += 2) {
            x = Sum(x, values[k]);
            y = Sum(y, values[k + 1]);
            box.Extend(x, y);
        }
        return box;
    }
    Box box;
    ForEachOutlineVertex(header, ext, values, valueCount,
                         [&box](const Point &p) { box.Extend(p.x, p.y); });
    return box;
}

Box DBPolygon::DecodedBox() const {
    Box box;
    ForEachVertex([&box](const Point &p) { box.Extend(p.x, p.y); });
    return box;
}

Box DBPolygonExt::BoundingBox() const {
    return DecodedBox();
}

DBPolygon *DBPolygon::Clone() const {
    if (IsExtendedHeader(header)) return new DBPolygonExt(static_cast<const DBPolygonExt &>(*this));
    return new DBPolygon(*this);
}

int DBPolygonExt::Compare(const DBPolygon *a, const DBPolygon *b) {
    if (a->header != b->header) return a->header < b->header ? -1 : 1;
    if (a->values.size() != b->values.size()) return a->values.size() < b->values.size() ? -1 : 1;
    if (IsExtendedHeader(a->header)) {
        const auto &ea = static_cast<const DBPolygonExt *>(a)->ext;
        const auto &eb = static_cast<const DBPolygonExt *>(b)->ext;
        for (size_t k = 0; k < ea.size() && k < eb.size(); ++k) {
            int32_t x = static_cast<int32_t>(ea[k]), y = static_cast<int32_t>(eb[k]);
            if (x != y) return x < y ? -1 : 1;
        }
    }
    for (size_t k = 0; k < a->values.size(); ++k)
        if (a->values[k] != b->values[k]) return a->values[k] < b->values[k] ? -1 : 1;
    return 0;
}

int CompareOutlines(const DBPolygon *a, const DBPolygon *b) {
    return DBPolygonExt::Compare(a, b);
}

void DBPolygon::Write(BinaryFile &file) const {
    file.WriteInt32(static_cast<int32_t>(header));
    if (IsExtendedHeader(header)) {
        for (uint32_t word : static_cast<const DBPolygonExt *>(this)->ext)
            file.WriteInt32(static_cast<int32_t>(word));
    }
    size_t count = values.size();
    if (Type() == AngleClass::Manhattan)
        count = header == kSquare ? 1 : static_cast<size_t>(VertexCount() - 2);
    for (size_t k = 0; k < count; ++k) file.WriteSigned(values[k]);
}

void WriteBoxOutline(BinaryFile &file, int32_t w, int32_t h) {
    file.WriteInt32(static_cast<int32_t>(w == h ? DBPolygon::kSquare : DBPolygon::kRectangle));
    file.WriteSigned(w);
    if (w != h) file.WriteSigned(h);
}

void DBPolygon::ReadInto(BinaryFile &file, int64_t end, std::unique_ptr<DBPolygon> &outline) {
    if (end < 0 && !file.Gzip()) end = file.FileSize();
    const uint32_t header = ReadOutlineHeader(file, end);
    // An outline of the same class is refilled: a reader that drops what it reads then
    // allocates only when the class changes or the vectors grow.
    if (!outline || IsExtendedHeader(header) != IsExtendedHeader(outline->header))
        outline.reset(NewOutline(header));
    else
        outline->header = header;
    uint32_t *ext = nullptr;
    if (IsExtendedHeader(header)) {
        // Every word is read over.
        std::vector<uint32_t> &words = static_cast<DBPolygonExt *>(outline.get())->ext;
        words.resize(static_cast<size_t>(ExtensionWordCount(header)));
        ext = words.data();
    }
    outline->values.resize(static_cast<size_t>(ReadOutlineCodes(file, end, header, ext)));
    file.ReadSignedRun(outline->values.data(), static_cast<int>(outline->values.size()));
    if (BytesLeft(file, end) < 0) ThrowRecordError("Insufficient Polygon Data");
}

int DBPolygon::Skip(BinaryFile &file, int64_t end, std::vector<uint32_t> &ext) {
    if (end < 0 && !file.Gzip()) end = file.FileSize();
    const uint32_t header = ReadOutlineHeader(file, end);
    ext.resize(static_cast<size_t>(ExtensionWordCount(header)));
    const int64_t count = ReadOutlineCodes(file, end, header, ext.data());
    file.SkipChained(count);
    if (BytesLeft(file, end) < 0) ThrowRecordError("Insufficient Polygon Data");
    return header == kSquare ? 4 : static_cast<int>(header & kCountMask);
}

DBPolygon *DBPolygon::Read(BinaryFile &file, int64_t end) {
    std::unique_ptr<DBPolygon> outline;
    ReadInto(file, end, outline);
    return outline.release();
}

DBPolygon *CompressPolygon(PointList &list, PointNode *&start) {
    (void)list;
    std::unique_ptr<DBPolygon> outline;
    CompressPolygonInto(start, outline);
    return outline.release();
}

void CompressPolygonInto(PointNode *&start, std::unique_ptr<DBPolygon> &outline) {
    // The outline of the header, refilled when it is of the right class: no values and no
    // code bits set.
    const auto begin = [&outline](uint32_t header) -> DBPolygon & {
        if (!outline ||
            DBPolygon::IsExtendedHeader(header) != DBPolygon::IsExtendedHeader(outline->header)) {
            outline.reset(NewOutline(header));
            return *outline;
        }
        outline->header = header;
        outline->values.clear();
        if (DBPolygon::IsExtendedHeader(header))
            static_cast<DBPolygonExt &>(*outline).ext.assign(
                static_cast<size_t>(DBPolygon::ExtensionWordCount(header)), 0u);
        return *outline;
    };
    int n = PointList::RingSize(start);
    if (n > DBPolygon::kMaxVertices)
        throw Error("Number of points exceeded limit", ErrorDomain::Db);
    if (n < 3) throw Error("Too few points in polygon", ErrorDomain::Db);
    PointNode *p = start;
    do {
        p->flags |= PointNode::Visited;
        p = p->ringNext;
    } while (p != start);

    if (PointList::IsManhattanRing(start)) {
        if (n == 4) {
            const PointNode *p0 = start, *p1 = p0->ringNext, *p2 = p1->ringNext, *p3 = p2->ringNext;
            bool ccw = p1->x == p2->x && p1->y == p0->y && p3->x == p0->x && p3->y == p2->y;
            bool cw = p1->x == p0->x && p1->y == p2->y && p3->x == p2->x && p3->y == p0->y;
            if (!ccw && !cw) throw Error("Non compressed manhattan polygon", ErrorDomain::Db);
            int32_t dx = Diff(p2->x, p0->x), dy = Diff(p2->y, p0->y);
            DBPolygon &out = begin(dx == dy ? DBPolygon::kSquare : DBPolygon::kRectangle);
            out.values.push_back(dx);
            if (dx != dy) out.values.push_back(dy);
            return;
        }
        if (start->x == start->ringNext->x) start = start->ringNext;
        // The form presumes strictly alternating edges, horizontal first: anything else
        // would not decode to the same ring.
        if (n % 2) throw Error("Non compressed manhattan polygon", ErrorDomain::Db);
        const PointNode *q = start;
        for (int k = 0; k < n; ++k, q = q->ringNext) {
            const PointNode *r = q->ringNext;
            bool ok = (k % 2 == 0) ? (q->x != r->x && q->y == r->y) : q->x == r->x;
            if (!ok) throw Error("Non compressed manhattan polygon", ErrorDomain::Db);
        }
        DBPolygon &out = begin(static_cast<uint32_t>(n));
        out.values.reserve(static_cast<size_t>(n - 2));
        q = start;
        for (int k = 0; k + 2 < n; k += 2) {
            const PointNode *q1 = q->ringNext, *q2 = q1->ringNext;
            out.values.push_back(Diff(q1->x, q->x));
            out.values.push_back(Diff(q2->y, q1->y));
            q = q2;
        }
        return;
    }

    if (PointList::Is45Ring(start)) {
        // The closing vertex is rebuilt from the directions of the last two edges, which
        // is impossible when they are parallel; the any-angle form below stores it exactly.
        const PointNode *last = start->ringPrev, *beforeLast = last->ringPrev;
        int f = Code45(Diff(last->x, beforeLast->x), Diff(last->y, beforeLast->y));
        int g = Code45(Diff(start->x, last->x), Diff(start->y, last->y));
        // Nor can it be rebuilt where the ring spans more than 2^31: the offsets it is rebuilt
        // from are kept modulo 2^32, and halving one loses its top bit. Such a ring is stored
        // in the exact form unless the rebuilt vertex is the drawn one.
        int32_t closeX = Diff(beforeLast->x, start->x), closeY = Diff(beforeLast->y, start->y);
        if (f != g) Close45(f, g, closeX, closeY);
        if (f != g && closeX == Diff(last->x, start->x) && closeY == Diff(last->y, start->y)) {
            uint32_t header = static_cast<uint32_t>(n) | DBPolygon::k45Bit;
            DBPolygon &out = begin(header);
            out.values.reserve(static_cast<size_t>(n - 2));
            const PointNode *q = start;
            for (int a = 0; a < n; ++a, q = q->ringNext) {
                int32_t dx = Diff(q->ringNext->x, q->x), dy = Diff(q->ringNext->y, q->y);
                int code = Code45(dx, dy);
                SetCode(out, a, code, 2);
                if (a < n - 2) out.values.push_back(code == kHorizontal ? dx : dy);
            }
            return;
        }
    }

    uint32_t header = static_cast<uint32_t>(n) | DBPolygon::kAnyAngleBit;
    DBPolygon &out = begin(header);
    int others = 0;
    const PointNode *q = start;
    for (int a = 0; a + 1 < n; ++a, q = q->ringNext)
        if (CodeAny(Diff(q->ringNext->x, q->x), Diff(q->ringNext->y, q->y)) == kOther) ++others;
    out.values.reserve(static_cast<size_t>(n - 1 + others));
    q = start;
    for (int a = 0; a + 1 < n; ++a, q = q->ringNext) {
        int32_t dx = Diff(q->ringNext->x, q->x), dy = Diff(q->ringNext->y, q->y);
        int code = CodeAny(dx, dy);
        SetCode(out, a, code, 3);
        if (code == kHorizontal)
            out.values.push_back(dx);
        else if (code == kOther) {
            out.values.push_back(dx);
            out.values.push_back(dy);
        } else
            out.values.push_back(dy);
    }
}
