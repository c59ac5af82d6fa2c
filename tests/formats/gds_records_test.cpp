/*
 * Exercises the GDSII record layer: the eight-byte real format (sign bit, excess-64 base-16
 * exponent, 56-bit mantissa) in both directions, the snapping of placement angles to orientation
 * codes, GdsRecordReader reading headers and typed bodies, and GdsRecordWriter output read back.
 * Reader tests build their input with GdsBytes, write it to a temporary file through the fixture
 * and open it uncompressed. A header read that names the wrong type leaves that record pending for
 * the next call. Broken input must surface as an Error in the GDSIN domain, checked by its message
 * text, and writer refusals as errors in the GDSOUT domain.
 */
#include "formats/gds_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/error.h"
#include "tests/formats/gds_bytes.h"

using gdstest::Bytes;
using gdstest::GdsBytes;
using gdstest::TempDir;

namespace {

// Encodes v into a fresh eight-byte buffer; a refusal is recorded as a non-fatal failure, so the
// caller still gets bytes to compare.
Bytes Encoded(double v) {
    Bytes b(8);
    EXPECT_TRUE(EncodeGdsReal(v, b.data()));
    return b;
}

// The message of the GDSIN error that `f` throws, or "" when it throws none.
template <typename F>
std::string GdsError(F f) {
    try {
        f();
    } catch (const Error &e) {
        // Only Error is caught, and it must come from the GDSIN domain; any other exception
        // escapes and fails the test.
        EXPECT_STREQ("GDSIN", e.DomainText());
        return e.Message();
    }
    return "";
}

TEST(GdsReal, KnownEncodings) {
    // 1.0 is 1/16 times 16^1: exponent byte 64 + 1 = 0x41 and a mantissa starting 0x10; -1.0 only
    // adds the sign bit, giving 0xC1. 90 is 0x5A/256 times 16^2, so its exponent byte is 0x42.
    EXPECT_EQ((Bytes{0x41, 0x10, 0, 0, 0, 0, 0, 0}), Encoded(1.0));
    EXPECT_EQ((Bytes{0xC1, 0x10, 0, 0, 0, 0, 0, 0}), Encoded(-1.0));
    EXPECT_EQ((Bytes{0x42, 0x5A, 0, 0, 0, 0, 0, 0}), Encoded(90.0));
    // The doubles nearest to 1e-3 and 1e-9, exactly; files often hold the decimal values
    // rounded to 56 bits instead, which read back within a unit in the last place.
    EXPECT_EQ((Bytes{0x3E, 0x41, 0x89, 0x37, 0x4B, 0xC6, 0xA7, 0xF0}), Encoded(1e-3));
    EXPECT_EQ((Bytes{0x39, 0x44, 0xB8, 0x2F, 0xA0, 0x9B, 0x5A, 0x54}), Encoded(1e-9));
    const Bytes milli{0x3E, 0x41, 0x89, 0x37, 0x4B, 0xC6, 0xA7, 0xEF};
    const Bytes nano{0x39, 0x44, 0xB8, 0x2F, 0xA0, 0x9B, 0x5A, 0x51};
    EXPECT_NEAR(1e-3, DecodeGdsReal(milli.data()), 1e-3 * DBL_EPSILON);
    EXPECT_NEAR(1e-9, DecodeGdsReal(nano.data()), 1e-9 * DBL_EPSILON);
    // 1e-17 and DBL_EPSILON (2.220446049250313e-16) itself are written as the eight zero bytes of
    // 0.0.
    EXPECT_EQ(Bytes(8, 0), Encoded(1e-17));
    EXPECT_EQ(Bytes(8, 0), Encoded(0.0));
    EXPECT_EQ(Bytes(8, 0), Encoded(2.220446049250313e-16));

    const Bytes one{0x41, 0x10, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(1.0, DecodeGdsReal(one.data()));
    EXPECT_EQ(0.0, DecodeGdsReal(Bytes(8, 0).data()));
    // Decoding the encoding of the double nearest 1e-9 gives that same double back.
    EXPECT_EQ(1e-9, DecodeGdsReal(Encoded(1e-9).data()));
    // Unnormalised mantissas are read by value: 0x40 0x00..0x01 is 2^-56.
    const Bytes tiny{0x40, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::ldexp(1.0, -56), DecodeGdsReal(tiny.data()));
}

// The exponents stay below the 2^252 ceiling tested next. A base-16 mantissa loses at most three
// leading zero bits to normalisation, leaving 53 of its 56 bits, exactly what a double carries, so
// every value must round-trip unchanged.
TEST(GdsReal, RandomDoublesRoundTripAndMatchAnIndependentEncoder) {
    // Fixed seed: the 20000 values are the same on every run.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-160, 240);
    for (int i = 0; i < 20000; ++i) {
        const double v = std::ldexp(mantissa(rng), exponent(rng));
        // Values this small encode as zero (see KnownEncodings), so they cannot round-trip and are
        // left out.
        if (std::fabs(v) <= 2.220446049250313e-16) continue;
        uint8_t b[8];
        ASSERT_TRUE(EncodeGdsReal(v, b)) << v;
        ASSERT_EQ(v, DecodeGdsReal(b)) << v;
        ASSERT_EQ(gdstest::RealBytes(v), Bytes(b, b + 8)) << v;
    }
}

TEST(GdsReal, ValuesBeyondTheFormatAreRefused) {
    uint8_t b[8];
    // 2^252 is 16^63, out of reach of exponent byte 0x7F with a mantissa below 1; infinities and
    // NaN have no encoding either.
    for (double v : {std::ldexp(1.0, 252), -1e300, HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        // Filling with 0xff first lets the check below prove that a refusal overwrites all eight
        // bytes with zeros.
        std::memset(b, 0xff, 8);
        EXPECT_FALSE(EncodeGdsReal(v, b)) << v;
        EXPECT_EQ(Bytes(8, 0), Bytes(b, b + 8));
    }
    // The largest value the format holds still goes through.
    const double largest = std::ldexp(1.0, 252) - std::ldexp(1.0, 252 - 53);
    ASSERT_TRUE(EncodeGdsReal(largest, b));
    EXPECT_EQ(0x7f, b[0]);
    EXPECT_EQ(largest, DecodeGdsReal(b));
}

// Codes 0-3 are turns of 0, 90, 180 and 270 degrees; 4-7 add a reflection, with reflection at 0 as
// 6 and at 180 as 4. arbitrary receives the whole-degree angle in [0, 360) when the angle is kept
// as arbitrary, and 0 when it counts as a quarter turn. It starts at -1 so every call must set it.
// The rows cover negative angles, extra whole turns and huge magnitudes.
TEST(GdsOrientation, AnglesSnapToQuarterTurns) {
    struct Case {
        double angle;
        bool reflect;
        int code, arbitrary;
    } cases[] = {
        {0, false, 0, 0},     {90, false, 1, 0},    {180, false, 2, 0},    {270, false, 3, 0},
        {0, true, 6, 0},      {90, true, 7, 0},     {180, true, 4, 0},     {270, true, 5, 0},
        {44.6, false, 0, 45}, {45.5, false, 1, 46}, {220, false, 3, 220},  {215, false, 2, 215},
        {91, false, 1, 0},    {-90, false, 3, 0},   {-90.4, true, 5, 0},   {30, false, 0, 30},
        {89, false, 1, 89},   {360, false, 0, 0},   {-0.4, false, 0, 0},   {720.2, false, 0, 0},
        {316, false, 0, 316}, {1e70, false, 1, 80}, {-1e70, true, 5, 280}, {135.49, false, 1, 135},
    };
    for (const Case &c : cases) {
        int arbitrary = -1;
        EXPECT_EQ(c.code, OrientationFromAngle(c.angle, c.reflect, arbitrary)) << c.angle;
        EXPECT_EQ(c.arbitrary, arbitrary) << c.angle;
    }
}

class GdsRecordIo : public ::testing::Test {
  protected:
    // Each call overwrites the same in.gds and returns its path.
    std::string Put(const GdsBytes &g) { return dir_.Put("in.gds", g.bytes); }
    TempDir dir_;
};

TEST_F(GdsRecordIo, LookAheadKeepsAMismatchPending) {
    // Type 13 with one int16 is a LAYER record and type 17 an empty ENDEL. Both header reads below
    // name the wrong type, return false and leave the LAYER header pending, which ReadLayer then
    // consumes.
    GdsRecordReader r(Put(GdsBytes().Int16(13, {7}).Record(17, 0)), false);
    EXPECT_FALSE(r.ReadRecordHeader(GDS_BOUNDARY));
    EXPECT_FALSE(r.ReadRecordHeader(GDS_DATATYPE));
    int16_t v = 0;
    EXPECT_TRUE(r.ReadLayer(v));
    EXPECT_EQ(7, v);
    EXPECT_FALSE(r.AtFileEnd());
    EXPECT_TRUE(r.ReadRecordOfSize(GDS_ENDEL, 0));
    // AtFileEnd turns true only once the last record has been consumed, not while one is still
    // pending.
    EXPECT_TRUE(r.AtFileEnd());
    // The end of the file is no record at all, not a failure.
    EXPECT_FALSE(r.ReadRecordHeader(GDS_ENDLIB));
}

TEST_F(GdsRecordIo, UnknownTypesAreSkippedWithAWarningOthersBlock) {
    GdsBytes g;
    // Types 60 and 57 are unknown; 60 carries a four-byte body that is skipped with it. The first
    // ReadLayer finds the LAYER record behind them, and the record of type 200 stays for the next
    // reads.
    g.Record(60, 0, {1, 2, 3, 4}).Record(57, 2).Int16(13, {1}).Record(200, 0).Int16(13, {2});
    GdsRecordReader r(Put(g), false);
    int16_t v;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(r.ReadLayer(v));
    EXPECT_EQ(
        "Warning: Unknown Record Type 60, skipping !\n"
        "Warning: Unknown Record Type 57, skipping !\n",
        testing::internal::GetCapturedStdout());
    // 200 is a negative type byte: not known, never matched, nothing printed.
    testing::internal::CaptureStdout();
    // Both reads fail on the pending type-200 record without consuming it and without printing a
    // warning.
    EXPECT_FALSE(r.ReadLayer(v));
    EXPECT_FALSE(r.ReadLayer(v));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// A header is a two-byte big-endian size that counts the four header bytes, then a type byte and a
// datatype byte. Sizes 0, 2, 7 and 65535 are all rejected; a size of 16 for type 60 promises 12
// body bytes where only 2 follow; a HEADER record must carry exactly one int16.
TEST_F(GdsRecordIo, BrokenHeadersAndBodiesAreErrors) {
    struct Case {
        Bytes bytes;
        int expected;
        std::string message;
    } cases[] = {
        {{0x00}, GDS_HEADER, "Record size defined but end of file"},
        {{0x00, 0x06}, GDS_HEADER, "Record type defined but end of file"},
        {{0x00, 0x06, 0x00}, GDS_HEADER, "Datatype defined but end of file"},
        {{0x00, 0x00, 0x00, 0x02}, GDS_HEADER, "Record size 0 is invalid"},
        {{0x00, 0x02, 0x00, 0x02}, GDS_HEADER, "Record size 2 is invalid"},
        {{0x00, 0x07, 0x00, 0x02, 1, 2, 3}, GDS_HEADER, "Record size 7 is invalid"},
        {{0xff, 0xff, 0x3c, 0x00}, GDS_HEADER, "Record size 65535 is invalid"},
        // An unknown record whose body is cut off.
        {{0x00, 0x10, 0x3c, 0x00, 1, 2}, GDS_HEADER, "Untreated data defined but end of file"},
        {{0x00, 0x08, 0x00, 0x02, 0, 1, 0, 2},
         GDS_HEADER,
         "HEADER record has 4 data bytes, 2 expected"},
    };
    for (const Case &c : cases) {
        GdsRecordReader r(dir_.Put("in.gds", c.bytes), false);
        int16_t v;
        // Stdout is captured around each read to swallow the warning printed for the unknown
        // type-60 record.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.message, GdsError([&] { r.ReadHeader(v); }));
        testing::internal::GetCapturedStdout();
    }
}

// LAYER and ELFLAGS bodies must hold exactly one int16 and WIDTH exactly one int32; a declared
// size beyond the bytes present ends in an end-of-file error naming the value being read.
TEST_F(GdsRecordIo, ValueRecordsMustHoldExactlyTheirValues) {
    struct Case {
        GdsBytes g;
        std::string message;
    } cases[] = {
        {GdsBytes().Int16(13, {1, 2}), "LAYER record has 4 data bytes, 2 expected"},
        {GdsBytes().Record(13, 2), "LAYER record has 0 data bytes, 2 expected"},
        {GdsBytes().Record(13, 2, {}, 6), "Layer defined but end of file"},
        {GdsBytes().Int32(15, {1, 2}), "WIDTH record has 8 data bytes, 4 expected"},
        {GdsBytes().Record(15, 3, {0, 0}, 8), "Path width defined but end of file"},
        {GdsBytes().Record(38, 1, {0, 0, 0, 0}), "ELFLAGS record has 4 data bytes, 2 expected"},
    };
    for (const Case &c : cases) {
        GdsRecordReader r(Put(c.g), false);
        int16_t v;
        int32_t w;
        // Each file holds one record; the readers whose type it is not see a mismatch and return
        // false, so only the matching one throws.
        EXPECT_EQ(c.message, GdsError([&] {
                      r.ReadLayer(v);
                      r.ReadWidth(w);
                      r.ReadElementFlags();
                  }));
    }
}

TEST_F(GdsRecordIo, StringsOfAnyLengthAndPadding) {
    const std::string long_name(60001, 'n');
    GdsBytes g;
    // The odd-length name "ABC" reads back without its padding, and the body 'x', NUL, 'y', 'z'
    // reads as "x", the text ending at the first NUL.
    g.String(6, "AB").String(6, "ABC").String(6, long_name).Record(6, 6, {'x', 0, 'y', 'z'});
    // An empty STRNAME record last in the file makes ReadString report an end of file.
    g.Record(6, 6);
    GdsRecordReader r(Put(g), false);
    for (const std::string &expected :
         {std::string("AB"), std::string("ABC"), long_name, std::string("x")}) {
        ASSERT_TRUE(r.ReadRecordHeader(GDS_STRNAME));
        r.ReadString();
        // ReadString leaves its result in the public text member.
        EXPECT_EQ(expected, r.text);
    }
    ASSERT_TRUE(r.ReadRecordHeader(GDS_STRNAME));
    EXPECT_EQ("String defined but end of file", GdsError([&] { r.ReadString(); }));
}

TEST_F(GdsRecordIo, CutOffStringBodyIsAnError) {
    // Declared size 12 promises eight body bytes; only two follow.
    GdsRecordReader r(Put(GdsBytes().Record(6, 6, {'a', 'b'}, 12)), false);
    ASSERT_TRUE(r.ReadRecordHeader(GDS_STRNAME));
    EXPECT_EQ("String defined but end of file", GdsError([&] { r.ReadString(); }));
}

TEST_F(GdsRecordIo, DatesAndSkippedRecords) {
    GdsBytes g;
    // BGNLIB with twelve date values, then a type-31 record of 100 bytes and an empty type-32
    // record.
    g.Int16(1, {2007, 10, 2, 12, 0, 0, 2007, 10, 2, 12, 0, 0}).Record(31, 6, Bytes(100, 'r'));
    g.Record(32, 6).Int16(5, {1, 2, 3}).Record(5, 2, Bytes(4, 0), 28);
    GdsRecordReader r(Put(g), false);
    ASSERT_TRUE(r.ReadRecordHeader(GDS_BGNLIB));
    r.ReadDates();
    // The pending record is not the one ReadAttrTable looks for, so it returns false and leaves it
    // for ReadRefLibs, which consumes its 100 bytes.
    EXPECT_FALSE(r.ReadAttrTable());
    EXPECT_TRUE(r.ReadRefLibs());
    EXPECT_TRUE(r.ReadFonts());  // an empty body is nothing to read
    ASSERT_TRUE(r.ReadRecordHeader(GDS_BGNSTR));
    // Six bytes fall short of the twelve int16 values, 24 bytes, a date record needs.
    EXPECT_EQ("BGNSTR record has 6 data bytes, 24 expected", GdsError([&] { r.ReadDates(); }));

    // Declared size 28 promises 24 body bytes, but only 4 follow.
    GdsRecordReader cut(dir_.Put("cut.gds", GdsBytes().Record(5, 2, Bytes(4, 0), 28).bytes), false);
    ASSERT_TRUE(cut.ReadRecordHeader(GDS_BGNSTR));
    EXPECT_EQ("Date defined but end of file", GdsError([&] { cut.ReadDates(); }));
}

// STRANS flags -32768 are 0x8000, the reflection bit: code 6 alone, 4 with ANGLE 180. Flags 0x6
// with MAG 2.5 and ANGLE 270 give code 3. ANGLE 30 keeps code 0 and is reported through
// lastArbitraryAngle. A MAG after the ANGLE is not taken, so mag stays 1.
TEST_F(GdsRecordIo, TransformationRecords) {
    struct Case {
        GdsBytes g;
        int code;
        float mag;
        int arbitrary;
    } cases[] = {
        {GdsBytes().Int16(26, {0}, 1), 0, 1.0f, 0},
        {GdsBytes().Int16(26, {-32768}, 1), 6, 1.0f, 0},
        {GdsBytes().Int16(26, {-32768}, 1).Real(28, {180}), 4, 1.0f, 0},
        {GdsBytes().Int16(26, {0x6}, 1).Real(27, {2.5}).Real(28, {270}), 3, 2.5f, 0},
        {GdsBytes().Int16(26, {0}, 1).Real(28, {30}), 0, 1.0f, 30},
        {GdsBytes().Int16(26, {0}, 1).Real(28, {-90}).Real(27, {2}), 3, 1.0f, 0},
    };
    for (Case &c : cases) {
        GdsRecordReader r(Put(c.g.EndElement()), false);
        Trans t(5, 6);
        // Preset to 99 so each case shows that ReadTransform overwrites it, with 0 for quarter
        // turns.
        r.lastArbitraryAngle = 99;
        ASSERT_TRUE(r.ReadTransform(t));
        EXPECT_EQ(c.code, t.code);
        EXPECT_EQ(c.mag, t.mag);
        EXPECT_EQ(c.arbitrary, r.lastArbitraryAngle);
        EXPECT_EQ(Point(5, 6), Point(t));
    }
    // Without an STRANS record first, ReadTransform returns false and leaves t as it was.
    GdsRecordReader none(Put(GdsBytes().Real(27, {2})), false);
    Trans t;
    t.code = 3;
    EXPECT_FALSE(none.ReadTransform(t));
    EXPECT_EQ(3, t.code);

    // 1e39 lies above FLT_MAX; a MAG body must hold exactly one real; records whose declared size
    // runs past the end of the file end in end-of-file errors naming the value.
    struct Bad {
        GdsBytes g;
        std::string message;
    } bad[] = {
        {GdsBytes().Int16(26, {0}, 1).Real(27, {1e39}), "Magnification 1e+39 is out of range"},
        {GdsBytes().Int16(26, {0}, 1).Real(27, {1, 2}), "MAG record has 16 data bytes, 8 expected"},
        {GdsBytes().Int16(26, {0}, 1).Record(28, 5, {0x41}, 12), "Angle defined but end of file"},
        {GdsBytes().Record(26, 1, {}, 6), "Transformation defined but end of file"},
    };
    for (const Bad &b : bad) {
        GdsRecordReader r(Put(b.g), false);
        EXPECT_EQ(b.message, GdsError([&] { r.ReadTransform(t); }));
    }
}

// UNITS holds two reals, the user unit and the DB unit; zero or negative values are refused with
// both printed.
TEST_F(GdsRecordIo, Units) {
    GdsRecordReader r(Put(GdsBytes().Real(3, {1e-3, 1e-9})), false);
    double user = 0, db = 0;
    ASSERT_TRUE(r.ReadUnitValues(user, db));
    EXPECT_EQ(1e-3, user);
    EXPECT_EQ(1e-9, db);

    // In the last case the eight zero bytes give a user unit of 0, yet the error names the DB
    // unit: both values are read before either is checked.
    struct Bad {
        GdsBytes g;
        std::string message;
    } bad[] = {
        {GdsBytes().Real(3, {1e-3, 0}), "Invalid UNITS: user unit 0.001, DB unit 0"},
        {GdsBytes().Real(3, {1e-3, -1e-9}), "Invalid UNITS: user unit 0.001, DB unit -1e-09"},
        {GdsBytes().Real(3, {-1, 1e-9}), "Invalid UNITS: user unit -1, DB unit 1e-09"},
        {GdsBytes().Real(3, {1e-3}), "UNITS record has 8 data bytes, 16 expected"},
        {GdsBytes().Record(3, 5, {}, 20), "User unit defined but end of file"},
        {GdsBytes().Record(3, 5, Bytes(8, 0), 20), "DB unit defined but end of file"},
    };
    for (const Bad &b : bad) {
        GdsRecordReader bad_reader(Put(b.g), false);
        EXPECT_EQ(b.message, GdsError([&] { bad_reader.ReadUnitValues(user, db); }));
    }
}

TEST_F(GdsRecordIo, PointRecords) {
    // Each XY point is two int32 values, eight body bytes.
    GdsRecordReader r(Put(GdsBytes().XY({{1, -2}, {3, 4}}).XY({{5, 6}})), false);
    int n = 0;
    int32_t x, y;
    // ReadXYHeader accepts any whole number of points and reports the count; ReadXY(k) demands
    // exactly k.
    ASSERT_TRUE(r.ReadXYHeader(n));
    EXPECT_EQ(2, n);
    Point both[2];
    r.ReadPoints(both, 2);
    EXPECT_EQ(Point(1, -2), both[0]);
    EXPECT_EQ(Point(3, 4), both[1]);
    ASSERT_TRUE(r.ReadXY(1));
    r.ReadPoint(x, y);
    EXPECT_EQ(Point(5, 6), Point(x, y));

    struct Bad {
        GdsBytes g;
        int points;  // 0: any number
        std::string message;
    } bad[] = {
        {GdsBytes().XY({{5, 6}}), 3, "XY record has 8 data bytes, 24 expected"},
        {GdsBytes().Record(16, 3, Bytes(12, 0)), 0,
         "XY record has 12 data bytes, not a whole number of points"},
        {GdsBytes().Record(16, 3), 0, "XY record has 0 data bytes, not a whole number of points"},
        {GdsBytes().Record(16, 3, Bytes(12, 0), 20), 2, "Point location defined but end of file"},
    };
    // Declared size 20 promises 16 bytes, two points, but 12 follow: the header passes and the
    // second point fails.
    GdsRecordReader cut(Put(GdsBytes().Record(16, 3, Bytes(12, 0), 20)), false);
    ASSERT_TRUE(cut.ReadXY(2));
    EXPECT_EQ("Point location defined but end of file", GdsError([&] { cut.ReadPoints(both, 2); }));
    for (const Bad &b : bad) {
        GdsRecordReader br(Put(b.g), false);
        EXPECT_EQ(b.message, GdsError([&] {
                      // With points 0 the count comes from the header; n keeps its earlier value
                      // 2, so max never reads fewer points than the case names.
                      if (b.points ? br.ReadXY(b.points) : br.ReadXYHeader(n))
                          for (int i = 0; i < std::max(n, b.points); ++i) br.ReadPoint(x, y);
                  }));
    }
}

// The constructor itself throws when the file cannot be opened, with the path in the message.
TEST_F(GdsRecordIo, OpenFailure) {
    EXPECT_EQ("Cannot open file " + dir_.File("none.gds") + "!",
              GdsError([&] { GdsRecordReader r(dir_.File("none.gds"), false); }));
}

TEST_F(GdsRecordIo, WrittenRecordsReadBack) {
    const std::string path = dir_.File("out.gds");
    // tm_year counts from 1900 and tm_mon from 0, so 107 and 9 make October 2007, read back as
    // 2007, 10, 2.
    std::tm when{};
    when.tm_year = 107;
    when.tm_mon = 9;
    when.tm_mday = 2;
    when.tm_hour = 13;
    when.tm_min = 14;
    when.tm_sec = 15;
    for (bool gzip : {false, true}) {
        {
            GdsRecordWriter w(path, gzip);
            // 24 bytes: twelve int16 values, the one date written twice.
            w.WriteRecordHeader(24, GDS_INT16, GDS_BGNLIB);
            w.WriteDates(when);
            for (const std::string s : {"AB", "ABC"}) {
                w.WriteRecordHeader(static_cast<int>(s.size()), GDS_ASCII, GDS_LIBNAME);
                w.WriteString(s);
            }
            for (int code = 0; code < 8; ++code)
                for (float mag : {1.0f, 2.0f, 0.5f}) w.WriteTransform(Trans(0, 0, code, mag));
            w.WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDLIB);
            w.Close();
        }
        GdsRecordReader r(path, gzip);
        ASSERT_TRUE(r.ReadRecordOfSize(GDS_BGNLIB, 24));
        int16_t date[12];
        for (int16_t &v : date) ASSERT_TRUE(r.ReadInt16Swapped(v));
        const int16_t want[12] = {2007, 10, 2, 13, 14, 15, 2007, 10, 2, 13, 14, 15};
        EXPECT_EQ(0, std::memcmp(want, date, sizeof want));
        ASSERT_TRUE(r.ReadRecordOfSize(GDS_LIBNAME, 2));
        r.ReadString();
        EXPECT_EQ("AB", r.text);
        ASSERT_TRUE(r.ReadRecordOfSize(GDS_LIBNAME, 4));
        r.ReadString();
        EXPECT_EQ("ABC", r.text);
        for (int code = 0; code < 8; ++code) {
            for (float mag : {1.0f, 2.0f, 0.5f}) {
                if (code == 0 && mag == 1.0f) continue;  // the identity writes nothing
                Trans t;
                ASSERT_TRUE(r.ReadTransform(t));
                EXPECT_EQ(code, t.code);
                EXPECT_EQ(mag, t.mag);
            }
        }
        EXPECT_TRUE(r.ReadRecordOfSize(GDS_ENDLIB, 0));
        EXPECT_TRUE(r.AtFileEnd());
    }
}

// Code 6 is the reflection alone, written as STRANS 0x8000 with no ANGLE or MAG; magnification 2
// at code 0 writes STRANS 0 and MAG 2.0 with no ANGLE. The file must match these bytes exactly.
TEST_F(GdsRecordIo, TransformRecordsAsWritten) {
    const std::string path = dir_.File("t.gds");
    {
        GdsRecordWriter w(path, false);
        w.WriteTransform(Trans(0, 0, 6));
        w.WriteTransform(Trans(0, 0, 0, 2.0f));
        w.Close();
    }
    std::ifstream in(path, std::ios::binary);
    Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GdsBytes want;
    want.Int16(26, {-32768}, 1).Int16(26, {0}, 1).Real(27, {2.0});
    EXPECT_EQ(want.bytes, got);
}

// 65530 data bytes are accepted, while one more is refused with an error naming the record type
// and the length.
TEST_F(GdsRecordIo, OverlongRecordsAreNotWritten) {
    GdsRecordWriter w(dir_.File("long.gds"), false);
    w.WriteRecordHeader(65530, GDS_INT16, GDS_XY);
    try {
        w.WriteRecordHeader(65531, GDS_ASCII, GDS_STRING);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ("GDSOUT", e.DomainText());
        EXPECT_STREQ("STRING record of 65531 data bytes is too long", e.Message());
    }
    // A real beyond the format is an Error on writing too.
    EXPECT_THROW(w.WriteReal(HUGE_VAL), Error);
}

}  // namespace
