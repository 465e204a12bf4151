// VoiceData's description, serialiser, load checks and file rewrite.
#include "platform/ios/VoiceData.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "core/FileMemory.h"
#include "meta/DArrayReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "platform/ios/VoiceData_local.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"

#include <cmath>
#include <vector>

QV_TYPE_NAME(VoiceData, "VoiceData");

// Operation callbacks that VoiceData does not declare itself. The class names this struct a
// friend, which lets SetHandleObjectInfo reach the private mpHandleInfo. Both are installed in
// GetVoiceDataDescription.
struct VoiceDataMeta {
    static int32_t SetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
        AssignHandleObjectInfo(static_cast<VoiceData*>(object)->mpHandleInfo, static_cast<HandleObjectInfo*>(userData));
        return eOpDone;
    }
    // Answers done even when either pointer is null; the caller's float is then left as it was.
    static int32_t GetLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
        if (object && userData) {
            MutexLock lock(gVoiceMutex);
            *static_cast<float*>(userData) = static_cast<VoiceData*>(object)->mLength;
        }
        return eOpDone;
    }
};

// Checks the header against the limits the decoding code counts on. mDataStart and mSourceName
// must be set beforehand, as MetaSerialize does, because the size check starts from the one and
// the messages print the other. The first failed check reports and ends the validation.
bool VoiceData::Validate(int32_t fileSize) const {
    MutexLock lock(gVoiceMutex);
    const char* name = mSourceName.c_str();
    QV_GUARD(mMode >= 0 && mMode <= kMaxMode, false, "voice \"%s\": mode %d is not 0 to %d", name, mMode, kMaxMode);
    QV_GUARD(mSampleRate >= kMinSampleRate && mSampleRate <= kMaxSampleRate, false,
             "voice \"%s\": sample rate %d is outside %d to %d", name, mSampleRate, kMinSampleRate, kMaxSampleRate);
    // The stored frame size (0: the decoder tells); the decoder's replaces it.
    QV_GUARD(mPacketSamples >= 0 && mPacketSamples <= kMaxFrameSamples, false,
             "voice \"%s\": mPacketSamples %d is outside 0 to %d", name, mPacketSamples, kMaxFrameSamples);
    // The finite test refuses NaN and infinity, so GetStreamBytes works from a real length.
    QV_GUARD(std::isfinite(mLength) && mLength >= 0.0f && mLength <= kMaxLength, false,
             "voice \"%s\": length %g s is outside 0 to %g", name, double(mLength), double(kMaxLength));
    // Added in 64 bits, so a huge stored size cannot wrap round and pass. With the data at byte
    // 100 and 900 packet bytes, the file must have at least 1000 bytes; more is accepted.
    QV_GUARD(mAllPacketsSize >= 0 && int64_t(mDataStart) + mAllPacketsSize <= fileSize, false,
             "voice \"%s\": %d packet bytes from %d end past the %d-byte file", name, mAllPacketsSize, mDataStart,
             fileSize);
    const int32_t count = mPacketPositions.GetSize();
    QV_GUARD(count == 0 || mPacketPositions[0] == 0, false, "voice \"%s\": packet 0 starts at %d", name,
             mPacketPositions[0]);
    // Together with packet 0 starting at 0, this makes the positions non-negative and
    // non-decreasing, so GetPacketSize cannot give a negative size. Positions 0, 40, 100 with 130
    // bytes in all give packets of 40, 60 and 30. Equal neighbours, an empty packet, are allowed.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t end = i + 1 < count ? mPacketPositions[i + 1] : mAllPacketsSize;
        QV_GUARD(end >= mPacketPositions[i] && end <= mAllPacketsSize, false,
                 "voice \"%s\": packet %d runs from %d to %d of %d bytes", name, i, mPacketPositions[i], end,
                 mAllPacketsSize);
        // The same limit DecodePacket applies; a larger packet would only ever come out as silence
        // there.
        QV_GUARD(end - mPacketPositions[i] <= kMaxPacketBytes, false, "voice \"%s\": packet %d has %d bytes (most %d)",
                 name, i, end - mPacketPositions[i], kMaxPacketBytes);
    }
    return true;
}

// One callback for both directions: the described members go through the default serialiser, then
// writing appends packet bytes while reading ties the voice to its file. A failed read also marks
// the stream, so Load sees the error either way.
int32_t VoiceData::MetaSerialize(void* object, TypeDescription* description, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    auto& voice = *static_cast<VoiceData*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    MutexLock lock(gVoiceMutex);
    TypeRegistry::DefaultSerialize(&voice, description, nullptr, &stream);
    if (stream.IsWriting()) {
        // The bytes go out only when the buffer holds at least mAllPacketsSize of them. Otherwise
        // just the header is written, and that alone is not reported as a failure.
        if (voice.mpPacketBuffer && voice.mAllPacketsSize > 0 && voice.mAllPacketsSize <= voice.mPacketBufferSize)
            stream.WriteBytes(voice.mpPacketBuffer, uint32_t(voice.mAllPacketsSize));
        return stream.HasError() ? eOpFailed : eOpDone;
    }
    // Taken before the checks, so their messages can name the file.
    voice.mSourceName = stream.GetName();
    FileInterface* file = stream.GetFile();
    // The packets are read from the file itself: a transformed or deflated stream has no plain bytes there.
    if (stream.HasError() || !file || stream.IsTransformed() || stream.IsCompressed()) {
        ConsoleReport(kConsoleLevelError, nullptr, "voice \"%s\": the header does not read as a plain stream",
                      voice.mSourceName.c_str());
        stream.SetError();
        return eOpFailed;
    }
    // The stream stands just past the header here, which is where the packets begin. It must be
    // read before Validate, which measures the packet data from this offset.
    voice.mDataStart = int32_t(stream.GetPosition());
    if (!voice.Validate(file->GetSize())) {
        stream.SetError();
        return eOpFailed;
    }
    // Reading into a voice that already has a file closes that one first, so its handle is not
    // lost when the new clone is stored.
    if (FileSysBase* fileSystem = FileSysBase::Get(); voice.mpFile && fileSystem)
        fileSystem->CloseFileAndClear(voice.mpFile);
    // The voice needs a handle of its own, because Load closes the stream as soon as this returns.
    voice.mpFile = file->Clone();
    return eOpDone;
}

// The caller owns the returned voice. MetaSerialize is called directly with the description and
// does the checking; on failure the half-read voice is deleted, which also closes a file it may
// have taken.
VoiceData* VoiceData::Load(const String& name) {
    MetaStream stream;
    if (!stream.Open(name, MetaStream::eModeRead)) {
        ConsoleReport(kConsoleLevelError, nullptr, "voice \"%s\": no readable header", name.c_str());
        return nullptr;
    }
    auto* voice = new VoiceData();
    const bool ok = MetaSerialize(voice, GetVoiceDataDescription(), nullptr, &stream) == eOpDone && !stream.HasError();
    stream.Close();
    if (!ok) {
        delete voice;
        return nullptr;
    }
    return voice;
}

// Builds the complete new file in memory before opening the target for writing, so failures up to
// that point leave the disk file untouched. The lock is held throughout, keeping decoders away
// while the data start and the file change.
bool VoiceData::Rewrite() {
    MutexLock lock(gVoiceMutex);
    FileSysBase* fileSystem = FileSysBase::Get();
    String path = mSourceName.GetFileName();
    QV_GUARD(fileSystem && !path.empty() && fileSystem->CompleteName(path), false, "voice \"%s\": no file to rewrite",
             mSourceName.c_str());
    // The packet data as it is in the file now.
    FileInterface* source = fileSystem->OpenFile(path, FileInterface::kModeRead);
    QV_GUARD(source, false, "voice \"%s\": cannot open for the rewrite", path.c_str());
    // Takes everything from the data start to the end of the file, not just mAllPacketsSize bytes.
    // A 1000-byte file with its data at 100 keeps 900 bytes. A negative result is turned into an
    // empty vector and then fails the check below.
    const int32_t size = source->GetSize() - mDataStart;
    std::vector<uint8_t> packets(size_t(size > 0 ? size : 0));
    const bool read = mDataStart >= 0 && size >= 0 &&
                      source->Seek(mDataStart, FileInterface::kSeekStart) == mDataStart &&
                      source->Read(packets.data(), size) == size;
    fileSystem->CloseFile(source);
    QV_GUARD(read, false, "voice \"%s\": data start %d does not fit the file", path.c_str(), mDataStart);
    // The new header, then the same packets, replacing the file in one step.
    FileMemory body;
    MetaStream stream;
    stream.OpenFile(&body, MetaStream::eModeWrite);
    stream.SetWriteMagic(kMetaMagicSymbolPlain);
    // The default serialiser is called directly: MetaSerialize would also append mpPacketBuffer,
    // and the packets would then be in the file twice.
    TypeRegistry::DefaultSerialize(this, GetVoiceDataDescription(), nullptr, &stream);
    QV_GUARD(stream.Close() == 1, false, "voice \"%s\": the header does not write", path.c_str());
    // The length after closing the stream is the header alone, and so the new data start. It has
    // to be taken before the packets are appended.
    const int32_t newStart = body.GetSize();
    body.Seek(0, FileInterface::kSeekEnd);
    QV_GUARD(body.Write(packets.data(), size) == size, false, "voice \"%s\": out of memory", path.c_str());
    // Bit 0 is set for the write if it was clear. The original value is put back before the result
    // is checked, so a failed write restores it too.
    const int32_t access = fileSystem->GetAccess(path);
    if (!(access & 1))
        fileSystem->SetAccess(path, access | 1);
    FileInterface* target = fileSystem->OpenFile(path, FileInterface::kModeWrite);
    bool ok = target != nullptr;
    if (target) {
        const std::vector<uint8_t> bytes = body.GetBytes();
        ok = target->Write(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size());
        // A device file's close renames the finished temporary file over the old one; after a
        // failed write it removes it instead.
        ok = fileSystem->CloseFile(target) && ok;
    }
    if (!(access & 1))
        fileSystem->SetAccess(path, access);
    QV_GUARD(ok, false, "voice \"%s\": the rewrite failed, the old file is kept", path.c_str());
    // Changed only once the new file is in place; after a failure the old offset still fits the
    // old file. The open handle was made for the old layout, so it is closed and OpenSourceFile
    // opens the file again on demand.
    mDataStart = newStart;
    if (mpFile)
        fileSystem->CloseFileAndClear(mpFile);
    return true;
}

// A null object answers failed without touching anything.
int32_t VoiceData::MetaRewrite(void* object, TypeDescription*, MemberDescription*, void*) {
    return object && static_cast<VoiceData*>(object)->Rewrite() ? eOpDone : eOpFailed;
}

// Builds the description on the first call and returns the same static object afterwards.
TypeDescription* GetVoiceDataDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<VoiceData> builder(sDescription);
    // One slot for each QV_META_MEMBER line below. A new member needs this size raised as well, or
    // i runs past the end.
    static MemberDescription m[7];
    int i = 0;
    QV_META_MEMBER(builder, m[i++], VoiceData, mbEncrypted);
    QV_META_MEMBER(builder, m[i++], VoiceData, mLength);
    QV_META_MEMBER(builder, m[i++], VoiceData, mAllPacketsSize);
    QV_META_MEMBER(builder, m[i++], VoiceData, mPacketSamples);
    QV_META_MEMBER(builder, m[i++], VoiceData, mSampleRate);
    QV_META_MEMBER(builder, m[i++], VoiceData, mMode);
    QV_META_MEMBER(builder, m[i++], VoiceData, mPacketPositions);
    // Static like the description itself, so the installed nodes outlive this call.
    static OperationNode sSerialize, sLength, sInfo, sRewrite, sClear;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &VoiceData::MetaSerialize)
        .InstallOperation(sLength, eMetaOpGetLength, &VoiceDataMeta::GetLength)
        .InstallOperation(sInfo, eMetaOpSetHandleObjectInfo, &VoiceDataMeta::SetHandleObjectInfo)
        .InstallOperation(sRewrite, eMetaOpRewriteResource, &VoiceData::MetaRewrite)
        .InstallOperation(sClear, eMetaOpClear, &MetaOperation_AnswerDone);
    return builder.Get();
}
