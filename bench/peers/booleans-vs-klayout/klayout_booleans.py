# The same job as booleans.tcl in klayout, the yardstick: the GDSII loaded, layers 1/0 and 2/0
# of the top cell flattened, one operation run, and the operation's own wall and processor
# time printed as "operation <seconds> s, cpu <seconds> s" with the number of result polygons. Operations: OR (union of both
# layers), AND, XOR, SIZE (layer 1 grown by the amount in nm, square corners as torvex).
#   klayout -b -r klayout_booleans.py -rd input=in.gds -rd op=XOR [-rd amount=50]
import time

try:
    import klayout.db as db
except ImportError:  # klayout before 0.27 names its module pya
    import pya as db

layout = db.Layout()
layout.read(input)
top = layout.top_cell()
a = db.Region(top.begin_shapes_rec(layout.layer(1, 0)))
b = db.Region(top.begin_shapes_rec(layout.layer(2, 0)))
# Flattening happens here, outside the timed part, as torvex's load does it.
a.flatten()
b.flatten()
amount = int(round(float(globals().get("amount", "50")) / (layout.dbu * 1000)))
start = time.time()
cpu = time.process_time()
if op == "OR":
    result = (a + b).merged()
elif op == "AND":
    result = a & b
elif op == "XOR":
    result = a ^ b
elif op == "SIZE":
    result = a.sized(amount, amount, 2)
else:
    raise ValueError("unknown operation " + op)
count = result.count()
print("operation %.3f s, cpu %.3f s, %d polygons" %
      (time.time() - start, time.process_time() - cpu, count))
