/*
 * Checks the user command reference against the command table it is generated from. Summaries must
 * fit one row, sampled entries must show words and result kinds as the binder sees them, and
 * docs/commands.md must match CommandReference(CommandList()) line for line; with
 * TORVEX_WRITE_COMMAND_REFERENCE set, the file is rewritten instead and the comparison skipped.
 */
#include "script/command_reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "script/command_list.h"

namespace {

// TORVEX_SOURCE_DIR must expand to a string literal, which the compiler joins to the relative
// path.
const char kReferencePath[] = TORVEX_SOURCE_DIR "/docs/commands.md";

// A file that cannot be opened yields an empty string, so the comparison then fails at its first
// line.
std::string ReadFile(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CommandReference, EveryRowSaysWhatItsCommandDoes) {
    for (const CommandEntry &e : CommandList()) {
        EXPECT_FALSE(e.summary.empty()) << e.name << " has no line for the command reference";
        // A '|' would split the summary's cell in the reference's table, and a newline would end
        // its row early.
        EXPECT_EQ(e.summary.find('|'), std::string::npos) << e.name;
        EXPECT_EQ(e.summary.find('\n'), std::string::npos) << e.name;
    }
}

TEST(CommandReference, ShowsWordsAndResultsAsTheBinderSeesThem) {
    struct Case {
        const char *name;
        const char *words;
        const char *result;
    };
    // API_OR has two forms, shown joined by ' / '; new_API takes no words and shows '-'.
    const Case cases[] = {
        {"Tech_maxVertice_set", "self maxVertice", "none"},
        {"Tech_maxVertice_get", "self", "int"},
        {"Tech_transmittance_get", "self", "double"},
        {"Tech_ignoreText_get", "self", "bool"},
        {"Tech_biasRules_get", "self", "handle"},
        {"API_hostName_get", "self", "text"},
        {"new_API", "-", "handle"},
        {"delete_API", "self", "none"},
        {"API_GetCellName", "self i", "text"},
        {"API_TotalCell", "self", "int"},
        {"API_OR", "self layer1 datatype1 / self layer1 datatype1 layer2 datatype2", "int"},
        {"API_Print", "self msg", "none"},
    };
    for (const Case &c : cases) {
        const CommandEntry *found = nullptr;
        for (const CommandEntry &e : CommandList())
            if (e.name == c.name) found = &e;
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(ReferenceWords(*found), c.words) << c.name;
        EXPECT_EQ(found->result, c.result) << c.name;
    }
}

// The users' reference is the table's: a changed row without a regenerated file fails here.
TEST(CommandReference, DocsFileIsTheTablesReference) {
    std::string expected = CommandReference(CommandList());
    if (getenv("TORVEX_WRITE_COMMAND_REFERENCE")) {
        std::ofstream(kReferencePath, std::ios::binary) << expected;
        GTEST_SKIP() << "wrote " << kReferencePath;
    }
    std::string actual = ReadFile(kReferencePath);
    std::istringstream want(expected), have(actual);
    std::string a, b;
    int line = 0;
    // Reads a line from each text per pass and stops only when both run out; a failed getline
    // leaves its string empty, so a line one side lacks compares as an empty line and fails.
    while (true) {
        bool moreWant = static_cast<bool>(std::getline(want, a));
        bool moreHave = static_cast<bool>(std::getline(have, b));
        line++;
        if (!moreWant && !moreHave) break;
        ASSERT_EQ(b, a) << kReferencePath << " line " << line
                        << " differs from the command table; regenerate it as its head says";
    }
}

}  // namespace
