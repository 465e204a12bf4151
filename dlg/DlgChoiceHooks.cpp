#include "dlg/DlgChoiceHooks.h"

void UpdateChoiceLists(DlgInstance&) {}
void RemoveChoiceLists(DlgInstance&) {}
void PauseOfferedChoiceConditions(DlgInstance&) {}
void ResumeOfferedChoiceConditions(DlgInstance&) {}
void RegisterDlgChainContexts() {}
