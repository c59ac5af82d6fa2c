# The yardstick of load_job.tcl: klayout reads the GDSII into a layout. Run as:
#   klayout -b -r klayout_load.py -rd input=in.gds
try:
    import klayout.db as db
except ImportError:  # klayout before 0.27 names its module pya
    import pya as db

layout = db.Layout()
layout.read(input)
