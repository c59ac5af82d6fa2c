// The one decoder of a cell data stream, its layer records and its reference block, for every
// reader of such a stream (loading a cell, writing it out as GDSII or OASIS, checking a temp
// DB), so that they agree on what a stream holds and on which bytes are damaged. Its writer is
// layoutdb/cell_stream_writer.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/binary_file.h"
#include "core/error.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"

// A layer record: int16 layer, datatype byte, chained count. A count of 0 makes it a text:
// signed x, signed y, unsigned text index. Otherwise that many shapes follow, each a
// compressed outline (DBPolygon), a chained placement count and per placement the signed x
// and y steps from the placement before (from 0, 0 for the first; sums wrap to int32).
//
// ReadLayerRecord reads the rest of the record whose layer number the caller has read and
// judged (the reference layer and the range of layers are the caller's), telling the sink:
//   sink.OnText(key, x, y, textIndex)   a text record
//   sink.OnShapes(key)                  a shape record begins, before its first outline
//   sink.OnOutline(std::unique_ptr<DBPolygon>)   each outline
//   sink.OnPlacement(x, y)              each placement of the last outline
// A sink that has sink.KeepsOutlines() is asked it after OnShapes: when false, the record's
// outlines are read into one scratch outline and not told (their placements still are).
// A sink that has sink.SeeOutline(const DBPolygon &) instead of OnOutline is shown each outline
// in that scratch outline, which the next one overwrites: it reads what it needs and keeps
// nothing, so the read allocates nothing per outline.
// A sink that has sink.Skips() is asked it after OnShapes: when true, the record's outlines and
// placements are read past (DBPolygon::Skip) and not told. A sink that has
// sink.OnCounts(vertices, placements) instead of outlines and placements is told only those
// counts for each outline, the rest read past the same way. Either read checks and throws as
// reading every item does.
// The record must end by the position `end` (negative: the size of a plain file; no bound for
// gzip): counts of shapes and placements that cannot fit the bytes left are refused before
// they are read.
// It throws Error in LIBIN: "Insufficient Cell Data" when the datatype is cut off or a count
// does not fit the bytes left, "Wrong layer format" for a count of 2^31 or more, "Wrong
// format" for an outline with no placements or 2^31 or more; and what DBPolygon::Read and
// BinaryFile's chained integers throw.
template <class Sink, class = void>
struct KeepsEveryOutline : std::true_type {};
template <class Sink>
struct KeepsEveryOutline<Sink, std::void_t<decltype(std::declval<Sink &>().KeepsOutlines())>>
    : std::false_type {};

template <class Sink, class = void>
struct SeesOutlines : std::false_type {};
template <class Sink>
struct SeesOutlines<Sink, std::void_t<decltype(std::declval<Sink &>().SeeOutline(
                              std::declval<const DBPolygon &>()))>> : std::true_type {};

template <class Sink, class = void>
struct SkipsRecords : std::false_type {};
template <class Sink>
struct SkipsRecords<Sink, std::void_t<decltype(std::declval<Sink &>().Skips())>> : std::true_type {
};

template <class Sink, class = void>
struct CountsOutlines : std::false_type {};
template <class Sink>
struct CountsOutlines<Sink, std::void_t<decltype(std::declval<Sink &>().OnCounts(0, 0u))>>
    : std::true_type {};

// What the reads of one record leave for the next: the outline that is read and dropped and
// the extension words read past. A reader of many records keeps one, so that it allocates only
// when an outline outgrows them.
struct LayerRecordScratch {
    std::unique_ptr<DBPolygon> dropped;
    std::vector<uint32_t> skippedWords;
};

template <class Sink>
void ReadLayerRecord(BinaryFile &file, int16_t layer, Sink &sink, int64_t end,
                     LayerRecordScratch &scratch) {
    if (end < 0) end = file.Gzip() ? INT64_MAX : file.FileSize();
    uint8_t datatype;
    if (!file.ReadByte(datatype)) throw Error("Insufficient Cell Data", ErrorDomain::LibIn);
    const int32_t key = PackLayerKey(layer, datatype);
    const uint32_t count = file.ReadUnsigned();
    if (count >= 0x80000000u) throw Error("Wrong layer format", ErrorDomain::LibIn);
    if (count > end - file.Tell()) throw Error("Insufficient Cell Data", ErrorDomain::LibIn);
    if (count == 0) {
        const int32_t x = file.ReadSigned();
        const int32_t y = file.ReadSigned();
        const uint32_t textIndex = file.ReadUnsigned();
        sink.OnText(key, x, y, textIndex);
        return;
    }
    sink.OnShapes(key);
    constexpr bool counts = CountsOutlines<Sink>::value;
    bool skip = false;
    if constexpr (SkipsRecords<Sink>::value) skip = sink.Skips();
    bool keep = true;
    if constexpr (SeesOutlines<Sink>::value || counts)
        keep = false;
    else if constexpr (!KeepsEveryOutline<Sink>::value)
        keep = sink.KeepsOutlines();
    std::unique_ptr<DBPolygon> &dropped = scratch.dropped;
    std::vector<uint32_t> &skippedWords = scratch.skippedWords;
    for (uint32_t k = 0; k < count; ++k) {
        int vertices = 0;
        if (skip || counts) {
            vertices = DBPolygon::Skip(file, end, skippedWords);
        } else if constexpr (SeesOutlines<Sink>::value) {
            DBPolygon::ReadInto(file, end, dropped);
            sink.SeeOutline(*dropped);
        } else if (keep) {
            if constexpr (!counts)
                sink.OnOutline(std::unique_ptr<DBPolygon>(DBPolygon::Read(file, end)));
        } else {
            DBPolygon::ReadInto(file, end, dropped);
        }
        const uint32_t places = file.ReadUnsigned();
        if (places == 0 || places >= 0x80000000u) throw Error("Wrong format", ErrorDomain::LibIn);
        // Each placement takes at least two bytes.
        if (places > (end - file.Tell()) / 2)
            throw Error("Insufficient Cell Data", ErrorDomain::LibIn);
        if (skip || counts) {
            file.SkipChained(int64_t{2} * places);
            if constexpr (counts) {
                if (!skip) sink.OnCounts(vertices, places);
            }
            continue;
        }
        if constexpr (!counts) {
            int32_t x = 0, y = 0;
            for (uint32_t m = 0; m < places; ++m) {
                int32_t step[2];
                file.ReadSignedRun(step, 2);
                x = Wrap32(static_cast<int64_t>(x) + step[0]);
                y = Wrap32(static_cast<int64_t>(y) + step[1]);
                sink.OnPlacement(x, y);
            }
        }
    }
}

template <class Sink>
void ReadLayerRecord(BinaryFile &file, int16_t layer, Sink &sink, int64_t end = -1) {
    LayerRecordScratch scratch;
    ReadLayerRecord(file, layer, sink, end, scratch);
}

// Reads the record at the file's position, its layer number first, the rest as
// ReadLayerRecord does; false, with the number read, when the number opens the reference
// block. Throws in LIBIN "Insufficient Cell Data" for a layer number cut off, "Wrong layer
// format" for one out of range, and what ReadLayerRecord throws.
template <class Sink>
bool ReadStreamRecord(BinaryFile &file, Sink &sink, int64_t end, LayerRecordScratch &scratch) {
    int16_t layer;
    if (!file.ReadInt16(layer)) throw Error("Insufficient Cell Data", ErrorDomain::LibIn);
    if (layer == kReferenceLayer) return false;
    // Keys from the reference layer up index placements, not geometry.
    if (layer < 0 || layer > kReferenceLayer) throw Error("Wrong layer format", ErrorDomain::LibIn);
    ReadLayerRecord(file, layer, sink, end, scratch);
    return true;
}

// Reads the layer records of a cell stream opened at its start into the sink (as
// ReadLayerRecord tells it), up to `dataEnd` or the start of its reference block; true when a
// reference block follows, its layer number read. Throws in LIBIN "Insufficient Cell Data" for
// records that run past `dataEnd`, and what ReadStreamRecord throws.
template <class Sink>
bool ReadLayerRecords(BinaryFile &file, int64_t dataEnd, Sink &sink) {
    // Counts are checked against the bytes that can still hold their items.
    const int64_t end = file.Gzip() ? dataEnd : std::min<int64_t>(dataEnd, file.FileSize());
    LayerRecordScratch scratch;
    for (;;) {
        if (file.Tell() > dataEnd) throw Error("Insufficient Cell Data", ErrorDomain::LibIn);
        if (file.Tell() == dataEnd) return false;
        if (!ReadStreamRecord(file, sink, end, scratch)) return true;
    }
}

// Reads a reference block whose layer number is read, up to `dataEnd`: sink.OnReferences()
// first, then sink.OnReference(std::unique_ptr<SRef>) for each reference, none for one to a
// free slot or an empty cell, which the library drops. At least one reference is read, as a
// block is written only with one. Throws what LibraryDatabase::ReadReference throws.
template <class Sink>
void ReadReferenceBlock(LibraryDatabase &lib, int64_t dataEnd, Sink &sink) {
    sink.OnReferences();
    uint32_t previousCell = 0xFFFFFFFFu;
    int32_t x = 0, y = 0;
    do {
        if (SRef *ref = lib.ReadReference(previousCell, x, y))
            sink.OnReference(std::unique_ptr<SRef>(ref));
    } while (lib.dataFile.Tell() < dataEnd);
}

// Walks the whole stream of a cell, its data file open at the stream's start
// (LibraryDatabase::OpenCellData): the layer records as ReadLayerRecords tells them, then the
// reference block, if any, as ReadReferenceBlock does. Every reader of a stored cell walks it
// here, so that loading and writing out agree on what a stream holds and where it is damaged.
template <class Sink>
void WalkCellStream(LibraryDatabase &lib, const Cell &cell, Sink &sink) {
    if (ReadLayerRecords(lib.dataFile, cell.dataEnd, sink))
        ReadReferenceBlock(lib, cell.dataEnd, sink);
}
