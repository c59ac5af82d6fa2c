# Counts the markers a torvex run wrote with SavePoly, and the distinct ones (the same
# vertices from the same start, as written).
#   python3 count_markers.py markers.txt
import sys

words = open(sys.argv[1]).read().split()
i, total, seen = 0, 0, set()
while i < len(words):
    n = int(words[i])
    seen.add(tuple(words[i + 1:i + 1 + 2 * n]))
    total += 1
    i += 1 + 2 * n
print("markers", total, "distinct", len(seen))
