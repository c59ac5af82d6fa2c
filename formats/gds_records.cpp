/*
 * Reads and writes GDSII stream records and converts their values. GdsRecordReader keeps one
 * record of look-ahead in pending_, recordType_ and bodyLength_. ReadRecordHeader either consumes
 * the header of the expected type or leaves it pending, and only after that may a body reader such
 * as ReadString, ReadDates or ReadPoints run. Every malformed or short record throws through Fail,
 * so reading never resumes in the middle of a record. GdsRecordWriter writes headers followed by
 * their bodies into a temporary file that Close commits. DecodeGdsReal, EncodeGdsReal and
 * OrientationFromAngle serve both directions, and codes 4 to 7 mean reflected on both sides.
 */
#include "formats/gds_records.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/message.h"
#include "layoutdb/atomic_file.h"

namespace {

// Indexed by record type number, so the order must follow GdsRecordType exactly; GdsRecordName
// reads it without a search.
const char *const kRecordNames[] = {
    "HEADER",    "BGNLIB",    "LIBNAME",      "UNITS",    "ENDLIB",   "BGNSTR",   "STRNAME",
    "ENDSTR",    "BOUNDARY",  "PATH",         "SREF",     "AREF",     "TEXT",     "LAYER",
    "DATATYPE",  "WIDTH",     "XY",           "ENDEL",    "SNAME",    "COLROW",   "TEXTNODE",
    "NODE",      "TEXTTYPE",  "PRESENTATION", "SPACING",  "STRING",   "STRANS",   "MAG",
    "ANGLE",     "UINTEGER",  "USTRING",      "REFLIBS",  "FONTS",    "PATHTYPE", "GENERATIONS",
    "ATTRTABLE", "STYPTABLE", "STRTYPE",      "ELFLAGS",  "ELKEY",    "LINKTYPE", "LINKKEYS",
    "NODETYPE",  "PROPATTR",  "PROPVALUE",    "BOX",      "BOXTYPE",  "PLEX",     "BGNEXTN",
    "ENDEXTN",   "TAPENUM",   "TAPECODE",     "STRCLASS", "RESERVED", "FORMAT",   "MASK",
    "ENDMASKS",
};
// Adding a record type without its name, or a name without its type, stops the build here.
static_assert(sizeof kRecordNames / sizeof kRecordNames[0] == kGdsLastKnownRecord + 1,
              "one name per known record type");

}  // namespace

// vsnprintf consumes a va_list, so the first attempt formats from a copy into a 256-byte stack
// buffer, and only a longer result is formatted again from the original args. For a 300-character
// message n is 300, the string gets 301 bytes for the terminator vsnprintf writes, and resize then
// drops that terminator.
std::string GdsRecordReader::FormatArgs(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // An encoding failure gives back the format text unformatted rather than an empty message.
    if (n < 0) return format;
    if (n < static_cast<int>(sizeof small)) return std::string(small, n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(n);
    return out;
}

std::string GdsRecordName(int type) {
    // Types outside 0 to kGdsLastKnownRecord, negative ones included, come back as "#" followed by
    // the number, e.g. "#-3".
    if (type >= 0 && type <= kGdsLastKnownRecord) return kRecordNames[type];
    return "#" + std::to_string(type);
}

// The low 7 bits of byte 0 are an exponent E of 16 with bias 64, and 16^(E-64) equals 2^(4E-256),
// which is h. The 56-bit mantissa is a fraction below one. It is split into its top 24 bits (hi)
// and its low 32 bits (lo) so that each part fits a uint32. For 41 10 00 00 00 00 00 00, E is 65
// and h is 4, hi is 2^20, and 2^20 times 2^-20 gives 1.0.
double DecodeGdsReal(const uint8_t bytes[8]) {
    const int h = 4 * (bytes[0] & 0x7f) - 256;
    const uint32_t hi = (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    const uint32_t lo = (uint32_t{bytes[4]} << 24) | (uint32_t{bytes[5]} << 16) |
                        (uint32_t{bytes[6]} << 8) | bytes[7];
    // Both parts are exact; their sum holds at most 56 significant bits of which a double
    // written by the encoder uses 53, so such a value comes back unchanged.
    const double v =
        std::ldexp(static_cast<double>(hi), h - 24) + std::ldexp(static_cast<double>(lo), h - 56);
    return (bytes[0] & 0x80) ? -v : v;
}

// Zeroing first means every false return, and the near-zero case, leaves eight zero bytes, which
// decode as 0.0.
bool EncodeGdsReal(double value, uint8_t bytes[8]) {
    std::memset(bytes, 0, 8);
    if (!std::isfinite(value)) return false;
    double b = std::fabs(value);
    if (b <= 2.220446049250313e-16) return true;
    const uint8_t sign = value < 0 ? 0x80 : 0;
    // The excess-64 exponent starts at zero, and the loops below bring b into [1/16, 1), counting
    // each factor of 16. For 1.0, one division gives b = 1/16 and e = 65, and the first mantissa
    // byte then becomes 0x10, the inverse of the decoding example.
    int e = 64;
    // Scaling by powers of two is exact, so the mantissa bytes carry every bit of the value.
    if (b >= 1) {
        do {
            b /= 16;
            ++e;
        } while (b >= 1);
    } else {
        while (16 * b < 1) {
            b *= 16;
            --e;
        }
    }
    // An exponent above 127 does not fit in 7 bits; bytes[0] has not been written yet, so the
    // output is still all zero.
    if (e > 127) return false;
    bytes[0] = static_cast<uint8_t>(sign | e);
    // Each of the seven mantissa bytes takes the next 8 bits of the fraction: multiply by 256,
    // keep the whole part and carry the rest.
    for (int i = 1; i < 8; ++i) {
        b *= 256;
        const double whole = std::floor(b);
        bytes[i] = static_cast<uint8_t>(static_cast<int>(whole));
        b -= whole;
    }
    return true;
}

int OrientationFromAngle(double degrees, bool reflect, int &arbitrary) {
    // Rounded in floating point so that no angle, however wild, overflows an integer.
    const double rounded = degrees >= 0 ? std::trunc(degrees + 0.5) : std::trunc(degrees - 0.5);
    double m = std::fmod(rounded, 360.0);
    if (m < 0) m += 360;
    // NaN or infinite input reaches here as NaN and fails both tests, so such an angle counts as 0
    // degrees.
    if (!(m >= 0 && m < 360)) m = 0;
    const int e = static_cast<int>(m);
    // Only angles 2 or more degrees past a multiple of 90 are reported: 91 gives 0, 92 gives 92
    // and 270 gives 0.
    arbitrary = e % 90 >= 2 ? e : 0;
    int quarter = 0;
    // e snaps to a quarter turn by these ranges, with 0 to 45 and 316 to 359 staying at 0. For
    // example, 100 gives 1 (90 degrees) and 300 gives 3.
    if (e >= 46 && e <= 135)
        quarter = 1;
    else if (e >= 136 && e <= 215)
        quarter = 2;
    else if (e >= 216 && e <= 315)
        quarter = 3;
    // Reflected codes start at 4. Reflection with 0 degrees is 6, with 90 is 7, with 180 is 4 and
    // with 270 is 5, the same table WriteTransform inverts.
    static const int kReflected[4] = {6, 7, 4, 5};
    return reflect ? kReflected[quarter] : quarter;
}

// ---- reading ----

GdsRecordReader::GdsRecordReader(const std::string &path, bool gzip)
    : BinaryFile(path, false, gzip) {
    // A file is read straight through once: a big buffer spares most of the system calls.
    SetBufferSize(1 << 20);
    // Fail throws, so only one of the two messages is ever raised, and the more specific one is
    // tried first.
    if (Open()) return;
    if (NotRegular()) Fail("File %s is not a regular file", path.c_str());
    Fail("Cannot open file %s!", path.c_str());
}

// Formats by printf rules through FormatArgs and never returns; every reading error leaves through
// here as an Error in the GdsIn domain.
void GdsRecordReader::Fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatArgs(format, args);
    va_end(args);
    throw Error(message.c_str(), ErrorDomain::GdsIn);
}

// Loops only to pass over unknown record types. End of data before a header returns false with
// nothing pending, while a header cut short is an error.
bool GdsRecordReader::ReadNextRecordHeader(int expected) {
    for (;;) {
        if (!Fill()) return false;
        int16_t length;
        uint8_t type, dataType;
        if (!ReadInt16Swapped(length)) Fail("Record size defined but end of file");
        if (!ReadByte(type)) Fail("Record type defined but end of file");
        if (!ReadByte(dataType)) Fail("Datatype defined but end of file");
        // The length field is read signed but is meant unsigned, so lengths from 32768 to 65534
        // stay positive.
        const uint16_t size = static_cast<uint16_t>(length);
        // Records are whole 16-bit words and hold at least their header.
        if (size < 4 || (size & 1)) Fail("Record size %u is invalid", unsigned{size});
        // The length counts the 4 header bytes, so a LAYER record of length 6 has a 2-byte body.
        bodyLength_ = static_cast<uint16_t>(size - 4);
        recordType_ = static_cast<int8_t>(type);
        dataType_ = dataType;
        // recordType_ is a signed byte, so only types 57 to 127 compare greater here; their bodies
        // are read over before the next header.
        if (recordType_ > kGdsLastKnownRecord) {
            PrintMessage("Warning: Unknown Record Type %d, skipping !\n", int{recordType_});
            SkipRecord();
            continue;
        }
        if (recordType_ == expected) return true;
        // A header of another type stays pending, so a later ReadRecordHeader asking for its type
        // consumes it without reading again.
        pending_ = true;
        return false;
    }
}

// A missing record returns false without checking any size; a present one with a different body
// length throws.
bool GdsRecordReader::ReadRecordOfSize(int expected, int bodySize) {
    if (!ReadRecordHeader(expected)) return false;
    ExpectBody(bodySize);
    return true;
}

void GdsRecordReader::ExpectBody(int bodySize) {
    if (bodyLength_ != bodySize)
        Fail("%s record has %d data bytes, %d expected", GdsRecordName(recordType_).c_str(),
             int{bodyLength_}, bodySize);
}

// The whole body goes into body_; a body of zero bytes just empties it.
void GdsRecordReader::ReadBody(const char *eofMessage) {
    body_.resize(bodyLength_);
    if (bodyLength_ > 0 && ReadBytes(&body_[0], bodyLength_) != bodyLength_) Fail("%s", eofMessage);
}

// Clearing the state lets the next ReadRecordHeader read a fresh header instead of matching this
// one.
void GdsRecordReader::SkipRecord() {
    ReadBody("Untreated data defined but end of file");
    pending_ = false;
    bodyLength_ = 0;
    recordType_ = 0;
    dataType_ = 0;
}

bool GdsRecordReader::SkipIfNext(int type) {
    if (!ReadRecordHeader(type)) return false;
    SkipRecord();
    return true;
}

// An empty body is an error, while a body without any zero byte is taken whole.
void GdsRecordReader::ReadString() {
    if (bodyLength_ == 0) Fail("String defined but end of file");
    ReadBody("String defined but end of file");
    // A padded string ends at its pad byte.
    text.assign(body_.c_str());
}

// The BGNLIB or BGNSTR header must already be consumed. The body must be 24 bytes, twelve 16-bit
// values, and each is read only to advance the stream.
void GdsRecordReader::ReadDates() {
    ExpectBody(24);
    for (int i = 0; i < 12; ++i) {
        int16_t v;
        if (!ReadInt16Swapped(v)) Fail("Date defined but end of file");
    }
}

double GdsRecordReader::ReadReal(const char *eofMessage) {
    uint8_t bytes[8];
    if (ReadBytes(bytes, 8) != 8) Fail("%s", eofMessage);
    return DecodeGdsReal(bytes);
}

// MAG and ANGLE are optional and are looked for in that order. An ANGLE directly after STRANS
// makes the MAG test false and is read next, while a MAG after an ANGLE stays pending for the
// caller. Only the top flag bit, reflection, is used.
bool GdsRecordReader::ReadTransform(Trans &t) {
    if (!ReadRecordOfSize(GDS_STRANS, 2)) return false;
    int16_t flags;
    if (!ReadInt16Swapped(flags)) Fail("Transformation defined but end of file");
    const bool reflect = (static_cast<uint16_t>(flags) & 0x8000) != 0;
    float mag = 1.0f;
    if (ReadRecordOfSize(GDS_MAG, 8)) {
        const double m = ReadReal("Magnification defined but end of file");
        // A GDSII real can reach far beyond FLT_MAX, and the narrowing to float below could not
        // hold such a magnitude.
        if (!(std::fabs(m) <= FLT_MAX)) Fail("Magnification %g is out of range", m);
        mag = static_cast<float>(m);
    }
    // Without ANGLE the angle is 0, so code is 6 when reflected and 0 otherwise, and
    // lastArbitraryAngle is reset to 0.
    int arbitrary = 0, code = reflect ? 6 : 0;
    if (ReadRecordOfSize(GDS_ANGLE, 8))
        code = OrientationFromAngle(ReadReal("Angle defined but end of file"), reflect, arbitrary);
    lastArbitraryAngle = arbitrary;
    t.mag = mag;
    t.code = static_cast<uint8_t>(code);
    return true;
}

bool GdsRecordReader::ReadUnitValues(double &userUnit, double &dbUnit) {
    if (!ReadRecordOfSize(GDS_UNITS, 16)) return false;
    const double user = ReadReal("User unit defined but end of file");
    const double db = ReadReal("DB unit defined but end of file");
    // The reals of the format are always finite; zero or negative units scale nothing.
    if (!(user > 0) || !(db > 0)) Fail("Invalid UNITS: user unit %g, DB unit %g", user, db);
    userUnit = user;
    dbUnit = db;
    return true;
}

// A matching record must carry exactly 2 bytes; a non-matching one stays pending.
bool GdsRecordReader::ReadInt16Record(int type, int16_t &v, const char *eofMessage) {
    if (!ReadRecordOfSize(type, 2)) return false;
    if (!ReadInt16Swapped(v)) Fail("%s", eofMessage);
    return true;
}

// Same as the 16-bit form, with a 4-byte body.
bool GdsRecordReader::ReadInt32Record(int type, int32_t &v, const char *eofMessage) {
    if (!ReadRecordOfSize(type, 4)) return false;
    if (!ReadInt32Swapped(v)) Fail("%s", eofMessage);
    return true;
}

bool GdsRecordReader::ReadHeader(int16_t &v) {
    return ReadInt16Record(GDS_HEADER, v, "Header defined but end of file");
}
bool GdsRecordReader::ReadLayer(int16_t &v) {
    return ReadInt16Record(GDS_LAYER, v, "Layer defined but end of file");
}
bool GdsRecordReader::ReadDataType(int16_t &v) {
    return ReadInt16Record(GDS_DATATYPE, v, "Data type defined but end of file");
}
bool GdsRecordReader::ReadBoxType(int16_t &v) {
    return ReadInt16Record(GDS_BOXTYPE, v, "Box type defined but end of file");
}
bool GdsRecordReader::ReadNodeType(int16_t &v) {
    return ReadInt16Record(GDS_NODETYPE, v, "Node type defined but end of file");
}
bool GdsRecordReader::ReadPresentation(int16_t &v) {
    return ReadInt16Record(GDS_PRESENTATION, v, "Presentation defined but end of file");
}
bool GdsRecordReader::ReadWidth(int32_t &v) {
    return ReadInt32Record(GDS_WIDTH, v, "Path width defined but end of file");
}
// Read only to check its size and advance the stream; the value is dropped.
bool GdsRecordReader::ReadElementFlags() {
    int16_t v;
    return ReadInt16Record(GDS_ELFLAGS, v, "Element Flag defined but end of file");
}

// The body is left unread for ReadPoint or ReadPoints. 40 data bytes give 5 points, while 0 or 12
// bytes throw.
bool GdsRecordReader::ReadXYHeader(int &points) {
    if (!ReadRecordHeader(GDS_XY)) return false;
    if (bodyLength_ == 0 || bodyLength_ % 8 != 0)
        Fail("XY record has %d data bytes, not a whole number of points", int{bodyLength_});
    points = bodyLength_ / 8;
    return true;
}

bool GdsRecordReader::ReadXY(int points) {
    // The size check requires a body of exactly points times 8 bytes, so ReadXY(5) accepts only a
    // 40-byte XY.
    return ReadRecordOfSize(GDS_XY, points * 8);
}

void GdsRecordReader::ReadPoint(int32_t &x, int32_t &y) {
    if (!ReadInt32Swapped(x) || !ReadInt32Swapped(y))
        Fail("Point location defined but end of file");
}

// Reads n times 8 bytes without looking at bodyLength_, so the caller must keep n within the count
// ReadXYHeader gave. Each coordinate is big-endian, assembled unsigned and then cast, so FF FF FF
// FF gives -1.
void GdsRecordReader::ReadPoints(Point *points, int n) {
    if (n <= 0) return;
    body_.resize(static_cast<size_t>(n) * 8);
    if (ReadBytes(&body_[0], n * 8) != n * 8) Fail("Point location defined but end of file");
    const unsigned char *b = reinterpret_cast<const unsigned char *>(body_.data());
    for (int i = 0; i < n; ++i, b += 8) {
        points[i].x = static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                                           (uint32_t{b[2]} << 8) | b[3]);
        points[i].y = static_cast<int32_t>((uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) |
                                           (uint32_t{b[6]} << 8) | b[7]);
    }
}

// ---- writing ----

GdsRecordWriter::GdsRecordWriter(const std::string &path, bool gzip)
    : BinaryFile(std::string(), true, gzip),
      target_(std::make_unique<AtomicFile>(path, path, ErrorDomain::GdsOut)) {
    // The base was built with an empty path, and Open follows AssignTemp. A failed Open throws
    // with errno and the path.
    target_->AssignTemp(*this, gzip);
    if (!Open()) {
        std::string message = "Cannot open file " + path + "!";
        throw SystemError(message.c_str(), ErrorDomain::GdsOut, errno);
    }
}

// The temporary file goes (AtomicFile) before the handle closes (BinaryFile): harmless.
GdsRecordWriter::~GdsRecordWriter() = default;

// A second call does nothing. The handle is closed first so that every byte is written out before
// Commit puts the file at the path; committing first could place an incomplete file.
void GdsRecordWriter::Close() {
    if (!IsOpen()) return;
    BinaryFile::Close();
    target_->Commit();
}

// For an odd ASCII body the pad byte is counted, so a 5-character name gives length 10. 65534 is
// the largest even value 16 bits hold, so data may be at most 65530 bytes. The cast through
// uint16_t writes lengths above 32767 as their 16-bit pattern.
void GdsRecordWriter::WriteRecordHeader(int dataLength, int dataType, int recordType) {
    int64_t length = int64_t{dataLength} + 4;
    if (dataType == GDS_ASCII && (dataLength & 1)) ++length;
    // The length field has 16 bits and counts whole words.
    if (dataLength < 0 || length > 65534) {
        std::string message = GdsRecordName(recordType) + " record of " +
                              std::to_string(dataLength) + " data bytes is too long";
        throw Error(message.c_str(), ErrorDomain::GdsOut);
    }
    WriteInt16Swapped(static_cast<int16_t>(static_cast<uint16_t>(length)));
    PutByte(static_cast<uint8_t>(recordType));
    PutByte(static_cast<uint8_t>(dataType));
}

// Must follow a header written for the same s, whose odd length already counts the pad byte
// written here.
void GdsRecordWriter::WriteString(const std::string &s) {
    const int n = static_cast<int>(s.size());
    if (n > 0) WriteBytes(s.data(), n);
    if (n & 1) PutByte(0);
}

// Throws for NaN, infinities and magnitudes of 16^63 and above, which EncodeGdsReal rejects.
void GdsRecordWriter::WriteReal(double value) {
    uint8_t bytes[8];
    if (!EncodeGdsReal(value, bytes)) {
        char message[96];
        std::snprintf(message, sizeof message, "Real %g cannot be written in GDSII", value);
        throw Error(message, ErrorDomain::GdsOut);
    }
    WriteBytes(bytes, 8);
}

// std::tm counts years from 1900 and months from 0, hence the two adjustments.
void GdsRecordWriter::WriteDates(const std::tm &local) {
    const int values[6] = {1900 + local.tm_year, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour,        local.tm_min,     local.tm_sec};
    for (int copy = 0; copy < 2; ++copy)
        for (int v : values) WriteInt16Swapped(static_cast<int16_t>(v));
}

// The identity writes nothing. The reflection flag is 0x8000, written as -32768, the int16_t with
// only that bit set. ANGLE is left out for codes 0 and 6, whose angle is 0; code 5, for example,
// writes STRANS with the flag and then ANGLE 270.
void GdsRecordWriter::WriteTransform(const Trans &t) {
    const bool magnified = t.HasMag();
    if (t.code == 0 && !magnified) return;
    WriteRecordHeader(2, GDS_BIT_ARRAY, GDS_STRANS);
    WriteInt16Swapped(static_cast<int16_t>(t.code >= 4 ? 0x8000 - 65536 : 0));
    if (magnified) {
        WriteRecordHeader(8, GDS_REAL8, GDS_MAG);
        WriteReal(t.mag);
    }
    // Indexed by orientation code; 4 to 7 are the reflected codes, matching kReflected in
    // OrientationFromAngle.
    static const int kAngle[8] = {0, 90, 180, 270, 180, 270, 0, 90};
    if (t.code != 0 && t.code != 6) {
        WriteRecordHeader(8, GDS_REAL8, GDS_ANGLE);
        WriteReal(kAngle[t.code & 7]);
    }
}
