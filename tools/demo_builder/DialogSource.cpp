/*
 * Turns dialog source texts into staged files and records them in the source map for the archive.
 * Both functions run the same loop: read a source, drop the ".txt" ending to get the entry name,
 * convert, then stage the result. The first failure stops the loop, and files staged before it
 * stay staged.
 */
#include "tools/demo_builder/DialogSource.h"

#include "tools/demo_builder/ArmWaveSource.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/dialog_tools/DialogSourceText.h"
#include "tools/dlg_tools/DlgSource.h"

#include <map>
#include <vector>

namespace {

constexpr const char* kSourceSuffix = ".dlog.txt";
constexpr const char* kOldSourceSuffix = ".dlg.txt";

} // namespace

bool AddDemoDialogs(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                    std::string& error) {
    for (const std::string& name : ListSourceFiles(sourceDir, kSourceSuffix)) {
        std::string text;
        if (!ReadSourceFile(sourceDir + "/" + name, text)) {
            error = name + ": cannot be read";
            return false;
        }
        // Four characters are the ".txt" ending, so "intro.dlog.txt" gives "intro.dlog".
        const std::string entry = name.substr(0, name.size() - 4);
        std::map<std::string, std::vector<uint8_t>> files;
        if (!WriteDlgFromSourceText(text, entry, files, error)) {
            error = name + ": " + error;
            return false;
        }
        // One source can yield several files, so they are staged under the map's own keys, not
        // under the entry name.
        for (const auto& [file, bytes] : files) {
            if (!WriteStagedDemoFile(stagingDir, file.c_str(), bytes, sources, error))
                return false;
        }
    }
    return true;
}

bool AddDemoOldDialogs(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                       std::string& error) {
    for (const std::string& name : ListSourceFiles(sourceDir, kOldSourceSuffix)) {
        std::string text;
        if (!ReadSourceFile(sourceDir + "/" + name, text)) {
            error = name + ": cannot be read";
            return false;
        }
        const std::string entry = name.substr(0, name.size() - 4);
        const std::vector<uint8_t> bytes = MakeDlgBytesFromSourceText(text, entry.c_str(), error);
        // Empty bytes are the converter's failure signal; the reason is then in error and gets the
        // file name in front.
        if (bytes.empty()) {
            error = name + ": " + error;
            return false;
        }
        if (!WriteStagedDemoFile(stagingDir, entry.c_str(), bytes, sources, error))
            return false;
    }
    return true;
}
