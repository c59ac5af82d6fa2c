# Run by klayout (klayout -b -r rich_seed.py -rd out=FOLDER): writes rich.gds and rich.oas, a
# small layout with every element kind the readers take (boxes, polygons at any angle, paths
# of each end type, texts, placements rotated, mirrored and magnified, arrays), so that the
# mutants reach more of the readers than the flat seeds do.
import os
import pya

folder = out  # noqa: F821 (set by klayout's -rd)
layout = pya.Layout()
layout.dbu = 0.001
leaf = layout.create_cell("LEAF")
mid = layout.create_cell("MID")
top = layout.create_cell("TOP")
l1 = layout.layer(1, 0)
l2 = layout.layer(2, 0)
l3 = layout.layer(3, 5)
t10 = layout.layer(10, 0)

leaf.shapes(l1).insert(pya.Box(0, 0, 400, 200))
leaf.shapes(l2).insert(pya.Polygon([pya.Point(0, 0), pya.Point(300, 0), pya.Point(300, 300),
                                    pya.Point(150, 450), pya.Point(0, 300)]))
leaf.shapes(t10).insert(pya.Text("leaf", pya.Trans(pya.Point(10, 10))))
hole = pya.Polygon(pya.Box(0, 0, 1000, 1000))
hole.insert_hole(pya.Box(300, 300, 700, 700))
mid.shapes(l1).insert(hole)
mid.shapes(l3).insert(pya.Polygon([pya.Point(0, 0), pya.Point(517, 91), pya.Point(233, 640)]))
for ext, (b, e) in enumerate([(0, 0), (50, 50), (20, 70)]):
    mid.shapes(l2).insert(pya.Path([pya.Point(0, 1200 + 300 * ext), pya.Point(800, 1200 + 300 * ext),
                                    pya.Point(800, 1900 + 300 * ext)], 100, b, e))
mid.shapes(l2).insert(pya.Path([pya.Point(-500, 0), pya.Point(-500, 900)], 80, 40, 40, True))
mid.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(pya.Trans.R90, pya.Vector(2000, 0))))
mid.insert(pya.CellInstArray(leaf.cell_index(), pya.ICplxTrans(2.0, 45, True, 3000, 500)))
top.insert(pya.CellInstArray(mid.cell_index(), pya.Trans(pya.Vector(0, 0)),
                             pya.Vector(5000, 0), pya.Vector(0, 4000), 3, 2))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(pya.Trans.M45, pya.Vector(-3000, -3000)),
                             pya.Vector(700, 100), pya.Vector(-100, 900), 2, 3))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(pya.Trans.R270, pya.Vector(-8000, 0))))
top.shapes(l1).insert(pya.Box(-9000, -9000, 20000, -8000))
top.shapes(t10).insert(pya.Text("top label", pya.Trans(pya.Trans.R90, pya.Point(100, -8500))))

layout.write(os.path.join(folder, "rich.gds"))
options = pya.SaveLayoutOptions()
options.format = "OASIS"
options.oasis_write_cblocks = False
options.oasis_strict_mode = False
options.oasis_compression_level = 2
layout.write(os.path.join(folder, "rich.oas"), options)
