/*
 * Tests the messaging helpers. PrintMessage writes to standard output and also to a log stream
 * when one is set, and PrintTo writes to a given stream with an optional echo. The file also
 * checks IncrementNumber, the virtual memory report, MakeDirectory on awkward paths, the
 * OutOfMemory exit and the copy behaviour of Error. Output is captured or written to temporary
 * files and read back.
 */
#include "core/message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace {

std::string ReadAll(FILE *f) {
    std::string text;
    // Rewinds first, because the stream's position sits at the end of what was written.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

TEST(PrintMessage, WritesToStandardOutputAndTheLogWhenSet) {
    testing::internal::CaptureStdout();
    PrintMessage("x=%d\n", 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x=5\n");

    FILE *log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    SetLogStream(log);
    EXPECT_EQ(GetLogStream(), log);
    testing::internal::CaptureStdout();
    PrintMessage("x=%d\n", 5);
    // The text containing % comes in as an argument, so it passes through unformatted.
    PrintMessage("%s", "100% kept\n");  // outside text goes in as an argument, unchanged
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x=5\n100% kept\n");
    SetLogStream(nullptr);
    EXPECT_EQ(ReadAll(log), "x=5\n100% kept\n");
    std::fclose(log);
}

// 5000 characters check that no fixed buffer cuts the message short.
TEST(PrintMessage, LongMessagesAreNotCut) {
    std::string name(5000, 'c');
    testing::internal::CaptureStdout();
    PrintMessage("cell %s done\n", name.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cell " + name + " done\n");
}

TEST(PrintTo, WritesToTheStreamAndEchoesWhenAsked) {
    struct Case {
        bool withStream;
        bool echo;
        const char *inStream;
        const char *onStdout;
    };
    // Echo copies to standard output only when a stream is given.
    const Case cases[] = {
        {false, true, "", ""},  // no stream: nothing anywhere, even with echo
        {true, false, "v=7\n", ""},
        {true, true, "v=7\n", "v=7\n"},
    };
    for (const Case &c : cases) {
        FILE *f = c.withStream ? std::tmpfile() : nullptr;
        testing::internal::CaptureStdout();
        PrintTo(f, c.echo, "v=%d\n", 7);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.onStdout);
        if (f) {
            EXPECT_EQ(ReadAll(f), c.inStream);
            std::fclose(f);
        }
    }
}

TEST(IncrementNumber, StepsTheDecimalSuffix) {
    struct Case {
        const char *text;
        int start;
        const char *expected;
    };
    // In these cases start is where the digits begin. Increment carries through nines: "cell_99"
    // from 5 becomes "cell_100", and "999" becomes "1000". A name with no digits, such as "cell"
    // from 4, gets a 1 appended.
    const Case cases[] = {
        {"cell_99", 5, "cell_100"}, {"a9", 1, "a10"}, {"a19", 1, "a20"},
        {"cell", 4, "cell1"},       {"x0", 1, "x1"},  {"999", 0, "1000"},
        {"b_1099", 2, "b_1100"},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        IncrementNumber(text, c.start);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(ReportTotalMemory, PrintsTheVirtualSizeInMegabytes) {
    long kb = ProcessVirtualKBytes();
    ASSERT_GT(kb, 0);
    testing::internal::CaptureStdout();
    ReportTotalMemory();
    std::string out = testing::internal::GetCapturedStdout();
    int mb = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "Total Memory = %d MBytes\n", &mb), 1) << out;
    // The size may move a little between the two readings.
    EXPECT_NEAR(mb, kb / 1024, 64);
    EXPECT_EQ(out.back(), '\n');
}

TEST(MakeDirectory, CreatesParentsWithoutAShell) {
    std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("torvex_mkdir_" + std::to_string(::getpid()));
    // Quotes and a semicolon would do harm in a shell command line.
    std::filesystem::path deep = base / "a b" / "it's;x" / "c";
    // The path holds a space, a quote and a semicolon; the directory must still be created, with
    // all its parents.
    MakeDirectory(deep.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // Calling again on an existing directory must not fail.
    MakeDirectory(deep.c_str());  // existing: still fine
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    std::filesystem::remove_all(base);
}

TEST(OutOfMemory, PrintsAndExitsWithOne) {
    EXPECT_EXIT(OutOfMemory(), testing::ExitedWithCode(1), "Error: Out of memory\n");
}

TEST(Error, DefaultsAndCopies) {
    Error plain;
    EXPECT_STREQ(plain.Message(), "Not Specified");
    EXPECT_TRUE(plain.In(ErrorDomain::None));
    EXPECT_STREQ(plain.DomainText(), "");
    EXPECT_EQ(plain.Code(), 0);

    Error copy(plain);
    EXPECT_STREQ(copy.Message(), "Not Specified");
    // Copy construction and copy assignment each allocate separate message storage.
    // Self-assignment must leave the text intact.
    EXPECT_NE(copy.message, plain.message);  // its own storage
    EXPECT_TRUE(copy.In(ErrorDomain::None));

    Error full("Wrong Chained Integer format", ErrorDomain::BinaryIn, 3);
    Error assigned;
    assigned = full;
    EXPECT_NE(assigned.message, full.message);
    EXPECT_TRUE(assigned.In(ErrorDomain::BinaryIn));
    EXPECT_STREQ(assigned.Message(), "Wrong Chained Integer format");
    EXPECT_STREQ(assigned.DomainText(), "BinaryIn");
    EXPECT_EQ(assigned.Code(), 3);
    assigned = assigned;  // self-assignment keeps the texts
    EXPECT_STREQ(assigned.Message(), "Wrong Chained Integer format");
}

TEST(Error, ThrownByValueKeepsItsTexts) {
    try {
        char message[] = "Polygon is in loop";
        Error e(message, ErrorDomain::Drc);
        // Overwriting the source buffer after construction shows that the Error keeps its own
        // copy, which survives the throw by value.
        std::strcpy(message, "overwritten");  // the error holds its own copy
        throw e;
    } catch (const Error &e) {
        EXPECT_STREQ(e.Message(), "Polygon is in loop");
        EXPECT_STREQ(e.DomainText(), "DRC");
    }
}

}  // namespace
