// Resource-manifest fuzzer. The input is the bytes of one manifest stream, read from memory; the
// names read are loaded under a cache without folders (none is found), then written into a new
// manifest and read back, which must give the same names. MakeResourceManifestSeeds writes seed
// manifests with the engine's own writer; tests/meta/ResourceManifestFuzzReplayTest replays them,
// their cuts and damaged bytes through this entry.
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/ResourceManifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

std::vector<std::vector<uint8_t>> MakeResourceManifestSeeds();

namespace {

void Prepare() {
    static bool sPrepared = false;
    if (sPrepared)
        return;
    sPrepared = true;
    RegisterAllTypes();
}

std::vector<uint8_t> WriteManifest(Set<String>& names, uint32_t magic) {
    FileMemory file;
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeWrite))
        return {};
    stream.SetWriteMagic(magic);
    if (!WriteResourceManifest(stream, names) || stream.Close() != 1)
        return {};
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    if (!bytes.empty())
        file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

bool ReadManifest(const uint8_t* data, size_t size, Set<String>& names) {
    FileInterface_MemBuffer window;
    window.Init(const_cast<uint8_t*>(data), int32_t(size), 0, false);
    window.SetName(String("fuzz.manifest"));
    MetaStream stream;
    return stream.OpenFile(&window, MetaStream::eModeRead) && ReadResourceManifest(stream, names);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000)
        return 0;
    Prepare();
    {
        ObjectCache cache;
        Set<String> names;
        if (ReadManifest(data, size, names)) {
            LoadResourceManifestNames(names);
            const std::vector<uint8_t> again = WriteManifest(names, kMetaMagicSymbolB);
            Set<String> reread;
            if (again.empty() || !ReadManifest(again.data(), again.size(), reread) || !(reread == names))
                std::abort();
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}

// ---- Seeds -----------------------------------------------------------------------------------------

std::vector<std::vector<uint8_t>> MakeResourceManifestSeeds() {
    Prepare();
    std::vector<std::vector<Set<String>::value_type>> lists = {
        {},
        {"thing.prop"},
        {"bare.scene", "glow.anm", "module_camera.prop", "noext", "wave.chore",
         "a name longer than the inline buffer of a string.prop"},
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& list : lists) {
        for (uint32_t magic : {kMetaMagicSymbolB, kMetaMagicSymbolPlain, kMetaMagicTextPlain}) {
            Set<String> names;
            for (const String& name : list)
                names.insert(name);
            seeds.push_back(WriteManifest(names, magic));
        }
    }
    return seeds;
}
