#pragma once
// Builds the demo game's pack from demo/ with the engine's own writers: each "<name>.prop.txt"
// source becomes the property file "<name>.prop" (written through the PropertySet serialiser),
// and those files with the scripts ("*.lua") go into "<pack>/default/global/global_demo.qvarch"
// (an empty archive laid by the archive's table writer, then filled by its file adder).
//
// Property sources hold one key per line, "key | type | value"; the value is read by the type's
// from-text operation. Blank lines and lines starting with '#' are skipped.
#include <string>

class PropertySet;

// Fills the set from the source text. False, with "line N: ..." in error, at the first bad line.
bool ParsePropertySource(const std::string& text, PropertySet& set, std::string& error);

// Writes the set as a property file at the path (the engine's serialiser; replaces the file).
bool WritePropertySetFile(PropertySet& set, const std::string& path);
// Reads a property file from the path into the set; false when it does not read whole.
bool ReadPropertySetFile(const std::string& path, PropertySet& set);

// Builds the pack; stagingDir receives the written property files. False with the reason.
bool BuildDemoPack(const std::string& sourceDir, const std::string& packDir, const std::string& stagingDir,
                   std::string& error);
