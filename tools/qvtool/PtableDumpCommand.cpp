// qvtool ptable-dump: what a phoneme table file stores.
//   ptable-dump FILE                reads FILE (".ptable") from the disk
//   ptable-dump --archive A NAME    reads entry NAME of the archive A
// Prints the table's name, then each stored entry in key order: the phoneme (its name when it is
// one of the stream phonemes or the default set, else its hash), the animation, the chore and the
// relative priority. A file the reader refuses prints a line and exits 1.
#include "tools/qvtool/QvToolCommands.h"

#include "animation/AnimationWiring.h"
#include "animation/PhonemeKey.h"
#include "chore/ChoreWiring.h"
#include "chore/PhonemeTable.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjectCache.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

int PtableDumpUsage() {
    std::fprintf(stderr, "usage: qvtool ptable-dump FILE\n       qvtool ptable-dump --archive ARCHIVE NAME\n");
    return 2;
}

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
    const char* path = nullptr;
    const char* archivePath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--archive") == 0 && i + 1 < argc && !archivePath)
            archivePath = argv[++i];
        else if (!path && argv[i][0] != '-')
            path = argv[i];
        else
            return PtableDumpUsage();
    }
    if (!path)
        return PtableDumpUsage();
    QvToolConsole console;
    InstallIntrinsicOperations();
    // The entries' handles name their records through a cache, by the types of ".anm" and ".chore".
    InstallAnimationFolder();
    InstallChoreFolder();
    std::vector<uint8_t> bytes;
    const bool found = QvToolReadSourceBytes(archivePath, path, bytes);
    if (!found) {
        std::fprintf(stderr, "qvtool ptable-dump: cannot read \"%s\"\n", path);
        return 1;
    }
    int result = 1;
    {
        ObjectCache cache;
        PhonemeTable table;
        if (table.ReadFileBytes(bytes.data(), bytes.size(), path, false)) {
            QvToolPtableDumpPrint(stdout, path, table);
            result = 0;
        } else {
            std::fprintf(stderr, "qvtool ptable-dump: \"%s\" is not a readable phoneme table\n", path);
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return result;
}
