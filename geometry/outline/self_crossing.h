// Rings read from files (GDSII boundaries, polygon text files) may cross or touch themselves.
// Other readers keep every area such a ring encloses with a non-zero winding number; the
// engine's merges keep only positive winding. This turns such rings into rings the merges
// read the same way.
#pragma once

class PointList;

// Orients every closed ring of `list` counter-clockwise by its area, as PointList::Orient
// does, except that a ring which crosses or touches itself and so encloses area of negative
// winding once oriented is replaced by rings covering every area it encloses with a non-zero
// winding number: counter-clockwise, none crossing itself, holes cut into the ring around
// them (so every ring stands alone). Open chains are left as they are. Returns the number of
// rings replaced. Rings the engine made itself never cross themselves and need no call.
int OrientFileRings(PointList &list);
