# Writes the OASIS file of bench/peers/oasis-load: `thousands` thousand shapes over three layers in
# one flat cell, a via cell repeated on a grid, and arrays of it in a top cell.
import pya, random
random.seed(1)
n = int(thousands) * 1000
ly = pya.Layout(); ly.dbu = 0.001
flat = ly.create_cell("FLAT"); via = ly.create_cell("VIA"); top = ly.create_cell("TOP")
via.shapes(ly.layer(5, 0)).insert(pya.Box(0, 0, 40, 40))
layers = [ly.layer(l, 0) for l in (1, 2, 3)]
for i in range(n):
    x, y = random.randint(0, 10000000), random.randint(0, 10000000)
    k = i % 3
    if k == 0:
        flat.shapes(layers[0]).insert(pya.Box(x, y, x + random.randint(10, 500), y + random.randint(10, 500)))
    elif k == 1:
        flat.shapes(layers[1]).insert(pya.Polygon([pya.Point(x, y), pya.Point(x + 300, y), pya.Point(x + 300, y + 100), pya.Point(x + 150, y + 100), pya.Point(x + 150, y + 400), pya.Point(x, y + 400)]))
    else:
        flat.shapes(layers[2]).insert(pya.Polygon([pya.Point(x, y), pya.Point(x + 200, y + 30), pya.Point(x + 170, y + 250), pya.Point(x - 20, y + 180)]))
top.insert(pya.CellInstArray(flat.cell_index(), pya.Trans()))
for r in range(8):
    top.insert(pya.CellInstArray(via.cell_index(), pya.Trans(r % 4, r >= 4, r * 100000, 0), pya.Vector(100, 0), pya.Vector(0, 100), 300, 300))
o = pya.SaveLayoutOptions(); o.format = "OASIS"; o.oasis_compression_level = 2; o.oasis_write_cblocks = False
ly.write(path, o)
