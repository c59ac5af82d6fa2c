// The plain text files of a library directory: names, texts, parents and options; and the
// operations that add named cells to the cell table.
#include <cstdlib>
#include <fstream>

#include "core/error.h"
#include "core/message.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb/commit_journal.h"
#include "layoutdb/library_database.h"
#include "layoutdb/library_lock.h"

namespace {

// A line break inside a stored string would shift every later line of its file.
void RefuseLineBreak(const std::string &text, const char *what) {
    // The message quotes the text only up to its first line break: "ab\ncd" as a cell name gives
    // "Cell name contains a line break: ab".
    if (text.find('\n') != std::string::npos) {
        std::string message =
            std::string(what) + " contains a line break: " + text.substr(0, text.find('\n'));
        throw Error(message.c_str(), ErrorDomain::LibOut);
    }
}

}  // namespace

namespace {

// The next whole line: false when the file ends before its line end, so that a file cut
// anywhere is caught and never read as a shorter name or text.
bool ReadWholeLine(std::istream &in, std::string &line) {
    if (!in.good()) return false;
    std::getline(in, line);
    // A last line without its line end sets eof, so it counts as cut: for a file "lib\ncellA" the
    // second call returns false.
    return !in.fail() && !in.eof();
}

[[noreturn]] void Short(const char *what, const std::string &path) {
    const std::string message = std::string(what) + " in " + path;
    throw Error(message.c_str(), ErrorDomain::LibIn);
}

}  // namespace

void LibraryDatabase::ReadNames() {
    const std::string path = DirectoryFile("names");
    // The copy that a committed journal names is preferred over the one in place.
    std::ifstream in(CommittedPath(directory, "names"), std::ios::binary);
    if (!in.is_open()) in.open(path, std::ios::binary);
    if (!in.is_open()) throw Error("Cannot open file names", ErrorDomain::LibIn);
    std::string line;
    if (!ReadWholeLine(in, line)) Short("Insufficient names", path);
    name = line;
    // Lines past the table are names of slots that a newer info file will hold: the names file
    // is put in place before the info file.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!ReadWholeLine(in, line)) Short("Insufficient cell names", path);
        // A null slot still consumes its line, which keeps later names aligned with their slots;
        // for a duplicate name, emplace keeps the first slot's entry and this cell points at that
        // key.
        if (Cell *cell = cells[i]) {
            auto entry = cellNames.emplace(line, static_cast<int32_t>(i)).first;
            cell->name = &entry->first;
        }
    }
    flags |= NamesRead;
}

std::unique_ptr<AtomicFile> LibraryDatabase::StageNames() {
    for (Cell *cell : cells)
        if (cell && cell->name) RefuseLineBreak(*cell->name, "Cell name");
    RefuseLineBreak(name, "Library name");
    auto file = std::make_unique<AtomicFile>(DirectoryFile("names"), "names", ErrorDomain::LibOut,
                                             LinkAtPath::kReplace);
    file->Open();
    file->Write(name + "\n");
    for (Cell *cell : cells)
        file->Write((cell ? (cell->name ? *cell->name : std::string()) : "empty") + "\n");
    file->Finish();
    return file;
}

void LibraryDatabase::WriteNames() {
    LibraryWriteScope scope(*this);
    // The flags change only after Replace returns, so a failed write leaves NamesDirty set.
    StageNames()->Replace();
    flags &= ~NamesDirty;
    flags |= NamesRead;
}

void LibraryDatabase::ReadTexts() {
    const std::string path = DirectoryFile("texts");
    std::ifstream in(CommittedPath(directory, "texts"), std::ios::binary);
    if (!in.is_open()) in.open(path, std::ios::binary);
    // A missing texts file is not an error: the table stays empty and is marked read.
    if (!in.is_open() || !in.good()) {
        flags |= TextsRead;
        return;
    }
    std::string line;
    long long count = -1;
    if (ReadWholeLine(in, line)) {
        char *rest = nullptr;
        count = std::strtoll(line.c_str(), &rest, 10);
        // A first line without leading digits gives -1, which is refused below as insufficient.
        if (rest == line.c_str()) count = -1;
    }
    // A line holds at least its line end, so the file's size bounds a sound count.
    if (count < 0 || count > FileSize(path)) Short("Insufficient texts", path);
    textTable.assign(static_cast<size_t>(count), nullptr);
    for (size_t i = 0; i < textTable.size(); ++i) {
        if (!ReadWholeLine(in, line)) {
            // No table with missing entries stays behind.
            textTable.clear();
            textMap.clear();
            Short("Insufficient texts", path);
        }
        // A repeated text keeps its first index in textMap, while textTable still points each line
        // at the shared key.
        auto entry = textMap.emplace(line, static_cast<int32_t>(i)).first;
        textTable[i] = &entry->first;
    }
    flags |= TextsRead;
}

std::unique_ptr<AtomicFile> LibraryDatabase::StageTexts() {
    for (const std::string *text : textTable)
        if (text) RefuseLineBreak(*text, "Text");
    auto file = std::make_unique<AtomicFile>(DirectoryFile("texts"), "texts", ErrorDomain::LibOut,
                                             LinkAtPath::kReplace);
    file->Open();
    file->Write(std::to_string(textTable.size()) + "\n");
    for (const std::string *entry : textTable) file->Write((entry ? *entry : std::string()) + "\n");
    file->Finish();
    return file;
}

void LibraryDatabase::WriteTexts() {
    // With an empty table no file is written and TextsDirty stays set.
    if (textTable.empty()) return;
    LibraryWriteScope scope(*this);
    StageTexts()->Replace();
    flags &= ~TextsDirty;
}

void LibraryDatabase::WriteParents() {
    auto nameOf = [this](int32_t index) -> std::string {
        Cell *cell = index >= 0 && static_cast<size_t>(index) < cells.size()
                         ? cells[static_cast<size_t>(index)]
                         : nullptr;
        if (!cell) return "empty";
        return cell->name ? *cell->name : std::string();
    };
    for (Cell *cell : cells)
        if (cell && cell->name) RefuseLineBreak(*cell->name, "Cell name");
    LibraryWriteScope scope(*this);
    AtomicFile file(DirectoryFile("parents"), "parents", ErrorDomain::LibOut, LinkAtPath::kReplace);
    file.Open();
    // The loop is bounded by both tables, since nodes may be shorter than cells.
    for (size_t i = 0; i < cells.size() && i < nodes.size(); ++i) {
        Cell *cell = cells[i];
        // Cells with an empty box, and cells without parents such as roots, get no entry.
        if (!cell || cell->box.IsEmpty() || nodes[i].parents.empty()) continue;
        // The count is of distinct parent cells, not of instances: a cell placed three times in
        // one parent lists that parent once, under a count of 1.
        file.Write(nameOf(static_cast<int32_t>(i)) + " " + std::to_string(nodes[i].parents.size()) +
                   "\n");
        for (const auto &parent : nodes[i].parents) file.Write("  " + nameOf(parent.first) + "\n");
    }
    file.Commit();
}

void LibraryDatabase::ReadOptions() {
    std::ifstream in(DirectoryFile("opt"));
    if (!in.is_open() || !in.good()) return;
    std::string word;
    // Only the presence of the word matters; without it, magnifiedRefs keeps its value.
    while (in >> word)
        if (word == "MAGNIFIED") magnifiedRefs = 1;
}

void LibraryDatabase::WriteOptions() {
    const std::string path = DirectoryFile("opt");
    try {
        LibraryWriteScope scope(*this);
        AtomicFile file(path, "opt", ErrorDomain::LibOut, LinkAtPath::kReplace);
        file.Open();
        if (magnifiedRefs != 0) file.Write("MAGNIFIED");
        file.Commit();
    } catch (const Error &) {
        PrintMessage("Error: Output file %s could not be opened !\n", path.c_str());
    }
}

int32_t LibraryDatabase::NewCell(const std::string &cellName) {
    Cell *cell = new Cell;
    // Capacity is doubled explicitly, starting at 10000 for an empty table.
    if (cells.size() == cells.capacity())
        cells.reserve(cells.capacity() ? 2 * cells.capacity() : 10000);
    int32_t index = static_cast<int32_t>(cells.size());
    cells.push_back(cell);
    cell->name = &cellNames.emplace(cellName, index).first->first;
    return index;
}

void LibraryDatabase::UniqueCellName(const std::string &base, const std::string &suffix,
                                     int32_t first, std::string &result) const {
    result = base;
    if (result.empty() || result.back() != '_') result += '_';
    result += suffix;
    // start marks where the number begins, and IncrementNumber rewrites from there. For example,
    // base "top", suffix "v" and first 1 give "top_v1", and the loop repeats while that name is
    // taken.
    int start = static_cast<int>(result.size());
    result += std::to_string(first);
    while (cellNames.count(result)) IncrementNumber(result, start);
}
