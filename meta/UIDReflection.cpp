/*
 * Builds the descriptions of three small id-holding types on first request. Each getter returns
 * its static description once it is initialised, and otherwise fills it through a builder and
 * links one member.
 */
#include "meta/UIDReflection.h"

#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

TypeDescription* TypeDescriptionGetter<UID::Generator>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<UID::Generator> builder(sDescription);
    // Static because the description keeps a pointer to the record. After a registry shutdown has
    // zeroed both, the next call fills the same storage again.
    static MemberDescription sNext;
    QV_META_MEMBER(builder, sNext, UID::Generator, miNextUniqueID);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<UID::Owner>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<UID::Owner> builder(sDescription);
    static MemberDescription sId;
    // kMemberIdFlag marks this member as an id; the generator's counter above is linked without
    // it.
    QV_META_MEMBER(builder, sId, UID::Owner, miUniqueID, kMemberIdFlag);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<TaskOwner>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<TaskOwner> builder(sDescription);
    static MemberDescription sTask;
    QV_META_MEMBER(builder, sTask, TaskOwner, mTaskID, kMemberIdFlag);
    // The nodes must outlive the call, since the description links them rather than copying them.
    static OperationNode sReserved4, sSerialize;
    builder.InstallOperation(sReserved4, eMetaOpReserved4, &MetaOperation_AnswerDone);
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &TypeRegistry::DefaultSerialize);
    return builder.Get();
}
