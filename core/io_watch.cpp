/*
 * The one process-wide watcher. With none set, every step goes ahead (returns 0).
 */
#include "core/io_watch.h"

namespace {

IoWatcher g_watcher = nullptr;

}  // namespace

void SetIoWatcher(IoWatcher watcher) {
    g_watcher = watcher;
}

int WatchIoStep(IoStep step, const char *path) {
    return g_watcher ? g_watcher(step, path) : 0;
}
