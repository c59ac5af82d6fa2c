# The yardstick of load_job.tcl: klayout reads the GDSII into a layout and prints the processor
# seconds of the read ("read-cpu <s>"), which leave out its start-up. Run as:
#   klayout -b -r klayout_load.py -rd input=in.gds
import time

try:
    import klayout.db as db
except ImportError:  # klayout before 0.27 names its module pya
    import pya as db

layout = db.Layout()
start = time.process_time()
layout.read(input)
print("read-cpu %.2f" % (time.process_time() - start))
