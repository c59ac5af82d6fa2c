// The markers of the indexed checks' probe sweep (geometry/checks/probe_sweep.h), held as
// their vertices until a check lays them into its list: 8 bytes a vertex instead of a pool
// node's 34, so that the check lays them after the layers it probed have gone back to the
// pool, whose nodes the markers then take, instead of growing the pool beside them.
//
// Contract:
// - A probe's markers are closed rings pushed at the head of a list vertex by vertex, each
//   node linked after the one pushed before it and the last linked to the first, every flag
//   clear (AppendRing's layout: AddPieceRegion, AddBox and AppendRing make them so), at most
//   255 nodes a ring. Take throws Error otherwise, leaving in `made` the nodes it had not
//   read; the store is then only to be let go.
// - Take(made, place, cornerBox) moves every node of `made` into the store as the markers of
//   the probe at `place` (its place among the probed vertices in input order, each place at
//   most once a pass; `cornerBox`: the ring pushed last is the box of the probe's corner) and
//   gives the nodes back to the pool, leaving `made` empty.
// - EndPass() closes the probes taken since the last pass: they go in the order probing
//   vertex after vertex in input order gives, the last place first, and a corner box with the
//   same corners as one before it in input order goes (two corners each the other's nearest
//   point find the same box).
// - LayInto(out) pushes the markers of every closed pass at the head of `out`, the last pass
//   first, node for node as the probes made them (list order, ring links, flags, the list's
//   point and ring counts), and empties the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/geom_types.h"
#include "geometry/points/point_system.h"

// An array grown by chunks of 2^kShift items, each allocated on its own: no room to spare
// beyond its last chunk and never a second copy while it grows, as a vector doubling would
// at the check's peak. Chunks of a quarter megabyte come from the heap's free room, which
// the check's earlier phases leave, and are read by a shift and a mask.
template <class T, int kShift>
class ChunkedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    static constexpr size_t kPerChunk = size_t{1} << kShift;
    size_t size() const { return size_; }
    T &operator[](size_t i) { return chunks_[i >> kShift].get()[i & (kPerChunk - 1)]; }
    const T &operator[](size_t i) const { return chunks_[i >> kShift].get()[i & (kPerChunk - 1)]; }
    void push_back(const T &item) {
        if (next_ == end_) NewChunk();
        *next_++ = item;
        ++size_;
    }
    // Keeps the first n items.
    void Truncate(size_t n) {
        size_ = n;
        chunks_.resize((n + kPerChunk - 1) >> kShift);
        next_ = end_ = nullptr;
        if (n & (kPerChunk - 1)) {
            next_ = &(*this)[n];
            end_ = chunks_.back().get() + kPerChunk;
        }
    }
    void Release() {
        std::vector<std::unique_ptr<T, Free>>().swap(chunks_);
        size_ = 0;
        next_ = end_ = nullptr;
    }

  private:
    struct Free {
        void operator()(T *chunk) const { std::free(chunk); }
    };
    // Written before read: a chunk is taken as it is.
    void NewChunk() {
        void *chunk = std::malloc(kPerChunk * sizeof(T));
        if (!chunk) throw std::bad_alloc();
        chunks_.emplace_back(static_cast<T *>(chunk));
        next_ = chunks_.back().get();
        end_ = next_ + kPerChunk;
    }

    std::vector<std::unique_ptr<T, Free>> chunks_;
    size_t size_ = 0;
    T *next_ = nullptr;  // where the next item goes, in the last chunk
    T *end_ = nullptr;
};

class ProbeMarkers {
  public:
    void Take(PointList &made, uint32_t place, bool cornerBox);
    void EndPass();
    void LayInto(PointList &out);
    bool Empty() const { return blocks_.size() == 0; }

  private:
    // One probe's markers: its rings' vertices from `point` on in list order, the node counts
    // of its `rings` rings from `ring` on.
    struct Block {
        uint32_t point;
        uint32_t ring;
        uint32_t place;
        uint16_t rings;
        bool cornerBox;
    };

    void PutLastPlaceFirst(size_t from);
    void DropRepeatedCornerBoxes(size_t from);

    ChunkedArray<Point, 15> points_;
    ChunkedArray<uint8_t, 18> sizes_;
    ChunkedArray<Block, 14> blocks_;
    std::vector<size_t> passEnds_;  // where each closed pass's blocks end
    int64_t rings_ = 0;             // the rings as the probes counted them
};
