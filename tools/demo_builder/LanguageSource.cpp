#include "tools/demo_builder/LanguageSource.h"

#include "tools/demo_builder/ArmWaveSource.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/language_tools/LanguageWriters.h"

#include <dirent.h>

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kSourceSuffix = ".langdb.txt";

std::vector<std::string> ListLanguageSources(const std::string& folder) {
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

bool AddDemoLanguage(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                     std::string& error) {
    for (const std::string& name : ListLanguageSources(sourceDir)) {
        std::string text;
        std::vector<OlderRecordSpec> records;
        if (!ReadSourceFile(sourceDir + "/" + name, text) || !ParseLangdbSource(text, records, error)) {
            error = name + ": " + (error.empty() ? "cannot be read" : error);
            return false;
        }
        const std::string entry = name.substr(0, name.size() - 4);
        if (!WriteStagedDemoFile(stagingDir, entry.c_str(), MakeLangdbBytes(records), sources, error))
            return false;
    }
    const std::vector<uint8_t> chore = MakeLineChoreBytes(
        kDemoLineChoreName, "Hero", {{kDemoLineResourceName, 0.0f, kDemoLineChoreLength, kDemoLineResourceFlags}});
    return WriteStagedDemoFile(stagingDir, kDemoLineChoreName, chore, sources, error);
}
