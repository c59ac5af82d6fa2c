#include "geometry/merge/contour_sink.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

ContourSink::~ContourSink() {
    // Nodes of a column the sweep did not finish (it threw) are in no list yet.
    for (const End &end : column_)
        if (end.leaves && end.node) PointSystem::Free(end.node);
}

// Inline in the hand-overs, which come by the million; settling a column stays out of line.
inline void ContourSink::Add(int32_t x, const End &end) {
    // A splitting sweep hands over the ends of a column before its end; should one come from
    // another column, the points taken so far are settled first, and a point split between
    // two settlements does not pair up.
    if (!column_.empty() && x != columnX_) ColumnEnd();
    columnX_ = x;
    column_.push_back(end);
}

void ContourSink::Fail(const char *what, int32_t x, int32_t y) {
    // The linking after the sweep fails at the first point in sweep order.
    if (failed_ && (failX_ < x || (failX_ == x && failY_ <= y))) return;
    failed_ = true;
    failure_ = what;
    failX_ = x;
    failY_ = y;
}

void ContourSink::Kept(const PointNode *s, const PointNode *e, bool forward, bool sToE) {
    PointNode *n = sToE ? NewPoint(s->x, s->y) : nullptr;
    Add(s->x, End{s->y, sToE, forward, 0, e->x, e->y, n, s});
}

void ContourSink::Edge(const PointNode *s, const PointNode *e, bool forward, bool sToE) {
    const uint64_t serial = ++serial_;
    if (s->x == e->x) {
        const PointNode *from = sToE ? s : e, *to = sToE ? e : s;
        PointNode *n = NewPoint(from->x, from->y);
        // The lower end first, in the run of rising y the evaluations make.
        const End leaving{from->y, true, false, serial, to->x, to->y, n, nullptr};
        const End arriving{to->y, false, false, serial, from->x, from->y, n, nullptr};
        Add(from->x, from->y < to->y ? leaving : arriving);
        Add(from->x, from->y < to->y ? arriving : leaving);
        return;
    }
    if (sToE) {
        PointNode *n = open_.Get(s, forward);
        if (n)
            open_.Clear(s, forward);
        else
            n = FanEdge(s, forward, serial, e, nullptr);
        Add(e->x, End{e->y, false, false, serial, s->x, s->y, n, nullptr});
        return;
    }
    PointNode *m = NewPoint(e->x, e->y);
    if (PointNode *next = open_.Get(s, forward)) {
        open_.Clear(s, forward);
        PointNode::Link(m, next);
    } else {
        FanEdge(s, forward, serial, e, m);
    }
    Add(e->x, End{e->y, true, false, serial, s->x, s->y, m, nullptr});
}

PointNode *ContourSink::FanEdge(const PointNode *s, bool forward, uint64_t serial,
                                const PointNode *e, PointNode *arriving) {
    Fan *fan = fanOf_.Get(s, forward);
    if (!fan) {
        Fail("lost connection", s->x, s->y);
        return nullptr;
    }
    fanOf_.Clear(s, forward);
    PointNode *leaving = nullptr;
    for (End &end : fan->ends) {
        if (end.key != s || end.forward != forward || end.serial) continue;
        end.serial = serial;
        end.ox = e->x;
        end.oy = e->y;
        end.key = nullptr;
        if (end.leaves)
            leaving = end.node;
        else
            end.node = arriving;
        break;
    }
    if (--fan->missing == 0) Resolve(fan);
    return leaving;
}

void ContourSink::Pair(End *ends, size_t n, int32_t x, int32_t y) {
    leaving_.clear();
    arriving_.clear();
    for (size_t i = 0; i < n; ++i) (ends[i].leaves ? leaving_ : arriving_).push_back(&ends[i]);
    // The chain ends at a point come latest edge first.
    auto latest = [](const End *a, const End *b) { return a->serial > b->serial; };
    std::sort(leaving_.begin(), leaving_.end(), latest);
    std::sort(arriving_.begin(), arriving_.end(), latest);
    outs_.clear();
    backs_.clear();
    for (const End *end : leaving_)
        outs_.push_back(EdgeDirection{(int64_t)end->ox - x, (int64_t)end->oy - y});
    for (const End *end : arriving_)
        backs_.push_back(EdgeDirection{(int64_t)end->ox - x, (int64_t)end->oy - y});
    PairAtPoint(outs_, backs_, pick_);
    for (size_t i = 0; i < arriving_.size(); ++i)
        if (pick_[i] >= 0) PointNode::Link(arriving_[i]->node, leaving_[pick_[i]]->node);
    order_.clear();
    for (const End *end : leaving_) order_.push_back(end->node);
}

void ContourSink::Resolve(Fan *fan) {
    Pair(fan->ends.data(), fan->ends.size(), fan->x, fan->y);
    // Its nodes go where they lie in the list, in the chain ends' order.
    PointNode *first = fan->before ? fan->before->listNext : rings_.head;
    PointNode *last = first;
    for (size_t i = 1; i < order_.size(); ++i) last = last->listNext;
    PointNode *after = last->listNext;
    PointNode *prev = fan->before;
    for (PointNode *n : order_) {
        if (prev)
            prev->listNext = n;
        else
            rings_.head = n;
        prev = n;
    }
    prev->listNext = after;
    if (!after) rings_.tail = prev;
    if (fan->ahead) {
        fan->ahead->before = prev;
        fan->ahead->behind = nullptr;
    }
    if (fan->behind) fan->behind->ahead = nullptr;
    if (tailFan_ == fan) tailFan_ = nullptr;
    fan->ends.clear();
    freeFans_.push_back(fan);
    --waiting_;
}

__attribute__((always_inline)) inline void ContourSink::SettlePair(const End &a, const End &b) {
    const End &out = a.leaves ? a : b;
    const End &in = a.leaves ? b : a;
    if (in.node)
        PointNode::Link(in.node, out.node);
    else if (!in.serial)
        open_.Set(in.key, in.forward, out.node);
    if (!out.serial) open_.Set(out.key, out.forward, out.node);
    AppendPoint(rings_, out.node);
    tailFan_ = nullptr;
}

// A column comes as runs rising in y: the edges leaving the line at its points, then those
// kept at its end, then the vertical ones (each from its lower end), some cut further where
// the evaluations go back down. Up to three runs are walked side by side, a point's ends
// taken from each, where sorting them moved the ends of later runs past those of earlier
// ones; up to eight by a walk that looks at every run's head; more runs are sorted. The
// order among ends at one point is left to Pair, which sorts them by serial, or fails the
// point.
void ContourSink::ColumnEnd() {
    if (column_.empty()) return;
    const int32_t x = columnX_;
    const size_t size = column_.size();
    End *const c = column_.data();
    // The runs' starts, then the column's end.
    size_t starts[kMaxRuns + 1] = {0};
    size_t runs = 1;
    for (size_t i = 1; i < size; ++i) {
        if (c[i].y >= c[i - 1].y) continue;
        if (runs == kMaxRuns) {
            std::sort(column_.begin(), column_.end(),
                      [](const End &a, const End &b) { return a.y < b.y; });
            runs = 1;
            break;
        }
        starts[runs++] = i;
    }
    starts[runs] = size;
    if (runs > 3) {
        WalkRuns(starts, runs, x);
        column_.clear();
        return;
    }
    // The bounds of three runs, those missing empty.
    const size_t mid = runs > 1 ? starts[1] : size, last = runs > 2 ? starts[2] : size;
    // Below every y, for a run at its end. The walk is made for one, two or three runs, so
    // that a column in order pays for no other.
    constexpr int64_t kDone = INT64_MAX;
    auto head = [c](size_t k, size_t end) { return k < end ? (int64_t)c[k].y : kDone; };
    auto walk = [&](auto runs) {
        constexpr int kRuns = decltype(runs)::value;
        for (size_t a = 0, b = mid, d = last;;) {
            const int64_t ya = head(a, mid), yb = kRuns > 1 ? head(b, last) : kDone,
                          yd = kRuns > 2 ? head(d, size) : kDone;
            const int64_t lowest = std::min(ya, std::min(yb, yd));
            if (lowest == kDone) break;
            const int32_t y = (int32_t)lowest;
            size_t a2 = a, b2 = b, d2 = d;
            if (ya == lowest)
                while (a2 < mid && c[a2].y == y) ++a2;
            if (kRuns > 1 && yb == lowest)
                while (b2 < last && c[b2].y == y) ++b2;
            if (kRuns > 2 && yd == lowest)
                while (d2 < size && c[d2].y == y) ++d2;
            const size_t na = a2 - a, nb = b2 - b, nd = d2 - d;
            const size_t total = na + nb + nd;
            if (total == 2) {
                const End &p = na ? c[a] : nb ? c[b] : c[d];
                const End &q = na == 2   ? c[a + 1]
                               : nb == 2 ? c[b + 1]
                               : nd == 2 ? c[d + 1]
                               : nd      ? c[d]
                                         : c[b];
                if (p.leaves != q.leaves) {
                    SettlePair(p, q);
                    a = a2;
                    b = b2;
                    d = d2;
                    continue;
                }
            }
            if (total == na) {
                Settle(c + a, na, x, y);
            } else if (total == nb) {
                Settle(c + b, nb, x, y);
            } else if (total == nd) {
                Settle(c + d, nd, x, y);
            } else {
                group_.assign(c + a, c + a2);
                group_.insert(group_.end(), c + b, c + b2);
                group_.insert(group_.end(), c + d, c + d2);
                Settle(group_.data(), total, x, y);
            }
            a = a2;
            b = b2;
            d = d2;
        }
    };
    if (last < size)
        walk(std::integral_constant<int, 3>());
    else if (mid < size)
        walk(std::integral_constant<int, 2>());
    else
        walk(std::integral_constant<int, 1>());
    column_.clear();
}

// ColumnEnd's walk of four runs or more, `starts` their starts and then the column's end.
void ContourSink::WalkRuns(const size_t *starts, size_t runs, int32_t x) {
    End *const c = column_.data();
    const size_t size = starts[runs];
    constexpr int64_t kDone = INT64_MAX;  // the head of a run walked to its end
    size_t at[kMaxRuns];
    int64_t head[kMaxRuns];
    for (size_t r = 0; r < runs; ++r) {
        at[r] = starts[r];
        head[r] = c[at[r]].y;
    }
    End *seg[kMaxRuns];
    size_t len[kMaxRuns];
    for (;;) {
        int64_t lowest = head[0];
        for (size_t r = 1; r < runs; ++r) lowest = std::min(lowest, head[r]);
        if (lowest == kDone) break;
        const int32_t y = (int32_t)lowest;
        size_t segs = 0, n = 0;
        for (size_t r = 0; r < runs; ++r) {
            if (head[r] != lowest) continue;
            // The next run starts below this one's last y, so only the column's end bounds
            // the steps.
            size_t k = at[r] + 1;
            while (k < size && c[k].y == y) ++k;
            seg[segs] = c + at[r];
            len[segs++] = k - at[r];
            n += k - at[r];
            at[r] = k;
            head[r] = k < starts[r + 1] ? (int64_t)c[k].y : kDone;
        }
        if (n == 2) {
            const End &p = seg[0][0], &q = segs == 1 ? seg[0][1] : seg[1][0];
            if (p.leaves != q.leaves) {
                SettlePair(p, q);
                continue;
            }
        }
        if (segs == 1) {
            Settle(seg[0], n, x, y);
            continue;
        }
        group_.clear();
        for (size_t k = 0; k < segs; ++k) group_.insert(group_.end(), seg[k], seg[k] + len[k]);
        Settle(group_.data(), n, x, y);
    }
}

void ContourSink::Settle(End *ends, size_t n, int32_t x, int32_t y) {
    size_t leaving = 0, arriving = 0, waiting = 0;
    for (size_t k = 0; k < n; ++k) {
        ++(ends[k].leaves ? leaving : arriving);
        if (!ends[k].serial) ++waiting;
    }
    if (leaving != arriving) {
        Fail(MismatchReason(leaving, arriving), x, y);
        for (size_t k = 0; k < n; ++k) {
            if (!ends[k].leaves) continue;
            if (!ends[k].serial) open_.Set(ends[k].key, ends[k].forward, ends[k].node);
            AppendPoint(rings_, ends[k].node);
        }
        tailFan_ = nullptr;
    } else if (leaving == 1) {
        SettlePair(ends[0], ends[1]);
    } else if (!waiting) {
        Pair(ends, n, x, y);
        for (PointNode *node : order_) AppendPoint(rings_, node);
        tailFan_ = nullptr;
    } else {
        Fan *fan;
        if (freeFans_.empty()) {
            fans_.emplace_back();
            fan = &fans_.back();
        } else {
            fan = freeFans_.back();
            freeFans_.pop_back();
        }
        ++waiting_;
        fan->x = x;
        fan->y = y;
        fan->ends.assign(ends, ends + n);
        fan->missing = (int)waiting;
        fan->before = rings_.tail;
        fan->behind = tailFan_;
        fan->ahead = nullptr;
        if (tailFan_) tailFan_->ahead = fan;
        for (const End &end : fan->ends) {
            if (!end.serial) fanOf_.Set(end.key, end.forward, fan);
            if (end.leaves) AppendPoint(rings_, end.node);
        }
        tailFan_ = fan;
    }
}
