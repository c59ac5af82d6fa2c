// Closing the log frees every process pool; whatever still held pooled records must let go
// without touching the freed memory (the sanitizer build checks the accesses).
#include <gtest/gtest.h>

#include <memory>

#include "core/message.h"
#include "engine/api.h"
#include "engine/tech.h"
#include "geometry/points/point_system.h"

namespace {

int g_rule;

void AddRule(SList &list) {
    SListNode *node = SList::AllocNode();
    node->next = nullptr;
    node->data = &g_rule;
    if (list.tail)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
    list.count++;
}

void FillTempLayer(API &api) {
    PointList *layer = api.FindTempLayer(api.GetTempLayer());
    ASSERT_NE(layer, nullptr);
    layer->AddBox(Box(0, 0, 10, 10), 0);
}

TEST(PoolRelease, EverythingHeldIsLetGoBeforeThePoolsAreFreed) {
    auto closing = std::make_unique<API>();
    auto other = std::make_unique<API>();
    auto standalone = std::make_unique<Tech>();
    for (API *api : {closing.get(), other.get()}) {
        FillTempLayer(*api);
        FillTempLayer(*api);
        AddRule(api->tech.biasRules);
        AddRule(api->tech.endcapRules);
    }
    AddRule(standalone->biasRules);

    testing::internal::CaptureStdout();
    closing->CloseLog();
    testing::internal::GetCapturedStdout();

    for (API *api : {closing.get(), other.get()}) {
        EXPECT_EQ(api->TempLayerCount(), 2);
        EXPECT_EQ(api->FindTempLayer(16384)->points, 0);
        EXPECT_EQ(api->tech.biasRules.count, 0);
    }
    EXPECT_EQ(standalone->biasRules.head, nullptr);

    // The engines go on working on fresh pools, and every owner is destroyed safely.
    FillTempLayer(*other);
    AddRule(other->tech.biasRules);
    EXPECT_EQ(other->GetTempLayer(), 16381);
    standalone.reset();
    closing.reset();
    other->ResetTempLayers();
    other.reset();
}

}  // namespace
