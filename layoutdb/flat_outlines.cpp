/*
 * Gathers a cell's outlines and their placements as flat int32 records in pieces that are never
 * reallocated, then sorts, merges and writes them as shape-list records, or turns them back into
 * shapes. A full record holds x, y, header, value count, extension words and values. A further
 * placement holds x, y, 0 and the address of the record whose outline it repeats. Add and
 * AddPlaced fill the pieces. Sort builds `sorted_`, which TakeBoxes, OutlineCount and WriteShapes
 * read. MoveInto rebuilds shapes from the pieces and then frees everything.
 */
#include "layoutdb/flat_outlines.h"

#include <algorithm>
#include <cstring>

#include "core/binary_file.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/shape_list.h"

namespace {

// Words of a record before its extension words: x, y, header, value count.
constexpr size_t kLead = 4;

// The first piece is small, as most cells of a hierarchical file hold few outlines; each next
// one doubles up to the largest, so that a big flat cell takes few pieces and none is copied.
constexpr size_t kFirstPieceWords = 256;
// 65536 words: past this size pieces stop doubling, so one piece never ties up more than 256 KiB
// beyond what it uses.
constexpr size_t kLargestPieceWords = size_t{1} << 16;

// Words of a further placement: x, y, 0 and the address of the record it repeats.
constexpr size_t kPlacementWords = 3 + sizeof(const int32_t *) / sizeof(int32_t);

// The parts below take the record that holds the outline (FlatOutlineOf).
inline size_t ValueCount(const int32_t *outline) {
    // The count is stored in a signed word and read back as unsigned, as CompareRecords compares
    // it.
    return static_cast<uint32_t>(outline[3]);
}

// Extension words and values: the words after the lead.
inline size_t OutlineWords(const int32_t *outline) {
    return static_cast<size_t>(DBPolygon::ExtensionWordCount(FlatOutlineHeader(outline))) +
           ValueCount(outline);
}

// Null when the header holds every edge code, which is the form OutlineBox expects.
inline const uint32_t *Extension(const int32_t *outline) {
    return DBPolygon::IsExtendedHeader(FlatOutlineHeader(outline))
               ? reinterpret_cast<const uint32_t *>(outline + kLead)
               : nullptr;
}

inline const int32_t *Values(const int32_t *outline) {
    return outline + kLead + DBPolygon::ExtensionWordCount(FlatOutlineHeader(outline));
}

// The words a record takes in its piece.
inline size_t RecordWords(const int32_t *record) {
    // A third word of 0 marks a placement record; any other value is the header of a full record.
    return record[2] == 0 ? kPlacementWords : kLead + OutlineWords(record);
}

// The order of CompareOutlines (header unsigned, value count, then extension words and values
// as signed words), then x and y.
int CompareRecords(const int32_t *a, const int32_t *b) {
    const int32_t *oa = FlatOutlineOf(a), *ob = FlatOutlineOf(b);
    if (oa != ob) {
        const uint32_t ha = FlatOutlineHeader(oa), hb = FlatOutlineHeader(ob);
        if (ha != hb) return ha < hb ? -1 : 1;
        const uint32_t va = static_cast<uint32_t>(oa[3]), vb = static_cast<uint32_t>(ob[3]);
        if (va != vb) return va < vb ? -1 : 1;
        for (size_t k = kLead, end = kLead + OutlineWords(oa); k < end; ++k)
            if (oa[k] != ob[k]) return oa[k] < ob[k] ? -1 : 1;
    }
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    if (a[1] != b[1]) return a[1] < b[1] ? -1 : 1;
    return 0;
}

bool IsBoxHeader(uint32_t header) {
    return header == DBPolygon::kSquare || header == DBPolygon::kRectangle;
}

}  // namespace

// The returned words stay at their address until MoveInto frees the pieces, because a piece's
// array is never moved or resized: only the vector of pieces grows.
int32_t *FlatOutlines::Room(size_t words) {
    if (pieces_.empty() || pieces_.back().capacity - pieces_.back().used < words) {
        const size_t grown = pieces_.empty()
                                 ? kFirstPieceWords
                                 : std::min(kLargestPieceWords, 2 * pieces_.back().capacity);
        Piece piece;
        // Any room left in the previous piece is abandoned. A record larger than the next size
        // gets a piece of its own size.
        piece.capacity = std::max(grown, words);
        piece.words.reset(new int32_t[piece.capacity]);
        pieces_.push_back(std::move(piece));
    }
    Piece &piece = pieces_.back();
    int32_t *at = piece.words.get() + piece.used;
    piece.used += words;
    ++records_;
    return at;
}

const int32_t *FlatOutlines::Add(const DBPolygon &outline, int32_t x, int32_t y) {
    const size_t ext = static_cast<size_t>(DBPolygon::ExtensionWordCount(outline.header));
    const size_t values = outline.values.size();
    int32_t *r = Room(kLead + ext + values);
    r[0] = x;
    r[1] = y;
    r[2] = static_cast<int32_t>(outline.header);
    r[3] = static_cast<int32_t>(values);
    if (ext > 0) {
        // A header that needs extension words is taken to mean a DBPolygonExt, whose `ext` its
        // constructor sized to exactly `ext` words.
        const std::vector<uint32_t> &words = static_cast<const DBPolygonExt &>(outline).ext;
        std::copy(words.begin(), words.end(), reinterpret_cast<uint32_t *>(r + kLead));
    }
    std::copy(outline.values.begin(), outline.values.end(), r + kLead + ext);
    return r;
}

const int32_t *FlatOutlines::AddPlaced(const int32_t *record, int32_t x, int32_t y) {
    const int32_t *outline = FlatOutlineOf(record);
    int32_t *r = Room(kPlacementWords);
    r[0] = x;
    r[1] = y;
    r[2] = 0;
    // The address is copied bytewise because its slot inside an int32 array is only guaranteed
    // int32 alignment.
    std::memcpy(r + 3, &outline, sizeof outline);
    return r;
}

int64_t FlatOutlines::Sort() {
    // The leading words of each record are gathered first, so that most comparisons stay in
    // one array instead of following a pointer into the pieces each.
    constexpr size_t kLeading = 3;
    struct Entry {
        uint32_t header;
        uint32_t valueCount;
        int32_t words[kLeading];
        const int32_t *record;
    };
    std::vector<Entry> entries;
    entries.reserve(records_);
    for (const Piece &piece : pieces_)
        for (size_t at = 0; at < piece.used;) {
            const int32_t *r = piece.words.get() + at;
            const int32_t *o = FlatOutlineOf(r);
            const size_t words = OutlineWords(o);
            // Outlines with fewer than three words past the lead are padded with zeros. Two
            // outlines that tie on header and value count have the same word count, so the padding
            // never decides between differing words.
            Entry e{FlatOutlineHeader(o), static_cast<uint32_t>(o[3]), {0, 0, 0}, r};
            std::copy(o + kLead, o + kLead + std::min(words, kLeading), e.words);
            entries.push_back(e);
            at += RecordWords(r);
        }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.header != b.header) return a.header < b.header;
        if (a.valueCount != b.valueCount) return a.valueCount < b.valueCount;
        for (size_t k = 0; k < kLeading; ++k)
            if (a.words[k] != b.words[k]) return a.words[k] < b.words[k];
        // Entries that tie on the gathered words fall back to the full comparison. That comparison
        // agrees with the key, so the key only ever speeds it up.
        return CompareRecords(a.record, b.record) < 0;
    });
    sorted_.clear();
    sorted_.reserve(entries.size());
    for (const Entry &e : entries)
        if (sorted_.empty() || CompareRecords(sorted_.back(), e.record) != 0)
            sorted_.push_back(e.record);
    return static_cast<int64_t>(sorted_.size());
}

size_t FlatOutlines::TakeBoxes(std::vector<FlatBox> &boxes) {
    size_t n = 0;
    // This takes only the leading run of square and rectangle records (headers 3 and 4). It relies
    // on Sort having ordered by header, and it stops at the first other outline.
    while (n < sorted_.size() && IsBoxHeader(FlatOutlineHeader(sorted_[n]))) {
        const int32_t *r = sorted_[n++];
        const int32_t *v = Values(FlatOutlineOf(r));
        // A square stores only its side, so w = h = v[0]. A rectangle stores v[0], v[1] as width
        // and height.
        const int32_t w = v[0], h = FlatOutlineHeader(r) == DBPolygon::kSquare ? w : v[1];
        boxes.push_back(FlatBox{w, h, FlatOutlineX(r), FlatOutlineY(r)});
    }
    // The taken records leave `sorted_` but stay in the pieces.
    sorted_.erase(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

uint32_t FlatOutlines::OutlineCount() const {
    uint32_t n = 0;
    for (size_t i = 0; i < sorted_.size(); ++i)
        if (i == 0 || !SameFlatOutline(sorted_[i], sorted_[i - 1])) ++n;
    return n;
}

void FlatOutlines::WriteShapes(BinaryFile &file) const {
    for (size_t i = 0; i < sorted_.size();) {
        size_t run = i + 1;
        while (run < sorted_.size() && SameFlatOutline(sorted_[run], sorted_[i])) ++run;
        WriteFlatOutline(file, sorted_[i]);
        file.WriteUnsigned(static_cast<uint32_t>(run - i));
        // Each run's placements are written as steps that start from (0, 0) again for every shape.
        int32_t px = 0, py = 0;
        for (; i < run; ++i)
            WritePlacementStep(file, FlatOutlineX(sorted_[i]), FlatOutlineY(sorted_[i]), px, py);
    }
}

void FlatOutlines::MoveInto(CPgonList &list) {
    for (const Piece &piece : pieces_)
        for (size_t at = 0; at < piece.used;) {
            const int32_t *r = piece.words.get() + at;
            at += RecordWords(r);
            const int32_t *o = FlatOutlineOf(r);
            const uint32_t header = FlatOutlineHeader(o);
            DBPolygon *outline;
            if (DBPolygon::IsExtendedHeader(header)) {
                DBPolygonExt *ext = new DBPolygonExt(header);
                const uint32_t *words = Extension(o);
                std::copy(words, words + ext->ext.size(), ext->ext.begin());
                outline = ext;
            } else {
                outline = new DBPolygon(header);
            }
            outline->values.assign(Values(o), Values(o) + ValueCount(o));
            Shape *shape = list.Add(outline);
            shape->placements.Add(shape, FlatOutlineX(r), FlatOutlineY(r));
        }
    // After this, every pointer returned by Add or AddPlaced points into freed words.
    std::vector<Piece>().swap(pieces_);
    std::vector<const int32_t *>().swap(sorted_);
    records_ = 0;
}

Box FlatOutlineBox(const int32_t *record) {
    const int32_t *o = FlatOutlineOf(record);
    return OutlineBox(FlatOutlineHeader(o), Extension(o), Values(o), ValueCount(o));
}

int FlatOutlineVertices(const int32_t *record) {
    const uint32_t header = FlatOutlineHeader(record);
    return header == DBPolygon::kSquare ? 4 : static_cast<int>(header & DBPolygon::kCountMask);
}

bool SameFlatOutline(const int32_t *a, const int32_t *b) {
    a = FlatOutlineOf(a);
    b = FlatOutlineOf(b);
    // Placements of one outline share its address, which settles them without comparing words.
    if (a == b) return true;
    if (a[2] != b[2] || a[3] != b[3]) return false;
    return std::equal(a + kLead, a + kLead + OutlineWords(a), b + kLead);
}

void WriteFlatOutline(BinaryFile &file, const int32_t *record) {
    record = FlatOutlineOf(record);
    const uint32_t header = FlatOutlineHeader(record);
    file.WriteInt32(static_cast<int32_t>(header));
    const int ext = DBPolygon::ExtensionWordCount(header);
    for (int k = 0; k < ext; ++k) file.WriteInt32(record[kLead + k]);
    size_t count = ValueCount(record);
    // A manhattan outline writes only its first values. A square writes 1 (its side), a rectangle
    // with header 4 writes 4 − 2 = 2, and a 6-vertex outline writes 4.
    if (header >> 30 == 0)
        count =
            header == DBPolygon::kSquare ? 1 : static_cast<size_t>(FlatOutlineVertices(record) - 2);
    const int32_t *v = Values(record);
    for (size_t k = 0; k < count; ++k) file.WriteSigned(v[k]);
}
