// The temp DB file: layer records of the cell data stream back to back, checked whole before
// any of its bytes are joined to another file or spliced into a library.
#pragma once

#include <cstdint>
#include <set>

#include "core/geom_types.h"

class BinaryFile;

struct TempDBContents {
    int64_t records = 0;
    // Every placed outline and text point; empty for a file without shapes.
    Box box;
    // The layer keys of the records.
    std::set<int32_t> keys;
};

// Decodes every layer record of the reader from its position to its end. A record cut off
// by the end of the file (a writer that died mid-record), a malformed one, or one whose
// layer a cell cannot hold (16384, which opens a cell's reference block, and beyond) throws
// Error (domain "LIBIN") naming the file and the byte where the bad record starts. The
// reader is left at its end.
TempDBContents CheckTempDB(BinaryFile &file);
