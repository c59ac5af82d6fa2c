# klayout's own space and width checks of layer 1 at 40 nm (Euclidean), flat.
#   klayout -b -r klayout_checks.py -rd gds=rects.gds
import pya

layout = pya.Layout()
layout.read(globals()["gds"])
top = layout.top_cell()
region = pya.Region(top.begin_shapes_rec(layout.layer(1, 0)))
space = region.space_check(40, False, pya.Region.Euclidian)
width = region.width_check(40, False, pya.Region.Euclidian)
print(space.count(), width.count())
