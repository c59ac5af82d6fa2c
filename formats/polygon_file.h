// Polygon text files, line files and binary polygon files: reading them into point lists,
// writing point lists as them, and converting between the text and binary forms.
#pragma once

#include <string>

class PointList;

// A polygon text file is decimal integers separated by white space: per polygon a vertex
// count n and n x-y pairs (the ring closes by itself), or 0 and the corners x1 y1 x2 y2 of a
// box. Messages go through PrintMessage; none of these functions throws.

// Appends the polygons of the file as closed rings (each ring's last vertex read at the list
// head), every vertex flagged SecondInput when `tag` is set. Reading stops at the end of the
// file or at a count that is not a number. False when the file cannot be opened or a
// polygon is malformed (negative count, fewer numbers than its count needs, a number out of
// the coordinate range); the list is then left as it was.
bool ReadPolygonFile(PointList &list, const std::string &path, bool tag);

// Writes every closed ring of three or more vertices, truncating the file or appending to
// it. The list's point and ring counts then describe the rings written. False when the file
// cannot be opened or written.
bool WritePolygonFile(PointList &list, const std::string &path, bool append);

// Writes every edge (a vertex and its ring successor) as a two-point line: "2", then the two
// end points.
bool WriteLineFile(const PointList &list, const std::string &path);

// The binary form: the same numbers as 32-bit integers in host byte order, plain or gzip.
bool ReadBinaryPolygonFile(PointList &list, const std::string &path, bool tag, bool gzip);

// Text to binary. The text gives each polygon after any lines up to one beginning with "#";
// four-vertex axis-parallel rectangles and count-0 boxes become box records.
bool ConvertPolyToBinary(const std::string &textPath, const std::string &binaryPath, bool gzip);
// Binary to text, in the form ConvertPolyToBinary reads: a "#" line before every polygon,
// boxes written as their four vertices.
bool ConvertBinaryToPoly(const std::string &binaryPath, const std::string &textPath, bool gzip);
// Binary to binary, record by record; `gzip` applies to both files.
bool CopyBinaryPoly(const std::string &inputPath, const std::string &outputPath, bool gzip);
