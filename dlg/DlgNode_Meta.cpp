// The description of the node part every kind's description starts with.
#include "dlg/DlgNode.h"

#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/UIDReflection.h"
#include "meta/ValueTypeReflection.h"

// The first call fills the static description and later calls return that same object. A field
// added to the class stays unknown to reflection until it is listed here.
TypeDescription* TypeDescriptionGetter<DlgNode>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNode> builder(sDescription);
    static MemberDescription sID, sVisibility, sProps, sTask, sPrev, sNext, sName, sFlags, sChainContext;
    // Inherited parts are entered as bases and keep their own descriptions, with the operations
    // installed there. New ids, for example, reach a node through the operation on DlgObjIDOwner.
    QV_META_BASE(builder, sID, DlgNode, DlgObjIDOwner);
    QV_META_BASE(builder, sVisibility, DlgNode, DlgVisibilityConditionsOwner);
    QV_META_BASE(builder, sProps, DlgNode, DlgObjectPropsOwner);
    QV_META_BASE(builder, sTask, DlgNode, TaskOwner);
    QV_META_MEMBER(builder, sPrev, DlgNode, mPrev);
    QV_META_MEMBER(builder, sNext, DlgNode, mNext);
    QV_META_MEMBER(builder, sName, DlgNode, mName);
    QV_META_MEMBER(builder, sFlags, DlgNode, mFlags);
    QV_META_MEMBER(builder, sChainContext, DlgNode, mChainContextTypeID);
    return builder.Get();
}
