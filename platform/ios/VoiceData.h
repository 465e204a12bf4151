#pragma once
// A spoken line: the ".vox" resource. The file is a serialised header (the described members below)
// followed directly by the packet data: Speex packets back to back, packet i from
// mPacketPositions[i] to the next position (or mAllPacketsSize for the last). When mbEncrypted is
// set, packets 0, 64, 128, ... of more than 8 bytes have their first (size - size % 8) bytes
// enciphered with the engine's cipher.
//
// A loaded VoiceData keeps its file open and reads one packet at a time. Every member, the open file
// and the one-packet cache shared by all voice data are guarded by one recursive mutex, so the audio
// kit's threads may decode while the main thread loads or destroys other lines.
#include "core/DArray.h"
#include "core/String.h"

#include <speex/speex_bits.h>

#include <cstdint>

class FileInterface;
class HandleObjectInfo;
class MetaStream;
class TypeDescription;

// The decoding state of one stream over a VoiceData: the bit reader and the Speex decoder.
struct VoiceDecoder {
    VoiceDecoder() = default;
    ~VoiceDecoder() { Destroy(); }
    VoiceDecoder(const VoiceDecoder&) = delete;
    VoiceDecoder& operator=(const VoiceDecoder&) = delete;
    void Destroy();
    bool IsReady() const { return mpState != nullptr; }

    SpeexBits mBits{};
    void* mpState = nullptr;
};

class VoiceData {
public:
    // Load limits; a header outside them does not load.
    static constexpr int32_t kMaxMode = 2;
    static constexpr int32_t kMinSampleRate = 1000;
    static constexpr int32_t kMaxSampleRate = 48000;
    static constexpr float kMaxLength = 3600.0f;
    static constexpr int32_t kMaxPacketBytes = 2048;
    // The largest frame of the Speex modes, and so the shared decode buffer's size.
    static constexpr int32_t kMaxFrameSamples = 640;
    // Packets 0, 64, 128, ... may be enciphered.
    static constexpr int32_t kCipherPacketStride = 64;

    VoiceData();
    // A copy of the described members, the name, the data start and the owner; it gets its own clone
    // of the file (or reopens by name) and its own copy of the packet buffer.
    VoiceData(const VoiceData& other);
    VoiceData& operator=(const VoiceData&) = delete;
    // Closes the file, frees the packet buffer and clears the shared cache when it names this line.
    virtual ~VoiceData();

    // Loads a ".vox" file by resource name: the header, checked (a level-0 line naming the file and
    // null when it is out of bounds), with the file kept open for the packets.
    static VoiceData* Load(const String& name);
    // The header's bounds and the data's fit in the file; false with a level-0 line naming the file.
    bool Validate(int32_t fileSize) const;

    // Starts a decoder for this line's mode and takes its frame size as mPacketSamples; reopens the
    // file when none is open. False (level-0 line) for a frame size outside 1..kMaxFrameSamples or a
    // file that will not open.
    bool InitDecoder(VoiceDecoder& decoder);
    // Decodes packet `index` into out (mPacketSamples samples); answers the bytes produced. A packet
    // that cannot be read leaves silence.
    int32_t DecodePacket(VoiceDecoder& decoder, int32_t index, int16_t* out);
    // Fills `bytes` bytes of out with the samples from firstSample on: never more, silence past the
    // last packet. lastIndex is the packet the decoder decoded last; the decoder is reset whenever
    // a packet does not follow it.
    void DecodeSamples(VoiceDecoder& decoder, int32_t& lastIndex, int16_t* out, int32_t bytes, int32_t firstSample);
    // The same range in seconds (start and duration), each end taken as the nearest whole sample.
    void DecodeRange(VoiceDecoder& decoder, int32_t& lastIndex, int16_t* out, int32_t bytes, float start,
                     float duration);
    // A raw 16-bit stream's read at any byte position and size (odd ones too); reads in pieces give
    // the bytes of one whole read.
    void ReadStreamBytes(VoiceDecoder& decoder, int32_t& lastIndex, void* out, int32_t bytePosition, int32_t size);

    int32_t GetPacketCount() const { return mPacketPositions.GetSize(); }
    int32_t GetPacketSize(int32_t index) const;
    bool IsPacketEnciphered(int32_t index) const;
    // The raw stream's size in bytes: two per sample, mLength * mSampleRate samples to the nearest.
    int32_t GetStreamBytes() const;
    int32_t GetDataStart() const { return mDataStart; }
    const String& GetSourceName() const { return mSourceName; }
    bool HasOpenFile() const { return mpFile != nullptr; }

    // Writing: the packet bytes that serialisation appends after the header (copied).
    void SetPacketBuffer(const void* bytes, int32_t size);
    const uint8_t* GetPacketBuffer() const { return mpPacketBuffer; }

    // eMetaOpSerialize: the members, then (writing) the packet buffer; reading records the source name,
    // the data start and a clone of the stream's file.
    static int32_t MetaSerialize(void* object, TypeDescription*, class MemberDescription*, void* userData);
    // eMetaOpRewriteResource: rewrites the source file with this header and its own packet data; false, with
    // the old file whole, on a bad data start or any failed step.
    static int32_t MetaRewrite(void* object, TypeDescription*, class MemberDescription*, void* userData);
    bool Rewrite();

    // The shared one-packet cache: the line and packet it holds (tests).
    static const VoiceData* GetCachedLine();
    static int32_t GetCachedPacket();

    bool mbEncrypted = false;
    float mLength = 0.0f;
    int32_t mAllPacketsSize = 0;
    int32_t mPacketSamples = 0;
    int32_t mSampleRate = 0;
    int32_t mMode = 0;
    DArray<int32_t> mPacketPositions;

private:
    friend struct VoiceDataMeta;
    bool ReadPacket(int32_t index, uint8_t* buffer, int32_t size);
    void BringIntoCache(VoiceDecoder& decoder, int32_t& lastIndex, int32_t index);
    bool OpenSourceFile();

    uint8_t* mpPacketBuffer = nullptr;
    int32_t mPacketBufferSize = 0;
    HandleObjectInfo* mpHandleInfo = nullptr;
    FileInterface* mpFile = nullptr;
    String mSourceName;
    int32_t mDataStart = 0;
};

// The type's description ("VoiceData", no extension: ".vox" names load as sound data).
TypeDescription* GetVoiceDataDescription();
