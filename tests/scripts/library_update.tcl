source [file join [file dirname [info script]] assert.tcl]

# A copy of the test library, as this test writes to it.
file copy [lindex $argv 0] lib
set a [new_API]
API_OpenLibrary $a lib 0

# An unchanged library writes nothing (a written file is a new one put in place) and still
# prints the summary.
proc identity {path} {
    file stat $path s
    return [list $s(ino) $s(mtime) $s(size)]
}
set before [identity lib/info]
API_UpdateLibrary $a
check "nothing changed, nothing written" [identity lib/info] $before

# A new unit: the first update writes the info file, the second has nothing left to write
# and prints only the summary's head.
API_LoadLibraryInfo $a
API_ChangeDBUnit $a 0.1
puts "-- first update"
API_UpdateLibrary $a
check "the info file was written" [expr {[identity lib/info] ne $before}] 1
puts "-- second update"
API_UpdateLibrary $a
puts "-- reopened"
# Another library in the second slot: two slots holding one library would be two writers of
# it, and the second to write would be refused.
file copy lib lib2
API_SetLibrary $a 1
API_OpenLibrary $a lib2 0
API_LoadLibraryInfo $a

# Every slot's library is updated, and the summary comes once.
API_ChangeDBUnit $a 0.5
API_SetLibrary $a 0
API_ChangeDBUnit $a 2
puts "-- both slots"
API_UpdateLibraries $a
API_SetLibrary $a 2
API_OpenLibrary $a lib2 0
API_LoadLibraryInfo $a
API_CloseLibraries $a

delete_API $a
report
