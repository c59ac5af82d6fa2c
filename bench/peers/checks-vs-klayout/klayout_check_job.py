# The same check as check_job.tcl in klayout, the yardstick (Euclidean metric, flat regions
# made before the timed part, as torvex's load does): prints "operation <seconds> s, cpu
# <seconds> s", then "markers <edge pairs> distinct <distinct edge pairs>", for the enclosure
# also "outside <count>", the inner polygons not inside the enclosing layer, which torvex
# reports whole.
#   klayout -b -r klayout_check_job.py -rd input=in.gds -rd check=width|space|space2|enclosure
import time

try:
    import klayout.db as db
except ImportError:  # klayout before 0.27 names its module pya
    import pya as db

layout = db.Layout()
layout.read(input)
top = layout.top_cell()
regions = {l: db.Region(top.begin_shapes_rec(layout.layer(l, 0))) for l in (1, 2, 3)}
for r in regions.values():
    r.flatten()
amount = int(round(40 / (layout.dbu * 1000)))
metric = db.Region.Euclidian
start = time.time()
cpu = time.process_time()
outside = None
if check == "width":
    pairs = regions[1].width_check(amount, False, metric)
elif check == "space":
    pairs = regions[1].space_check(amount, False, metric)
elif check == "space2":
    pairs = regions[1].separation_check(regions[2], amount, False, metric)
elif check == "enclosure":
    pairs = regions[1].enclosing_check(regions[3], amount, False, metric)
    outside = regions[3].not_inside(regions[1])
else:
    raise ValueError("unknown check " + check)
count = pairs.count() + (outside.count() if outside is not None else 0)
print("operation %.3f s, cpu %.3f s" % (time.time() - start, time.process_time() - cpu))
distinct = len(set(str(p) for p in pairs.each()))
print("markers %d distinct %d" % (pairs.count(), distinct))
if outside is not None:
    print("outside %d" % outside.count())
