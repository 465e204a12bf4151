// qvtool save-dump: what a save game holds.
//   save-dump SOURCE   prints the script the save restarts with, each agent record (name, position,
//                      rotation, attachment) and each stored property set with its own keys, as
//                      prop-dump prints them; then the filler after the sets and the image that may
//                      trail the save (its offset and bytes, size, format and level-0 texels)
// A save whose filler is cut short (before the end, or before the image) is refused as the engine's
// load refuses it. Node names and key names are hashes, printed as their 16-digit Symbol.
#include "tools/qvtool/QvToolCommands.h"

#include "core/String.h"
#include "engine/SaveGame.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "render/K3Texture.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void PrintAgent(FILE* out, const SaveGame::AgentInfo& info) {
    std::fprintf(out, "  \"%s\"  position (%g, %g, %g)  rotation (%g, %g, %g, %g)  ", info.mAgentName.c_str(),
                 info.mPosition.x, info.mPosition.y, info.mPosition.z, info.mQuaternion.x, info.mQuaternion.y,
                 info.mQuaternion.z, info.mQuaternion.w);
    if (!info.mbAttached)
        std::fprintf(out, "not attached\n");
    else if (info.mAttachedToNode.mCrc64 == 0)
        std::fprintf(out, "attached to \"%s\"\n", info.mAttachedToAgent.c_str());
    else
        std::fprintf(out, "attached to \"%s\" node %016" PRIx64 "\n", info.mAttachedToAgent.c_str(),
                     info.mAttachedToNode.mCrc64);
}

// Each set in the order of its names; false, with the line, at the first one the stream cannot read.
bool ReadSets(QvToolSource& source, MetaStream& stream, const Set<String>& names,
              std::vector<std::unique_ptr<PropertySet>>& sets) {
    for (const String& name : names) {
        auto set = std::make_unique<PropertySet>();
        if (PerformMetaOperation(set.get(), GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream) !=
                eOpDone ||
            stream.HasError()) {
            source.Fail((std::string("has a damaged set \"") + name.c_str() + "\"").c_str());
            return false;
        }
        sets.push_back(std::move(set));
    }
    return true;
}

void PrintSets(FILE* out, const char* heading, const Set<String>& names,
               std::vector<std::unique_ptr<PropertySet>>::iterator& next) {
    std::fprintf(out, "%s: %d\n", heading, int32_t(names.size()));
    for (const String& name : names) {
        const PropertySet& set = **next++;
        std::fprintf(out, "set \"%s\": version %d, flags 0x%08x, %d own keys, %d parents\n", name.c_str(),
                     set.mPropVersion, uint32_t(set.mPropertyFlags.mFlags), int32_t(set.GetKeyMap().size()),
                     int32_t(set.GetParentList().size()));
        QvToolPrintOwnKeys(out, set);
    }
}

// The image at the trailer's offset, read as the engine's image load reads it.
bool ReadImage(const String& name, uint32_t offset, K3Texture& texture) {
    MetaStream stream;
    if (!stream.Open(name, MetaStream::eModeRead, int32_t(offset)))
        return false;
    const bool ok = PerformMetaOperation(&texture, GetTypeDescription<K3Texture>(), nullptr, eMetaOpSerialize,
                                         &stream) == eOpDone &&
                    !stream.HasError();
    stream.Close();
    return ok;
}

// The filler, then the image when a trailer names one; 1 when the filler is cut short or the image
// does not read.
int PrintTail(FILE* out, QvToolSource& source, uint32_t bytesLeft) {
    uint32_t offset = 0;
    int32_t size = 0;
    const bool image = ReadSaveGameImageTrailer(source.GetName(), offset, size);
    const uint32_t imageBytes = image ? uint32_t(size) - offset : 0;
    if (bytesLeft < imageBytes || bytesLeft - imageBytes < SaveGame::kFillerBytes)
        return source.Fail("is cut short: the filler after the sets is not whole");
    std::fprintf(out, "bytes after the sets: %u\n", bytesLeft - imageBytes);
    if (!image) {
        std::fprintf(out, "image: none\n");
        return QvToolSource::kExitRead;
    }
    K3Texture texture;
    if (!ReadImage(source.GetName(), offset, texture))
        return source.Fail("has an image trailer whose image does not read");
    std::fprintf(out,
                 "image: offset %u, %u bytes with the trailer, %d x %d, format %d, %d levels, level 0: %lld texels\n",
                 offset, imageBytes, texture.GetWidth(), texture.GetHeight(), texture.GetD3DFormat(),
                 texture.GetNumMipLevels(), (long long)texture.GetWidth() * texture.GetHeight());
    return QvToolSource::kExitRead;
}

// Everything is read and checked before the first line is printed.
int PrintSave(FILE* out, QvToolSource& source) {
    MetaStream stream;
    if (!source.OpenStream(stream))
        return QvToolSource::kExitUnreadable;
    SaveGame save;
    PerformMetaOperation(&save, GetTypeDescription<SaveGame>(), nullptr, eMetaOpSerialize, &stream);
    if (stream.HasError())
        return source.Fail("has a damaged record");
    std::vector<std::unique_ptr<PropertySet>> sets;
    if (!ReadSets(source, stream, save.mRuntimePropNames, sets) ||
        !ReadSets(source, stream, save.mAdditionalPropNames, sets))
        return QvToolSource::kExitUnreadable;
    const uint32_t bytesLeft = stream.GetBytesLeft();
    stream.Close();
    std::string text;
    {
        QvToolHeldOutput held;
        FILE* body = held.Get();
        std::fprintf(body, "mLuaDoFile: \"%s\"\n", save.mLuaDoFile.c_str());
        std::fprintf(body, "agents: %d\n", save.mAgentInfo.GetSize());
        for (const SaveGame::AgentInfo& info : save.mAgentInfo)
            PrintAgent(body, info);
        auto set = sets.begin();
        PrintSets(body, "runtime sets", save.mRuntimePropNames, set);
        PrintSets(body, "additional sets", save.mAdditionalPropNames, set);
        const int tail = PrintTail(body, source, bytesLeft);
        text = held.Take();
        if (tail != QvToolSource::kExitRead)
            return tail;
    }
    std::fputs(text.c_str(), out);
    return QvToolSource::kExitRead;
}

} // namespace

int QvToolSaveDumpFrom(FILE* out, QvToolSource& source) { return PrintSave(out, source); }

int QvToolSaveDumpTo(FILE* out, const char* path) {
    QvToolDescribeValueTypes();
    GetTypeDescription<SaveGame>();
    QvToolSource source("save-dump");
    source.SetFile(path);
    const int opened = source.Open();
    return opened != QvToolSource::kExitRead ? opened : PrintSave(out, source);
}

int QvToolSaveDump(int argc, char** argv) {
    QvToolSource source("save-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    return opened != QvToolSource::kExitRead ? opened : PrintSave(stdout, source);
}
