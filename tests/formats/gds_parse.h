// An independent GDSII parser for the writer tests: splits a file into its records, checks
// the structural rules other tools rely on and gives back structures and elements.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace gdstest {

using XYList = std::vector<std::pair<int32_t, int32_t>>;

// One raw record as split from the file: type and dataType are header bytes 2 and 3, and body is
// everything after the 4-byte header, so its size is the header length minus 4.
struct GdsRecord {
    int type = 0;
    int dataType = 0;
    std::string body;
    size_t offset = 0;  // of the header in the file
};

// Filled from the records between an element's head record and its ENDEL; a field keeps its
// default (-1, or mag 1 and angle 0) when its record never appears.
struct GdsElement {
    int type = 0;  // BOUNDARY 8, PATH 9, SREF 10, AREF 11, TEXT 12, BOX 45
    int layer = -1;
    int datatype = -1;  // DATATYPE, TEXTTYPE or BOXTYPE
    XYList xy;
    std::string name;  // SNAME or STRING
    int strans = -1;   // -1: no STRANS
    double mag = 1;
    double angle = 0;
    int cols = 0, rows = 0;
    int pathType = -1;
    int width = -1;
};

struct GdsStructure {
    std::string name;
    std::vector<GdsElement> elements;
};

// records holds every record up to ENDLIB, including those the checks reject; structures are in
// file order.
struct GdsFile {
    int version = -1;
    std::string libName;
    std::string units;  // the 16 body bytes of UNITS
    std::vector<GdsStructure> structures;
    std::vector<GdsRecord> records;
    // Every breach of the format found; empty for a sound file.
    std::vector<std::string> problems;

    // Linear search returning the first match, or nullptr; during ParseGds it sees only structures
    // already pushed, which is how a second definition is caught.
    const GdsStructure *Find(const std::string &name) const {
        for (const GdsStructure &s : structures)
            if (s.name == name) return &s;
        return nullptr;
    }
};

// Big-endian signed 32-bit read of b[i..i+3]; each char goes through uint8_t so a negative char
// cannot spread sign bits. Bytes FF FF FF FF give -1, and 00 00 01 00 give 256.
inline int32_t Int32At(const std::string &b, size_t i) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(b[i])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b[i + 1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b[i + 2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(b[i + 3])));
}

// Big-endian signed 16-bit value widened to int, so bytes FF FF give -1.
inline int Int16At(const std::string &b, size_t i) {
    return static_cast<int16_t>((static_cast<uint8_t>(b[i]) << 8) | static_cast<uint8_t>(b[i + 1]));
}

// GDSII 8-byte real: sign bit, then a base-16 exponent biased by 64 in the other 7 bits, then a
// 56-bit fraction, so the value is m * 16^(e-64) / 2^56. For 41 10 00 00 00 00 00 00, e = 65 and m
// = 2^52, so ldexp(2^52, 4 - 56) = 1.0.
inline double RealAt(const std::string &b, size_t i) {
    const uint8_t e = static_cast<uint8_t>(b[i]);
    uint64_t m = 0;
    for (size_t k = 1; k < 8; ++k) m = (m << 8) | static_cast<uint8_t>(b[i + k]);
    const double v = std::ldexp(static_cast<double>(m), 4 * ((e & 0x7f) - 64) - 56);
    return (e & 0x80) ? -v : v;
}

// The string of an ASCII body without its pad byte.
inline std::string AsciiOf(const std::string &body) {
    size_t n = body.size();
    if (n > 0 && body[n - 1] == '\0') --n;
    return body.substr(0, n);
}

// Reads the whole file in binary mode so no byte is translated.
inline std::string SlurpFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits the bytes into records first, then checks them against the grammar; every breach goes
// into problems rather than stopping, so one call reports as much as it can.
inline GdsFile ParseGds(const std::string &bytes) {
    GdsFile file;
    auto problem = [&](const std::string &what, size_t at) {
        file.problems.push_back(what + " at byte " + std::to_string(at));
    };
    // Data type each record must carry.
    static const std::map<int, int> kDataType = {
        {0, 2},  {1, 2},  {2, 6},  {3, 5},  {4, 0},  {5, 2},  {6, 6},  {7, 0},  {8, 0},  {9, 0},
        {10, 0}, {11, 0}, {12, 0}, {13, 2}, {14, 2}, {15, 3}, {16, 3}, {17, 0}, {18, 6}, {19, 2},
        {22, 2}, {23, 1}, {25, 6}, {26, 1}, {27, 5}, {28, 5}, {33, 2}, {45, 0}, {46, 2}};
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 4) {
            problem("truncated record header", pos);
            break;
        }
        // The 16-bit length counts the 4 header bytes: a HEADER record 00 06 00 02 has a length of
        // 6 and a 2-byte body.
        const size_t length =
            (static_cast<uint8_t>(bytes[pos]) << 8) | static_cast<uint8_t>(bytes[pos + 1]);
        GdsRecord r;
        r.offset = pos;
        r.type = static_cast<uint8_t>(bytes[pos + 2]);
        r.dataType = static_cast<uint8_t>(bytes[pos + 3]);
        // With a length below 4 or an odd length the next header cannot be located, so splitting
        // stops here.
        if (length < 4 || (length & 1)) {
            problem("bad record length " + std::to_string(length), pos);
            break;
        }
        if (pos + length > bytes.size()) {
            problem("record runs past the end", pos);
            break;
        }
        r.body = bytes.substr(pos + 4, length - 4);
        auto dt = kDataType.find(r.type);
        if (dt == kDataType.end())
            problem("unexpected record type " + std::to_string(r.type), pos);
        else if (dt->second != r.dataType)
            problem("record " + std::to_string(r.type) + " with data type " +
                        std::to_string(r.dataType),
                    pos);
        // Kept even when its type or data type was wrong, so the grammar pass still sees it.
        file.records.push_back(r);
        pos += length;
        // Stops at ENDLIB (type 4); any bytes left after it are reported just below.
        if (r.type == 4) break;
    }
    if (pos != bytes.size()) problem("bytes after ENDLIB", pos);
    if (file.records.empty() || file.records.back().type != 4) problem("no ENDLIB", pos);

    // Grammar: HEADER BGNLIB LIBNAME UNITS {BGNSTR STRNAME {element} ENDSTR} ENDLIB.
    size_t i = 0;
    // Yields nullptr past the end, so the grammar loops stop cleanly on a short file.
    auto at = [&](size_t k) -> const GdsRecord * {
        return k < file.records.size() ? &file.records[k] : nullptr;
    };
    // Advances i only on a match, so after a missing record the following checks still see the
    // record that was actually there.
    auto expect = [&](int type) -> const GdsRecord * {
        const GdsRecord *r = at(i);
        if (!r || r->type != type) {
            problem("expected record " + std::to_string(type), r ? r->offset : bytes.size());
            return nullptr;
        }
        ++i;
        return r;
    };
    // version stays -1 when the HEADER body is not exactly 2 bytes.
    if (const GdsRecord *r = expect(0))
        file.version = r->body.size() == 2 ? Int16At(r->body, 0) : -1;
    if (const GdsRecord *r = expect(1); r && r->body.size() != 24)
        problem("BGNLIB size", r->offset);
    if (const GdsRecord *r = expect(2)) file.libName = AsciiOf(r->body);
    if (const GdsRecord *r = expect(3)) file.units = r->body;
    std::set<std::string> referenced;
    // Each BGNSTR (5) opens a structure; the first record of any other type ends the loop and must
    // then be ENDLIB.
    while (at(i) && at(i)->type == 5) {
        if (at(i)->body.size() != 24) problem("BGNSTR size", at(i)->offset);
        ++i;
        GdsStructure s;
        if (const GdsRecord *r = expect(6)) s.name = AsciiOf(r->body);
        // Also stops at ENDLIB, so a structure missing its ENDSTR does not swallow the library's
        // end.
        while (at(i) && at(i)->type != 7 && at(i)->type != 4) {
            const GdsRecord &head = *at(i);
            GdsElement e;
            e.type = head.type;
            // Only BOUNDARY, PATH, SREF, AREF, TEXT and BOX may start an element; any other record
            // is reported and skipped one at a time.
            if (e.type != 8 && e.type != 9 && e.type != 10 && e.type != 11 && e.type != 12 &&
                e.type != 45) {
                problem("unexpected record in a structure", head.offset);
                ++i;
                continue;
            }
            ++i;
            while (at(i) && at(i)->type != 17) {
                const GdsRecord &r = *at(i);
                const std::string &b = r.body;
                switch (r.type) {
                    case 13:
                        e.layer = Int16At(b, 0);
                        break;
                    case 14:
                    case 22:
                    case 46:
                        e.datatype = Int16At(b, 0);
                        break;
                    case 18:
                    case 25:
                        e.name = AsciiOf(b);
                        break;
                    case 26:
                        // Reinterpreted as unsigned so the top flag bit reads as 32768 rather than
                        // -32768.
                        e.strans = static_cast<uint16_t>(Int16At(b, 0));
                        break;
                    case 27:
                        e.mag = RealAt(b, 0);
                        break;
                    case 28:
                        e.angle = RealAt(b, 0);
                        break;
                    case 19:
                        e.cols = Int16At(b, 0);
                        e.rows = Int16At(b, 2);
                        break;
                    case 33:
                        e.pathType = Int16At(b, 0);
                        break;
                    case 15:
                        e.width = Int32At(b, 0);
                        break;
                    case 16:
                        // A trailing part of less than 8 bytes is reported and then ignored by the
                        // loop below.
                        if (b.size() % 8) problem("XY of odd size", r.offset);
                        for (size_t k = 0; k + 8 <= b.size(); k += 8)
                            e.xy.emplace_back(Int32At(b, k), Int32At(b, k + 4));
                        break;
                    // Accepted without being stored.
                    case 23:
                        break;
                    default:
                        problem("unexpected record in an element", r.offset);
                }
                ++i;
            }
            // The records ran out before an ENDEL: the element is dropped and the structure's
            // element loop ends.
            if (!expect(17)) break;
            if (e.xy.size() > 8191)
                problem("XY of " + std::to_string(e.xy.size()) + " points", head.offset);
            // A closed boundary repeats its first point at the end, so a triangle needs 4 points.
            if (e.type == 8 && (e.xy.size() < 4 || e.xy.front() != e.xy.back()))
                problem("boundary not closed or too short", head.offset);
            if (e.type == 10 && e.xy.size() != 1) problem("SREF XY", head.offset);
            if (e.type == 11 && (e.xy.size() != 3 || e.cols < 1 || e.rows < 1))
                problem("AREF", head.offset);
            // Names are checked only after every structure is read, so a reference to a structure
            // defined later, such as TOP placing SUB, is allowed.
            if (e.type == 10 || e.type == 11) referenced.insert(e.name);
            if ((e.type == 8 || e.type == 12 || e.type == 45) && e.layer < 0)
                problem("element without layer", head.offset);
            s.elements.push_back(std::move(e));
        }
        expect(7);
        // Checked before the push, so only earlier definitions count; no byte position is kept for
        // this check, hence 0.
        if (file.Find(s.name)) problem("structure " + s.name + " defined twice", 0);
        file.structures.push_back(std::move(s));
    }
    expect(4);
    for (const std::string &name : referenced)
        if (!file.Find(name)) problem("reference to undefined structure " + name, 0);
    return file;
}

// The file with the date bodies of BGNLIB and BGNSTR zeroed, for comparing two writes.
inline std::string WithoutDates(std::string bytes) {
    // Walks records with the same header framing as ParseGds; a length below 4 ends the walk,
    // because a length of 0 would never advance pos.
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        const size_t length =
            (static_cast<uint8_t>(bytes[pos]) << 8) | static_cast<uint8_t>(bytes[pos + 1]);
        const int type = static_cast<uint8_t>(bytes[pos + 2]);
        if (length < 4) break;
        // A BGNLIB or BGNSTR record that runs past the end is left as it is.
        if ((type == 1 || type == 5) && pos + length <= bytes.size())
            for (size_t k = pos + 4; k < pos + length; ++k) bytes[k] = 0;
        pos += length;
    }
    return bytes;
}

}  // namespace gdstest
