// Layer keys: a layer number and a datatype packed into the one int32 that names a layer in
// cells, layer sets and maps, the reserved keys of a cell's references, and which layer
// numbers name library layers and which temp layers.
#pragma once

#include <cstdint>

#include "geometry/points/rounding.h"

// Glossary.
//   key            layer * 256 + datatype. Keys below kFirstDerivedKey (layers 0..255) are
//                  library layers; from there up to below kReferenceKey derived layers.
//   stored layer   the layer number as a cell data stream record holds it: the key's layer
//                  cut to int16, so keys whose layers agree in their low 16 bits store alike.
//   reference key  kReferenceKey indexes a cell's references and kSecondReferenceKey the
//                  hierarchy handler's added references (both own their SRef/ARef records).
//   temp layer     a layer number above kLastLibraryLayer in a command names a temp layer of
//                  the run, not a library layer.
//
// Packing: a pair that comes from a GDSII record or a cell data stream (int16 each) packs
// exactly with PackLayerKey; a pair from anywhere else (script arguments, polygon files) may
// not fit, and each function for it names what it does then: Wrapping keeps the key modulo
// 2^32 as the stored records do, Clamped holds it at the int range limit where it names no
// layer, Wide keeps it exact in 64 bits. A pair a cell can store (IsStorableLayer) packs the
// same under every policy.

constexpr int32_t kLastLibraryLayer = 255;
constexpr int32_t kFirstDerivedKey = 0x10000;
constexpr int32_t kReferenceKey = 0x400000;
constexpr int32_t kSecondReferenceKey = 0x400001;
// Layer number that opens the reference block of a cell data stream.
constexpr int16_t kReferenceLayer = 0x4000;

// ---- packing ----
// Exact for any int16 pair; a datatype outside 0..255 lands on a neighbour layer's key, so
// refuse such pairs first with IsStorableLayer where it matters.
constexpr int32_t PackLayerKey(int16_t layer, int16_t datatype) {
    return int32_t{layer} * 256 + datatype;
}

// The key modulo 2^32, as the stored records keep it.
constexpr int32_t PackLayerKeyWrapping(int32_t layer, int32_t datatype) {
    return static_cast<int32_t>(static_cast<uint32_t>(layer) * 256u +
                                static_cast<uint32_t>(datatype));
}

// A key beyond the int range is held at its limit, where it names no layer, instead of
// wrapping round to another layer's key.
constexpr int32_t PackLayerKeyClamped(int32_t layer, int32_t datatype) {
    return ClampCoord(int64_t{layer} * 256 + datatype);
}

// The exact key; library layers are only those within the int range.
constexpr int64_t PackLayerKeyWide(int32_t layer, int32_t datatype) {
    return int64_t{layer} * 256 + datatype;
}

// A pair a cell data stream can hold: layers below the reference layer, datatypes of a byte.
constexpr bool IsStorableLayer(int32_t layer, int32_t datatype) {
    return layer >= 0 && layer < kReferenceLayer && datatype >= 0 && datatype <= 255;
}

// ---- unpacking ----
constexpr int32_t LayerOfKey(int32_t key) {
    return key >> 8;
}
constexpr int32_t DatatypeOfKey(int32_t key) {
    return key & 0xff;
}
// The layer number a cell data stream record stores for the key.
constexpr int16_t StoredLayerOfKey(int32_t key) {
    return static_cast<int16_t>(static_cast<uint32_t>(key) >> 8);
}

// ---- kinds ----
// Layer numbers of commands: up to kLastLibraryLayer (negative ones included, which name no
// layer) a library layer, above it a temp layer.
constexpr bool IsLibraryLayer(int32_t layer) {
    return layer <= kLastLibraryLayer;
}
// Which of a cell's layers an expansion takes: the library's, every one, or only the temp
// layers operations made.
enum class LayerRange { Library, All, Derived };

// Keys of layer kReferenceLayer name reference indexes.
constexpr bool IsReferenceIndexKey(int32_t key) {
    return LayerOfKey(key) == kReferenceLayer;
}
