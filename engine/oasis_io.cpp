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
    api.RequireLibrary();
    LibraryDatabase &lib = *api.library;
    try {
        OasisWriter writer;
        writer.layerFilter = api.opLayers->empty() ? nullptr : api.opLayers.get();
        writer.layerMap = api.layerMap->empty() ? nullptr : api.layerMap.get();
        writer.ignoreText = api.tech.ignoreText;
        api.UpdateLibrary();
        if (!(lib.flags & LibraryDatabase::InfoRead)) lib.ReadInfo();
        if (!api.opLayers->empty()) {
            bool any = false;
            for (int32_t key : *api.opLayers) any = any || lib.layers.count(key);
            if (!any) {
                PrintMessage("No defined layers exist, skipping OASISOut\n");
                return 1;
            }
        }
        API::ReadDirectoryFiles(lib);
        writer.Write(lib, fname);
    } catch (const Error &e) {
        ReportError(e);
        ReportSystemCause(e, fname);
        return 0;
    }
    return 1;
}
