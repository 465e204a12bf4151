#pragma once
// Lays animation files of any version (0 to 4) for tests, fuzz seeds and benchmarks: the members and
// the value section are written field by field through the engine's own stream, each value in its
// class's stored form by the class's own serialiser, and the names either as Symbols or coded with a
// name tree (the archive's HuffmanTree). The positions of the section's fields are given back, so
// damaged variants can be made by patching the words there. The stream is the plain Symbol variant
// (no transform), so the positions are byte positions of the file.
#include "animation/Animation.h"
#include "animation/AnimationValueInterface.h"
#include "core/FileMemory.h"
#include "core/HuffmanTree.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct AnimationFileRecipe {
    int32_t mVersion = 4;
    Symbol mName; // empty: the reader takes the file name
    float mLength = 1.0f;
    uint32_t mFlags = 0;
    std::vector<AnimationValueInterfaceBase*> mValues; // not owned
    const HuffmanTree* mpNameTree = nullptr;           // versions 2+: coded names when given
    std::vector<uint8_t> mTrailing;                    // bytes after the names, inside the section
    PropertySet* mpToolProps = nullptr;                // stored as the tool's own property set when given
};

// Where the section's fields lie in the file (0 when the version has no such field).
struct AnimationFileLayout {
    std::vector<uint8_t> mBytes;
    size_t mSection = 0;    // u32 section size
    size_t mCount = 0;      // u32 N
    size_t mKeySize = 0;    // u32 K
    size_t mGroupCount = 0; // u32 G
    size_t mFirstGroup = 0; // the first group record (v4) or group (v0-3)
    size_t mFlags = 0;      // the first flag word
    size_t mNameSize = 0;   // u16 S
    size_t mNames = 0;      // the first name
    size_t mVersion = 0;    // the member mVersion (i32)
};

namespace animation_file_builder {

inline void PutSymbol(MetaStream& stream, Symbol symbol) {
    TypeDescription* type = GetTypeDescription<Symbol>();
    FindMetaOperation(type, eMetaOpSerialize)(&symbol, type, nullptr, &stream);
}

// Key bytes a version-4 reader takes for the values (each value's keys 32-aligned).
inline uint32_t MeasureKeyBytes(const std::vector<AnimationValueInterfaceBase*>& values) {
    FileMemory file;
    MetaStream scratch;
    scratch.OpenFile(&file, MetaStream::eModeWrite);
    AnimationLoadContext context;
    context.mpStream = &scratch;
    int32_t end = 0;
    for (AnimationValueInterfaceBase* value : values) {
        const int32_t start = (context.mUsed + 31) & ~31;
        context.mUsed = start;
        value->Serialize(&context);
        if (context.mUsed > start)
            end = context.mUsed;
    }
    return uint32_t(end);
}

// The code of each name, bits in decoding order, least significant bit of each byte first.
inline std::vector<uint8_t> CodeNames(const HuffmanTree& tree,
                                      const std::vector<AnimationValueInterfaceBase*>& values) {
    std::vector<uint8_t> bytes;
    uint32_t bit = 0;
    for (AnimationValueInterfaceBase* value : values) {
        const HuffmanTree::Node* leaf = tree.FindLeaf(value->mName);
        const int32_t length = leaf ? leaf->mCodeLength : 0;
        for (int32_t i = 0; i < length; ++i, ++bit) {
            if (bytes.size() <= bit / 8)
                bytes.push_back(0);
            if ((uint32_t(leaf->mCodeBits) >> i) & 1u)
                bytes[bit / 8] |= uint8_t(1u << (bit % 8));
        }
    }
    return bytes;
}

// The members as the engine's writer lays them, except that the tool's property set, when given,
// is stored after a true mToolProps (the engine's writer always stores false).
inline void PutMembers(MetaStream& stream, Animation& members, PropertySet* toolProps) {
    TypeDescription* description = GetTypeDescription<Animation>();
    if (!toolProps) {
        TypeRegistry::DefaultSerialize(&members, description, nullptr, &stream);
        return;
    }
    stream.AddVersionInfo(*GetTypeVersionRecord(description));
    for (MemberDescription* part = description->mpFirstMember; part; part = part->mpNext) {
        if (part->mFlags & kMemberNotSerialized)
            continue;
        TypeDescription* type = part->GetMemberTypeDescription();
        const bool blocked = !(type->mFlags & kTypeNoSizeBlock) && !(part->mFlags & kMemberNoSizeBlock);
        if (blocked)
            stream.BeginBlock();
        if (type == GetTypeDescription<ToolProps>()) {
            const char one = '1';
            stream.WriteBytes(&one, 1);
            PerformMetaOperation(toolProps, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
        } else {
            PerformMetaOperation(reinterpret_cast<char*>(&members) + part->mOffset, type, part, eMetaOpSerialize,
                                 &stream);
        }
        if (blocked)
            stream.EndBlock();
    }
}

} // namespace animation_file_builder

// A tree holding the names of the values (each once); the caller keeps it alive while reading.
inline void BuildNameTree(HuffmanTree& tree, const std::vector<AnimationValueInterfaceBase*>& values) {
    tree.Clear();
    for (AnimationValueInterfaceBase* value : values)
        tree.AddSymbol(value->mName, 1);
    tree.Build();
}

inline AnimationFileLayout BuildAnimationFile(const AnimationFileRecipe& recipe) {
    using namespace animation_file_builder;
    AnimationFileLayout layout;
    FileMemory file;
    MetaStream stream;
    stream.OpenFile(&file, MetaStream::eModeWrite);
    stream.SetWriteMagic(kMetaMagicSymbolPlain);
    Animation members;
    members.mVersion = recipe.mVersion;
    members.mFlags = recipe.mFlags;
    members.mName = recipe.mName;
    members.mLength = recipe.mLength;
    PutMembers(stream, members, recipe.mpToolProps);
    std::vector<size_t> body; // body positions of the fields, turned into file positions below
    auto mark = [&](size_t& field) { field = stream.GetPosition(); };
    auto put32 = [&](uint32_t word) { stream.WriteBytes(&word, 4); };
    auto put16 = [&](uint16_t word) { stream.WriteBytes(&word, 2); };

    // Runs of one class make the groups.
    struct Group {
        TypeDescription* mpClass;
        uint32_t mCount;
        size_t mFirst;
    };
    std::vector<Group> groups;
    for (size_t i = 0; i < recipe.mValues.size(); ++i) {
        TypeDescription* type = recipe.mValues[i]->GetTypeDescription();
        if (groups.empty() || groups.back().mpClass != type || (recipe.mVersion >= 4 && groups.back().mCount == 65535))
            groups.push_back({type, 0, i});
        ++groups.back().mCount;
    }
    const uint32_t count = uint32_t(recipe.mValues.size());
    mark(layout.mSection);
    stream.BeginBlock();
    mark(layout.mCount);
    put32(count);
    AnimationLoadContext context;
    context.mpStream = &stream;
    if (recipe.mVersion >= 4) {
        mark(layout.mKeySize);
        put32(MeasureKeyBytes(recipe.mValues));
        mark(layout.mGroupCount);
        put32(uint32_t(groups.size()));
        mark(layout.mFirstGroup);
        for (const Group& group : groups) {
            PutSymbol(stream, group.mpClass->mNameSymbol);
            put16(uint16_t(group.mCount));
            put16(0);
        }
        for (AnimationValueInterfaceBase* value : recipe.mValues)
            value->Serialize(&context);
    } else {
        mark(layout.mGroupCount);
        put32(uint32_t(groups.size()));
        mark(layout.mFirstGroup);
        for (const Group& group : groups) {
            if (recipe.mVersion == 0) {
                String name(group.mpClass->mpName);
                stream.SerializeString(name);
            } else {
                PutSymbol(stream, group.mpClass->mNameSymbol);
            }
            put32(group.mCount);
            for (uint32_t i = 0; i < group.mCount; ++i)
                recipe.mValues[group.mFirst + i]->Serialize(&context);
        }
    }
    if (recipe.mVersion >= 3) {
        mark(layout.mFlags);
        for (AnimationValueInterfaceBase* value : recipe.mValues)
            put32(uint32_t(value->mFlags));
    }
    if (recipe.mVersion >= 2) {
        mark(layout.mNameSize);
        if (recipe.mpNameTree) {
            const std::vector<uint8_t> coded = CodeNames(*recipe.mpNameTree, recipe.mValues);
            put16(uint16_t(coded.size()));
            mark(layout.mNames);
            stream.WriteBytes(coded.data(), uint32_t(coded.size()));
        } else {
            put16(0);
            mark(layout.mNames);
            for (AnimationValueInterfaceBase* value : recipe.mValues)
                PutSymbol(stream, value->mName);
        }
    }
    if (!recipe.mTrailing.empty())
        stream.WriteBytes(recipe.mTrailing.data(), uint32_t(recipe.mTrailing.size()));
    stream.EndBlock();
    const size_t bodySize = stream.GetPosition();
    stream.Close();
    layout.mBytes = file.GetBytes();
    const size_t header = layout.mBytes.size() - bodySize;
    for (size_t* field : {&layout.mSection, &layout.mCount, &layout.mKeySize, &layout.mGroupCount, &layout.mFirstGroup,
                          &layout.mFlags, &layout.mNameSize, &layout.mNames})
        if (*field != 0 || field == &layout.mSection)
            *field += header;
    layout.mVersion = header; // mVersion is the first member
    return layout;
}

// Overwrites the little-endian word of `width` bytes at a position of the file.
inline void PatchWord(std::vector<uint8_t>& bytes, size_t position, uint32_t value, size_t width = 4) {
    std::memcpy(bytes.data() + position, &value, width);
}
