#include "engine/api.h"

API::API()
    : opLayers(new std::set<int32_t>),
      opLayers2(new std::set<int32_t>),
      layerMap(new std::map<int32_t, int32_t>) {
    for (int32_t &cell : workingCells) cell = -1;
}
