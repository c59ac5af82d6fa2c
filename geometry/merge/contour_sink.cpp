#include "geometry/merge/contour_sink.h"

#include <algorithm>
#include <utility>

ContourSink::~ContourSink() {
    // Nodes of a column the sweep did not finish (it threw) are in no list yet.
    for (const End &end : column_)
        if (end.leaves && end.node) PointSystem::Free(end.node);
}

void ContourSink::Add(int32_t x, const End &end) {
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
        Add(from->x, End{from->y, true, false, serial, to->x, to->y, n, nullptr});
        Add(to->x, End{to->y, false, false, serial, from->x, from->y, n, nullptr});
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

void ContourSink::ColumnEnd() {
    if (column_.empty()) return;
    const int32_t x = columnX_;
    auto below = [](const End &a, const End &b) { return a.y < b.y; };
    if (!std::is_sorted(column_.begin(), column_.end(), below))
        std::sort(column_.begin(), column_.end(), below);
    for (size_t i = 0, j; i < column_.size(); i = j) {
        const int32_t y = column_[i].y;
        size_t leaving = 0, arriving = 0, waiting = 0;
        for (j = i; j < column_.size() && column_[j].y == y; ++j) {
            ++(column_[j].leaves ? leaving : arriving);
            if (!column_[j].serial) ++waiting;
        }
        End *ends = &column_[i];
        const size_t n = j - i;
        if (leaving != arriving) {
            Fail(MismatchReason(leaving, arriving), x, y);
            for (size_t k = 0; k < n; ++k) {
                if (!ends[k].leaves) continue;
                if (!ends[k].serial) open_.Set(ends[k].key, ends[k].forward, ends[k].node);
                AppendPoint(rings_, ends[k].node);
            }
            tailFan_ = nullptr;
        } else if (leaving == 1) {
            End &out = ends[0].leaves ? ends[0] : ends[1];
            End &in = ends[0].leaves ? ends[1] : ends[0];
            if (in.node)
                PointNode::Link(in.node, out.node);
            else if (!in.serial)
                open_.Set(in.key, in.forward, out.node);
            if (!out.serial) open_.Set(out.key, out.forward, out.node);
            AppendPoint(rings_, out.node);
            tailFan_ = nullptr;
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
    column_.clear();
}
