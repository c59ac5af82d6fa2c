/*
 * Tests the copy semantics of RuleList and Tech. A copy gets its own chain of SListNodes that
 * point at the same data. Assignment gives the old nodes back to SList's pool. A Tech copy carries
 * its rule lists and its scalar settings. The helpers build lists directly from pool nodes and
 * walk them from head.
 */
#include "engine/rule_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/api.h"
#include "engine/tech.h"

namespace {

// Returns the payload pointers from head to tail.
std::vector<void *> Data(const SList &list) {
    std::vector<void *> out;
    for (const SListNode *n = list.head; n; n = n->next) out.push_back(n->data);
    return out;
}

// Returns the node addresses, so that two lists can be checked for shared nodes.
std::vector<const SListNode *> Nodes(const SList &list) {
    std::vector<const SListNode *> out;
    for (const SListNode *n = list.head; n; n = n->next) out.push_back(n);
    return out;
}

// Prepends a pool node. Tail is set only by the first push, so pushing rules 0, 1, 2 gives the
// order 2, 1, 0.
void Push(SList &list, void *data) {
    SListNode *node = SList::AllocNode();
    node->data = data;
    node->next = list.head;
    list.head = node;
    if (!list.tail) list.tail = node;
    list.count++;
}

// Only the addresses of these ints are used, as node payloads.
int rules[3];

TEST(RuleList, CopiesShareRecordsButNotNodes) {
    RuleList original;
    for (int &r : rules) Push(original, &r);
    RuleList copy(original);
    EXPECT_EQ(Data(copy), Data(original));
    EXPECT_EQ(copy.count, 3);
    EXPECT_EQ(copy.tail->next, nullptr);
    // Every pair of nodes is compared, so a single shared node fails the test.
    for (const SListNode *n : Nodes(copy))
        for (const SListNode *m : Nodes(original)) EXPECT_NE(n, m);
}

TEST(RuleList, AssignmentReturnsOldNodesAndSurvivesItself) {
    RuleList a, b;
    Push(a, &rules[0]);
    Push(b, &rules[1]);
    Push(b, &rules[2]);
    a = b;
    EXPECT_EQ(Data(a), Data(b));
    // The pool count stays the same over 100 reassignments, so each assignment returns as many
    // nodes as it takes.
    int64_t used = SList::Pool().Count();
    for (int i = 0; i < 100; i++) a = b;
    EXPECT_EQ(SList::Pool().Count(), used);
    a = a;
    EXPECT_EQ(Data(a), Data(b));
    // Assigns an empty temporary through a const SList reference, which must clear the head and
    // the count.
    a = static_cast<const SList &>(SList());
    EXPECT_EQ(a.head, nullptr);
    EXPECT_EQ(a.count, 0);
}

// Settings copied into an engine and the stand-alone ones can go in any order: each returns
// only its own nodes.
TEST(RuleList, SettingsCopiedIntoAnEngineOutliveTheirSource) {
    // The source is deleted before later is created, so the engine's copy must own its nodes
    // outright. Deleting the engine must leave later's list untouched.
    API *engine = new API;
    Tech *source = new Tech;
    Push(source->biasRules, &rules[0]);
    Push(source->endcapRules, &rules[1]);
    engine->tech = *source;
    delete source;
    Tech *later = new Tech;
    Push(later->biasRules, &rules[2]);
    EXPECT_EQ(Data(engine->tech.biasRules), std::vector<void *>{&rules[0]});
    EXPECT_EQ(Data(engine->tech.endcapRules), std::vector<void *>{&rules[1]});
    engine->tech = *later;
    EXPECT_EQ(Data(engine->tech.biasRules), std::vector<void *>{&rules[2]});
    EXPECT_EQ(engine->tech.endcapRules.count, 0);
    delete engine;
    EXPECT_EQ(Data(later->biasRules), std::vector<void *>{&rules[2]});
    delete later;
}

// Scalar settings of several types must all carry over in a copy.
TEST(Tech, CopyTakesEverySetting) {
    Tech a;
    a.maxVertice = 7;
    a.ignoreText = true;
    a.backTrans = 0.25;
    a.backPhase = 90;
    Tech b(a);
    EXPECT_EQ(b.maxVertice, 7);
    EXPECT_TRUE(b.ignoreText);
    EXPECT_EQ(b.backTrans, 0.25);
    EXPECT_EQ(b.backPhase, 90);
}

}  // namespace
