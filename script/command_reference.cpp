/*
 * Builds the Markdown command reference from the command table. CommandReference writes a fixed
 * header, then one row per entry in table order. Each row's words come from ReferenceWords, which
 * reads the argument names back out of the usage string that the entry already carries.
 */
#include "script/command_reference.h"

namespace {

// The word names after the command name in a usage string "oo:Name self word ".
std::string UsageWords(const std::string &usage) {
    // For usage "oo:Name self word ", the colon is at 2 and the next blank at 7, so the words are
    // "self word " with the trailing blank then trimmed.
    size_t colon = usage.find(':');
    size_t blank = usage.find(' ', colon);
    if (blank == std::string::npos) return "";
    std::string words = usage.substr(blank + 1);
    while (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

std::string Cell(const std::string &text) {
    // Keeps every Markdown cell non-blank; empty words or summaries show as "-".
    return text.empty() ? "-" : text;
}

}  // namespace

std::string ReferenceWords(const CommandEntry &entry) {
    // Class entries carry no usage to read, so their words are this fixed text.
    if (entry.kind == CommandKind::kClass) return "name, name -this handle, -this handle";
    if (entry.kind != CommandKind::kOverloaded) return Cell(UsageWords(entry.usage));
    std::string words;
    // Forms are joined with " / " in stored order, which Overloaded sets to fewer words first.
    for (const CommandEntry &form : entry.forms) {
        if (!words.empty()) words += " / ";
        words += Cell(UsageWords(form.usage));
    }
    return words;
}

std::string CommandReference(const std::vector<CommandEntry> &table) {
    std::string text =
        "# torvex commands\n"
        "\n"
        "Every command of the `torvex` shell, in the order the shell registers them. Words are\n"
        "the command's arguments after its name; `self` is the handle or object command of an\n"
        "`API` or `Tech` object. Layer words below 256 name library layers, other numbers temp\n"
        "layers. A result of none leaves the Tcl result empty.\n"
        "\n"
        "This file is generated from the command table (`script/command_list.cpp`); a test\n"
        "fails when they disagree. After changing a row, regenerate it with\n"
        "`TORVEX_WRITE_COMMAND_REFERENCE=1 build/tests/test_script "
        "--gtest_filter='CommandReference.*'`.\n"
        "\n"
        "| command | words | result | what it does |\n"
        "|---|---|---|---|\n";
    for (const CommandEntry &e : table) {
        text += "| `" + e.name + "` | " + ReferenceWords(e) + " | " + e.result + " | " +
                Cell(e.summary) + " |\n";
    }
    return text;
}
