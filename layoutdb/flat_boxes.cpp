#include "layoutdb/flat_boxes.h"

#include <algorithm>

#include "core/binary_file.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/shape_list.h"

namespace {

// The fields as signed words, in the order w, h, x, y: two unsigned double words, each field
// biased so that unsigned order is signed order. Squares are parted from rectangles first.
inline uint64_t Biased(int32_t hi, int32_t lo) {
    return (uint64_t{static_cast<uint32_t>(hi) ^ 0x80000000u} << 32) |
           (static_cast<uint32_t>(lo) ^ 0x80000000u);
}

// A type rather than a function, so that the sort inlines it.
struct FieldsLess {
    bool operator()(const FlatBox &a, const FlatBox &b) const {
        const uint64_t sa = Biased(a.w, a.h), sb = Biased(b.w, b.h);
        if (sa != sb) return sa < sb;
        return Biased(a.x, a.y) < Biased(b.x, b.y);
    }
};

// Radix passes, least significant first: the halves of y, x, h and w as unsigned words in
// signed order, then whether the box is a rectangle.
constexpr int kPasses = 9;
constexpr uint32_t kRadix = 1u << 16;

inline uint32_t Half(int32_t v, int pass) {
    const uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
    return pass & 1 ? u >> 16 : u & 0xffffu;
}

inline uint32_t Digit(const FlatBox &b, int pass) {
    switch (pass >> 1) {
        case 0:
            return Half(b.y, pass);
        case 1:
            return Half(b.x, pass);
        case 2:
            return Half(b.h, pass);
        case 3:
            return Half(b.w, pass);
        default:
            return b.w != b.h ? 1u : 0u;
    }
}

// Below this the counting tables cost more than a comparison sort.
constexpr size_t kRadixMinimum = 2048;

}  // namespace

void SortFlatBoxes(std::vector<FlatBox> &boxes) {
    const size_t n = boxes.size();
    if (n < kRadixMinimum) {
        const auto rectangles =
            std::partition(boxes.begin(), boxes.end(), [](const FlatBox &b) { return b.w == b.h; });
        std::sort(boxes.begin(), rectangles, FieldsLess());
        std::sort(rectangles, boxes.end(), FieldsLess());
    } else {
        std::vector<uint32_t> counts(static_cast<size_t>(kPasses) * kRadix, 0);
        for (const FlatBox &b : boxes) {
            for (int pass = 0; pass < kPasses; ++pass) ++counts[pass * kRadix + Digit(b, pass)];
        }
        std::vector<FlatBox> buffer(n);
        FlatBox *from = boxes.data(), *to = buffer.data();
        for (int pass = 0; pass < kPasses; ++pass) {
            uint32_t *count = &counts[pass * kRadix];
            // A digit every box shares moves nothing.
            if (count[Digit(from[0], pass)] == n) continue;
            uint32_t offset = 0;
            for (uint32_t d = 0; d < kRadix; ++d) {
                const uint32_t c = count[d];
                count[d] = offset;
                offset += c;
            }
            for (size_t i = 0; i < n; ++i) to[count[Digit(from[i], pass)]++] = from[i];
            std::swap(from, to);
        }
        if (from != boxes.data()) boxes.swap(buffer);
    }
    boxes.erase(std::unique(boxes.begin(), boxes.end()), boxes.end());
}

void TakeBoxShapes(CPgonList &list, std::vector<FlatBox> &boxes) {
    while (Shape *s = list.head) {
        const DBPolygon *outline = s->outline;
        if (outline->header != DBPolygon::kSquare && outline->header != DBPolygon::kRectangle)
            break;
        const int32_t w = outline->values[0];
        const int32_t h = outline->header == DBPolygon::kSquare ? w : outline->values[1];
        for (const Placement *p = s->placements.head; p; p = p->next)
            boxes.push_back(FlatBox{w, h, p->x, p->y});
        delete outline;
        list.Unlink(s);
    }
}

uint32_t BoxOutlineCount(const FlatBox *begin, const FlatBox *end) {
    uint32_t outlines = 0;
    for (const FlatBox *b = begin; b != end; ++b)
        if (b == begin || b->w != b[-1].w || b->h != b[-1].h) ++outlines;
    return outlines;
}

void WriteBoxShapes(BinaryFile &file, const FlatBox *begin, const FlatBox *end) {
    for (const FlatBox *i = begin; i != end;) {
        const int32_t w = i->w, h = i->h;
        const FlatBox *run = i + 1;
        while (run != end && run->w == w && run->h == h) ++run;
        WriteBoxOutline(file, w, h);
        file.WriteUnsigned(static_cast<uint32_t>(run - i));
        int32_t px = 0, py = 0;
        for (; i != run; ++i) WritePlacementStep(file, i->x, i->y, px, py);
    }
}

void WriteShapeList(BinaryFile &file, const std::vector<FlatBox> &boxes, const CPgonList &others) {
    const FlatBox *begin = boxes.data(), *end = boxes.data() + boxes.size();
    file.WriteUnsigned(static_cast<uint32_t>(others.count) + BoxOutlineCount(begin, end));
    WriteBoxShapes(file, begin, end);
    others.WriteShapes(file);
}
