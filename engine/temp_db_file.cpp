/*
 * Walks a temp DB file record by record, decoding each as loading a cell does, and gathers the
 * layer keys it holds, a box covering every placed shape and the number of records. Any record
 * that fails to decode ends the walk with one error naming the byte where that record began. The
 * file is left past its end, so callers seek back to 0 before reading it again.
 */
#include "engine/temp_db_file.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "core/binary_file.h"
#include "core/error.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"

namespace {

// Saturates rather than wraps, so a shifted outline corner past the 32-bit range still extends the
// box in the right direction.
int32_t Clamp(int64_t v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int32_t>(v); }

// The same decoding as loading a cell, so that what passes here loads back.
void ReadRecord(BinaryFile &file, TempDBContents &contents) {
    Box &box = contents.box;
    int16_t layer;
    uint8_t datatype;
    if (!file.ReadInt16(layer) || !file.ReadByte(datatype)) throw Error("record cut off", "LIBIN");
    if (layer < 0 || layer >= kReferenceLayer) throw Error("layer number", "LIBIN");
    contents.keys.insert(PackLayerKey(layer, datatype));
    const uint32_t count = file.ReadUnsigned();
    if (count >= 0x80000000u) throw Error("shape count", "LIBIN");
    // A record with no shapes holds one point and one more unsigned value, read only to pass it;
    // the point alone extends the box.
    if (count == 0) {
        const int32_t x = file.ReadSigned();
        const int32_t y = file.ReadSigned();
        file.ReadUnsigned();
        box.Extend(x, y);
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const Box outline = std::unique_ptr<DBPolygon>(DBPolygon::Read(file))->BoundingBox();
        const uint32_t places = file.ReadUnsigned();
        if (places == 0 || places >= 0x80000000u) throw Error("placement count", "LIBIN");
        int32_t x = 0, y = 0;
        for (uint32_t m = 0; m < places; ++m) {
            // Placements are deltas from the one before, summed with 32-bit wrap: deltas (10, 0)
            // then (5, 0) place the outline at x 10 and x 15.
            x = Wrap32(static_cast<int64_t>(x) + file.ReadSigned());
            y = Wrap32(static_cast<int64_t>(y) + file.ReadSigned());
            box.Extend(Clamp(static_cast<int64_t>(outline.x1) + x), Clamp(static_cast<int64_t>(outline.y1) + y));
            box.Extend(Clamp(static_cast<int64_t>(outline.x2) + x), Clamp(static_cast<int64_t>(outline.y2) + y));
        }
    }
}

}  // namespace

TempDBContents CheckTempDB(BinaryFile &file) {
    TempDBContents contents;
    while (file.Fill()) {
        // Taken before the read, so the error names where the bad record starts, not where
        // decoding stopped.
        const int64_t start = file.Tell();
        try {
            ReadRecord(file, contents);
        } catch (const Error &) {
            char at[32];
            std::snprintf(at, sizeof at, "%lld", static_cast<long long>(start));
            const std::string message =
                "Temp DB " + file.Name() + " is truncated or damaged at byte " + at;
            throw Error(message.c_str(), "LIBIN");
        }
        ++contents.records;
    }
    return contents;
}
