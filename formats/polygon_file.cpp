/*
 * Reads and writes polygon files and moves their polygons into and out of a PointList of rings. A
 * polygon is a vertex count followed by that many x y pairs, and a count of 0 means a box given by
 * two corners; the text form writes this as decimal text and the binary form as 32-bit integers.
 * TextNumbers and BinaryNumbers both supply numbers through Next, with a Fetch result and a token
 * for messages, so the templated ReadPolygonBody and ReadPolygonsInto serve both forms. A read
 * appends rings to the list and, on failure, takes back every node it added. Outputs go through
 * AtomicFile, or AppendedFile when appending, and are committed only after all writing; errors are
 * printed and reported by returning false.
 */
#include "formats/polygon_file.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/binary_file.h"
#include "core/error.h"
#include "core/input_file.h"
#include "core/message.h"
#include "formats/ring_walk.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"
#include "layoutdb/atomic_file.h"

namespace {

// kBad: a token that is not a number, which ends a polygon text file at a count; kRefused:
// one that no valid file holds (a NUL byte, or longer than any number), always an error.
enum class Fetch { kOk, kEnd, kBad, kRefused };

// Whitespace-separated decimal integers of a text file.
class TextNumbers {
  public:
    // "-9223372036854775808": nothing longer is a number, and reading stops there.
    static constexpr size_t kLongestNumber = 20;

    explicit TextNumbers(FILE *file) : file_(file) {}

    // Leading whitespace is skipped and the token runs to the next whitespace. A NUL or a 21st
    // character stops the read at once, marks the token for the message and refuses it, leaving
    // the rest of the token unread.
    Fetch Next(int64_t &value) {
        int c;
        do {
            c = std::getc(file_);
        } while (c != EOF && std::isspace(c));
        if (c == EOF) return Fetch::kEnd;
        token.clear();
        while (c != EOF && !std::isspace(c)) {
            if (c == '\0') {
                token += "\\0";
                return Fetch::kRefused;
            }
            token.push_back(static_cast<char>(c));
            if (token.size() > kLongestNumber) {
                token += "...";
                return Fetch::kRefused;
            }
            c = std::getc(file_);
        }
        // The delimiter stays for line-oriented readers.
        if (c != EOF) std::ungetc(c, file_);
        const char *text = token.c_str();
        char *end = nullptr;
        // errno is cleared first because strtoll sets it only on failure; an ERANGE left over from
        // an earlier call would otherwise reject a good number.
        errno = 0;
        const long long v = std::strtoll(text, &end, 10);
        // Example: "12x" stops strtoll at 'x', "99999999999999999999" overflows, and "+5" passes
        // strtoll but not IsDecimal. All three are kBad and leave `value` as it was.
        if (end == text || *end != '\0' || errno == ERANGE || !IsDecimal(text)) return Fetch::kBad;
        value = v;
        return Fetch::kOk;
    }

    // Consumes lines up to and including one that begins with '#'; false at the end.
    bool SkipPastHashLine() {
        // Each line is judged by its first character only, so a '#' later in a line is skipped
        // along with the line. After a hash line, the stream sits at the start of the next line.
        for (;;) {
            int c = std::getc(file_);
            if (c == EOF) return false;
            const bool hash = c == '#';
            while (c != EOF && c != '\n') c = std::getc(file_);
            if (hash) return true;
            if (c == EOF) return false;
        }
    }

    std::string token;

  private:
    // strtoll also takes leading blanks and "+"; only [-]digits are numbers here.
    static bool IsDecimal(const char *text) {
        // Example: "-12" passes, while "-" fails for having no digits and "1-2" fails on its inner
        // minus.
        if (*text == '-') ++text;
        if (!*text) return false;
        for (; *text; ++text)
            if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
        return true;
    }

    FILE *file_;
};

// 32-bit host-order integers of a binary polygon file.
class BinaryNumbers {
  public:
    explicit BinaryNumbers(BinaryFile &file) : file_(file) {}

    // Any ReadInt32 failure counts as the end. The token is the value's decimal text, so messages
    // show binary values as a text file would.
    Fetch Next(int64_t &value) {
        int32_t v;
        if (!file_.ReadInt32(v)) return Fetch::kEnd;
        value = v;
        token = std::to_string(v);
        return Fetch::kOk;
    }
    // AtEnd is true when Fill brings in no more data; ReadBinaryPolygon tests it right after a
    // count.
    bool AtEnd() { return !file_.Fill(); }

    std::string token;

  private:
    BinaryFile &file_;
};

enum class PolygonRead { kOk, kEnd, kFailed };

// One polygon as its ring of vertices; `box` is set for the count-0 form, whose corners
// (x1, y1) and (x2, y2) are points 0 and 2.
struct Polygon {
    std::vector<Point> points;
    bool box = false;
};

struct ReadContext {
    const std::string &path;
    long long index;  // 1-based number of the polygon being read
};

template <class Numbers>
bool ReadCoordinate(Numbers &in, const ReadContext &context, long long count, int32_t &out) {
    // `count` is used only in the message, and for a box it is 4, the vertices the record stands
    // for. A kBad or kRefused token and a number outside int32 both report the token.
    int64_t v = 0;
    const Fetch f = in.Next(v);
    if (f == Fetch::kEnd) {
        PrintMessage("Error: Polygon %lld of %s ends before its %lld vertices\n", context.index,
                     context.path.c_str(), count);
        return false;
    }
    if (f != Fetch::kOk || v < INT32_MIN || v > INT32_MAX) {
        PrintMessage("Error: Bad coordinate %s in polygon %lld of %s\n", in.token.c_str(),
                     context.index, context.path.c_str());
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

// Reads the coordinates of a polygon whose count has been read.
template <class Numbers>
bool ReadPolygonBody(Numbers &in, const ReadContext &context, int64_t count, Polygon &polygon) {
    polygon.points.clear();
    // Example: count 0 followed by 0 0 10 5 reads the corners (0,0) and (10,5) and expands them to
    // (0,0), (10,0), (10,5), (0,5). Any count from 1 up reads that many pairs as they are.
    polygon.box = count == 0;
    const long long announced = count == 0 ? 4 : count;
    const int64_t pairs = count == 0 ? 2 : count;
    for (int64_t i = 0; i < pairs; ++i) {
        Point p;
        if (!ReadCoordinate(in, context, announced, p.x) ||
            !ReadCoordinate(in, context, announced, p.y))
            return false;
        polygon.points.push_back(p);
    }
    if (polygon.box) {
        const Point a = polygon.points[0], b = polygon.points[1];
        polygon.points = {a, Point(b.x, a.y), b, Point(a.x, b.y)};
    }
    return true;
}

template <class Numbers>
bool CheckCount(Numbers &in, const ReadContext &context, int64_t count) {
    // Both bounds are inclusive: 0 (a box) and INT32_MAX pass. A refused count comes in as -1, so
    // it fails here with its token in the message.
    if (count >= 0 && count <= INT32_MAX) return true;
    PrintMessage("Error: Bad vertex count %s in polygon %lld of %s\n", in.token.c_str(),
                 context.index, context.path.c_str());
    return false;
}

// The next polygon of a polygon text file: kEnd at the end of the file or at a count that is
// not a number.
PolygonRead ReadTextPolygon(TextNumbers &in, const ReadContext &context, Polygon &polygon) {
    int64_t count = 0;
    const Fetch f = in.Next(count);
    // A refused count is an error, not an end: setting it to -1 sends it to CheckCount's message.
    // A count that is not a number, or the end of the file, ends the read with what was read so
    // far.
    if (f == Fetch::kRefused)
        count = -1;
    else if (f != Fetch::kOk)
        return PolygonRead::kEnd;
    if (!CheckCount(in, context, count) || !ReadPolygonBody(in, context, count, polygon))
        return PolygonRead::kFailed;
    return PolygonRead::kOk;
}

// The next record of a binary polygon file: kEnd when the file ends before a count or right
// after it.
PolygonRead ReadBinaryPolygon(BinaryNumbers &in, const ReadContext &context, Polygon &polygon) {
    int64_t count = 0;
    // A count followed by no data is treated as the end of the file, not as a polygon short of its
    // vertices.
    if (in.Next(count) != Fetch::kOk || in.AtEnd()) return PolygonRead::kEnd;
    if (!CheckCount(in, context, count) || !ReadPolygonBody(in, context, count, polygon))
        return PolygonRead::kFailed;
    return PolygonRead::kOk;
}

// Takes back the `count` nodes pushed at the head since a read began.
void DropHeadNodes(PointList &list, int64_t count, int32_t rings) {
    // The newest `count` nodes are taken off the head one by one, each freed and uncounted. An
    // emptied list loses its tail too, and the ring count goes back to what it was.
    for (int64_t i = 0; i < count; ++i) {
        PointNode *node = list.head;
        list.head = node->listNext;
        PointSystem::Free(node);
        --list.points;
    }
    if (!list.head) list.tail = nullptr;
    list.rings = rings;
}

template <class Numbers, class ReadOne>
bool ReadPolygonsInto(PointList &list, Numbers &in, const std::string &path, bool tag,
                      ReadOne readOne) {
    // startRings and the running vertex total are what a failure needs to remove every ring this
    // call appended, returning the list to how it came in. The polygon that failed was never
    // appended.
    const int32_t startRings = list.rings;
    long long polygons = 0, vertices = 0;
    Polygon polygon;
    for (;;) {
        const ReadContext context{path, polygons + 1};
        const PolygonRead r = readOne(in, context, polygon);
        if (r == PolygonRead::kEnd) break;
        if (r == PolygonRead::kFailed) {
            DropHeadNodes(list, vertices, startRings);
            return false;
        }
        // With `tag`, the ring is appended with SecondInput as its flag; otherwise it gets no
        // flag.
        AppendRing(list, polygon.points, tag ? PointNode::SecondInput : 0);
        ++polygons;
        vertices += static_cast<long long>(polygon.points.size());
    }
    // Totals are printed only on success; a failure returns after its own message.
    PrintMessage("  %lld polygons with %lld vertices read\n", polygons, vertices);
    return true;
}

// Output files are written beside their path and renamed onto it once complete
// (layoutdb/atomic_file.h): a failed write leaves the old file, never a part of the new one.
// Null when the file cannot be opened, `failure` then telling why.
std::unique_ptr<AtomicFile> OpenOutput(const std::string &path, Error &failure) {
    auto out = std::make_unique<AtomicFile>(path, path, ErrorDomain::Db);
    try {
        // An Error from Open is kept in `failure` for the caller's ReportSystemCause instead of
        // propagating.
        out->Open();
    } catch (const Error &e) {
        failure = e;
        return nullptr;
    }
    return out;
}

bool CommitOutput(AtomicFile &out, const std::string &path) {
    try {
        // The rename happens in Commit. A failure there prints the message and the system cause
        // and returns false.
        out.Commit();
    } catch (const Error &e) {
        PrintMessage("Error: Output file %s could not be written !\n", path.c_str());
        ReportSystemCause(e, path.c_str());
        return false;
    }
    return true;
}

void WriteBinaryRecord(BinaryFile &out, const Polygon &polygon, bool asBox) {
    // A box record is count 0 followed by x1 y1 x2 y2. Example: a count-0 input with corners
    // (10,5) and (0,0) keeps them as given, 10 5 0 0, whereas extending over its points would give
    // 0 0 10 5. Other rectangles take the extended box.
    if (asBox) {
        Box b;
        for (const Point &p : polygon.points) b.Extend(p.x, p.y);
        if (polygon.box)
            b = Box(polygon.points[0].x, polygon.points[0].y, polygon.points[2].x,
                    polygon.points[2].y);
        out.WriteInt32(0);
        out.WriteInt32(b.x1);
        out.WriteInt32(b.y1);
        out.WriteInt32(b.x2);
        out.WriteInt32(b.y2);
        return;
    }
    out.WriteInt32(static_cast<int32_t>(polygon.points.size()));
    for (const Point &p : polygon.points) {
        out.WriteInt32(p.x);
        out.WriteInt32(p.y);
    }
}

// Four vertices, each step to the next (the last back to the first) along one axis.
bool IsRectangle(const std::vector<Point> &points) {
    // Example: (0,0), (10,0), (10,5), (0,5) passes. Moving the last vertex to (1,5) makes its
    // closing edge diagonal and fails the test. Repeated vertices pass, since a zero step lies on
    // both axes.
    if (points.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        const Point &a = points[i], &b = points[(i + 1) % 4];
        if (a.x != b.x && a.y != b.y) return false;
    }
    return true;
}

// Closes a binary file written to; false, with a message, when a write or the close failed.
bool CloseBinary(BinaryFile &file, const std::string &path, bool writeFailed) {
    try {
        // An Error from Close counts as a write failure, and one message covers both kinds.
        file.Close();
    } catch (const Error &) {
        writeFailed = true;
    }
    if (writeFailed) PrintMessage("Error: Output file %s could not be written !\n", path.c_str());
    return !writeFailed;
}

// A text file to read, when it is a regular file; null after printing `cannotOpen` or
// why a device or FIFO is not read.
FILE *OpenText(const std::string &path, const char *cannotOpen) {
    int fd = -1;
    const InputOpen opened = OpenInputFile(path, fd);
    if (opened == InputOpen::kNotRegular) {
        PrintMessage("Error: Input file %s is not a regular file !\n", path.c_str());
        return nullptr;
    }
    // fdopen takes over fd only when it succeeds; on failure the descriptor is closed here. An
    // open that yields no descriptor prints the same message.
    FILE *file = opened == InputOpen::kOpened ? fdopen(fd, "r") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        PrintMessage("%s", cannotOpen);
    }
    return file;
}

}  // namespace

bool ReadPolygonFile(PointList &list, const std::string &path, bool tag) {
    FILE *file = OpenText(path, "Error: Input file could not be opened !\n");
    if (!file) return false;
    PrintMessage("Reading %s\n", path.c_str());
    TextNumbers in(file);
    // The file is closed whatever the outcome. A failed read has already taken its rings back out
    // of the list.
    const bool ok = ReadPolygonsInto(list, in, path, tag, ReadTextPolygon);
    std::fclose(file);
    return ok;
}

bool WritePolygonFile(PointList &list, const std::string &path, bool append) {
    // Appending needs an existing file (FileSize >= 0); otherwise the file is written whole
    // through an AtomicFile.
    append = append && FileSize(path) >= 0;
    Error failure;
    std::unique_ptr<AtomicFile> out = append ? nullptr : OpenOutput(path, failure);
    std::unique_ptr<AppendedFile> added;
    if (append) {
        added = std::make_unique<AppendedFile>(path, path, ErrorDomain::Db);
        try {
            added->Open();
        } catch (const Error &e) {
            failure = e;
            added.reset();
        }
    }
    // At most one of added and out is set. If both are null the open failed, and `failure` holds
    // the reason.
    FILE *file = added ? added->Stream() : out ? out->Stream() : nullptr;
    if (!file) {
        PrintMessage("Error: Output file %s could not be opened !\n", path.c_str());
        ReportSystemCause(failure, path.c_str());
        return false;
    }
    // The counts are rebuilt to cover only what is written. Afterwards, list.points and list.rings
    // leave out the chains and small rings skipped below.
    list.points = 0;
    list.rings = 0;
    for (PointNode *start = list.head; start; start = start->listNext) {
        // A node flagged Visited is not taken as a start. After the loop, MaskFlags clears that
        // flag from every node.
        if (start->flags & PointNode::Visited) continue;
        int64_t size = 0;
        // Open chains are not polygons; rings of two or fewer vertices enclose nothing.
        if (!WalkRing(start, size) || size <= 2) continue;
        // Each ring is written as its vertex count on one line, then one tab-separated x y line
        // per vertex. The vertices start at `start` and follow ringNext back round to it.
        std::fprintf(file, "%lld\n", static_cast<long long>(size));
        const PointNode *node = start;
        do {
            std::fprintf(file, "%d\t%d\n", node->x, node->y);
            node = node->ringNext;
        } while (node != start);
        ++list.rings;
        list.points = static_cast<int32_t>(list.points + size);
    }
    list.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    // A new file is renamed into place; an appended file is finished instead.
    if (!added) return CommitOutput(*out, path);
    try {
        added->Finish();
    } catch (const Error &e) {
        PrintMessage("Error: Output file %s could not be written !\n", path.c_str());
        ReportSystemCause(e, path.c_str());
        return false;
    }
    return true;
}

bool WriteLineFile(const PointList &list, const std::string &path) {
    Error failure;
    std::unique_ptr<AtomicFile> out = OpenOutput(path, failure);
    FILE *file = out ? out->Stream() : nullptr;
    if (!file) {
        PrintMessage("Error: Output file could not be opened !\n");
        ReportSystemCause(failure, path.c_str());
        return false;
    }
    PrintMessage("Saving lines into %s\n", path.c_str());
    // Every node with a successor gives one two-vertex record for the edge to that successor, so a
    // closed ring of n nodes writes n records.
    for (const PointNode *node = list.head; node; node = node->listNext) {
        const PointNode *next = node->ringNext;
        if (!next) continue;
        std::fprintf(file, "2\n%d\t%d\n%d\t%d\n", node->x, node->y, next->x, next->y);
    }
    return CommitOutput(*out, path);
}

bool ReadBinaryPolygonFile(PointList &list, const std::string &path, bool tag, bool gzip) {
    BinaryFile file(path, false, gzip);
    if (!file.Open()) {
        // NotRegular separates a device or FIFO from a file that cannot be opened, and each case
        // gets its own message.
        if (file.NotRegular())
            PrintMessage("Error: Input file %s is not a regular file !\n", path.c_str());
        else
            PrintMessage("Error: Input file %s could not be opened !\n", path.c_str());
        return false;
    }
    PrintMessage("Reading %s\n", path.c_str());
    BinaryNumbers in(file);
    const bool ok = ReadPolygonsInto(list, in, path, tag, ReadBinaryPolygon);
    file.Close();
    return ok;
}

bool ConvertPolyToBinary(const std::string &textPath, const std::string &binaryPath, bool gzip) {
    // The input must have a line beginning with '#' before each polygon, as ConvertBinaryToPoly
    // writes. Text between a polygon's last number and the next such line is skipped.
    const std::string cannot = "Error: Input file " + textPath + " cannot be opened !\n";
    FILE *text = OpenText(textPath, cannot.c_str());
    if (!text) return false;
    PrintMessage("Converting %s into binary file\n", textPath.c_str());
    AtomicFile target(binaryPath, binaryPath, ErrorDomain::Db);
    BinaryFile out;
    target.AssignTemp(out, gzip);
    if (!out.Open()) {
        std::fclose(text);
        PrintMessage("Error: Output file %s cannot be opened !\n", binaryPath.c_str());
        return false;
    }
    TextNumbers in(text);
    long long polygons = 0, boxes = 0, vertices = 0;
    bool ok = true, writeFailed = false;
    Polygon polygon;
    try {
        while (in.SkipPastHashLine()) {
            const ReadContext context{textPath, polygons + 1};
            int64_t count = 0;
            const Fetch f = in.Next(count);
            if (f == Fetch::kEnd) break;
            // Here a count that is not a number is an error rather than an end: setting it to -1
            // makes CheckCount report it.
            if (f != Fetch::kOk) count = -1;
            if (!CheckCount(in, context, count) || !ReadPolygonBody(in, context, count, polygon)) {
                ok = false;
                break;
            }
            // Boxes and four-vertex axis-parallel polygons are written as box records of 5
            // integers instead of 9, while `vertices` still counts them as 4.
            const bool asBox = polygon.box || IsRectangle(polygon.points);
            WriteBinaryRecord(out, polygon, asBox);
            if (asBox) ++boxes;
            ++polygons;
            vertices += static_cast<long long>(polygon.points.size());
        }
    } catch (const Error &) {
        // An Error from writing is caught so that the input is closed first and CloseBinary
        // reports the failure.
        writeFailed = true;
    }
    std::fclose(text);
    // A bad polygon returns before CloseBinary and CommitOutput, so the target is not replaced.
    if (!ok) return false;
    if (!CloseBinary(out, binaryPath, writeFailed) || !CommitOutput(target, binaryPath))
        return false;
    PrintMessage("  %lld polygons (%lld boxes) with %lld vertices converted\n", polygons, boxes,
                 vertices);
    return true;
}

bool ConvertBinaryToPoly(const std::string &binaryPath, const std::string &textPath, bool gzip) {
    BinaryFile file(binaryPath, false, gzip);
    if (!file.Open()) {
        PrintMessage("Error: Input file %s cannot be opened !\n", binaryPath.c_str());
        return false;
    }
    PrintMessage("Converting %s into Ascii file %s\n", binaryPath.c_str(), textPath.c_str());
    Error failure;
    std::unique_ptr<AtomicFile> out = OpenOutput(textPath, failure);
    FILE *text = out ? out->Stream() : nullptr;
    if (!text) {
        PrintMessage("Error: Output file %s cannot be opened !\n", textPath.c_str());
        ReportSystemCause(failure, textPath.c_str());
        return false;
    }
    BinaryNumbers in(file);
    long long polygons = 0, vertices = 0;
    Polygon polygon;
    PolygonRead r;
    while ((r = ReadBinaryPolygon(in, ReadContext{binaryPath, polygons + 1}, polygon)) ==
           PolygonRead::kOk) {
        ++polygons;
        // Each polygon is preceded by a "# polygon N" line, which ConvertPolyToBinary's
        // SkipPastHashLine expects. Boxes come out as their four corners with count 4.
        std::fprintf(text, "# polygon %lld\n%d\n", polygons,
                     static_cast<int>(polygon.points.size()));
        for (const Point &p : polygon.points) std::fprintf(text, "%d\t%d\n", p.x, p.y);
        vertices += static_cast<long long>(polygon.points.size());
    }
    file.Close();
    // A binary record that fails to read leaves the target as it was; a clean end commits.
    if (r == PolygonRead::kFailed || !CommitOutput(*out, textPath)) return false;
    PrintMessage("  %lld polygons with %lld vertices converted\n", polygons, vertices);
    return true;
}

bool CopyBinaryPoly(const std::string &inputPath, const std::string &outputPath, bool gzip) {
    BinaryFile file(inputPath, false, gzip);
    if (!file.Open()) {
        PrintMessage("Error: Input file %s cannot be opened !\n", inputPath.c_str());
        return false;
    }
    AtomicFile target(outputPath, outputPath, ErrorDomain::Db);
    BinaryFile out;
    target.AssignTemp(out, gzip);
    if (!out.Open()) {
        PrintMessage("Error: Output file %s cannot be opened !\n", outputPath.c_str());
        return false;
    }
    PrintMessage("Converting %s into binary file %s\n", inputPath.c_str(), outputPath.c_str());
    BinaryNumbers in(file);
    long long polygons = 0, vertices = 0;
    Polygon polygon;
    PolygonRead r = PolygonRead::kOk;
    bool writeFailed = false;
    try {
        while ((r = ReadBinaryPolygon(in, ReadContext{inputPath, polygons + 1}, polygon)) ==
               PolygonRead::kOk) {
            // Box records are written back as boxes with their corners as given. Every other
            // record is copied with all its vertices, even when it is a rectangle.
            WriteBinaryRecord(out, polygon, polygon.box);
            ++polygons;
            vertices += static_cast<long long>(polygon.points.size());
        }
    } catch (const Error &) {
        writeFailed = true;
    }
    file.Close();
    // CloseBinary runs first, so the output is closed even when the input failed; only then are
    // the read result and the commit checked.
    if (!CloseBinary(out, outputPath, writeFailed) || r == PolygonRead::kFailed ||
        !CommitOutput(target, outputPath))
        return false;
    PrintMessage("  %lld polygons with %lld vertices converted\n", polygons, vertices);
    return true;
}
