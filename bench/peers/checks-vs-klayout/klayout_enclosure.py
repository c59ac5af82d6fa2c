# klayout's own enclosure check of layer 3 inside layer 1 at 200 nm (Euclidean), flat; prints
# the edge-pair count and, as torvex reports enclosed polygons leaving the enclosing layer
# whole, the count of those.
#   klayout -b -r klayout_enclosure.py -rd gds=enc.gds
import pya

layout = pya.Layout()
layout.read(globals()["gds"])
top = layout.top_cell()
inner = pya.Region(top.begin_shapes_rec(layout.layer(3, 0)))
outer = pya.Region(top.begin_shapes_rec(layout.layer(1, 0)))
enc = outer.enclosing_check(inner, 200, False, pya.Region.Euclidian)
print(enc.count(), inner.not_inside(outer).count())
