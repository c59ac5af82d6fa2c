# One GDSII load as a whole process, for timing against another tool: a new library in an
# empty folder, the file loaded, the library closed. Run by the torvex shell:
#   torvex load_job.tcl input.gds library-folder
lassign $argv input folder
API engine
file delete -force $folder
file mkdir $folder
engine OpenLibrary $folder 0
engine LoadGds $input 0 ""
engine CloseLibrary
