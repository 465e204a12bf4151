#pragma once
// Builds the demo game's pack from demo/ with the engine's own writers: each "<name>.prop.txt"
// source becomes the property file "<name>.prop" (written through the PropertySet serialiser),
// and those files with the scripts ("*.lua") go into "<pack>/default/global/global_demo.qvarch"
// (an empty archive laid by the archive's table writer, then filled by its file adder); the same
// files but "dialog_system_info.prop" go into "<pack>/older/global/global_demo.qvarch", the
// sub-project where the older dialogs run.
//
// Property sources hold one key per line, "key | type | value"; the value is read by the type's
// from-text operation. A line "parent NAME" (no "|") makes the set NAME a parent, in line order.
// Blank lines and lines starting with '#' are skipped. Each "<name>.scene.txt" source becomes the
// scene file "<name>.scene" (SceneSource.h), its class sets taken from the property sources. Each
// "input/<name>.imap.txt" source becomes the input mapper file "<name>.imap" (InputMapperSource.h).
#include "meta/resource/Handle.h"

#include <memory>
#include <string>
#include <vector>

class ObjectCache;
class PropertySet;

// The source texts' shared pieces: a text without its surrounding blanks, and a line's fields
// between '|' separators, each trimmed (a line ending in '|' ends with an empty field).
std::string TrimSourceText(const std::string& text);
std::vector<std::string> SplitSourceFields(const std::string& line);
// The whole file as text; false when it cannot be opened.
bool ReadSourceFile(const std::string& path, std::string& text);
// The names of the folder's files that end in the suffix (and are longer than it), sorted.
std::vector<std::string> ListSourceFiles(const std::string& folder, const char* suffix);

// Fills the set from the source text. False, with "line N: ..." in error, at the first bad line.
// Parent lines go to parents; without a list they are bad lines.
bool ParsePropertySource(const std::string& text, PropertySet& set, std::string& error,
                         std::vector<std::string>* parents = nullptr);

// The property sources of a folder as cached sets: every "<name>.prop.txt" parsed and put in the
// object cache as "<name>.prop" (a private cache, for this object's life, when none exists), then
// linked to its parents, which must be among them or loadable. A name the cache can load already
// keeps its cached set.
class DemoPropertySets {
public:
    DemoPropertySets();
    ~DemoPropertySets();
    DemoPropertySets(const DemoPropertySets&) = delete;
    DemoPropertySets& operator=(const DemoPropertySets&) = delete;

    // False with "<file>: ..." in error.
    bool Load(const std::string& sourceDir, std::string& error);
    // The entry names ("<name>.prop") and their sets, in name order.
    const std::vector<std::pair<std::string, Handle<PropertySet>>>& GetSets() const { return mSets; }

private:
    std::unique_ptr<ObjectCache> mpCache;
    std::vector<std::pair<std::string, Handle<PropertySet>>> mSets;
};

// Writes the set as a property file at the path (the engine's serialiser; replaces the file).
bool WritePropertySetFile(PropertySet& set, const std::string& path);
// Reads a property file from the path into the set; false when it does not read whole.
bool ReadPropertySetFile(const std::string& path, PropertySet& set);

// Builds the pack; stagingDir receives the written property files. False with the reason.
bool BuildDemoPack(const std::string& sourceDir, const std::string& packDir, const std::string& stagingDir,
                   std::string& error);
