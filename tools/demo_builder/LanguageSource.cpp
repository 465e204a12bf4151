/*
 * Converts each language source in the folder to a language database, stages it, then builds and
 * stages the chore that plays the spoken line. The first failure ends the run, so the chore is
 * written only after all the databases.
 */
#include "tools/demo_builder/LanguageSource.h"

#include "tools/demo_builder/ArmWaveSource.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/language_tools/LanguageWriters.h"

#include <vector>

namespace {

constexpr const char* kSourceSuffix = ".langdb.txt";

} // namespace

bool AddDemoLanguage(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                     std::string& error) {
    for (const std::string& name : ListSourceFiles(sourceDir, kSourceSuffix)) {
        std::string text;
        std::vector<OlderRecordSpec> records;
        if (!ReadSourceFile(sourceDir + "/" + name, text) || !ParseLangdbSource(text, records, error)) {
            error = name + ": " + (error.empty() ? "cannot be read" : error);
            return false;
        }
        // Drops the four characters of ".txt": "english.langdb.txt" is staged as "english.langdb".
        const std::string entry = name.substr(0, name.size() - 4);
        if (!WriteStagedDemoFile(stagingDir, entry.c_str(), MakeLangdbBytes(records), sources, error))
            return false;
    }
    const std::vector<uint8_t> chore = MakeLineChoreBytes(
        kDemoLineChoreName, "Hero", {{kDemoLineResourceName, 0.0f, kDemoLineChoreLength, kDemoLineResourceFlags}});
    return WriteStagedDemoFile(stagingDir, kDemoLineChoreName, chore, sources, error);
}
