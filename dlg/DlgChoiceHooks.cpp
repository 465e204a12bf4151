/*
 * Passes calls on to the static functions of DlgChoiceList and DlgNodeChainContext, so that a
 * caller of these hooks needs the header of neither class.
 */
#include "dlg/DlgChoiceHooks.h"

#include "dlg/DlgChainContext.h"
#include "dlg/DlgNodeChoices.h"

void UpdateChoiceLists(DlgInstance& instance) { DlgChoiceList::Update(Ptr<DlgInstance>(&instance)); }
void RemoveChoiceLists(DlgInstance& instance) { DlgChoiceList::ClearAll(&instance); }
void PauseOfferedChoiceConditions(DlgInstance& instance) { DlgChoiceList::PauseAll(&instance); }
void ResumeOfferedChoiceConditions(DlgInstance& instance) { DlgChoiceList::ResumeAll(&instance); }
void RegisterDlgChainContexts() { DlgNodeChainContext::RegisterAll(); }
