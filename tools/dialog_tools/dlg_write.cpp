// Writes the dialog tools' sample file: `dlg_write OUT [--orphan]`. With --orphan the sample's second
// dialog is left out of the top-level list, so a load removes it with its branches.
#include "core/ConsoleGuards.h"
#include "tools/dialog_tools/DialogWriters.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--orphan") != 0)) {
        std::fprintf(stderr, "usage: dlg_write OUT [--orphan]\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = argc == 3 ? MakeDlgBytesWithOrphanDialog() : MakeSampleDlgBytes();
    FILE* out = bytes.empty() ? nullptr : std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::fprintf(stderr, "dlg_write: cannot write %s\n", argv[1]);
        if (out)
            std::fclose(out);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
