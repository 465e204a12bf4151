// The defaults that reach the file system: loading a resource object through a stream, and asking
// whether a resource exists.
#include "core/ConsoleGuards.h"
#include "core/FileInterface.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_local.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/FileSysBase.h"

bool MetaStreamFileHasSizeBlocks(MetaStream& stream) { return !stream.GetFile() || stream.GetFile()->HasSizeBlocks(); }

bool MetaStreamFileHasSymbolText(MetaStream& stream) { return !stream.GetFile() || stream.GetFile()->HasSymbolText(); }

namespace {

// Reads a new object of the type from an open stream; null when the type cannot make one.
void* ReadObject(MetaStream& stream, TypeDescription* description, uint32_t& consumed) {
    uint32_t start = stream.GetPosition();
    void* object = description->New();
    if (!object) {
        ConsoleReport(kConsoleLevelError, nullptr, "Load \"%s\": type \"%s\" cannot make objects",
                      stream.GetFullPath().c_str(), description->GetTypeName().c_str());
        return nullptr;
    }
    MetaOperation serialize = description->GetOperation(eMetaOpSerialize);
    if (!serialize)
        serialize = &TypeRegistry::DefaultSerialize;
    serialize(object, description, nullptr, &stream);
    consumed = stream.GetPosition() - start;
    return object;
}

} // namespace

// A stream that ends with the error flag never yields an object: the half-read one is deleted.
int32_t TypeRegistry::DefaultLoad(void*, TypeDescription* description, MemberDescription*, void* userData) {
    auto* request = static_cast<MetaLoadRequest*>(userData);
    request->mpObject = nullptr;
    request->mbOk = false;
    MetaStream stream;
    FileInterface_MemBuffer window;
    bool opened;
    if (request->mpData) {
        window.Init(const_cast<void*>(request->mpData), int32_t(request->mDataSize), 0, false);
        window.SetName(request->mName);
        opened = stream.OpenFile(&window, MetaStream::eModeRead);
    } else {
        opened = stream.Open(request->mName, MetaStream::eModeRead, 0, false);
    }
    if (opened) {
        request->mpObject = ReadObject(stream, description, request->mBytesConsumed);
        stream.Close();
        request->mbOk = request->mpObject != nullptr;
    }
    if (!stream.HasError())
        return eOpDone;
    if (FileSysBase::Get())
        FileSysBase::Get()->OnCorruptFile();
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "Load \"%s\": corrupt stream",
                  request->mName.c_str());
    description->Delete(request->mpObject);
    request->mpObject = nullptr;
    request->mbOk = false;
    return eOpFailed;
}

int32_t TypeRegistry::DefaultResourceExists(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaResourceExistsData*>(userData);
    if (data->mName.find_first_of("*?") != String::npos) {
        data->mbResult = false;
        return eOpDone;
    }
    data->mbResult = FileSysBase::Get() && FileSysBase::Get()->Exists(data->mName);
    return eOpDone;
}
