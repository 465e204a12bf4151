// qvtool anim-dump: what an animation file holds once read.
//   anim-dump FILE [--at T]...             reads FILE (".anm") from the disk
//   anim-dump --archive A NAME [--at T]... reads entry NAME of the archive A (coded names decoded
//                                          with the archive's name tree)
// Prints the members, then per value its index, class, name Symbol (hex), kind, flags and either its
// keys (time, tangent mode, value; packed tracks decoded from their bit streams) or its constant, and
// for each --at T its value at T. A file the reader refuses prints the reader's error line and exits 1.
#include "tools/qvtool/QvToolCommands.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/CompressedKeys.h"
#include "animation/CompressedTracks.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "core/FileInterface.h"
#include "core/String.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/TypeDescription.h"
#include "resource/QVArchive.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

int AnimDumpUsage() {
    std::fprintf(stderr, "usage: qvtool anim-dump FILE [--at T]...\n"
                         "       qvtool anim-dump --archive ARCHIVE NAME [--at T]...\n");
    return 2;
}

const char* AnimDumpModeName(int32_t mode) {
    static const char* const kNames[] = {"unknown", "stepped", "knot", "smooth", "flat"};
    return mode >= 0 && mode <= 4 ? kNames[mode] : "?";
}

std::string AnimDumpText(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", double(v));
    return text;
}
std::string AnimDumpText(bool v) { return v ? "true" : "false"; }
std::string AnimDumpText(int v) { return std::to_string(v); }
std::string AnimDumpText(const Vector3& v) {
    return "(" + AnimDumpText(v.x) + ", " + AnimDumpText(v.y) + ", " + AnimDumpText(v.z) + ")";
}
std::string AnimDumpText(const Quaternion& q) {
    return "(" + AnimDumpText(q.x) + ", " + AnimDumpText(q.y) + ", " + AnimDumpText(q.z) + ", " + AnimDumpText(q.w) +
           ")";
}
std::string AnimDumpText(const Transform& t) { return "rot " + AnimDumpText(t.mRot) + " trans " + AnimDumpText(t.mTrans); }
std::string AnimDumpText(const Color& c) {
    return "(" + AnimDumpText(c.r) + ", " + AnimDumpText(c.g) + ", " + AnimDumpText(c.b) + ", " + AnimDumpText(c.a) +
           ")";
}
std::string AnimDumpText(const Polar& p) {
    return "(r " + AnimDumpText(p.mR) + ", theta " + AnimDumpText(p.mTheta) + ", phi " + AnimDumpText(p.mPhi) + ")";
}

// The bit-packed track of T, if the value is one (its keys decoded from the start).
template <class T>
bool AnimDumpPackedKeys(FILE* out, AnimationValueInterfaceBase* value) {
    auto dump = [out](auto* track) {
        const int32_t count = track->GetNumKeys();
        std::vector<float> keyTimes(static_cast<size_t>(count));
        std::vector<int32_t> modes(static_cast<size_t>(count));
        std::vector<T> values(static_cast<size_t>(count));
        track->DecodeKeys(keyTimes.data(), modes.data(), values.data());
        std::fprintf(out, "    keys (%d, packed):\n", count);
        for (int32_t k = 0; k < count; ++k)
            std::fprintf(out, "      %d: time %s, %s, %s\n", k, AnimDumpText(keyTimes[size_t(k)]).c_str(),
                         AnimDumpModeName(modes[size_t(k)]), AnimDumpText(values[size_t(k)]).c_str());
        return true;
    };
    if constexpr (std::is_same_v<T, Quaternion>) {
        if (auto* track = dynamic_cast<CompressedQuaternionKeys2*>(value))
            return dump(track);
    } else if constexpr (std::is_same_v<T, Vector3>) {
        if (auto* track = dynamic_cast<CompressedVector3Keys2*>(value))
            return dump(track);
    } else if constexpr (std::is_same_v<T, Transform>) {
        if (auto* track = dynamic_cast<CompressedTransformKeys*>(value))
            return dump(track);
    }
    return false;
}

// Keys or constant, then the value at each asked time.
template <class T>
void AnimDumpTyped(FILE* out, AnimationValueInterfaceBase* value, const std::vector<float>& times) {
    if (AnimDumpPackedKeys<T>(out, value)) {
    } else if (auto* compressed = dynamic_cast<CompressedKeys<T>*>(value)) {
        std::fprintf(out, "    keys (%d):\n", compressed->GetNumKeys());
        for (int32_t k = 0; k < compressed->GetNumKeys(); ++k)
            std::fprintf(out, "      %d: time %s, %s, %s\n", k, AnimDumpText(compressed->GetKeyTime(k)).c_str(),
                         AnimDumpModeName(compressed->GetKeyTangentMode(k)),
                         AnimDumpText(T(compressed->GetKeyValue(k))).c_str());
    } else if (auto* single = dynamic_cast<SingleValue<T>*>(value)) {
        std::fprintf(out, "    constant %s\n", AnimDumpText(T(single->mValue)).c_str());
    } else {
        const int32_t count = value->GetKeyData(nullptr, nullptr, nullptr);
        std::vector<float> keyTimes(size_t(count > 0 ? count : 0));
        std::vector<int32_t> modes(keyTimes.size());
        std::unique_ptr<T[]> values(new T[keyTimes.size() + 1]);
        value->GetKeyData(keyTimes.data(), modes.data(), values.get());
        std::fprintf(out, "    keys (%d):\n", count);
        for (size_t k = 0; k < keyTimes.size(); ++k)
            std::fprintf(out, "      %zu: time %s, %s, %s\n", k, AnimDumpText(keyTimes[k]).c_str(),
                         AnimDumpModeName(modes[k]), AnimDumpText(T(values[k])).c_str());
    }
    for (float time : times) {
        ComputedValue<T> result;
        const float one = 1.0f;
        value->ComputeValue(&result, nullptr, &one, time);
        const bool additive = (value->mFlags & kAnimValueAdditive) != 0;
        std::fprintf(out, "    at %s: %s%s\n", AnimDumpText(time).c_str(),
                     AnimDumpText(T(additive ? result.mAdditiveValue : result.mValue)).c_str(),
                     additive ? " (additive)" : "");
    }
}

void AnimDumpValue(FILE* out, AnimationValueInterfaceBase* value, const std::vector<float>& times) {
    TypeDescription* type = value->GetValueDescription();
    if (type == GetTypeDescription<float>())
        AnimDumpTyped<float>(out, value, times);
    else if (type == GetTypeDescription<bool>())
        AnimDumpTyped<bool>(out, value, times);
    else if (type == GetTypeDescription<int>())
        AnimDumpTyped<int>(out, value, times);
    else if (type == GetTypeDescription<Vector3>())
        AnimDumpTyped<Vector3>(out, value, times);
    else if (type == GetTypeDescription<Quaternion>())
        AnimDumpTyped<Quaternion>(out, value, times);
    else if (type == GetTypeDescription<Transform>())
        AnimDumpTyped<Transform>(out, value, times);
    else if (type == GetTypeDescription<Color>())
        AnimDumpTyped<Color>(out, value, times);
    else if (type == GetTypeDescription<Polar>())
        AnimDumpTyped<Polar>(out, value, times);
    else
        std::fprintf(out, "    (values of this type are not shown)\n");
}

void AnimDumpPrint(FILE* out, const char* name, Animation& animation, const std::vector<float>& times) {
    std::fprintf(out, "animation \"%s\"\n", name);
    std::fprintf(out, "members:\n");
    std::fprintf(out, "  mVersion      %d\n", animation.mVersion);
    std::fprintf(out, "  mFlags        0x%X\n", animation.mFlags);
    std::fprintf(out, "  mName         %016" PRIx64 "\n", animation.mName.mCrc64);
    std::fprintf(out, "  mLength       %g\n", double(animation.mLength));
    std::fprintf(out, "  mAdditiveMask %g\n", double(animation.mAdditiveMask));
    std::fprintf(out, "  value block   %d bytes, key block %d bytes\n", animation.GetValueBlockSize(),
                 animation.GetKeyBlockSize());
    std::fprintf(out, "values (%d):\n", animation.GetValueCount());
    for (int32_t i = 0; i < animation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = animation.GetValue(i);
        TypeDescription* type = value->GetTypeDescription();
        std::fprintf(out, "  %d: %s, name %016" PRIx64 ", kind %d, flags 0x%X\n", i,
                     type && type->mpName ? type->mpName : "?", value->mName.mCrc64, value->GetValueKind(),
                     uint32_t(value->mFlags));
        AnimDumpValue(out, value, times);
    }
}

bool AnimDumpReadFile(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool AnimDumpReadEntry(QVArchive& archive, const char* name, std::vector<uint8_t>& bytes) {
    FileInterface* file = archive.OpenFile(name, FileInterface::kModeRead);
    if (!file)
        return false;
    const int32_t size = file->GetSize();
    bytes.resize(size_t(size > 0 ? size : 0));
    const bool ok = size <= 0 || file->Read(bytes.data(), size) == size;
    archive.CloseFile(file);
    return ok;
}

} // namespace

int QvToolAnimDump(int argc, char** argv) {
    const char* path = nullptr;
    const char* archivePath = nullptr;
    std::vector<float> times;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc) {
            char* end = nullptr;
            times.push_back(std::strtof(argv[++i], &end));
            if (!end || *end)
                return AnimDumpUsage();
        } else if (std::strcmp(argv[i], "--archive") == 0 && i + 1 < argc && !archivePath) {
            archivePath = argv[++i];
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            return AnimDumpUsage();
        }
    }
    if (!path)
        return AnimDumpUsage();
    QvToolConsole console;
    InstallIntrinsicOperations();
    RegisterAnimatedValueTypes();
    GetTypeDescription<Animation>();
    std::vector<uint8_t> bytes;
    Animation animation;
    bool read = false;
    if (archivePath) {
        QVArchive archive;
        if (!archive.Mount(archivePath)) {
            std::fprintf(stderr, "qvtool anim-dump: cannot open archive \"%s\"\n", archivePath);
            return 1;
        }
        if (!AnimDumpReadEntry(archive, path, bytes)) {
            std::fprintf(stderr, "qvtool anim-dump: no entry \"%s\"\n", path);
            return 1;
        }
        read = animation.ReadFileBytes(bytes.data(), bytes.size(), path, archive.GetCodeTree());
    } else {
        if (!AnimDumpReadFile(path, bytes)) {
            std::fprintf(stderr, "qvtool anim-dump: cannot read \"%s\"\n", path);
            return 1;
        }
        read = animation.ReadFileBytes(bytes.data(), bytes.size(), path);
    }
    if (!read) {
        std::fprintf(stderr, "qvtool anim-dump: \"%s\" is not a readable animation\n", path);
        return 1;
    }
    AnimDumpPrint(stdout, path, animation, times);
    return 0;
}
