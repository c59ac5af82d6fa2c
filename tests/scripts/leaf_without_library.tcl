# Leaf commands need a library: without one the engine prints its error and the process
# ends with status 1. Reached here through an object command's method.
API e
puts "leaf cells: [e TotalLeaf]"
puts "not reached"
