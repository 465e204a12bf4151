#pragma once
// Walk boxes from a text source, written with the engine's own serialiser (the demo, test fixtures,
// fuzz seeds). One record a line, '#' starts a comment:
//   name NAME            the stored name
//   v X Y Z              a vertex (indices count from 0 in order)
//   q A B C D            a quad of vertex indices (split by the reader: A B C and D C B)
//   t A B C [FLAGS]      a triangle of vertex indices with its stored flags (default 0)
//   separate             later "p" triangles get vertices of their own
//   p X Y Z X Y Z X Y Z  a triangle of positions through AddTri (shares matching vertices)
// Triangles given by "t" keep the derived data the update computes before writing; quads stay in
// the file for the reader to split.
#include <cstdint>
#include <string>
#include <vector>

class WalkBoxes;

// Fills `out` from the text; false with a message naming the line on a bad record.
bool BuildWalkBoxesFromText(const std::string& text, WalkBoxes& out, std::string* error);
// The ".wbox" bytes of the text (empty with a message on failure).
std::vector<uint8_t> WriteWalkBoxesText(const std::string& text, std::string* error);
