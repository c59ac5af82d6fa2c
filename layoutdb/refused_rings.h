// Rings a store of point lists could not compress into outlines (a Manhattan ring whose edges
// do not alternate, one of too many vertices), set aside so that one bad ring costs no other
// ring of its list. A writer hands one RefusedRings to the store, which takes each such ring
// out of the list and notes it here; the writer then reports them once for the layer.
//
// Contract: the first kNamedLimit rings are kept with their first vertex as an outline would
// start (the lowest-left one, in database units) and the compressor's reason; every ring
// counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PointNode;

class RefusedRings {
  public:
    static constexpr int32_t kNamedLimit = 20;

    struct Ring {
        int32_t x;
        int32_t y;
        std::string reason;
    };

    // Notes a ring by its first vertex, named in the report.
    void Add(const PointNode *first, const char *reason);
    int32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // The rings named in the report, at most kNamedLimit.
    const std::vector<Ring> &Named() const { return named_; }

  private:
    std::vector<Ring> named_;
    int32_t count_ = 0;
};

// Prints one line per named ring, "ERROR: DB: <reason> at (x, y)nm on layer (l d), not
// stored" with the vertex rounded to nm, and past the limit "Same warning will not be shown
// any more" and the count of every ring left out; nothing for none. `key` is the layer the
// rings were to be stored on.
void ReportRefusedRings(const RefusedRings &refused, int32_t key, double unitsPerNm);
