#pragma once
// The places where the manager reaches the offered choices of a run and the chain contexts.
class DlgInstance;

// Brings the instance's offered and pending choices up to date (each manager update).
void UpdateChoiceLists(DlgInstance& instance);
// Drops the instance's choice lists (its end).
void RemoveChoiceLists(DlgInstance& instance);
// Pauses / resumes the conditions of the choices the instance offers.
void PauseOfferedChoiceConditions(DlgInstance& instance);
void ResumeOfferedChoiceConditions(DlgInstance& instance);
// Builds the chain-context type table (manager start).
void RegisterDlgChainContexts();
