// qvtool ptable-dump: what a phoneme table file stores.
//   ptable-dump SOURCE   reads the table by name as the engine's load reads it, over no entries (the
//                        default set a new table starts with is left out)
// Prints the table's name, then each stored entry in key order: the phoneme (its name when it is
// one of the stream phonemes or the default set, else its hash), the animation, the chore and the
// relative priority. A file the reader refuses prints a line and exits 1.
#include "tools/qvtool/QvToolCommands.h"

#include "animation/PhonemeKey.h"
#include "chore/PhonemeTable.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string PtablePhonemeName(const Symbol& phoneme) {
    for (int32_t i = 0; i < kStreamPhonemeCount; ++i)
        if (GetStreamPhoneme(i) == phoneme)
            return GetStreamPhonemeName(i);
    char hash[24];
    std::snprintf(hash, sizeof(hash), "%016" PRIx64, phoneme.mCrc64);
    return hash;
}

} // namespace

void QvToolPtableDumpPrint(FILE* out, const char* name, const PhonemeTable& table) {
    std::fprintf(out, "%s: phoneme table \"%s\", %d stored entries\n", name, table.mName.c_str(),
                 int(table.mAnimations.size()));
    for (const auto& [phoneme, entry] : table.mAnimations)
        std::fprintf(out, "  %-8s animation \"%s\" chore \"%s\" priority %d\n", PtablePhonemeName(phoneme).c_str(),
                     entry.mAnimation.mhAnim.GetObjectName().c_str(), entry.mAnimation.mhChore.GetObjectName().c_str(),
                     int(entry.mRelativePriority));
}

int QvToolPtableDump(int argc, char** argv) {
    QvToolSource source("ptable-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    if (opened != QvToolSource::kExitRead)
        return opened;
    MetaStream stream;
    if (!source.OpenStream(stream))
        return QvToolSource::kExitUnreadable;
    PhonemeTable table;
    table.mAnimations.clear();
    const bool ok =
        PerformMetaOperation(&table, GetPhonemeTableDescription(), nullptr, eMetaOpSerialize, &stream) != eOpFailed &&
        !stream.HasError();
    stream.Close();
    if (!ok)
        return source.Fail("is not a readable phoneme table");
    QvToolPtableDumpPrint(stdout, source.GetName().c_str(), table);
    return QvToolSource::kExitRead;
}
