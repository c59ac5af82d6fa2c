/*
 * Gives script commands direct access to the engine's fields: they read its area box and clear its
 * op-layer sets and layer map. The rounded getters convert with FloorToNm and CeilToNm, using the
 * factor from AreaUnitsPerNm; the Pure getters return areaBox unconverted.
 */
#include "script/area_commands.h"

#include "engine/api.h"
#include "engine/area_selection.h"

int32_t GetAreaX1(API *self) { return FloorToNm(self->areaBox.x1, AreaUnitsPerNm(*self)); }
int32_t GetAreaX2(API *self) { return CeilToNm(self->areaBox.x2, AreaUnitsPerNm(*self)); }
int32_t GetAreaY1(API *self) { return FloorToNm(self->areaBox.y1, AreaUnitsPerNm(*self)); }
int32_t GetAreaY2(API *self) { return CeilToNm(self->areaBox.y2, AreaUnitsPerNm(*self)); }

int32_t GetPureAreaX1(API *self) { return self->areaBox.x1; }
int32_t GetPureAreaX2(API *self) { return self->areaBox.x2; }
int32_t GetPureAreaY1(API *self) { return self->areaBox.y1; }
int32_t GetPureAreaY2(API *self) { return self->areaBox.y2; }

void ResetOpLayers(API *self) { self->opLayers->clear(); }
void ResetOpLayers2(API *self) { self->opLayers2->clear(); }
void ResetLayerMap(API *self) { self->layerMap->clear(); }
