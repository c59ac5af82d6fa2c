# A first torvex script: an engine and a set of technology settings, the settings copied into
# the engine, and the engine's own settings read back.
puts $Product
puts "version $Version, built $BuildDate, package torvex [package require torvex]"

# Settings for a job: verbose logging, GDSII polygons of up to 8000 vertices, a 200 nm margin
# around each area.
Tech rules
rules configure -reportDegree 1 -maxVertice 8000 -areaMargin 200

# The engine takes a copy of them; later changes to `rules` stay outside the engine.
API engine
engine configure -tech rules -areaReportIter 10
rules configure -maxVertice 100

set settings [engine cget -tech]
puts "engine settings:"
foreach attribute {reportDegree maxVertice areaMargin splitSize explodeRate backTrans} {
    puts [format "  %-13s %s" $attribute [$settings cget -$attribute]]
}
puts "engine reports every [engine cget -areaReportIter]th area"

# Changes through the engine's own settings take effect at once.
$settings configure -reportDegree 0
puts "reportDegree is now [Tech_reportDegree_get [API_tech_get engine]]"

rules -delete
engine -delete
