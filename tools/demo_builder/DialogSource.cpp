#include "tools/demo_builder/DialogSource.h"

#include "tools/demo_builder/ArmWaveSource.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/dlg_tools/DlgSource.h"

#include <dirent.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

constexpr const char* kSourceSuffix = ".dlog.txt";

std::vector<std::string> ListDialogSources(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        const size_t suffix = std::char_traits<char>::length(kSourceSuffix);
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kSourceSuffix) == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool AddDemoDialogs(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                    std::string& error) {
    for (const std::string& name : ListDialogSources(sourceDir)) {
        std::string text;
        if (!ReadSourceFile(sourceDir + "/" + name, text)) {
            error = name + ": cannot be read";
            return false;
        }
        const std::string entry = name.substr(0, name.size() - 4);
        std::map<std::string, std::vector<uint8_t>> files;
        if (!WriteDlgFromSourceText(text, entry, files, error)) {
            error = name + ": " + error;
            return false;
        }
        for (const auto& [file, bytes] : files) {
            if (!WriteStagedDemoFile(stagingDir, file.c_str(), bytes, sources, error))
                return false;
        }
    }
    return true;
}
