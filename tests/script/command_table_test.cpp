/*
 * Checks the table that binds engine functions to Tcl commands. The full vocabulary is rebuilt
 * here from name lists, and the registered table must be an in-order subset of it, with usage
 * strings and arities that follow from the word names; class descriptions and an engine's object
 * command must list attributes and methods in the same order. A fixture registers an overloaded
 * command over two test functions to check how a form is chosen by word count. A last test binds
 * one function with a fixed leading value. The calls and familyCalls vectors record what the test
 * functions received and are cleared before use.
 */
#include "script/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/api.h"
#include "script/command_list.h"
#include "script/object_commands.h"
#include "script/object_lifecycle.h"

namespace {

// Tech attribute names in the order their accessors register. FullCommandOrder makes a
// Tech_<name>_set and Tech_<name>_get pair from each, and the Tech class description must list
// them as -<name> options at the same indexes.
const char *const kTechAttributes[] = {"reportDegree",
                                       "reportCount",
                                       "maxVertice",
                                       "maxSize",
                                       "areaMargin",
                                       "areaMargin2",
                                       "ignoreText",
                                       "less",
                                       "lesseq",
                                       "greater",
                                       "greatereq",
                                       "eq",
                                       "neq",
                                       "less2",
                                       "lesseq2",
                                       "greater2",
                                       "greatereq2",
                                       "eq2",
                                       "neq2",
                                       "biasRules",
                                       "endcapRules",
                                       "biasMinLength",
                                       "biasCornerGuard",
                                       "biasDiff",
                                       "biasShortMode",
                                       "biasMergeMode",
                                       "endcapMinLength",
                                       "hammerSideAdjust",
                                       "flattenSize",
                                       "splitSize",
                                       "explodeRate",
                                       "sparseRate",
                                       "overlapRate",
                                       "geoLevel",
                                       "transmittance",
                                       "backTrans",
                                       "phase",
                                       "backPhase"};

// Tech methods, registered as Tech_<name> between new_Tech and delete_Tech.
const char *const kTechMethods[] = {"ResetBiasRules", "CreateBiasRule",   "SetBiasRange",
                                    "SetBias",        "ResetHammerRules", "CreateHammerRule",
                                    "SetHammerRange", "SetHammer"};

// API attributes. A leading underscore stays in the command name, so _dpFile gives API__dpFile_set
// with two underscores.
const char *const kAPIAttributes[] = {"tech",           "_dpFile", "hostName",     "ipaddr",
                                      "_not",           "_edge",   "hierarchical", "areaIter",
                                      "areaReportIter", "dpId"};

// API methods in vocabulary order. The object command test also builds its expected listing by
// walking this list.
const char *const kAPIMethods[] = {"HostName",
                                   "ReportCount",
                                   "OpenLog",
                                   "CloseLog",
                                   "Print",
                                   "ExistLibrary",
                                   "GetLibraryPath",
                                   "SetLibrary",
                                   "OpenLibrary",
                                   "CloseLibrary",
                                   "CloseLibraries",
                                   "UpdateLibrary",
                                   "UpdateLibraries",
                                   "LoadLibraryInfo",
                                   "LoadLibraryInfos",
                                   "LoadLibraryAll",
                                   "ClearMemory",
                                   "ChangeDBUnit",
                                   "ScaleOut",
                                   "TotalCell",
                                   "TotalRoot",
                                   "GetCellName",
                                   "GetRootName",
                                   "CreateCell",
                                   "RenameCell",
                                   "AddInstance",
                                   "ReplaceCell",
                                   "RemoveCell",
                                   "LoadGds",
                                   "OutputGds",
                                   "LoadOasis",
                                   "OutputOasis",
                                   "LoadPoly",
                                   "OutputPoly",
                                   "SetArea",
                                   "GetCellId",
                                   "GetIPAddress",
                                   "GetDPArea",
                                   "GetWorkingCell",
                                   "GetAreaX1",
                                   "GetAreaX2",
                                   "GetAreaY1",
                                   "GetAreaY2",
                                   "GetPureAreaX1",
                                   "GetPureAreaX2",
                                   "GetPureAreaY1",
                                   "GetPureAreaY2",
                                   "TotalLeaf",
                                   "GetFirstLeaf",
                                   "GetNextLeaf",
                                   "ResetOpLayers",
                                   "ResetOpLayers2",
                                   "AddOpLayer",
                                   "AddOpLayer2",
                                   "ResetLayerMap",
                                   "AddLayerMap",
                                   "LayerExist",
                                   "ExtractFlat",
                                   "ExtractMerge",
                                   "ExtractHier",
                                   "ExtractMsk",
                                   "SetTempDB",
                                   "OpenTempDB",
                                   "CloseTempDB",
                                   "CopyTempDB",
                                   "AppendBinaries",
                                   "SaveDB",
                                   "SavePoly",
                                   "ResetTempLayer",
                                   "ResetTempLayers",
                                   "GetTempLayer",
                                   "Relate",
                                   "ROR1",
                                   "ROR2",
                                   "ROR",
                                   "RAND1",
                                   "RAND2",
                                   "RAND",
                                   "RDIFF",
                                   "RDIFF2",
                                   "RXOR",
                                   "SIN",
                                   "SIN2",
                                   "SOUT",
                                   "SOUT2",
                                   "TIN",
                                   "TIN2",
                                   "TOUT",
                                   "TOUT2",
                                   "INSIDE",
                                   "INSIDE2",
                                   "OUTSIDE",
                                   "OUTSIDE2",
                                   "OVER",
                                   "OVER2",
                                   "Append",
                                   "OR",
                                   "AND",
                                   "XOR",
                                   "DIFF",
                                   "MergeLayers",
                                   "Compress",
                                   "SIZING",
                                   "SSpace",
                                   "SWidth",
                                   "SEnc",
                                   "SPACE",
                                   "CSPACE",
                                   "WIDTH",
                                   "CWIDTH",
                                   "Enc",
                                   "CEnc",
                                   "CreateBiasRuleDB",
                                   "CreateHammerRuleDB",
                                   "ExtractEdges",
                                   "EdgeBias",
                                   "ExtractLineEnds",
                                   "HammerHead",
                                   "Holes",
                                   "FillHoles",
                                   "Inverse",
                                   "ResetRange",
                                   "ResetRange2",
                                   "AREA",
                                   "Length",
                                   "LineEnd",
                                   "LineEndSide",
                                   "NPoints",
                                   "Acute",
                                   "Offgrid",
                                   "Turn90",
                                   "Non90",
                                   "Non45",
                                   "Shift",
                                   "Rectangle",
                                   "JogFill",
                                   "Density",
                                   "FixSmallAcute",
                                   "FindSelfCross",
                                   "FixSelfCross",
                                   "FractureV",
                                   "SizeUp",
                                   "BBox",
                                   "EInverse",
                                   "EShift",
                                   "Extend",
                                   "Expand",
                                   "EConnectPartial",
                                   "EConnect",
                                   "HierarchyHandling",
                                   "RemoveEnvLayers",
                                   "HInverse",
                                   "ExcludeCell",
                                   "ResetExcludeCells",
                                   "ExplodeCell",
                                   "ResetExplodeCells",
                                   "FlattenCell",
                                   "ResetFlattenCells",
                                   "FlattenCells"};

// The package's whole vocabulary in registration order.
std::vector<std::string> FullCommandOrder() {
    // Each class contributes its attribute setters and getters pairwise, then its constructor, its
    // methods, its destructor and the bare class name, with Tech before API.
    std::vector<std::string> names;
    for (const char *a : kTechAttributes) {
        names.push_back(std::string("Tech_") + a + "_set");
        names.push_back(std::string("Tech_") + a + "_get");
    }
    names.push_back("new_Tech");
    for (const char *m : kTechMethods) names.push_back(std::string("Tech_") + m);
    names.push_back("delete_Tech");
    names.push_back("Tech");
    for (const char *a : kAPIAttributes) {
        names.push_back(std::string("API_") + a + "_set");
        names.push_back(std::string("API_") + a + "_get");
    }
    names.push_back("new_API");
    for (const char *m : kAPIMethods) names.push_back(std::string("API_") + m);
    names.push_back("delete_API");
    names.push_back("API");
    return names;
}

TEST(CommandList, FullOrderHasTheVocabularysCounts) {
    std::vector<std::string> full = FullCommandOrder();
    int api = 0, tech = 0;
    for (const std::string &n : full) {
        // rfind with position 0 tests only for a prefix, so new_Tech, delete_API and the bare
        // class names count for neither class.
        api += n.rfind("API_", 0) == 0;
        tech += n.rfind("Tech_", 0) == 0;
    }
    // Worked: Tech gives 38 pairs plus 8 methods, which is 84 Tech_ names, or 87 with new_Tech,
    // delete_Tech and Tech. API gives 20 accessors plus its methods for 179 API_ names, or 182
    // with its three others. 87 + 182 = 269.
    EXPECT_EQ(full.size(), 269u);
    EXPECT_EQ(api, 179);
    EXPECT_EQ(tech, 84);
}

// Commands join the table as their bodies are built, always in the vocabulary's order.
TEST(CommandList, RegisteredCommandsFollowTheVocabularysOrder) {
    std::vector<std::string> full = FullCommandOrder();
    size_t at = 0;
    // The cursor only moves forward, and each entry must be found at or after the name past the
    // previous match. Names left unregistered are simply skipped, while an entry that is out of
    // order, repeated or unknown runs the cursor off the end.
    for (const CommandEntry &e : CommandList()) {
        while (at < full.size() && full[at] != e.name) at++;
        ASSERT_LT(at, full.size()) << e.name << " is out of order or not in the vocabulary";
        at++;
    }
}

TEST(CommandList, UsageStringsComeFromTheWordNames) {
    struct Case {
        const char *name;
        const char *usage;
        int arity;
    };
    // Usage is one 'o' per word, a colon, the command name, and each word followed by a space.
    // Arity is the word count, which is 0 for new_API because it takes no object.
    const Case cases[] = {
        {"Tech_reportDegree_set", "oo:Tech_reportDegree_set self reportDegree ", 2},
        {"Tech_reportDegree_get", "o:Tech_reportDegree_get self ", 1},
        {"API__dpFile_set", "oo:API__dpFile_set self _dpFile ", 2},
        {"API__dpFile_get", "o:API__dpFile_get self ", 1},
        {"API_tech_set", "oo:API_tech_set self tech ", 2},
        {"Tech_biasRules_get", "o:Tech_biasRules_get self ", 1},
        {"new_API", ":new_API ", 0},
        {"delete_Tech", "o:delete_Tech self ", 1},
    };
    for (const Case &c : cases) {
        const CommandEntry *found = nullptr;
        for (const CommandEntry &e : CommandList())
            if (e.name == c.name) found = &e;
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->usage, c.usage);
        EXPECT_EQ(found->arity, c.arity) << c.name;
    }
}

TEST(CommandList, ClassTablesListAttributesInTableOrder) {
    // Called only for its effect, so that the class descriptions the lookups read have been built.
    CommandList();
    const ClassDescription *tech = FindClass(kTypeTech);
    const ClassDescription *api = FindClass(kTypeAPI);
    ASSERT_NE(tech, nullptr);
    ASSERT_NE(api, nullptr);
    // 38 is the length of kTechAttributes. Each attribute's set and get point back to the two
    // table entries built from its name.
    ASSERT_EQ(tech->attributes.size(), 38u);
    for (size_t i = 0; i < 38; i++) {
        EXPECT_EQ(tech->attributes[i].option, std::string("-") + kTechAttributes[i]);
        EXPECT_EQ(tech->attributes[i].set->name,
                  std::string("Tech_") + kTechAttributes[i] + "_set");
        EXPECT_EQ(tech->attributes[i].get->name,
                  std::string("Tech_") + kTechAttributes[i] + "_get");
    }
    ASSERT_EQ(api->attributes.size(), 10u);
    for (size_t i = 0; i < 10; i++)
        EXPECT_EQ(api->attributes[i].option, std::string("-") + kAPIAttributes[i]);
    EXPECT_EQ(tech->constructor->name, "new_Tech");
    EXPECT_EQ(api->constructor->name, "new_API");
    // A method's short name is its entry's name with the API_ prefix removed.
    for (const ClassDescription::Method &m : api->methods)
        EXPECT_EQ(m.entry->name, "API_" + m.name);
    // kTypeSList gets no class description, and FindClass answers null for it rather than failing.
    EXPECT_EQ(FindClass(kTypeSList), nullptr);
}

// An engine's object command offers every method the table registers, once, in the table's
// order, after its own words; a new command joins the listing with its one row in the table.
TEST(CommandList, AnEngineObjectCommandOffersTheRegisteredMethodsInTableOrder) {
    std::vector<std::string> registered;
    for (const CommandEntry &e : CommandList()) registered.push_back(e.name);
    // The refusal lists the object command's own words first, then every API method the table
    // registered, in kAPIMethods order; a method not yet registered is absent.
    std::string expected =
        "Invalid method. Must be one of: configure cget -acquire -disown -delete";
    for (const char *m : kAPIMethods)
        if (std::find(registered.begin(), registered.end(), std::string("API_") + m) !=
            registered.end())
            expected += std::string(" ") + m;

    Tcl_Interp *interp = Tcl_CreateInterp();
    RegisterCommands(interp, CommandList());
    // "API c" creates an engine whose object command is named c, through which the method words
    // below are sent.
    ASSERT_EQ(Tcl_Eval(interp, "API c"), TCL_OK) << Tcl_GetStringResult(interp);
    // Matching is exact on the short name: a misspelling, a wrong case and the full command name
    // all get the same refusal.
    for (const char *word : {"Bogus", "totalLeaf", "API_TotalLeaf"}) {
        EXPECT_EQ(Tcl_Eval(interp, (std::string("c ") + word).c_str()), TCL_ERROR) << word;
        EXPECT_EQ(Tcl_GetStringResult(interp), expected) << word;
    }
    // The methods are the table's own commands, free functions and members alike.
    for (const char *script : {"c GetTempLayer", "c GetTempLayer"}) {
        ASSERT_EQ(Tcl_Eval(interp, script), TCL_OK) << Tcl_GetStringResult(interp);
    }
    // Two calls of the same method on one engine end with 16383, and after ResetTempLayers a
    // single call answers 16384. The state is therefore kept between calls, and the reset restores
    // it.
    EXPECT_STREQ(Tcl_GetStringResult(interp), "16383");
    ASSERT_EQ(Tcl_Eval(interp, "c GetPureAreaX1"), TCL_OK) << Tcl_GetStringResult(interp);
    // An engine on which no area was set answers INT32_MAX, 2147483647, for this corner.
    EXPECT_STREQ(Tcl_GetStringResult(interp), "2147483647");
    ASSERT_EQ(Tcl_Eval(interp, "c ResetTempLayers; c GetTempLayer"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "16384");
    Tcl_DeleteInterp(interp);
}

// The form chooser, on a pair of forms of a test command.
std::vector<std::string> calls;

// Records its layer and datatype and returns 1, so the command's result shows the one-layer form
// ran.
int32_t OneLayer(API *, int32_t layer, int32_t datatype) {
    calls.push_back("one " + std::to_string(layer) + " " + std::to_string(datatype));
    return 1;
}

// Records all four numbers and returns 2, which identifies the two-layer form.
int32_t TwoLayers(API *, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2) {
    calls.push_back("two " + std::to_string(layer1) + " " + std::to_string(datatype1) + " " +
                    std::to_string(layer2) + " " + std::to_string(datatype2));
    return 2;
}

// Registers one Test_OR entry built from the two forms, plus an engine with a handle naming it.
// calls is cleared in SetUp, so each test sees only its own calls.
class FormChooser : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        interp = Tcl_CreateInterp();
        // Overloaded joins two Method entries of the same name into one table entry; the tests
        // show it picking the form whose word count matches.
        table.push_back(
            Overloaded(Method<&OneLayer>("Test_OR", "self layer1 datatype1"),
                       Method<&TwoLayers>("Test_OR", "self layer1 datatype1 layer2 datatype2")));
        RegisterCommands(interp, table);
        api = NewAPI();
        // The handle is the text a script passes as the self word to reach this engine.
        handle = MakeHandle(api, kTypeAPI);
    }
    void TearDown() override {
        Tcl_DeleteInterp(interp);
        DestroyAPI(api);
    }
    // Words are appended after the command name, so Run("") sends Test_OR with no words at all.
    int Run(const std::string &words) { return Tcl_Eval(interp, ("Test_OR " + words).c_str()); }
    std::string Result() { return Tcl_GetStringResult(interp); }

    Tcl_Interp *interp = nullptr;
    std::vector<CommandEntry> table;
    API *api = nullptr;
    std::string handle;
};

TEST_F(FormChooser, ChoosesTheFormByWordCount) {
    // Three words, self and two integers, fit only OneLayer; five fit only TwoLayers.
    ASSERT_EQ(Run(handle + " 3 0"), TCL_OK) << Result();
    EXPECT_EQ(Result(), "1");
    ASSERT_EQ(Run(handle + " 3 0 4 1"), TCL_OK) << Result();
    EXPECT_EQ(Result(), "2");
    EXPECT_EQ(calls, (std::vector<std::string>{"one 3 0", "two 3 0 4 1"}));
}

TEST_F(FormChooser, NoFittingFormIsOneMessageWithoutAKind) {
    // The misfits are three words after self, which no form takes; a non-integer in the three-word
    // form; an unknown object; a non-integer in the five-word form; and no words. Each gets the
    // same text and an errorCode of NONE, whereas a single-form command reports a TypeError or
    // ValueError.
    const std::string words[] = {handle + " 3 0 4", handle + " 3 x", "bogus 3 0",
                                 handle + " 3 0 4 x", ""};
    for (const std::string &w : words) {
        ASSERT_EQ(Run(w), TCL_ERROR) << w;
        EXPECT_EQ(Result(), "No matching function for overloaded 'Test_OR'") << w;
        EXPECT_STREQ(Tcl_GetVar(interp, "errorCode", TCL_GLOBAL_ONLY), "NONE") << w;
    }
    // No form's function ran for any misfit.
    EXPECT_TRUE(calls.empty());
}

// A command family's function over the engine, bound with a fixed code after the object: the
// words and their messages come from the parameters that are left.
std::vector<std::string> familyCalls;

// The first parameter after the object is fixed when the entry is built, so a script supplies only
// layer1 and datatype1. The sum code + layer1 shows which code was bound, for example 12 + 100 =
// 112.
int32_t FamilyCommand(API &api, int32_t code, int32_t layer1, int32_t datatype1) {
    familyCalls.push_back(std::to_string(api.dpId) + ": " + std::to_string(code) + " " +
                          std::to_string(layer1) + " " + std::to_string(datatype1));
    return code + layer1;
}

// Returns nothing, so its command's result is empty; the text word arrives as a C string.
void PlainCommand(API &api, const char *text) {
    familyCalls.push_back(std::to_string(api.dpId) + ": " + text);
}

TEST(FamilyCommands, BindAFunctionOverTheEngineWithFixedValuesAfterTheObject) {
    std::vector<CommandEntry> table;
    table.push_back(Method<&FamilyCommand, 12>("Test_Twelve", "self layer1 datatype1"));
    table.push_back(Method<&FamilyCommand, 7>("Test_Seven", "self layer1 datatype1"));
    table.push_back(Method<&PlainCommand>("Test_Plain", "self text"));
    // The bound 12 takes no word, so only self, layer1 and datatype1 count: three 'o's and arity
    // 3.
    EXPECT_EQ(table[0].usage, "ooo:Test_Twelve self layer1 datatype1 ");
    EXPECT_EQ(table[0].arity, 3);
    // The name splits at its underscore into the class, Test, and the member, Twelve.
    EXPECT_EQ(table[0].className, "Test");
    EXPECT_EQ(table[0].member, "Twelve");
    EXPECT_EQ(table[2].usage, "oo:Test_Plain self text ");

    Tcl_Interp *interp = Tcl_CreateInterp();
    RegisterCommands(interp, table);
    API *api = NewAPI();
    // dpId 4 marks this engine, so each recorded call shows which object it reached.
    api->dpId = 4;
    const std::string handle = MakeHandle(api, kTypeAPI);
    struct Case {
        std::string words;
        int rc;
        const char *result;
    };
    // Argument numbers count self as 1, and braces make {two words} a single text word. A missing
    // datatype1 is reported as argument 3 and a surplus word as argument 4. In those two messages,
    // the usage's trailing space plus the separating one make the double space before "argument".
    const Case cases[] = {
        {"Test_Twelve " + handle + " 100 3", TCL_OK, "112"},
        {"Test_Seven " + handle + " 100 3", TCL_OK, "107"},
        {"Test_Plain " + handle + " {two words}", TCL_OK, ""},
        {"Test_Twelve " + handle + " 100 x", TCL_ERROR,
         "TypeError in method 'Test_Twelve', argument 3 of type 'int'"},
        {"Test_Twelve NULL 100 3", TCL_ERROR,
         "ValueError invalid null reference in method 'Test_Twelve', argument 1 of type 'API *'"},
        {"Test_Twelve bogus 100 3", TCL_ERROR,
         "TypeError in method 'Test_Twelve', argument 1 of type 'API *'"},
        {"Test_Seven " + handle + " 100", TCL_ERROR,
         "Wrong number of arguments :Test_Seven self layer1 datatype1  argument 3"},
        {"Test_Seven " + handle + " 100 3 1", TCL_ERROR,
         "Wrong # args.:Test_Seven self layer1 datatype1  argument 4"},
    };
    // Cleared once rather than per case, so the final check sees the calls of every case in order.
    familyCalls.clear();
    for (const Case &c : cases) {
        EXPECT_EQ(Tcl_Eval(interp, c.words.c_str()), c.rc) << c.words;
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp)), c.result) << c.words;
    }
    // Only the three cases that succeeded reached a function; every refusal was made before the
    // call.
    EXPECT_EQ(familyCalls, (std::vector<std::string>{"4: 12 100 3", "4: 7 100 3", "4: two words"}));
    Tcl_DeleteInterp(interp);
    DestroyAPI(api);
}

TEST_F(FormChooser, AChosenFormStillRefusesANullObject) {
    // The two words after NULL fit the one-layer form by count, yet NULL still gets the ValueError
    // for argument 1 of type 'API *'. The unknown object in the misfit test gets the no-match
    // message instead.
    ASSERT_EQ(Run("NULL 3 0"), TCL_ERROR);
    EXPECT_EQ(Result(),
              "ValueError invalid null reference in method 'Test_OR', argument 1 of type 'API *'");
    EXPECT_TRUE(calls.empty());
}

}  // namespace
