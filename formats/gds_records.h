// The GDSII stream record layer: record and data type numbers, the 8-byte real, dates, the
// mapping between STRANS/MAG/ANGLE and orientation codes, and reading and writing records.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "core/binary_file.h"
#include "core/geom_types.h"

class AtomicFile;

enum GdsRecordType {
    GDS_HEADER = 0,
    GDS_BGNLIB = 1,
    GDS_LIBNAME = 2,
    GDS_UNITS = 3,
    GDS_ENDLIB = 4,
    GDS_BGNSTR = 5,
    GDS_STRNAME = 6,
    GDS_ENDSTR = 7,
    GDS_BOUNDARY = 8,
    GDS_PATH = 9,
    GDS_SREF = 10,
    GDS_AREF = 11,
    GDS_TEXT = 12,
    GDS_LAYER = 13,
    GDS_DATATYPE = 14,
    GDS_WIDTH = 15,
    GDS_XY = 16,
    GDS_ENDEL = 17,
    GDS_SNAME = 18,
    GDS_COLROW = 19,
    GDS_TEXTNODE = 20,
    GDS_NODE = 21,
    GDS_TEXTTYPE = 22,
    GDS_PRESENTATION = 23,
    GDS_SPACING = 24,
    GDS_STRING = 25,
    GDS_STRANS = 26,
    GDS_MAG = 27,
    GDS_ANGLE = 28,
    GDS_UINTEGER = 29,
    GDS_USTRING = 30,
    GDS_REFLIBS = 31,
    GDS_FONTS = 32,
    GDS_PATHTYPE = 33,
    GDS_GENERATIONS = 34,
    GDS_ATTRTABLE = 35,
    GDS_STYPTABLE = 36,
    GDS_STRTYPE = 37,
    GDS_ELFLAGS = 38,
    GDS_ELKEY = 39,
    GDS_LINKTYPE = 40,
    GDS_LINKKEYS = 41,
    GDS_NODETYPE = 42,
    GDS_PROPATTR = 43,
    GDS_PROPVALUE = 44,
    GDS_BOX = 45,
    GDS_BOXTYPE = 46,
    GDS_PLEX = 47,
    GDS_BGNEXTN = 48,
    GDS_ENDEXTN = 49,
    GDS_TAPENUM = 50,
    GDS_TAPECODE = 51,
    GDS_STRCLASS = 52,
    GDS_RESERVED = 53,
    GDS_FORMAT = 54,
    GDS_MASK = 55,
    GDS_ENDMASKS = 56,
};

// Highest record type the reader knows; larger ones (taken as signed bytes) are skipped.
constexpr int kGdsLastKnownRecord = GDS_ENDMASKS;

enum GdsDataType {
    GDS_NO_DATA = 0,
    GDS_BIT_ARRAY = 1,
    GDS_INT16 = 2,
    GDS_INT32 = 3,
    GDS_REAL8 = 5,
    GDS_ASCII = 6,
};

// "BOUNDARY" and so on, "#60" for a number without a name.
std::string GdsRecordName(int type);

// Excess-64 base-16 real: sign bit, 7-bit exponent, 56-bit mantissa, most significant first.
double DecodeGdsReal(const uint8_t bytes[8]);
// False, with eight zero bytes written, for a value the format cannot hold (not finite, or
// 16^63 and beyond); magnitudes up to 2^-52 are written as zero.
bool EncodeGdsReal(double value, uint8_t bytes[8]);

// The orientation code of a reference: reflection about the x axis, then the angle in degrees
// rounded half away from zero and snapped to a multiple of 90. `arbitrary` receives the
// rounded angle (0-359) when it lies 2 or more degrees past a multiple of 90, else 0.
int OrientationFromAngle(double degrees, bool reflect, int &arbitrary);

// Reads records with one record of look-ahead. Every failure throws Error in the domain
// "GDSIN"; a record whose length or body size cannot be right is one of them, so the stream
// never goes out of step with its records.
class GdsRecordReader : public BinaryFile {
  public:
    GdsRecordReader(const std::string &path, bool gzip);

    // True when the next record has this type: its header is consumed, its body not yet.
    // Otherwise the record stays pending for the next call; at the end of the file there is
    // no next record. Types past the known ones are skipped with a warning.
    bool ReadRecordHeader(int expected) {
        // Most calls ask whether the pending record is of one type or another.
        if (pending_) {
            if (recordType_ != expected) return false;
            pending_ = false;
            return true;
        }
        return ReadNextRecordHeader(expected);
    }
    // ReadRecordHeader, then the body must have exactly this many bytes.
    bool ReadRecordOfSize(int expected, int bodySize);
    // Forgets the current record, reading over its body.
    void SkipRecord();
    // The current record's body as text, up to its first zero byte, into `text`.
    void ReadString();
    // The twelve date values of BGNLIB or BGNSTR, read and dropped.
    void ReadDates();
    // False, with `t` untouched, when no STRANS comes next; else sets code and magnification.
    bool ReadTransform(Trans &t);
    // False when no UNITS comes next. Units must be positive and finite.
    bool ReadUnitValues(double &userUnit, double &dbUnit);

    // A record of one value when it comes next; `eofMessage` is the failure when the value
    // cannot be read.
    bool ReadInt16Record(int type, int16_t &v, const char *eofMessage);
    bool ReadInt32Record(int type, int32_t &v, const char *eofMessage);

    bool ReadHeader(int16_t &v);
    bool ReadLayer(int16_t &v);
    bool ReadDataType(int16_t &v);
    bool ReadBoxType(int16_t &v);
    bool ReadNodeType(int16_t &v);
    bool ReadPresentation(int16_t &v);
    bool ReadWidth(int32_t &v);
    // Read and dropped.
    bool ReadElementFlags();
    // XY header with its number of points (at least one): false when no XY comes next.
    bool ReadXYHeader(int &points);
    // XY with exactly this many points: false when no XY comes next.
    bool ReadXY(int points);
    // One point of the current XY body.
    void ReadPoint(int32_t &x, int32_t &y);
    // The next n points of the current XY body.
    void ReadPoints(Point *points, int n);

    // Each skips its record when it comes next.
    bool ReadRefLibs() { return SkipIfNext(GDS_REFLIBS); }
    bool ReadFonts() { return SkipIfNext(GDS_FONTS); }
    bool ReadAttrTable() { return SkipIfNext(GDS_ATTRTABLE); }
    bool ReadGenerations() { return SkipIfNext(GDS_GENERATIONS); }
    bool SkipIfNext(int type);

    // True when no record is pending and nothing is left to read.
    bool AtFileEnd() { return !pending_ && !Fill(); }

    // Throws Error(message, "GDSIN"); the message is formatted as printf does.
    [[noreturn]] static void Fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
    // printf formatting into a string of any length.
    static std::string FormatArgs(const char *format, va_list args);

    // The last string read.
    std::string text;
    // Angle of the last transformation when it was snapped to a multiple of 90 (0 = none).
    int lastArbitraryAngle = 0;

  protected:
    // A record's header is read and its body not yet.
    bool RecordPending() const { return pending_; }
    int BodyLength() const { return bodyLength_; }
    int RecordType() const { return recordType_; }

  private:
    // ReadRecordHeader when no record is pending.
    bool ReadNextRecordHeader(int expected);
    double ReadReal(const char *eofMessage);
    void ExpectBody(int bodySize);
    void ReadBody(const char *eofMessage);

    bool pending_ = false;
    uint16_t bodyLength_ = 0;
    int8_t recordType_ = 0;
    uint8_t dataType_ = 0;
    // The body of the last skipped record or string, and of points read in bulk.
    std::string body_;
};

// Writes records. Lengths that a record cannot hold, and reals the format cannot hold, throw
// Error in the domain "GDSOUT".
//
// The records go to a temporary file beside the path (layoutdb/atomic_file.h), which Close puts
// in place: the path holds its old file, or none, until the whole new file is on disk. A writer
// destroyed without Close (a failed write) removes its temporary file and leaves the path alone.
class GdsRecordWriter : public BinaryFile {
  public:
    // Throws Error "Cannot open file <path>!" (domain "GDSOUT").
    GdsRecordWriter(const std::string &path, bool gzip);
    ~GdsRecordWriter();
    // Writes out, flushes to disk and renames onto the path. Throws Error (domain "BinaryOut"
    // for the last writes, "GDSOUT" "Cannot write file <path>" for the flush or the rename).
    void Close();

    // The header of a record whose body has `dataLength` bytes; an odd ASCII body gets its
    // pad byte counted.
    void WriteRecordHeader(int dataLength, int dataType, int recordType);
    // The string bytes, padded with a zero byte to an even number.
    void WriteString(const std::string &s);
    void WriteReal(double value);
    // Year, month, day, hour, minute and second of `local`, twice (modification and access).
    void WriteDates(const std::tm &local);
    // STRANS, MAG and ANGLE as the code and magnification need; nothing for the identity.
    void WriteTransform(const Trans &t);

  private:
    std::unique_ptr<AtomicFile> target_;
};
