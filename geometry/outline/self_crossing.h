// Rings read from files (GDSII boundaries, polygon text files) may cross or touch themselves.
// Other readers keep every area such a ring encloses with a non-zero winding number; the
// engine's merges keep only positive winding. This turns such rings into rings the merges
// read the same way.
#pragma once

#include <vector>

class PointList;
struct PointNode;

// Orients every closed ring of `list` counter-clockwise by its area, as PointList::Orient
// does, except that a ring which crosses or touches itself and so encloses area of negative
// winding once oriented is replaced by rings covering every area it encloses with a non-zero
// winding number: counter-clockwise, none crossing itself, holes cut into the ring around
// them (so every ring stands alone). Open chains are left as they are. Returns the number of
// rings replaced. Rings the engine made itself never cross themselves and need no call.
int OrientFileRings(PointList &list);

// Whether the closed ring of these vertices, in ring order, may cross or touch itself: true
// for any contact of two edges beyond the shared end of neighbours (a neighbour folding back
// over its edge counts), and for every ring of more than 128 vertices, which is not searched.
// OrientFileRings repairs only the rings this finds.
bool RingMayTouchItself(const std::vector<const PointNode *> &ring);
