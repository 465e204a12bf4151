/*
 * Describes dialog lines and their collection to the reflection system and gives the line map a
 * stored form of its own. The collection's map member has a type description that names
 * SerializeLines as its serialize operation, so saving or loading a collection comes through it,
 * while the lines inside go through their own description. Each description is a static built on
 * the first request and returned as it is afterwards.
 */
#include "dlg/DlgLine.h"

#include "meta/ContainerReflection.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/UIDReflection.h"

TypeDescription* DlgLine::GetTypeDescription() const { return ::GetTypeDescription<DlgLine>(); }

TypeDescription* DlgLineCollection::GetTypeDescription() const { return ::GetTypeDescription<DlgLineCollection>(); }

DlgLine* DlgLineCollection::GetLine(int32_t id) {
    auto found = mLines.find(id);
    return found == mLines.end() ? nullptr : &found->second;
}

void DlgLineCollection::Clear() {
    mLines.clear();
    Reset();
}

namespace {

using LineMap = DlgLineCollection::LineMap;
using LineMapOperations = MapOperations<int32_t, DlgLine, LineMap::key_compare>;

// Serves both directions; the stream decides which. The object must be a LineMap and the user data
// a MetaStream, as both are cast unchecked.
int32_t SerializeLines(void* object, TypeDescription*, MemberDescription*, void* userData) {
    LineMap& lines = *static_cast<LineMap*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    TypeDescription* keyType = GetTypeDescription<int32_t>();
    TypeDescription* lineType = GetTypeDescription<DlgLine>();
    bool ok = true;
    if (stream.IsWriting()) {
        uint32_t count = uint32_t(lines.size());
        stream.SerializeCount(count);
        // A failed pair does not stop the writing, so the pairs still match the count written
        // before them; the failure shows in the result.
        for (auto& [key, line] : lines) {
            // Map keys are const, but the operation takes a mutable pointer. While writing, the
            // key is only a source.
            ok &= PerformMetaOperation(const_cast<int32_t*>(&key), keyType, nullptr, eMetaOpSerialize, &stream) !=
                  eOpFailed;
            ok &= PerformMetaOperation(&line, lineType, nullptr, eMetaOpSerialize, &stream) != eOpFailed;
        }
        return ok ? eOpDone : eOpFailed;
    }
    uint32_t count = 0;
    if (!stream.SerializeCount(count))
        return eOpFailed;
    // The error test ends the loop early when the count promises more pairs than the stream can
    // give.
    for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
        int32_t key = 0;
        ok &= PerformMetaOperation(&key, keyType, nullptr, eMetaOpSerialize, &stream) != eOpFailed;
        // The index operator makes the line or finds the one already there, so a repeated key is
        // read over it. The map is not emptied first: lines under other keys stay.
        ok &= PerformMetaOperation(&lines[key], lineType, nullptr, eMetaOpSerialize, &stream) != eOpFailed;
    }
    return ok && !stream.HasError() ? eOpDone : eOpFailed;
}

} // namespace

TypeDescription* TypeDescriptionGetter<LineMap>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    container_reflection_detail::BindElementType<int32_t>();
    container_reflection_detail::BindElementType<DlgLine>();
    TypeDescriptionBuilder<LineMap> builder(sDescription, kTypeContainer);
    static MemberDescription sBase;
    builder.template AddBase<ContainerInterface>(sBase, "Baseclass_ContainerInterface");
    static OperationNode sSerialize, sChecksum, sEquivalence;
    // Only the serialize operation is special to this map; checksum and equivalence are the
    // general ones for maps.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeLines)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &LineMapOperations::StateChecksum)
        .InstallOperation(sEquivalence, eMetaOpEquivalence, &LineMapOperations::Equivalence);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgLine>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgLine> builder(sDescription);
    static MemberDescription sBase, sProxy;
    QV_META_BASE(builder, sBase, DlgLine, UID::Owner);
    QV_META_MEMBER(builder, sProxy, DlgLine, mLangResProxy);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgLineCollection>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgLineCollection> builder(sDescription);
    static MemberDescription sBase, sLines;
    QV_META_BASE(builder, sBase, DlgLineCollection, UID::Generator);
    QV_META_MEMBER(builder, sLines, DlgLineCollection, mLines);
    return builder.Get();
}
