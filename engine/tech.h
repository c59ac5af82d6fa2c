// The technology and rule settings that command bodies read: 38 script attributes with their
// defaults, two of them the rule lists that edge bias and hammerhead are driven by.
#pragma once

#include <cstdint>

#include "engine/rule_list.h"

// Copying a Tech copies its rule lists' nodes, never the rule records they point to.
// Destruction returns the nodes of endcapRules, then of biasRules, to the list pool.
class Tech {
  public:
    int32_t reportDegree = 0;
    int32_t reportCount = 0;
    // Largest vertex count of a written GDSII polygon; 0 for none but what a record holds.
    int32_t maxVertice = 4096;
    int32_t maxSize = 10000;
    int32_t areaMargin = 0;
    int32_t areaMargin2 = 0;
    bool ignoreText = false;
    int32_t less = -1;
    int32_t lesseq = -1;
    int32_t greater = -1;
    int32_t greatereq = -1;
    int32_t eq = -1;
    int32_t neq = -1;
    int32_t less2 = -1;
    int32_t lesseq2 = -1;
    int32_t greater2 = -1;
    int32_t greatereq2 = -1;
    int32_t eq2 = -1;
    int32_t neq2 = -1;
    RuleList biasRules;
    RuleList endcapRules;
    int32_t biasMinLength = 1000;
    int32_t biasCornerGuard = 100;
    int32_t biasDiff = 2;
    int32_t biasShortMode = 1;
    int32_t biasMergeMode = 2;
    int32_t endcapMinLength = 0;
    int32_t hammerSideAdjust = 1;
    int32_t flattenSize = 0;
    int32_t splitSize = 50000;
    int32_t explodeRate = 70;
    int32_t sparseRate = 30;
    int32_t overlapRate = 0;
    int32_t geoLevel = 0;
    double transmittance = 0.0;
    double backTrans = 1.0;
    int32_t phase = 0;
    int32_t backPhase = 0;
};
