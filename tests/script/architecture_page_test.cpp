// docs/architecture.md is the map of the source tree: every path it names in backticks must
// exist, every floor and every wing of geometry must be on it, every entry of "where new work
// goes" must name files that exist and code that is in them, and its table of command families
// must say, row for row, where the command table's functions are defined. So the page cannot
// drift from the code.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kSourceDir[] = TORVEX_SOURCE_DIR;

std::string ReadSource(const std::string &relative) {
    std::ifstream in(std::string(kSourceDir) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReadPage() {
    return ReadSource("docs/architecture.md");
}

bool Exists(const std::string &relative) {
    struct stat st;
    return stat((std::string(kSourceDir) + "/" + relative).c_str(), &st) == 0;
}

// The paths the text names: backticked words with a slash (a trailing slash names a folder).
std::set<std::string> NamedPaths(const std::string &text) {
    static const std::regex quoted("`([A-Za-z0-9_.<>/-]+/[A-Za-z0-9_./-]*)`");
    std::set<std::string> paths;
    for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) {
        std::string p = (*it)[1];
        if (p.find('<') != std::string::npos) continue;  // a pattern such as tests/<floor>/
        paths.insert(p);
    }
    return paths;
}

// The code the text names: backticked identifiers, plain or qualified (`CheckKindOf`,
// `API::UpdateLibraryFiles`); command names and paths are not code.
std::set<std::string> NamedCode(const std::string &text) {
    static const std::regex quoted("`([A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*)`");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (name.rfind("API_", 0) == 0 || name.rfind("Tech_", 0) == 0) continue;
        names.insert(name);
    }
    return names;
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether the word stands in the text on its own, not as part of a longer identifier.
bool HasWord(const std::string &text, const std::string &word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t after = at + word.size();
        if ((at == 0 || !IsWordChar(text[at - 1])) &&
            (after == text.size() || !IsWordChar(text[after])))
            return true;
    }
    return false;
}

// The text of the section under "## <title>", up to the next section.
std::string Section(const std::string &page, const std::string &title) {
    const std::string head = "\n## " + title + "\n";
    const size_t start = page.find(head);
    if (start == std::string::npos) return "";
    const size_t end = page.find("\n## ", start + head.size());
    return page.substr(start + head.size(),
                       end == std::string::npos ? std::string::npos : end - start - head.size());
}

// The bullets of a section, each from its "- **" to the next bullet or the list's end.
std::vector<std::string> Entries(const std::string &section) {
    std::vector<std::string> entries;
    for (size_t at = section.find("- **"); at != std::string::npos;) {
        const size_t next = section.find("\n- **", at);
        const size_t blank = section.find("\n\n", at);
        const size_t end = std::min(next, blank);
        entries.push_back(section.substr(at, end == std::string::npos ? end : end - at));
        at = next == std::string::npos || next > blank ? std::string::npos : next + 1;
    }
    return entries;
}

// A row of the page's table of command families.
struct FamilyRow {
    std::string family;
    std::string file;
    std::vector<std::string> commands;
};

std::vector<std::string> Backticked(const std::string &cell) {
    std::vector<std::string> words;
    static const std::regex quoted("`([^`]+)`");
    for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it)
        words.push_back((*it)[1]);
    return words;
}

// The rows under the header "| family | file | commands |", up to the table's end.
std::vector<FamilyRow> FamilyRows(const std::string &page) {
    std::vector<FamilyRow> rows;
    const size_t header = page.find("| family | file | commands |");
    if (header == std::string::npos) return rows;
    std::istringstream lines(page.substr(header));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty() && line[0] == '|') {
        if (line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream parts(line.substr(1));
        while (std::getline(parts, cell, '|')) cells.push_back(cell);
        FamilyRow row;
        if (cells.size() >= 3) {
            row.family = cells[0];
            const std::vector<std::string> file = Backticked(cells[1]);
            if (!file.empty()) row.file = file[0];
            row.commands = Backticked(cells[2]);
        }
        rows.push_back(row);
    }
    return rows;
}

// A row of the command table bound to an engine function: the script command and the function
// (`API::Name` for a member of the engine).
struct BoundCommand {
    std::string command;
    std::string function;
};

// Every Method<&Function[, fixed value]>("Command", ...) of the command list.
std::vector<BoundCommand> BoundCommands(const std::string &commandList) {
    static const std::regex bound(
        "Method<&((API::)?[A-Za-z_][A-Za-z0-9_]*)(,[^>]*)?>\\(\\s*\"(\\w+)\"");
    std::vector<BoundCommand> commands;
    for (std::sregex_iterator it(commandList.begin(), commandList.end(), bound), end; it != end;
         ++it)
        commands.push_back({(*it)[4], (*it)[1]});
    return commands;
}

// Whether the source defines the function: a line that starts in the first column (a
// definition, not a call inside a body) and holds `API::Name(` for a member, or `Name(` taking
// the engine or the settings first for a free function.
bool Defines(const std::string &source, const std::string &function) {
    const bool member = function.rfind("API::", 0) == 0;
    const std::string name = member ? function.substr(5) : function;
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || !std::isalpha(static_cast<unsigned char>(line[0]))) continue;
        if (member) {
            const size_t at = line.find("API::" + name + "(");
            if (at != std::string::npos && (at == 0 || !IsWordChar(line[at - 1]))) return true;
            continue;
        }
        for (const char *first : {"(API &", "(API *", "(Tech &", "(Tech *"}) {
            const size_t at = line.find(name + first);
            if (at != std::string::npos && at > 0 && !IsWordChar(line[at - 1]) &&
                line[at - 1] != ':')
                return true;
        }
    }
    return false;
}

// What is wrong between the family table and the command table, one line a fault; empty
// when every bound command is in exactly one row whose file defines its function, and every
// command of a row is bound.
std::vector<std::string> FamilyFaults(const std::vector<FamilyRow> &rows,
                                      const std::vector<BoundCommand> &bound,
                                      const std::function<std::string(const std::string &)> &read) {
    std::vector<std::string> faults;
    std::map<std::string, std::vector<std::string>> functionsOf;  // command -> functions
    for (const BoundCommand &b : bound) functionsOf[b.command].push_back(b.function);
    std::map<std::string, std::string> rowOf;  // command -> the file of its row
    for (const FamilyRow &row : rows) {
        if (row.file.empty() || row.commands.empty()) {
            faults.push_back("row \"" + row.family + "\" names no file or no command");
            continue;
        }
        const std::string source = read(row.file);
        for (const std::string &command : row.commands) {
            if (!rowOf.emplace(command, row.file).second) {
                faults.push_back(command + " is in two rows");
                continue;
            }
            const auto found = functionsOf.find(command);
            if (found == functionsOf.end()) {
                faults.push_back(command + " is no row of the command table");
                continue;
            }
            for (const std::string &function : found->second)
                if (!Defines(source, function))
                    faults.push_back(command + ": " + function + " is not defined in " + row.file);
        }
    }
    for (const auto &entry : functionsOf)
        if (!rowOf.count(entry.first)) faults.push_back(entry.first + " is in no family row");
    return faults;
}

TEST(ArchitecturePage, EveryPathItNamesExists) {
    const std::string page = ReadPage();
    ASSERT_FALSE(page.empty()) << "docs/architecture.md is missing";
    const std::set<std::string> paths = NamedPaths(page);
    EXPECT_GT(paths.size(), 20u);
    for (const std::string &p : paths) EXPECT_TRUE(Exists(p)) << p << " is named but missing";
}

TEST(ArchitecturePage, NamesEveryWingAndFloor) {
    const std::set<std::string> paths = NamedPaths(ReadPage());
    const char *const floors[] = {"core/",   "geometry/", "layoutdb/", "formats/",   "hierarchy/",
                                  "engine/", "script/",   "programs/", "dispatcher/"};
    for (const char *f : floors) EXPECT_EQ(paths.count(f), 1u) << f << " is not on the page";
    // A new wing is a new row of the table.
    DIR *dir = opendir((std::string(kSourceDir) + "/geometry").c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent *d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name[0] == '.' || !Exists("geometry/" + name + "/CMakeLists.txt")) continue;
        EXPECT_EQ(paths.count("geometry/" + name + "/"), 1u) << "geometry/" << name << "/";
    }
    closedir(dir);
}

// Each entry names the files new work of its kind goes to or follows, and every function,
// class or type it names stands in one of those files, so a rename shows.
TEST(ArchitecturePage, EveryWhereNewWorkGoesEntryNamesFilesThatHoldItsCode) {
    const std::vector<std::string> entries = Entries(Section(ReadPage(), "Where new work goes"));
    ASSERT_GE(entries.size(), 5u) << "the entries of \"Where new work goes\" were not found";
    for (const std::string &entry : entries) {
        const std::string title = entry.substr(0, entry.find("**", 4) + 2);
        std::vector<std::string> files;
        for (const std::string &p : NamedPaths(entry)) {
            EXPECT_TRUE(Exists(p)) << title << " names " << p << ", which is missing";
            if (p.back() != '/' && Exists(p)) files.push_back(ReadSource(p));
        }
        EXPECT_FALSE(files.empty()) << title << " names no file";
        for (const std::string &name : NamedCode(entry)) {
            const std::string word =
                name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1);
            bool found = false;
            for (const std::string &text : files) found = found || HasWord(text, word);
            EXPECT_TRUE(found) << title << " names " << name
                               << ", which none of the files it names holds";
        }
    }
}

TEST(ArchitecturePage, FamilyTableMatchesTheCommandTable) {
    const std::vector<FamilyRow> rows = FamilyRows(ReadPage());
    const std::vector<BoundCommand> bound = BoundCommands(ReadSource("script/command_list.cpp"));
    ASSERT_GE(rows.size(), 10u) << "the table of command families was not found";
    ASSERT_GE(bound.size(), 100u) << "the command table's rows were not found";
    for (const std::string &fault : FamilyFaults(rows, bound, ReadSource)) ADD_FAILURE() << fault;
}

// The comparison itself, on small fixtures: each kind of drift is reported, a true table is not.
TEST(ArchitecturePage, FamilyComparisonReportsEachDrift) {
    const std::map<std::string, std::string> sources = {
        {"engine/a.cpp",
         "int32_t Grow(API &api, int32_t layer) {\n    return Shrink(api, layer);\n}\n"
         "void API::OpenLog(const char *log) {}\n"},
        {"engine/b.cpp", "int32_t Shrink(API &api, int32_t layer) {\n    return 0;\n}\n"},
    };
    const auto read = [&](const std::string &file) {
        const auto found = sources.find(file);
        return found == sources.end() ? std::string() : found->second;
    };
    const std::string commandList =
        "t.push_back(Method<&Grow>(\"API_Grow\", \"self layer\"));\n"
        "t.push_back(Method<&Shrink, MergeOp::OR>(\n        \"API_Shrink\", \"self layer\"));\n"
        "t.push_back(Method<&API::OpenLog>(\"API_OpenLog\", \"self log\"));\n";
    const std::string header = "| family | file | commands |\n|---|---|---|\n";
    const struct {
        const char *what;
        std::string table;
        const char *fault;  // a part of the one fault expected; empty for none
    } cases[] = {
        {"true table",
         header + "| grow | `engine/a.cpp` | `API_Grow`, `API_OpenLog` |\n"
                  "| shrink | `engine/b.cpp` | `API_Shrink` |\n",
         ""},
        {"a command in another family's file",
         header + "| grow | `engine/a.cpp` | `API_Grow`, `API_OpenLog`, `API_Shrink` |\n",
         "API_Shrink: Shrink is not defined in engine/a.cpp"},
        {"a call is no definition",
         header + "| grow | `engine/a.cpp` | `API_Grow`, `API_OpenLog` |\n"
                  "| shrink | `engine/a.cpp` | `API_Shrink` |\n",
         "Shrink is not defined"},
        {"a command missing from the page",
         header + "| grow | `engine/a.cpp` | `API_Grow`, `API_OpenLog` |\n",
         "API_Shrink is in no family row"},
        {"a command the table does not have",
         header + "| grow | `engine/a.cpp` | `API_Grow`, `API_OpenLog`, `API_Fold` |\n"
                  "| shrink | `engine/b.cpp` | `API_Shrink` |\n",
         "API_Fold is no row of the command table"},
        {"a command in two rows",
         header + "| grow | `engine/a.cpp` | `API_Grow`, `API_OpenLog` |\n"
                  "| shrink | `engine/b.cpp` | `API_Shrink`, `API_Grow` |\n",
         "API_Grow is in two rows"},
        {"a member taken for a free function",
         header + "| grow | `engine/b.cpp` | `API_OpenLog` |\n"
                  "| shrink | `engine/b.cpp` | `API_Shrink` |\n"
                  "| more | `engine/a.cpp` | `API_Grow` |\n",
         "API::OpenLog is not defined in engine/b.cpp"},
    };
    for (const auto &c : cases) {
        const std::vector<std::string> faults = FamilyFaults(
            FamilyRows("Page.\n\n" + c.table + "\nAfter.\n"), BoundCommands(commandList), read);
        if (std::string(c.fault).empty()) {
            EXPECT_TRUE(faults.empty()) << c.what << ": " << (faults.empty() ? "" : faults[0]);
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << c.what;
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << c.what << ": " << faults[0];
    }
}

}  // namespace
