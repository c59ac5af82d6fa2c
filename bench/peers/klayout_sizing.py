# The same job as sizing_job.tcl in klayout, the yardstick: the GDSII loaded, layer 1/0 of the
# top cell flattened and sized by the amount in nm (square corners, as torvex), the result
# written as GDSII. Run as:
#   klayout -b -r klayout_sizing.py -rd input=in.gds -rd amount=50 -rd output=out.gds
try:
    import klayout.db as db
except ImportError:  # klayout before 0.27 names its module pya
    import pya as db

layout = db.Layout()
layout.read(input)
top = layout.top_cell()
region = db.Region(top.begin_shapes_rec(layout.layer(1, 0)))
amount = int(round(float(amount) / (layout.dbu * 1000)))
# Mode 2 keeps right-angle corners square, like the sizing it is set against.
sized = region.sized(amount, amount, 2)
out = db.Layout()
out.dbu = layout.dbu
cell = out.create_cell("TOP")
cell.shapes(out.layer(100, 0)).insert(sized)
out.write(output)
