// Compressed polygon outlines: the shape of one polygon relative to its reference vertex,
// with its encodings in memory and as the polygon record of the cell data stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/geom_types.h"
#include "geometry/points/point_system.h"
#include "layoutdb/layer_lists.h"

class BinaryFile;

// Coordinates and steps of stored polygons and references are kept modulo 2^32: encoding and
// decoding wrap the same way, so every int32 comes back exactly without signed overflow.
inline int32_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Header word: bits 30-31 type (0 manhattan, 1 45-degree, 2 any angle), bits 18-29 the first
// 12 edge-code bits, bits 0-17 the vertex count. The whole values 3 (square) and 4
// (rectangle) are the two special manhattan forms.
class DBPolygon {
  public:
    static constexpr uint32_t kSquare = 3;
    static constexpr uint32_t kRectangle = 4;
    static constexpr int kMaxVertices = 0x3ffff;
    static constexpr uint32_t kCountMask = 0x3ffff;
    static constexpr uint32_t k45Bit = 0x40000000u;
    static constexpr uint32_t kAnyAngleBit = 0x80000000u;

    DBPolygon() = default;
    explicit DBPolygon(uint32_t aheader) : header(aheader) {}
    DBPolygon(const DBPolygon &) = default;
    DBPolygon &operator=(const DBPolygon &) = delete;
    virtual ~DBPolygon() = default;

    // Bit b of the code of edge a, with c bits per edge.
    virtual int GetBit(int a, int b, int c) const;
    // ORs v into that bit; bits are only ever set.
    virtual void SetBit(int a, int b, int c, int v);
    // Box of the outline relative to the reference point.
    virtual Box BoundingBox() const;

    // The angle class of the stored form (header bits 30-31: 0, 1 or 2); a header of 3 there
    // is taken as any-angle.
    AngleClass Type() const;
    int VertexCount() const {
        return header == kSquare ? 4 : static_cast<int>(header & kCountMask);
    }
    // Whether an outline with this header carries extension words.
    static bool IsExtendedHeader(uint32_t header) {
        const uint32_t t = header >> 30, n = header & kCountMask;
        return t == 1 ? n > 6 : t >= 2 && n > 5;
    }
    // Number of extension words an outline with this header carries: the code bits beyond the
    // header's twelve, 2n - 12 for 45-degree outlines and 3n - 15 (the last edge has no code)
    // for any-angle ones.
    static int ExtensionWordCount(uint32_t header) {
        if (!IsExtendedHeader(header)) return 0;
        const uint32_t n = header & kCountMask;
        const uint32_t bits = header >> 30 == 1 ? 2 * n - 12 : 3 * n - 15;
        return static_cast<int>((bits + 31) / 32);
    }
    // Code of edge a (2 bits for a 45-degree outline, 3 bits for an any-angle one).
    int EdgeCode(int a) const;

    // Vertex i (>= 1) from vertex i-1 held in x, y; cursor indexes the next unread value and
    // starts at 0 for i = 1. Call for i = 1 .. n-1 in order.
    void NextVertex(int i, int &cursor, int32_t &x, int32_t &y) const;
    // Appends the outline as one closed ring with vertex 0 at (0, 0); returns vertex 0.
    PointNode *ToPointList(PointList &list) const;
    // The same vertices in the same order, into `out` (emptied first): for callers that
    // place one outline many times, without vertex records.
    void Vertices(std::vector<Point> &out) const;
    // The outline placed at (x, y), sums wrapping to int32 as stored placements do, as one
    // closed ring after the list's tail: its nodes pushed in ring order onto a list of their
    // own, which then follows the tail. rings + 1; returns vertex 0.
    PointNode *AppendPlaced(int32_t x, int32_t y, PointList &list) const;
    // Writes the polygon record.
    void Write(BinaryFile &file) const;
    // A deep copy of the right class.
    DBPolygon *Clone() const;

    // Reads one polygon record that must end by the position `end` (negative: the size of a
    // plain file, no bound for gzip). Throws in domain "LIBIN": "Insufficient Polygon Data"
    // when the header, an extension word or the values do not fit before the end (checked
    // before anything is allocated for them), "Wrong polygon edge code" for an any-angle edge
    // code above 4, "Wrong format" for fewer than 3 vertices.
    static DBPolygon *Read(BinaryFile &file, int64_t end = -1);
    // The same into `outline`, whose outline is refilled when it and the record both carry
    // extension words or both none, and replaced otherwise: a reader that drops what it reads
    // allocates next to nothing per record.
    static void ReadInto(BinaryFile &file, int64_t end, std::unique_ptr<DBPolygon> &outline);
    // Reads past one polygon record, checking it and throwing as Read does, and returns its
    // vertex count; `ext` is scratch for its extension words. Its values are read, not kept.
    static int Skip(BinaryFile &file, int64_t end, std::vector<uint32_t> &ext);

    uint32_t header = 0;
    std::vector<int32_t> values;

  protected:
    // Box of every decoded vertex (types 1 and 2).
    Box DecodedBox() const;

  private:
    // Calls visit(Point) for each vertex in ring order, vertex 0 first.
    template <class Visit>
    void ForEachVertex(Visit visit) const;
};

// One closed ring laid after a list's tail vertex by vertex, as DBPolygon::AppendPlaced lays
// one: each new node is pushed onto the ring's own chain, which follows the list's tail when
// the ring is closed (rings + 1). Its ends and count stay out of the list until then, so that
// a placed ring costs its nodes and one hand-over.
class PlacedRing {
  public:
    void Add(int32_t x, int32_t y) {
        PointNode *n = NewPoint(x, y);
        n->listNext = last_;
        if (last_)
            PointNode::Link(last_, n);
        else
            first_ = n;
        last_ = n;
        ++count_;
    }
    // Closes the ring (at least one vertex added) onto the list; returns its first vertex.
    PointNode *Close(PointList &list) {
        PointNode::Link(last_, first_);
        PointList ring;
        ring.head = last_;
        ring.tail = first_;
        ring.points = count_;
        ring.rings = 1;
        list.Append(ring);
        return first_;
    }

  private:
    PointNode *first_ = nullptr;
    PointNode *last_ = nullptr;
    int32_t count_ = 0;
};

// The ring of an outline's vertices, as DBPolygon::Vertices gives them, placed at (x, y) and
// laid after the list's tail as AppendPlaced lays the outline placed there: the same nodes
// made in the same order (rings + 1). With RingOrientation::CounterClockwise it is oriented
// as PointList::Orient orients it. Returns the node of vertex 0. At least one vertex.
PointNode *AppendPlacedVertices(const std::vector<Point> &vertices, int32_t x, int32_t y,
                                RingOrientation orientation, PointList &list);

// An outline whose edge codes do not fit into the header: 45-degree outlines of more than 6
// vertices and any-angle outlines of more than 5.
class DBPolygonExt : public DBPolygon {
  public:
    explicit DBPolygonExt(uint32_t aheader)
        : DBPolygon(aheader), ext(static_cast<size_t>(ExtensionWordCount(aheader)), 0u) {}
    DBPolygonExt(const DBPolygonExt &) = default;

    int GetBit(int a, int b, int c) const override;
    void SetBit(int a, int b, int c, int v) override;
    Box BoundingBox() const override;

    // Total order of outlines: header (unsigned), value count, extension words, values.
    static int Compare(const DBPolygon *a, const DBPolygon *b);

    std::vector<uint32_t> ext;
};

// The polygon record of the square (w == h) or rectangle outline of a box of sides w and h:
// what Write gives for that outline.
void WriteBoxOutline(BinaryFile &file, int32_t w, int32_t h);

// The same order as DBPolygonExt::Compare, as a plain comparator.
int CompareOutlines(const DBPolygon *a, const DBPolygon *b);

// A new outline of the ring at `start` (by convention its lowest-left vertex). A manhattan
// ring may move `start` one vertex on: the caller places the outline at `start` afterwards.
// Marks every vertex of the ring Visited. Throws in domain "DB" for more than 262143
// vertices, fewer than 3, or a manhattan ring whose edges do not alternate.
DBPolygon *CompressPolygon(PointList &list, PointNode *&start);
// The same into `outline`, refilled when it is of the class the ring needs and replaced
// otherwise, as DBPolygon::ReadInto refills one: a caller that copies each outline elsewhere
// allocates next to nothing per ring.
void CompressPolygonInto(PointNode *&start, std::unique_ptr<DBPolygon> &outline);

// The box of an outline given by its parts (the extension words null when its header holds
// every code), relative to its reference point: what DBPolygon::BoundingBox gives for it.
Box OutlineBox(uint32_t header, const uint32_t *ext, const int32_t *values, size_t valueCount);
