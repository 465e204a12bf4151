#pragma once
// Input mapper sources ("<name>.imap.txt" in demo/input/): a readable text form of an input mapper
// file. The builder fills an InputMapper and writes it with the engine's serialiser (the InputMapper
// description), so the engine reads exactly what it would have written itself.
//
//   name demo.imap                      the mapper's name (optional; a load names it after its file)
//   768 | 0 | Click_<AGENT>             input code | event kind | script function
//   1024 | 0 | OnStick | 2             ... | controller index override (optional, -1 by default)
//
// Blank lines and lines starting with '#' are skipped. Function names are kept as written, spaces
// and placeholders included.
#include <cstdint>
#include <string>
#include <vector>

class InputMapper;

// Appends the source's mappings to the mapper (and sets its name). False, with "line N: ..." in
// error, at the first bad line.
bool ParseInputMapperSource(const std::string& source, InputMapper& mapper, std::string& error);
// The mapper written by its description into a stream held in memory: an ".imap" file's bytes.
// Empty when the stream could not be written.
std::vector<uint8_t> WriteInputMapperBytes(InputMapper& mapper);
// Both steps: a source's file bytes. False with the reason.
bool MakeInputMapperBytes(const std::string& source, std::vector<uint8_t>& bytes, std::string& error);
