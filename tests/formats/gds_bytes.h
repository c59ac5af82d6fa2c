// Builds GDSII byte streams record by record for the format tests, independently of the
// system's own writer, and writes them to temporary files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace gdstest {

using Bytes = std::vector<uint8_t>;

// The 8-byte real by a route of its own: mantissa = |x| * 16^(64 - e) * 2^56 taken whole.
inline Bytes RealBytes(double x) {
    // Returns eight zero bytes for 0, and otherwise a sign bit, an excess-64 base-16 exponent and
    // a 56-bit mantissa. For 1.0, e rises from 64 to 65 because 1 >= 16^0 and 1 < 16^1, so m =
    // 2^52 and the bytes are 41 10 00 00 00 00 00 00.
    Bytes out(8, 0);
    if (x == 0) return out;
    double b = std::fabs(x);
    int e = 64;
    while (b >= std::pow(16.0, e - 64)) ++e;
    while (b < std::pow(16.0, e - 65)) --e;
    // Gives m in [2^52, 2^56), so it fits the seven mantissa bytes, and the cast drops any
    // fraction.
    uint64_t m = static_cast<uint64_t>(std::ldexp(b, 56 - 4 * (e - 64)));
    out[0] = static_cast<uint8_t>((x < 0 ? 0x80 : 0) | e);
    // Stores m big-endian: the lowest byte goes into out[7] and the highest into out[1].
    for (int i = 7; i >= 1; --i, m >>= 8) out[i] = static_cast<uint8_t>(m & 0xff);
    return out;
}

// Collects records in order into bytes; every method returns *this, so calls chain.
class GdsBytes {
  public:
    Bytes bytes;

    // A record with a raw body; the length field is computed unless given.
    GdsBytes &Record(int type, int dataType, const Bytes &body = {}, int length = -1) {
        // The computed length counts the 4 header bytes, so a record holding two Int16 values gets
        // n = 8. Only the low 16 bits of n reach the two big-endian length bytes.
        int n = length >= 0 ? length : static_cast<int>(body.size()) + 4;
        bytes.push_back(static_cast<uint8_t>(n >> 8));
        bytes.push_back(static_cast<uint8_t>(n));
        bytes.push_back(static_cast<uint8_t>(type));
        bytes.push_back(static_cast<uint8_t>(dataType));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    GdsBytes &Int16(int type, std::initializer_list<int> values, int dataType = 2) {
        Bytes body;
        // Each value becomes two big-endian bytes, so values outside 16 bits lose their high bits.
        for (int v : values) {
            body.push_back(static_cast<uint8_t>(v >> 8));
            body.push_back(static_cast<uint8_t>(v));
        }
        return Record(type, dataType, body);
    }
    GdsBytes &Int32(int type, const std::vector<int32_t> &values) {
        Bytes body;
        for (int32_t v : values)
            for (int s = 24; s >= 0; s -= 8) body.push_back(static_cast<uint8_t>(v >> s));
        return Record(type, 3, body);
    }
    GdsBytes &Real(int type, std::initializer_list<double> values) {
        Bytes body;
        for (double v : values) {
            Bytes r = RealBytes(v);
            body.insert(body.end(), r.begin(), r.end());
        }
        return Record(type, 5, body);
    }
    // Padded to an even length as writers do.
    GdsBytes &String(int type, const std::string &s) {
        Bytes body(s.begin(), s.end());
        // The string "ABC" gets one zero byte, which gives a 4-byte body and a record length of 8.
        if (body.size() & 1) body.push_back(0);
        return Record(type, 6, body);
    }
    GdsBytes &XY(const std::vector<std::pair<int32_t, int32_t>> &points) {
        std::vector<int32_t> v;
        for (const auto &p : points) {
            v.push_back(p.first);
            v.push_back(p.second);
        }
        // Points are flattened as x then y pairs into one type 16 record with data type 3.
        return Int32(16, v);
    }

    // HEADER, BGNLIB, LIBNAME and UNITS.
    GdsBytes &Library(const std::string &name = "LIB", double user = 1e-3, double db = 1e-9) {
        // The header and begin-library records carry fixed timestamp values, so repeated builds
        // give identical bytes.
        Int16(0, {600});
        Int16(1, {2007, 10, 2, 12, 0, 0, 2007, 10, 2, 12, 0, 0});
        String(2, name);
        // The two units go in a single record, user unit first and database unit second.
        return Real(3, {user, db});
    }
    GdsBytes &Structure(const std::string &name) {
        Int16(5, {2007, 10, 2, 12, 0, 0, 2007, 10, 2, 12, 0, 0});
        return String(6, name);
    }
    // Records with no body, so each is exactly 4 bytes long.
    GdsBytes &EndStructure() { return Record(7, 0); }
    GdsBytes &EndLibrary() { return Record(4, 0); }
    GdsBytes &EndElement() { return Record(17, 0); }
    // A closed BOUNDARY through the points (the closing point is added).
    GdsBytes &Boundary(int layer, int datatype, std::vector<std::pair<int32_t, int32_t>> points) {
        Record(8, 0);
        Int16(13, {layer});
        Int16(14, {datatype});
        // Points is taken by value, so appending the copy of the first point leaves the caller's
        // vector alone. The vector must not be empty.
        points.push_back(points.front());
        XY(points);
        return EndElement();
    }
    GdsBytes &Rect(int layer, int datatype, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // Four corners become five XY pairs with the closing point: 40 body bytes, record length
        // 44.
        return Boundary(layer, datatype, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
    }
    GdsBytes &Text(int layer, int texttype, int32_t x, int32_t y, const std::string &s) {
        Record(12, 0);
        Int16(13, {layer});
        Int16(22, {texttype});
        // A text carries one anchor point.
        XY({{x, y}});
        String(25, s);
        return EndElement();
    }
    GdsBytes &SRef(const std::string &name, int32_t x, int32_t y) {
        Record(10, 0);
        String(18, name);
        XY({{x, y}});
        return EndElement();
    }
    GdsBytes &ARef(const std::string &name, int cols, int rows,
                   const std::vector<std::pair<int32_t, int32_t>> &points) {
        Record(11, 0);
        String(18, name);
        // Columns come before rows in one record; the points are written exactly as passed.
        Int16(19, {cols, rows});
        XY(points);
        return EndElement();
    }
    GdsBytes &Append(const GdsBytes &other) {
        // Joins the raw bytes with no check that the records fit together.
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }
};

// A folder under the test temp dir that is removed with everything in it.
class TempDir {
  public:
    TempDir() {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? info->name() : "x";
        // Replaces '/' in the test name so it stays one path component.
        for (char &c : name)
            if (c == '/') c = '_';
        // The process id keeps concurrent test runs from sharing a folder.
        path = testing::TempDir() + "gds_" + std::to_string(getpid()) + "_" + name;
        std::string cmd = "rm -rf '" + path + "' && mkdir -p '" + path + "'";
        // A failure is recorded and the test goes on.
        EXPECT_EQ(0, std::system(cmd.c_str()));
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + path + "'";
        // Reports a failed removal without throwing from the destructor.
        if (std::system(cmd.c_str()) != 0) std::perror("rm");
    }
    std::string File(const std::string &name) const { return path + "/" + name; }
    std::string Put(const std::string &name, const Bytes &bytes) const {
        std::string p = File(name);
        // Binary mode writes the bytes unchanged, and trunc replaces any earlier file of that
        // name.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    std::string path;
};

}  // namespace gdstest
