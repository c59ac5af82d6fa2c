#include "layoutdb/layer_key.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Each packing policy on pairs inside and outside the int range: in range all agree; out of
// range each does what its name says.
TEST(LayerKey, PackingPolicies) {
    struct Case {
        const char *name;
        int32_t layer, datatype;
        int32_t wrapping, clamped;
        int64_t wide;
    };
    const Case cases[] = {
        {"first layer", 0, 0, 0, 0, 0},
        {"library layer", 255, 255, 0xffff, 0xffff, 0xffff},
        {"last storable layer", 16383, 255, 0x3fffff, 0x3fffff, 0x3fffff},
        {"reference layer", 16384, 0, kReferenceKey, kReferenceKey, kReferenceKey},
        {"datatype past a byte", 1, 256, 512, 512, 512},
        {"negative layer", -1, 0, -256, -256, -256},
        {"largest fitting key", INT32_MAX / 256, 255, INT32_MAX, INT32_MAX, INT32_MAX},
        {"one past the largest", INT32_MAX / 256 + 1, 0, INT32_MIN, INT32_MAX,
         int64_t{INT32_MAX} + 1},
        {"largest layer", INT32_MAX, 0, -256, INT32_MAX, int64_t{INT32_MAX} * 256},
        {"smallest layer", INT32_MIN, 0, 0, INT32_MIN, int64_t{INT32_MIN} * 256},
        {"smallest datatype", 0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {"below the smallest", -1, INT32_MIN, INT32_MAX - 255, INT32_MIN, int64_t{INT32_MIN} - 256},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PackLayerKeyWrapping(c.layer, c.datatype), c.wrapping) << c.name;
        EXPECT_EQ(PackLayerKeyClamped(c.layer, c.datatype), c.clamped) << c.name;
        EXPECT_EQ(PackLayerKeyWide(c.layer, c.datatype), c.wide) << c.name;
    }
}

// Record pairs (int16 each) pack exactly, and a storable pair unpacks to itself, also as the
// stream stores it.
TEST(LayerKey, RecordPairsRoundTrip) {
    for (int layer : {INT16_MIN, -1, 0, 1, 255, 256, 16383, 16384, INT16_MAX})
        for (int datatype : {INT16_MIN, -1, 0, 7, 255, 256, INT16_MAX}) {
            const int32_t key =
                PackLayerKey(static_cast<int16_t>(layer), static_cast<int16_t>(datatype));
            EXPECT_EQ(key, PackLayerKeyWide(layer, datatype)) << layer << " " << datatype;
            if (!IsStorableLayer(layer, datatype)) continue;
            EXPECT_EQ(LayerOfKey(key), layer);
            EXPECT_EQ(StoredLayerOfKey(key), layer);
            EXPECT_EQ(DatatypeOfKey(key), datatype);
        }
}

TEST(LayerKey, KindsOfLayersAndKeys) {
    struct Case {
        int32_t layer, datatype;
        bool storable;
    };
    const Case storable[] = {{0, 0, true},         {16383, 255, true}, {16384, 0, false},
                             {-1, 0, false},       {0, 256, false},    {0, -1, false},
                             {INT32_MAX, 0, false}};
    for (const Case &c : storable)
        EXPECT_EQ(IsStorableLayer(c.layer, c.datatype), c.storable) << c.layer << " " << c.datatype;

    // Layer numbers of commands: library layers up to 255, temp layers above.
    for (int32_t layer : {INT32_MIN, -1, 0, 255}) EXPECT_TRUE(IsLibraryLayer(layer)) << layer;
    for (int32_t layer : {256, 16384, INT32_MAX}) EXPECT_FALSE(IsLibraryLayer(layer)) << layer;

    // Every datatype of the reference layer names a reference index, nothing beside it does.
    EXPECT_TRUE(IsReferenceIndexKey(kReferenceKey));
    EXPECT_TRUE(IsReferenceIndexKey(kSecondReferenceKey));
    EXPECT_TRUE(IsReferenceIndexKey(kReferenceKey + 255));
    EXPECT_FALSE(IsReferenceIndexKey(kReferenceKey - 1));
    EXPECT_FALSE(IsReferenceIndexKey(kReferenceKey + 256));
    // A key beyond 16 bits of layer stores as the layer its low 16 bits give.
    EXPECT_FALSE(IsReferenceIndexKey(kReferenceKey + (0x10000 << 8)));
    EXPECT_EQ(StoredLayerOfKey(kReferenceKey + (0x10000 << 8)), kReferenceLayer);
    EXPECT_EQ(StoredLayerOfKey(PackLayerKeyWrapping(-2, 3)), -2);
    EXPECT_EQ(PackLayerKey(256, 0), kFirstDerivedKey);
}

}  // namespace
