/*
 * Writes a cell's stream in the order the reader expects: layer records, copied-in records, the
 * reference block, then any tile index after its end. It also writes one layer record, choosing
 * among merged boxes and outlines, a box merge, or the shape list's own write.
 */
#include "layoutdb/cell_stream_writer.h"

#include "core/binary_file.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"
#include "layoutdb/shape_list.h"
#include "layoutdb/stream_tiles.h"

void ComposeCellStream(LibraryDatabase &lib, Cell &cell, const StreamParts &parts) {
    // A big copy starts a data file of its own rather than push a half-full one far past the
    // limit of a data file.
    if (parts.records && lib.dataFile.Tell() > 499999999 && parts.records->FileSize() > 999999999)
        lib.StartDataFile();
    lib.WriteLayers(&cell, parts.boxes, parts.tiles, parts.outlines);
    if (parts.records) lib.dataFile.AppendFile(*parts.records);
    lib.WriteReferences(&cell, parts.references);
    // This runs last, so the index lands right after the stream's end.
    if (parts.tiles) WriteStreamTiles(lib.dataFile, *parts.tiles, cell.dataStart, cell.dataEnd);
}

void WriteLayerRecord(BinaryFile &file, int32_t key, const CPgonList &shapes,
                      const std::vector<FlatBox> *boxes, const FlatOutlines *outlines) {
    file.WriteInt16(StoredLayerOfKey(key));
    file.PutByte(static_cast<uint8_t>(DatatypeOfKey(key)));
    if (outlines && !outlines->Sorted().empty()) {
        const FlatBox *begin = boxes ? boxes->data() : nullptr;
        const FlatBox *end = boxes ? boxes->data() + boxes->size() : nullptr;
        // The record's single shape count comes before its shapes, so it must sum all three
        // sources, with no boxes counting as an empty range.
        file.WriteUnsigned(static_cast<uint32_t>(shapes.count) + BoxOutlineCount(begin, end) +
                           outlines->OutlineCount());
        WriteBoxShapes(file, begin, end);
        shapes.WriteShapes(file);
        outlines->WriteShapes(file);
    } else if (boxes && !boxes->empty())
        WriteShapeList(file, *boxes, shapes);
    else
        shapes.Write(file);
}
