# The attributes of both classes in table order: name, default, and another value that a
# test may store.
set techAttributes {
    reportDegree 0 1
    reportCount 0 1
    maxVertice 4096 8190
    maxSize 10000 20000
    areaMargin 0 500
    areaMargin2 0 600
    ignoreText 0 1
    less -1 10
    lesseq -1 11
    greater -1 12
    greatereq -1 13
    eq -1 14
    neq -1 15
    less2 -1 16
    lesseq2 -1 17
    greater2 -1 18
    greatereq2 -1 19
    eq2 -1 20
    neq2 -1 21
    biasMinLength 1000 1001
    biasCornerGuard 100 101
    biasDiff 2 3
    biasShortMode 1 0
    biasMergeMode 2 1
    endcapMinLength 0 30
    hammerSideAdjust 1 0
    flattenSize 0 40
    splitSize 50000 60000
    explodeRate 70 71
    sparseRate 30 31
    overlapRate 0 5
    geoLevel 0 2
    transmittance 0.0 0.06
    backTrans 1.0 0.5
    phase 0 180
    backPhase 0 90
}
# The rule lists, between neq2 and biasMinLength, hold handles rather than values.
set techRuleLists {biasRules endcapRules}

set apiAttributes {
    _dpFile {} jobs.txt
    hostName {} node7
    ipaddr {} 10.0.0.7
    _not 0 1
    _edge 0 1
    hierarchical 0 1
    areaIter 0 3
    areaReportIter 1 10
    dpId 0 42
}
