#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class CallbackList;
class Dlg;
class HandleBase;
class LanguageDB;
class String;

// What the script manager and the engine ask of the dialog-graph system. Least behaviour: the
// dialog system 2.0 is off, no instances run, every step does nothing. Main thread only.
class DlgServices : public ServiceGroup<DlgServices> {
public:
    static constexpr const char* kGroupName = "DlgServices";
    static constexpr const char* kProvider = "dlg";

    // The end-callback list of the running dialog-graph instance of that id, or null.
    virtual CallbackList* FindDlgInstanceEndCallbacks(int32_t instanceId) { return nullptr; }

    virtual void ResetDialogSystemVersion() {}
    virtual bool IsDialogSystem20Enabled() { return false; }
    virtual void EnableDialogSystem20(bool on) {}
    virtual void OnGameLanguageChanged(const String& language) {}
    virtual void SetDialogDebuggingMode(bool on) {}
    virtual void ReloadChoicePresentationProperties() {}
    virtual void InitializeDlgManager() {}
    virtual void ShutdownDlgManager() {}
    // Every running instance and its state dropped (loading a save game).
    virtual void ResetDlgManager() {}
    virtual void SetDlgInstancesPaused(bool paused) {}

    // --- What the language folder asks of the dialog graphs ---
    // The database a graph's lines are searched in (its per-language one when it keeps them and
    // that one loads, else its own); null without a graph.
    virtual LanguageDB* GetDlgLanguageDB(Dlg* dlg) { return nullptr; }
    // A handle to the resource (named by the graph's name) of the first graph whose database is the
    // given one; false when no graph has it.
    virtual bool FindDlgHandleForLanguageDB(LanguageDB* database, HandleBase& out) { return false; }
    // The dialog instance whose node is instancing a chore right now; -1 otherwise (and always
    // without a dialog-graph manager).
    virtual int32_t GetChoreStartingInstanceID() { return -1; }
    // Whether language aliases are followed to the end of their chain (off without a manager).
    virtual bool AllowsEndlessLanguageAliasChain() { return false; }
};
