// The hierarchy handler: turns one library's hierarchy into a form that hierarchical operations
// process cell by cell. Every instance of a cell must see the same surroundings within a margin;
// instances that see other surroundings get their own copy of the cell (a variant).
//
// Glossary.
//   op layers       keys whose geometry a cell must have for its instances to be processed;
//                   a leaf's environment is trimmed around it.
//   op layers 2     keys whose geometry forms the environment.
//   op box          a cell's box over its op-layer geometry and everything below it
//                   (HierNode::area); op box 2 the same for op layers 2 (HierNode::area2).
//   window          an instance's op box placed in its parent, grown by the margin.
//   neighbour       another instance seen through the window, held as a reference in the
//                   child's frame (the child is the cell whose instance is processed).
//   environment     the neighbours and the geometry around one instance, in the child's frame;
//                   its canonical form is a VariantRecord, equal for equal surroundings.
//   registry        the distinct environments met by the instances of one base cell, each with
//                   the cell (the base cell itself or a variant) that carries it.
//   base cell       the cell a variant was copied from (HierNode::origin); a cell's own index
//                   otherwise.
//   environment layers / references
//                   a processed cell stores its environment geometry of key L under key
//                   L | 0x10000 and its neighbours in the index of kSecondReferenceKey.
//   inverse mode    mode 1 and up: every processed cell also receives the polygons of the area
//                   not covered by its own and its surroundings' geometry on resultLayer.
//
// Contract: the handler refers to the library, does not own it, and lives for one command.
// Init then Run; Run loads every cell, runs the preparing passes, prints the statistics, and
// (for areaMargin 0 and up) processes the levels and saves the changed cells and directory
// files. Any Error (its own single-root rule in domain "Hierarhy Handler", the library's, the
// geometry engine's) passes to the caller unchanged, the run stopping where it is.
//
// Files: the run and statistics hierarchy/handler.cpp, the instance environment
// hierarchy/environment.cpp, the level walk and the variants hierarchy/levels.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/geom_types.h"
#include "layoutdb/layer_lists.h"

class Cell;
class DBPolygon;
class DBSearch;
class LibraryDatabase;
class PointList;

// One distinct outline of an environment layer and where it lies, placements sorted by x, y.
struct EnvironmentShape {
    std::unique_ptr<DBPolygon> outline;
    std::vector<Point> placements;
    EnvironmentShape();
    EnvironmentShape(EnvironmentShape &&) noexcept;
    EnvironmentShape &operator=(EnvironmentShape &&) noexcept;
    ~EnvironmentShape();
};

// The environment geometry of one plain layer key, shapes sorted, identical outlines shared.
struct LayerEntry {
    int32_t key = 0;
    std::vector<EnvironmentShape> shapes;
};

// The environment of one instance, canonical: neighbours sorted without repeats, layers in
// ascending key order, none empty.
struct VariantRecord {
    // The cell that carries this environment; not compared.
    int32_t cell = -1;
    std::vector<SRef> neighbours;
    std::vector<LayerEntry> layers;
};

// Order of references in environments and reference lists: SRef::Compare, then the
// magnification, so that two placements differing only in scale never count as one.
int CompareReferences(const SRef &a, const SRef &b);
// Order of environments: neighbour count, layer count, neighbours, then layers (key, shape
// count, shapes by outline, placement count, placements).
int CompareVariantRecords(const VariantRecord &a, const VariantRecord &b);

// The box grown by d on every side (shrunk for negative d), clamped to the int32 range; an
// empty box stays empty.
Box GrownBox(Box b, int32_t d);

// Whether a cell name marks a leaf or tile cell made by the preparing passes, or a variant of
// one: trailing digits dropped, then "_torvex" and digits dropped as long as they end it, and
// what remains ends with "_torvexh" after at least one more character.
bool IsGeneratedLeafName(const std::string &name);

// Per key in ascending order: the source's rings oriented and united, holes cut, appended to
// the target's list of the key. The source lists are left empty (their keys stay).
void MergeLayersInto(LayerLists &source, LayerLists &target);

// The environment of a leaf cell trimmed to what matters around its own geometry: per key,
// the environment inside the own geometry grown by `margin` (gaps narrower than twice the
// margin closed), minus the own geometry of that key, holes cut. Empty keys are left out.
void TrimEnvironment(LayerLists &environment, LayerLists &own, int32_t margin, LayerLists &result);

class HierarchyHandler {
  public:
    explicit HierarchyHandler(LibraryDatabase &lib);
    ~HierarchyHandler();
    HierarchyHandler(const HierarchyHandler &) = delete;
    HierarchyHandler &operator=(const HierarchyHandler &) = delete;

    // Copies both layer sets; setsDiffer tells whether they hold different keys.
    void Init(const std::set<int32_t> &layers, const std::set<int32_t> &layers2);
    void Run();
    bool Inverse() const { return mode >= 1; }

    // ---- instance environment (environment.cpp) ----
    // Both op boxes of every cell of the order list, children first; base indexes reset.
    void ComputeLayerBoxes();
    // The environment of instance `ref` of cell `child` placed in `parent`.
    VariantRecord InstanceEnvironment(int32_t parent, const SRef &ref, int32_t child);
    // Every innermost instance below `parent` (but `ref`) whose op box 2, grown by the margin,
    // reaches the child's op-layer geometry inside the window; in the parent's frame.
    void CollectNeighbours(int32_t parent, const Box &window, const SRef &ref, int32_t child,
                           std::vector<SRef> &found);
    // Whether neighbour `neighbour` of cell `cell` (the instance `ref`) enters the environment
    // as geometry rather than as a reference.
    bool ShouldFlattenNeighbour(int32_t child, const SRef &ref, int32_t cell, const SRef &neighbour,
                                const Box &window);
    // Fills the record's layers from the environment geometry (emptied).
    void BuildLayerSignature(int32_t child, LayerLists &environment, VariantRecord &record);

    // ---- level walk and variants (levels.cpp) ----
    void ProcessLevels();
    void ProcessCell(int32_t cell);
    // The instance goes to the cell of its environment: the cell itself, a known variant or a
    // new one. Re-pointings are queued in `repoint`.
    void AssignVariant(int32_t parent, int32_t child, SRef &ref, VariantRecord &record,
                       std::vector<std::pair<SRef *, int32_t>> &repoint);
    // Fills and processes the variants of the cell at order position `position` and the cell
    // itself; `position` moves past the cell and the variants inserted after it.
    void ProcessGenerated(size_t &position);
    // Stores the record's environment in the cell (the record's lists are emptied).
    void AddEnvironment(VariantRecord &record, int32_t cell);
    // The inverse polygons of one cell.
    void GatherInverse(int32_t cell, PointList &out);
    // Merges variants of cells with references that ended up identical; returns the number of
    // cells deleted.
    int32_t FinishGenerated();

    int32_t explodeRate = 0;
    int32_t sparseRate = 0;
    int32_t overlapRate = 0;
    // Carried, never read.
    int32_t geoLevel = 0;
    int32_t flattenSize = 0;
    int32_t splitSize = 0;
    int32_t areaMargin = 0;
    std::set<int32_t> opLayers;
    std::set<int32_t> opLayers2;
    std::string variantSuffix = "torvex";
    LibraryDatabase *library;
    int32_t cellCountBefore = 0;
    int32_t mode = 0;
    int32_t resultLayer = 0;
    bool setsDiffer = false;

  private:
    struct Registry {
        // Distinct environments met, 1 with the first.
        int32_t counter = 0;
        std::vector<VariantRecord> records;
    };
    // The passes that leave every cell a leaf or references only, without arrays; returns the
    // number of cells they deleted that the totals leave out.
    int32_t RunPreparingPasses();
    bool IsLeaf(int32_t cell) const;
    Registry *RegistryOf(int32_t cell);
    // Writes a cell that changed, and unloads it (WriteAndUnload also grows a leaf's box over
    // its environment in mode 0).
    void WriteAndUnload(int32_t cell);
    // The environment vertex counts, by cell slot.
    int64_t &EnvironmentCount(int32_t cell);
    void Statistics(bool first, double &flattened);

    std::map<int32_t, Registry> registries_;
    std::vector<int64_t> environmentCounts_;
};
