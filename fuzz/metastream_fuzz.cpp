// Stream reader fuzzer: the input is served under a name from a memory directory in the search list,
// so MetaStream::Open reaches all nine variants (deflated ones included). It loads the sample record
// (every serialiser, nested size blocks) by name and runs the default load over the bytes by name
// and from memory. Seeds: tools/metastream_seeds. The same entry point is replayed by a CTest.
#include "MemoryDirectory.h"
#include "MetaStreamSamples.h"

#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/FileSysBase.h"

#include <cstddef>
#include <cstdint>

namespace {

// One file system for the whole run; it lives until the process ends.
struct FuzzWorld {
    FileSysBase mFileSystem;
    MemoryDirectory mDirectory;

    FuzzWorld() {
        InstallSampleTypes();
        mFileSystem.AddDirectory(&mDirectory, true);
        mFileSystem.SetCurrentDirectory(&mDirectory);
    }
};

FuzzWorld& World() {
    static FuzzWorld* spWorld = new FuzzWorld();
    return *spWorld;
}

void LoadThroughSerialiser(TypeDescription* type) {
    MetaStream stream;
    if (!stream.Open("fuzz.obj", MetaStream::eModeRead))
        return;
    void* object = type->New();
    PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, &stream);
    type->Delete(object);
    stream.Close();
}

void DefaultLoad(TypeDescription* type, const uint8_t* data, size_t size) {
    MetaLoadRequest request;
    request.mName = "fuzz.obj";
    request.mpData = data;
    request.mDataSize = uint32_t(size);
    TypeRegistry::DefaultLoad(nullptr, type, nullptr, &request);
    type->Delete(request.mpObject);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorld& world = World();
    TypeDescription* type = GetTypeDescription<SampleRecord>();
    world.mDirectory.SetFile("fuzz.obj", data, size);
    LoadThroughSerialiser(type);
    DefaultLoad(type, nullptr, 0); // by name
    DefaultLoad(type, data, size); // from memory
    world.mDirectory.DeleteFile("fuzz.obj");
    return 0;
}
