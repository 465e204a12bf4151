/*
 * Supplies the type descriptions of Symbol and DebugString, with the operations that compare,
 * convert, serialise and checksum them. Each getter fills a static description on its first call
 * and returns that same one afterwards. Text goes into a Symbol by being hashed and does not come
 * out again, which shapes its text and stream forms. SymbolSerialize reuses DebugStringSerialize
 * for the text slot that follows the hash.
 */
#include "meta/SymbolReflection.h"

#include "meta/MetaOperations_Intrinsic.h"

#include "core/CRC32.h"
#include "core/DebugString.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_local.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"

#include <cstddef>

QV_TYPE_NAME(DebugString, "DebugString");

namespace {

constexpr uint32_t kSymbolTypeFlags = kTypeNoSizeBlock | 0x400000;

// Makes a reference straight from the pointer, so the object must not be null; SymbolFromText
// tests for null before it comes here.
Symbol& SymbolOf(void* object) { return *static_cast<Symbol*>(object); }

int32_t SymbolEquivalence(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaEquivalenceData*>(u);
    // A missing other side counts as unequal, and the test also keeps the null pointer from being
    // dereferenced.
    data->mbEqual = data->mpOther && SymbolOf(o) == *static_cast<const Symbol*>(data->mpOther);
    return eOpDone;
}

int32_t SymbolConvertFrom(void* o, TypeDescription* d, MemberDescription* m, void* u) {
    auto* data = static_cast<MetaConvertFromData*>(u);
    // Only a String source is handled here, by hashing its text. Any other source, or none, is
    // passed to the container conversion.
    if (data->mpSource && data->mpSourceDescription == GetTypeDescription<String>()) {
        SymbolOf(o) = Symbol(static_cast<const String*>(data->mpSource)->c_str());
        return eOpDone;
    }
    TypeRegistry::ConvertContainer(o, d, m, u);
    return eOpDone;
}

// The hash cannot be turned back into its text, so the answer is an empty string, and clearing it
// removes whatever the caller had there. Sending a named symbol through text and back therefore
// does not restore it.
int32_t SymbolToText(void*, TypeDescription*, MemberDescription*, void* u) {
    if (u)
        static_cast<String*>(u)->clear();
    return eOpDone;
}

int32_t SymbolFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    if (!o)
        return eOpDone;
    // Null text gives a default Symbol, while a null object, tested above, is answered as done
    // with nothing changed.
    SymbolOf(o) = u ? Symbol(static_cast<const String*>(u)->c_str()) : Symbol();
    return eOpDone;
}

int32_t DebugStringSerialize(void* o, TypeDescription*, MemberDescription*, void* u) {
    static_cast<MetaStream*>(u)->SerializeDebugString(*static_cast<DebugString*>(o));
    return eOpDone;
}

// The hash, then the debug-text slot: empty when writing, dropped when reading.
int32_t SymbolSerialize(void* o, TypeDescription*, MemberDescription*, void* u) {
    MetaStream& stream = *static_cast<MetaStream*>(u);
    if (stream.IsWriting())
        stream.AddVersionInfo(*GetTypeVersionRecord(GetTypeDescription<Symbol>()));
    stream.SerializeBytes(&SymbolOf(o).mCrc64, 8);
    // Only reading can skip the text slot; writing puts it out each time. Trying to read the slot
    // from a file without symbol text would consume bytes that belong to the next value and shift
    // everything after it.
    if (stream.IsReading() && !MetaStreamFileHasSymbolText(stream))
        return eOpDone;
    // A fresh local serves both directions: it is empty when written, and when read it takes the
    // stored text and is dropped on return. The symbol depends on the hash alone.
    DebugString text;
    DebugStringSerialize(&text, nullptr, nullptr, u);
    return eOpDone;
}

int32_t DebugStringConvertFrom(void* o, TypeDescription* d, MemberDescription* m, void* u) {
    auto* data = static_cast<MetaConvertFromData*>(u);
    if (data->mpSource && data->mpSourceDescription == GetTypeDescription<String>()) {
        const String& text = *static_cast<const String*>(data->mpSource);
        static_cast<DebugString*>(o)->assign(text.data(), text.size());
        return eOpDone;
    }
    return TypeRegistry::ConvertContainer(o, d, m, u);
}

int32_t DebugStringChecksum(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaStateChecksumData*>(u);
    const DebugString& text = *static_cast<DebugString*>(o);
    // The running checksum is the seed for this one, so the result depends on the order in which
    // values are visited. Only the characters go in, not their count.
    data->mCrc = CRC32(data->mCrc, text.data(), text.size());
    return eOpDone;
}

} // namespace

TypeDescription* TypeDescriptionGetter<Symbol>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Symbol> builder(sDescription, kSymbolTypeFlags);
    // SymbolSerialize writes the hash itself and does not go through this member.
    static MemberDescription sCrc;
    // mCrc64 is a uint64_t; it is described by its fixed-size spelling.
    builder.AddMember<unsigned long long>(sCrc, "mCrc64", offsetof(Symbol, mCrc64));
    // The nodes are static because the description links to them by pointer instead of copying
    // them, so they must live as long as it does.
    static OperationNode sEquivalence, sConvert, sToText, sFromText, sSerialize;
    builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &SymbolEquivalence)
        .InstallOperation(sConvert, eMetaOpConvertFrom, &SymbolConvertFrom)
        .InstallOperation(sToText, eMetaOpToString, &SymbolToText)
        .InstallOperation(sFromText, eMetaOpFromString, &SymbolFromText)
        .InstallOperation(sSerialize, eMetaOpSerialize, &SymbolSerialize);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DebugString>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DebugString> builder(sDescription, kTypeIntrinsic);
    static OperationNode sSerialize, sConvert, sChecksum;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DebugStringSerialize)
        .InstallOperation(sConvert, eMetaOpConvertFrom, &DebugStringConvertFrom)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &DebugStringChecksum);
    InstallIntrinsicOperations(); // its text forms
    return builder.Get();
}
