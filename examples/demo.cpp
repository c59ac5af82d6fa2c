// Small demonstration until the shell runs real jobs: places a cell box through an array
// reference and prints where its elements land.
#include "core/geom_types.h"
#include "core/message.h"

int main() {
    Box cell(0, 0, 10, 10);
    for (int code = 0; code < 8; ++code) {
        ARef ref(Trans(1000, 2000, static_cast<uint8_t>(code)), 1, 3, 2, 100, 50);
        Box b = ref.BoundingBox(cell);
        PrintMessage("code %d: array 3x2 covers (%d %d %d %d)\n", code, b.x1, b.y1, b.x2, b.y2);
    }
    ReportTotalMemory();
    return 0;
}
