#include "dlg/Dlg.h"

#include "dlg/DlgNode.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescriptionBuilder.h"
#include "resource/HandleObjectInfo.h"

namespace {

constinit Dlg::List gDlgs;

int32_t SetDlgName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    static_cast<Dlg*>(object)->mName = *static_cast<const String*>(userData);
    return eOpDone;
}

int32_t RefuseDlgLoad(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* request = static_cast<MetaLoadRequest*>(userData);
    if (!request)
        return eOpFailed;
    request->mpObject = nullptr;
    request->mbOk = false;
    return eOpDone;
}

} // namespace

Dlg::Dlg() : mProjectID(GetCurrentProjectID()) { gDlgs.PushBack(this); }

Dlg::~Dlg() {
    for (auto it = mNodes.rbegin(); it != mNodes.rend(); ++it)
        delete *it;
    mNodes.clear();
    gDlgs.Remove(this);
}

Dlg::List& Dlg::GetList() { return gDlgs; }

LanguageDB* Dlg::GetLanguageDB() {
    if (mFlags.Test(kFlagPerLanguageDB) && !mhLanguageDB.IsNull()) {
        if (LanguageDB* database = mhLanguageDB.Get())
            return database;
    }
    return &mLangDB;
}

void Dlg::UpdateLanguageDB(const String& language) {
    if (!mFlags.Test(kFlagPerLanguageDB))
        return;
    const String wanted = BuildLanguageDBFileName(mName, language);
    if (mhLanguageDB.GetObjectName().EqualsIgnoreCase(wanted))
        return;
    mhLanguageDB.SetObject(wanted);
    mhLanguageDB.HasObject();
}

DlgNode* Dlg::AddNode(DlgNode* node) {
    if (node)
        mNodes.push_back(node);
    return node;
}

DlgNode* Dlg::FindNode(const Symbol& id) const {
    for (auto it = mNodes.rbegin(); it != mNodes.rend(); ++it) {
        if ((*it)->mID == id)
            return *it;
    }
    return nullptr;
}

DlgNode* Dlg::FindNodeByName(const Symbol& name) const {
    for (DlgNode* node : mNodes) {
        if (node->mName == name)
            return node;
    }
    return nullptr;
}

Dlg* Dlg::FindDlgByLanguageDB(LanguageDB* database) {
    for (Dlg* dlg = gDlgs.GetFirst(); dlg; dlg = List::GetNext(dlg)) {
        if (dlg->GetLanguageDB() == database)
            return dlg;
    }
    return nullptr;
}

void Dlg::OnGameLanguageChanged(const String& language) {
    for (Dlg* dlg = gDlgs.GetFirst(); dlg; dlg = List::GetNext(dlg))
        dlg->UpdateLanguageDB(language);
}

TypeDescription* GetDlgDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Dlg> builder(sDescription);
    builder.SetExtension(Dlg::kExtension);
    static OperationNode sSetName, sLoad;
    builder.InstallOperation(sSetName, eMetaOpSetObjectName, &SetDlgName)
        .InstallOperation(sLoad, eMetaOpLoad, &RefuseDlgLoad);
    return builder.Get();
}
