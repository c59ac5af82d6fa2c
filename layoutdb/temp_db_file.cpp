#include "layoutdb/temp_db_file.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "core/binary_file.h"
#include "core/error.h"
#include "geometry/points/rounding.h"
#include "layoutdb/cell_stream.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"

namespace {

// Gathers the keys and the box of a temp DB's records.
struct ContentsSink {
    TempDBContents &contents;
    Box outline;

    void OnText(int32_t key, int32_t x, int32_t y, uint32_t) {
        contents.keys.insert(key);
        contents.box.Extend(x, y);
    }
    void OnShapes(int32_t key) { contents.keys.insert(key); }
    void OnOutline(std::unique_ptr<DBPolygon> polygon) { outline = polygon->BoundingBox(); }
    void OnPlacement(int32_t x, int32_t y) {
        Box &box = contents.box;
        box.Extend(ClampCoord(int64_t{outline.x1} + x), ClampCoord(int64_t{outline.y1} + y));
        box.Extend(ClampCoord(int64_t{outline.x2} + x), ClampCoord(int64_t{outline.y2} + y));
    }
};

// Decoded as loading a cell decodes it, so that what passes here loads back; a reference
// block has no place in a temp DB.
void ReadRecord(BinaryFile &file, TempDBContents &contents) {
    ContentsSink sink{contents, Box()};
    LayerRecordScratch scratch;
    if (!ReadStreamRecord(file, sink, -1, scratch))
        throw Error("reference block", ErrorDomain::LibIn);
}

}  // namespace

TempDBContents CheckTempDB(BinaryFile &file) {
    TempDBContents contents;
    while (file.Fill()) {
        const int64_t start = file.Tell();
        try {
            ReadRecord(file, contents);
        } catch (const Error &) {
            char at[32];
            std::snprintf(at, sizeof at, "%lld", static_cast<long long>(start));
            const std::string message =
                "Temp DB " + file.Name() + " is truncated or damaged at byte " + at;
            throw Error(message.c_str(), ErrorDomain::LibIn);
        }
        ++contents.records;
    }
    return contents;
}
