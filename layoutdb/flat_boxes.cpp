#include "layoutdb/flat_boxes.h"

#include <algorithm>
#include <climits>
#include <memory>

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

// Radix passes, least significant first: the digits of y, x, h and w as unsigned words in
// signed order, then whether the box is a rectangle. The digit is as wide as the array is long
// (three 11-bit digits a word below 65536 boxes, two 16-bit ones from there), so that the
// counting tables stay about the size of the array: a load sorts thousands of small tiles, and
// tables of 16-bit digits for each would cost more to clear than the sort itself.
struct DigitPlan {
    int bits;
    int perWord;
    int passes;
    uint32_t radix;
};

DigitPlan PlanFor(size_t n) {
    const int bits = n < (size_t{1} << 16) ? 11 : 16;
    const int perWord = (32 + bits - 1) / bits;
    return DigitPlan{bits, perWord, 4 * perWord + 1, 1u << bits};
}

inline uint32_t Field(const FlatBox &b, int field) {
    switch (field) {
        case 0:
            return static_cast<uint32_t>(b.y) ^ 0x80000000u;
        case 1:
            return static_cast<uint32_t>(b.x) ^ 0x80000000u;
        case 2:
            return static_cast<uint32_t>(b.h) ^ 0x80000000u;
        default:
            return static_cast<uint32_t>(b.w) ^ 0x80000000u;
    }
}

inline uint32_t Digit(const FlatBox &b, int pass, const DigitPlan &plan) {
    const int field = pass / plan.perWord;
    if (field == 4) return b.w != b.h ? 1u : 0u;
    const int shift = (pass % plan.perWord) * plan.bits;
    return (Field(b, field) >> shift) & (plan.radix - 1);
}

// Below this the counting tables cost more than a comparison sort.
constexpr size_t kRadixMinimum = 2048;
// Below this packing the boxes into words costs more than the comparisons it saves.
constexpr size_t kPackedMinimum = 128;

// The counting tables, kept by the thread between sorts: a fresh table each time would be
// paged in and cleared by the system at every call.
std::vector<uint32_t> &CountTable(size_t entries) {
    thread_local std::vector<uint32_t> table;
    if (table.size() < entries) table.resize(entries);
    std::fill_n(table.begin(), entries, 0u);
    return table;
}

void RadixSort(FlatBox *boxes, size_t n) {
    const DigitPlan plan = PlanFor(n);
    std::vector<uint32_t> &counts = CountTable(static_cast<size_t>(plan.passes) * plan.radix);
    for (size_t i = 0; i < n; ++i) {
        for (int pass = 0; pass < plan.passes; ++pass)
            ++counts[pass * plan.radix + Digit(boxes[i], pass, plan)];
    }
    // Every box is written before it is read: the scratch array needs no clearing.
    std::unique_ptr<FlatBox[]> buffer(new FlatBox[n]);
    FlatBox *from = boxes, *to = buffer.get();
    for (int pass = 0; pass < plan.passes; ++pass) {
        uint32_t *count = &counts[pass * plan.radix];
        // A digit every box shares moves nothing.
        if (count[Digit(from[0], pass, plan)] == n) continue;
        uint32_t offset = 0;
        for (uint32_t d = 0; d < plan.radix; ++d) {
            const uint32_t c = count[d];
            count[d] = offset;
            offset += c;
        }
        for (size_t i = 0; i < n; ++i) to[count[Digit(from[i], pass, plan)]++] = from[i];
        std::swap(from, to);
    }
    if (from != boxes) std::copy(from, from + n, boxes);
}

// Boxes whose fields span few bits, as those of one tile do, sorted as single words: each
// field less its least value, packed below the rectangle bit in the order of comparison, so
// that word order is stream order and a word gives its box back. A word compares in one
// instruction where the fields take up to five, and a repeat is an equal word. False, with the
// boxes untouched, when the fields need more than a word.
bool SortPacked(FlatBox *begin, FlatBox *end, FlatBox *&last) {
    int32_t lo[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t hi[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    for (const FlatBox *b = begin; b != end; ++b) {
        const int32_t f[4] = {b->w, b->h, b->x, b->y};
        for (int k = 0; k < 4; ++k) {
            lo[k] = std::min(lo[k], f[k]);
            hi[k] = std::max(hi[k], f[k]);
        }
    }
    int bits[4];
    int total = 1;
    for (int k = 0; k < 4; ++k) {
        const uint32_t span = static_cast<uint32_t>(hi[k]) - static_cast<uint32_t>(lo[k]);
        bits[k] = span == 0 ? 0 : 32 - __builtin_clz(span);
        total += bits[k];
    }
    if (total > 64) return false;
    // Shifts of y, x, h, w and the rectangle bit.
    const int sy = 0, sx = bits[3], sh = sx + bits[2], sw = sh + bits[1], sr = sw + bits[0];
    const auto offset = [](int32_t v, int32_t base) {
        return uint64_t{static_cast<uint32_t>(v) - static_cast<uint32_t>(base)};
    };
    const size_t n = static_cast<size_t>(end - begin);
    thread_local std::vector<uint64_t> words;
    words.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const FlatBox &b = begin[i];
        words[i] = (uint64_t{b.w != b.h} << sr) | (offset(b.w, lo[0]) << sw) |
                   (offset(b.h, lo[1]) << sh) | (offset(b.x, lo[2]) << sx) |
                   (offset(b.y, lo[3]) << sy);
    }
    std::sort(words.begin(), words.end());
    const auto unique = std::unique(words.begin(), words.end());
    const auto field = [](uint64_t word, int shift, int width, int32_t base) {
        const uint64_t mask = width == 0 ? 0 : (~uint64_t{0} >> (64 - width));
        return static_cast<int32_t>(static_cast<uint32_t>((word >> shift) & mask) +
                                    static_cast<uint32_t>(base));
    };
    last = begin;
    for (auto w = words.begin(); w != unique; ++w, ++last)
        *last = FlatBox{field(*w, sw, bits[0], lo[0]), field(*w, sh, bits[1], lo[1]),
                        field(*w, sx, bits[2], lo[2]), field(*w, sy, bits[3], lo[3])};
    return true;
}

}  // namespace

FlatBox *SortFlatBoxRange(FlatBox *begin, FlatBox *end) {
    const size_t n = static_cast<size_t>(end - begin);
    if (n < 2) return end;
    // Boxes that come in order, as the grid of a repetition of one box gives them, take no
    // sort and none of its scratch array, as large as the boxes.
    const auto streamLess = [](const FlatBox &a, const FlatBox &b) {
        if ((a.w != a.h) != (b.w != b.h)) return a.w == a.h;
        return FieldsLess()(a, b);
    };
    if (std::is_sorted(begin, end, streamLess)) return std::unique(begin, end);
    if (n < kRadixMinimum) {
        FlatBox *last = nullptr;
        if (n >= kPackedMinimum && SortPacked(begin, end, last)) return last;
        FlatBox *rectangles =
            std::partition(begin, end, [](const FlatBox &b) { return b.w == b.h; });
        std::sort(begin, rectangles, FieldsLess());
        std::sort(rectangles, end, FieldsLess());
    } else {
        RadixSort(begin, n);
    }
    return std::unique(begin, end);
}

void SortFlatBoxes(std::vector<FlatBox> &boxes) {
    FlatBox *data = boxes.data();
    boxes.resize(static_cast<size_t>(SortFlatBoxRange(data, data + boxes.size()) - data));
}

std::vector<FlatBox> JoinFlatBoxPieces(FlatBoxPieces &pieces) {
    std::vector<FlatBox> joined;
    if (pieces.size() == 1) {
        joined.swap(pieces[0]);
    } else {
        size_t n = 0;
        for (const std::vector<FlatBox> &piece : pieces) n += piece.size();
        joined.reserve(n);
        for (std::vector<FlatBox> &piece : pieces) {
            joined.insert(joined.end(), piece.begin(), piece.end());
            std::vector<FlatBox>().swap(piece);
        }
    }
    FlatBoxPieces().swap(pieces);
    return joined;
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
