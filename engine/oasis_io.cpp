/*
 * Connects OASIS reading and writing to the shared load and write frames. Each command prints a
 * timed headline, then passes a reader or writer factory, with no failure hint and no skip action.
 */
#include "engine/oasis_io.h"

#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/layout_io.h"
#include "engine/run_log.h"
#include "formats/oasis_reader.h"
#include "formats/oasis_writer.h"
#include "layoutdb/library_database.h"

int32_t LoadOasis(API &api, const char *fname, const char *prefix) {
    PrintMessage("\n%sReading OASIS %s\n", TimeStamp(), fname);
    return LoadLayoutFile(
        api, prefix, [&] { return OasisReader(fname); }, [](const Error &) {});
}

int32_t OutputOasis(API &api, const char *fname) {
    PrintMessage("\n%sWriting OASIS %s\n", TimeStamp(), fname);
    // fname serves both as the written file and as the path reported with a system failure's
    // cause.
    return WriteLayoutFile(
        api, fname, "OASISOut", [] { return OasisWriter(); }, [](OasisWriter &) {},
        [&](OasisWriter &writer) { writer.Write(*api.library, fname); });
}
