#include "engine/api.h"

#include "engine/run_log.h"
#include "geometry/rounding.h"
#include "layoutdb/library_database.h"

int32_t API::NewTempLayer() {
    int32_t index = TempLayerCount();
    // Beyond this the numbers would reach the library layers.
    if (kFirstTempLayer - index <= 255) StopRun(1, "ERROR: Too many temp layers\n");
    tempLayers->emplace_back();
    return index;
}

int32_t API::GetTempLayer() { return kFirstTempLayer - NewTempLayer(); }

PointList *API::FindTempLayer(int32_t layer) {
    int64_t index = static_cast<int64_t>(kFirstTempLayer) - layer;
    if (layer <= 255 || index < 0 || index >= TempLayerCount()) return nullptr;
    return &(*tempLayers)[static_cast<size_t>(index)];
}

void API::ResetTempLayer(int32_t layer) {
    PointList *temp = FindTempLayer(layer);
    if (!temp) return;
    temp->Clear();
    if (temp == &tempLayers->back()) tempLayers->pop_back();
}

void API::ResetTempLayers() {
    for (PointList &layer : *tempLayers) layer.Clear();
    tempLayers->clear();
}

void API::RequireLibrary() const {
    if (!library) StopRun(1, "ERROR: Library not assigned\n");
}

void API::RequireArea() const {
    if (workingCell < 0) StopRun(1, "ERROR: Areas not assigned\n");
}

int32_t API::ToDBUnits(double v) const {
    double product = v * library->unitsPerNm;
    return ClampCoord(RoundHalfAway(product));
}

Box API::MarginBox() const {
    int64_t margin = tech.areaMargin == 0 ? 0 : ToDBUnits(tech.areaMargin);
    return Box(ClampCoord(areaBox.x1 - margin), ClampCoord(areaBox.y1 - margin),
               ClampCoord(areaBox.x2 + margin), ClampCoord(areaBox.y2 + margin));
}

int32_t API::BBox() {
    RequireLibrary();
    RequireArea();
    int32_t index = NewTempLayer();
    (*tempLayers)[static_cast<size_t>(index)].AddBox(MarginBox(), 0);
    return kFirstTempLayer - index;
}
