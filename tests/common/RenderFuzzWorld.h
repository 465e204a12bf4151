#pragma once
// What the fuzzers that load through the object cache share: one file system over a memory
// directory, and the check that what the engine writes reads back.
#include "tools/metastream_samples/MemoryDirectory.h"

#include "core/FileInterface.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "render/GlApi.h"
#include "render/RenderWiring.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/FileSysBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The intrinsic operations and the render folder installed, and a file system whose current and
// only directory is held in memory: the fuzzers serve their input into it under a name of their
// own. Made on first use, it lives until the process ends.
struct RenderFuzzWorld {
    FileSysBase mFileSystem;
    MemoryDirectory mDirectory;

    RenderFuzzWorld() {
        InstallIntrinsicOperations();
        InstallRenderFolder();
        mFileSystem.AddDirectory(&mDirectory, true);
        mFileSystem.SetCurrentDirectory(&mDirectory);
    }
};

inline RenderFuzzWorld& GetRenderFuzzWorld() {
    static RenderFuzzWorld* spWorld = new RenderFuzzWorld();
    return *spWorld;
}

// Serves `data` as `name` from the world's directory and loads it by a handle through a fresh cache
// on the null GL backend, as the game loads; a loaded object goes to `use(handle, object)`. The file
// and every object left unreferenced are gone afterwards.
template <class T, class Use>
void FuzzLoadServed(const char* name, const uint8_t* data, size_t size, Use use) {
    RenderFuzzWorld& world = GetRenderFuzzWorld();
    UseNullGlApi();
    world.mDirectory.SetFile(name, data, size);
    {
        ObjectCache cache;
        Handle<T> handle(name);
        if (T* object = handle.Get())
            use(handle, *object);
    }
    HandleObjectInfo::DeleteUnreferenced();
    world.mDirectory.DeleteFile(name);
}

// The engine's write of `object` (described by `type`), read back into a fresh T. Aborts when the
// write succeeds or fails against `writable`, or when what was written does not read back.
template <class T>
void FuzzRewriteAndRead(T& object, TypeDescription* type, bool writable) {
    FileMemory file;
    {
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeWrite))
            return;
        const int32_t answer = PerformMetaOperation(&object, type, nullptr, eMetaOpSerialize, &stream);
        const bool written = stream.Close() == 1 && answer != eOpFailed;
        if (written != writable)
            std::abort();
        if (!written)
            return;
    }
    file.Seek(0, FileInterface::kSeekStart);
    T again;
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead) ||
        PerformMetaOperation(&again, type, nullptr, eMetaOpSerialize, &stream) == eOpFailed || stream.HasError())
        std::abort();
    stream.Close();
}
