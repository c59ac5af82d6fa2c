// The library repairs and the vertical fracture as engine commands.
//
// The four repairs work on the current library itself, not on a temp layer: every non-empty
// cell of the cell table (not only the working cell, whatever the area) is loaded in full,
// repaired, written back as a new cell data stream when the repair changed it (or always, for
// the repairs that write a target layer, or when it held unsaved edits) and unloaded. Cells
// whose box grew make their parents' boxes grow too. The info file is rewritten at the end,
// after the data files reach the disk, so a library on disk is always whole. Each prints its
// headline always; a missing library or a caught Error ends the run with status 1 (cells
// written before the error stay written, the info file is not rewritten). New shapes are
// added to what the target layer holds, also when it is the source layer.
//
//   RepairSmallAcute   acute angles of layer 1 corrected into layer 2; prints the count
//   FindSelfCrossings  a square of side 2 x size nm around every point where a polygon of any
//                      layer touches itself, into the given layer; prints the count
//   FixSelfCrossings   every such polygon replaced by the rings it splits into
//   SizeUpLayer        layer 1 grown by amount nm (0 and up) into layer 2
//
// FractureVertical is a layer operation on the operation frame: the layer cut by vertical
// lines through its x-turning corners into a new temp layer, whose number it returns.
#pragma once

#include <cstdint>

class API;

void RepairSmallAcute(API &api, int32_t layer1, int32_t datatype1, int32_t layer2,
                      int32_t datatype2);
void FindSelfCrossings(API &api, int32_t layer, int32_t datatype, int32_t size);
void FixSelfCrossings(API &api);
void SizeUpLayer(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
                 int32_t amount);
int32_t FractureVertical(API &api, int32_t layer1, int32_t datatype1);
