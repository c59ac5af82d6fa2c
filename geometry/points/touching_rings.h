// Rings that touch themselves at a vertex, cut there into simple rings.
//
// The merge engine may give a polygon whose hole touches its outline at one vertex, or two
// holes that touch, as one ring passing twice through that vertex. Whatever asks which rings
// are holes must see such a ring as its simple loops: an outer ring running counter-clockwise
// and each hole running clockwise.
#pragma once

class PointList;

// Cuts every closed ring of the list at each vertex it passes twice, so that no ring visits a
// position twice; nodes are relinked, none is added or freed. Open chains are left alone. The
// list's ring count grows by the loops cut off. Returns that number.
int SplitTouchingRings(PointList &list);
