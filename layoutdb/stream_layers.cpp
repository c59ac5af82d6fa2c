#include "layoutdb/stream_layers.h"

#include <memory>
#include <vector>

#include "core/error.h"
#include "layoutdb/cell_stream.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/reference_placement.h"

namespace {

// Whether the copy was read from the stream the cell has now.
bool ReadFromCurrentStream(const StreamLayers &read, const Cell &cell) {
    return read.fileNumber == cell.fileNumber && read.dataStart == cell.dataStart &&
           read.dataEnd == cell.dataEnd && read.box == cell.box;
}

bool HoldsNothing(const Cell &cell) {
    return cell.indexes.empty() && cell.shapeLists.empty() && !cell.texts.head;
}

}  // namespace

StreamLayers *StreamLayersInWindow(LibraryDatabase &lib, Cell &cell, const Box &window,
                                   const std::function<bool(int32_t key)> &selected) {
    if (!HoldsNothing(cell) || cell.fileNumber == 0 || cell.refOffset >= 0 || cell.box.IsEmpty() ||
        Contains(window, cell.box)) {
        return nullptr;
    }
    std::unique_ptr<StreamLayers> &read = cell.streamLayers;
    const bool firstPass = !read || !ReadFromCurrentStream(*read, cell);
    if (firstPass) {
        read = std::make_unique<StreamLayers>();
        read->fileNumber = cell.fileNumber;
        read->dataStart = cell.dataStart;
        read->dataEnd = cell.dataEnd;
        read->box = cell.box;
        read->layers.box = cell.box;
    } else {
        // Every key the stream holds is known: a pass is needed only for one not read yet.
        bool missing = false;
        for (int32_t key : read->storedKeys)
            if (!read->readKeys.count(key) && selected(key)) missing = true;
        if (!missing) return read.get();
    }
    std::vector<int32_t> taken;
    const std::function<bool(int32_t)> take = [&](int32_t key) {
        if (firstPass) read->storedKeys.insert(key);
        if (read->readKeys.count(key) || !selected(key)) return false;
        taken.push_back(key);
        return true;
    };
    try {
        ReadStreamLayers(lib, cell, read->layers, take);
    } catch (const Error &e) {
        read.reset();
        RethrowForCell(e, cell);
    }
    read->readKeys.insert(taken.begin(), taken.end());
    for (int32_t key : taken) {
        auto list = read->layers.shapeLists.find(key);
        if (list == read->layers.shapeLists.end()) continue;
        StreamLayers::Count &count = read->counts[key];
        for (const Shape *s = list->second.head; s; s = s->next) {
            count.polygons += s->placements.count;
            count.vertices += static_cast<double>(s->placements.count) * s->outline->VertexCount();
        }
    }
    return read.get();
}
