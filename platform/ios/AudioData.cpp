/*
 * Reads, writes and replaces the header that precedes the audio bytes in a sound file.
 * GetAudioDataDescription ties the serialize operation to MetaSerialize, so ReadHeader and
 * WriteHeaderBytes share one field order for both directions. Reading records where the header
 * ended as mDataOffset, and Rewrite relies on it to find the audio, put a fresh header in front
 * and replace the file. The offset must therefore match the file on disk whenever Rewrite is
 * called.
 */
#include "platform/ios/AudioData.h"

#include "core/ConsoleGuards.h"
#include "core/FileInterface.h"
#include "core/FileMemory.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/AtomicFileWriter.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/HandleObjectInfo.h"

#include <sys/stat.h>

#include <cstdio>

QV_TYPE_NAME(SoundReverbPreset, "SoundReverbPreset");

namespace {

void SerializeU16(MetaStream& stream, uint16_t& value) { stream.SerializeBytes(&value, 2); }

// The format fields after the described members, in file order.
void SerializeFormat(AudioData& data, MetaStream& stream) {
    // These two words hold a place in the format: they are written as zero, and what is read into
    // them is dropped.
    uint32_t unused[2] = {0, 0};
    SerializeU16(stream, data.mChannels);
    SerializeU16(stream, data.mBitsPerSample);
    stream.SerializeUInt32(data.mSampleRate);
    stream.SerializeUInt32(data.mByteRate);
    SerializeU16(stream, data.mBlockAlign);
    SerializeU16(stream, data.mFormatTag);
    stream.SerializeUInt32(unused[0]);
    stream.SerializeUInt32(unused[1]);
}

int32_t SetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // A null object is no error here: there is nothing to set, and the operation still reports
    // done.
    if (object)
        AssignHandleObjectInfo(static_cast<AudioData*>(object)->mpHandleInfo, static_cast<HandleObjectInfo*>(userData));
    return eOpDone;
}

// The native path of a file the file system finds in a folder (not in an archive); empty else.
String NativePathOf(const String& name) {
    FileSysBase* files = FileSysBase::Get();
    FileSys_Directory* folder = files ? files->FindDirectoryContaining(name) : nullptr;
    if (!folder)
        return String();
    String path = folder->GetPath();
    // Either kind of slash at the end of the folder's path is accepted, so no second separator is
    // added.
    if (!path.empty() && !path.EndsWith(String("/")) && !path.EndsWith(String("\\")))
        path += "/";
    path += name;
    struct stat info;
    // The joined path counts only if it names a regular file on disk; a directory or a missing
    // file gives the empty string, which Rewrite refuses.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : String();
}

// The audio bytes from the data offset to the end of the native file; false when the offset lies
// outside the file or a read fails.
bool ReadAudioBytes(const String& path, int32_t offset, std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    // An offset equal to the size is allowed and means a header with no audio after it. For a file
    // of 1000 bytes and an offset of 96, 904 bytes are read.
    ok = ok && size >= 0 && offset > 0 && long(offset) <= size && std::fseek(file, offset, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(size_t(size - offset));
        // An empty vector skips the read, as there is nothing to fetch; otherwise a short read
        // counts as a failure.
        ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

} // namespace

bool AudioData::WriteHeaderBytes(std::vector<uint8_t>& bytes) {
    // Declared before the stream, so it is destroyed after it and outlives the stream that writes
    // into it.
    FileMemory memory;
    MetaStream stream;
    // Plain: a scrambled stream's last block would take in the audio bytes that follow it.
    if (!stream.OpenFile(&memory, MetaStream::eModeWrite) || !stream.SetWriteMagic(kMetaMagicSymbolPlain))
        return false;
    PerformMetaOperation(this, GetAudioDataDescription(), nullptr, eMetaOpSerialize, &stream);
    // The bytes are taken only after the stream has closed without an error, so on failure the
    // caller's vector keeps its old content.
    if (stream.HasError() || stream.Close() != 1)
        return false;
    bytes = memory.GetBytes();
    return true;
}

bool AudioData::ReadHeader(const String& name, AudioData& header) {
    MetaStream stream;
    bool ok = stream.Open(name, MetaStream::eModeRead, 0, false);
    // The audio must sit at a file position after a plain header: a deflated or scrambled body
    // has none.
    ok = ok && !stream.IsCompressed() && !stream.IsTransformed();
    int32_t fileSize = 0;
    if (ok) {
        // The size is taken while the stream is still open, since the range check on the offset
        // comes after Close.
        fileSize = stream.GetFile() ? stream.GetFile()->GetSize() : 0;
        PerformMetaOperation(&header, GetAudioDataDescription(), nullptr, eMetaOpSerialize, &stream);
        ok = !stream.HasError();
    }
    stream.Close();
    if (!ok) {
        ConsoleReport(kConsoleLevelError, nullptr, "sound \"%s\": no audio header", name.c_str());
        return false;
    }
    // The offset was set by MetaSerialize from the stream's position after the last header field.
    // An offset equal to the file size passes and gives a length of 0.
    if (header.mDataOffset <= 0 || header.mDataOffset > fileSize) {
        ConsoleReport(kConsoleLevelError, nullptr, "sound \"%s\": data offset %d outside the file (%d bytes)",
                      name.c_str(), header.mDataOffset, fileSize);
        return false;
    }
    header.mDataLength = fileSize - header.mDataOffset;
    return true;
}

int32_t AudioData::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                 void* userData) {
    if (!object || !userData)
        return eOpFailed;
    auto& data = *static_cast<AudioData*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsReading()) {
        // Format values from an earlier load are cleared before reading. mExtraSize is not among
        // the fields read below, so it gets a fixed value here.
        data.mFormatTag = data.mChannels = data.mBlockAlign = data.mBitsPerSample = 0;
        data.mSampleRate = data.mByteRate = 0;
        data.mExtraSize = 20;
    }
    // The described members come first and the format fields after them, in both directions.
    // Swapping the two calls would change the file layout and make existing files unreadable.
    TypeRegistry::DefaultSerialize(object, description, member, userData);
    SerializeFormat(data, stream);
    if (stream.HasError())
        return eOpFailed;
    if (stream.IsReading()) {
        data.mSourceFileName = stream.GetName();
        // The position just after the last format field is where the audio starts, so nothing may
        // be read from the stream before this line. Without a file the size counts as 0 and so
        // does the length.
        data.mDataOffset = int32_t(stream.GetPosition());
        const int32_t size = stream.GetFile() ? stream.GetFile()->GetSize() : 0;
        data.mDataLength = size >= data.mDataOffset ? size - data.mDataOffset : 0;
    }
    return eOpDone;
}

bool AudioData::Rewrite(const String& path) {
    std::vector<uint8_t> audio;
    // The audio is read into memory with the old offset before anything is written, because the
    // new header may have a different length.
    if (path.empty() || !ReadAudioBytes(path, mDataOffset, audio)) {
        ConsoleReport(kConsoleLevelError, nullptr, "sound \"%s\": cannot read the audio after offset %d", path.c_str(),
                      mDataOffset);
        return false;
    }
    std::vector<uint8_t> header;
    if (!WriteHeaderBytes(header))
        return false;
    // A read-only file is made writable for the rewrite; the new file gets the old rights back.
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    // The mask keeps the permission bits, including set-user-ID, set-group-ID and sticky, and
    // drops the file type that st_mode also holds.
    const mode_t rights = info.st_mode & 07777;
    const bool madeWritable = !(rights & S_IWUSR) && chmod(path.c_str(), rights | S_IWUSR) == 0;
    AtomicFileWriter writer;
    // Each step runs only if the one before succeeded, so Commit is reached only once the header
    // and all the audio have been written in full.
    bool ok = writer.Begin(path) && writer.Write(header.data(), header.size()) == header.size() &&
              (audio.empty() || writer.Write(audio.data(), audio.size()) == audio.size()) && writer.Commit();
    // After a commit this gives the new file the old rights; after a failure it undoes the change
    // made to the old file.
    if (madeWritable || ok)
        chmod(path.c_str(), rights);
    if (!ok) {
        ConsoleReport(kConsoleLevelError, nullptr, "sound \"%s\": rewrite failed, the old file kept", path.c_str());
        return false;
    }
    // Updated only after the commit, so a failed rewrite leaves the object describing the old
    // file. If the offset was 96 with 904 audio bytes and the new header takes 100, the offset
    // becomes 100 and the length stays 904.
    mDataOffset = int32_t(header.size());
    mDataLength = int32_t(audio.size());
    return true;
}

int32_t AudioData::MetaRewrite(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object)
        return eOpFailed;
    auto& data = *static_cast<AudioData*>(object);
    // The caller may pass a String with the path; with null, the name recorded when the object was
    // read is resolved to a native file. If that finds none, the path is empty and the operation
    // fails.
    const String path = userData ? *static_cast<const String*>(userData) : NativePathOf(data.mSourceFileName);
    return data.Rewrite(path) ? eOpDone : eOpFailed;
}

TypeDescription* GetAudioDataDescription() {
    static TypeDescription sDescription;
    // Later calls return the finished description. The members and operation nodes below are
    // static too, so they last as long as the description they are added to.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<AudioData> builder(sDescription);
    static MemberDescription sFilename, sLength;
    QV_META_MEMBER(builder, sFilename, AudioData, mFilename);
    QV_META_MEMBER(builder, sLength, AudioData, mLength);
    static OperationNode sSerialize, sRewrite, sSetInfo;
    // Serializing and rewriting need the custom functions because the format fields and the audio
    // position are not described members; mFilename and mLength alone are left to
    // DefaultSerialize.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &AudioData::MetaSerialize)
        .InstallOperation(sRewrite, eMetaOpRewriteResource, &AudioData::MetaRewrite)
        .InstallOperation(sSetInfo, eMetaOpSetHandleObjectInfo, &SetHandleObjectInfo);
    return builder.Get();
}

TypeDescription* GetSoundReverbPresetDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // The preset installs no operations of its own; its single member is all that is described
    // here.
    TypeDescriptionBuilder<SoundReverbPreset> builder(sDescription);
    static MemberDescription sPreset;
    QV_META_MEMBER(builder, sPreset, SoundReverbPreset, mPreset);
    return builder.Get();
}
