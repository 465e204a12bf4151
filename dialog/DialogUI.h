#pragma once
// The dialog system's nine callback lists, through which the game's dialog user interface hears of
// dialogs, branches, items, exchanges and new choices; each is called with the dialog instance's
// id. One object for the whole process. Main thread only.
#include "core/Callbacks/CallbackList.h"

#include <cstdint>

class DialogUI {
public:
    enum List {
        eNewChoice = 0,
        eDlgBegin,
        eDlgEnd,
        eBranchBegin,
        eBranchEnd,
        eItemBegin,
        eItemEnd,
        eExchangeBegin,
        eExchangeEnd,
        eListCount
    };

    static DialogUI& Get();

    CallbackList& GetList(List list) { return mLists[list]; }
    void Call(List list, int32_t id);
    void CallNewChoice(int32_t id) { Call(eNewChoice, id); }
    void CallDlgBegin(int32_t id) { Call(eDlgBegin, id); }
    void CallDlgEnd(int32_t id) { Call(eDlgEnd, id); }
    void CallBranchBegin(int32_t id) { Call(eBranchBegin, id); }
    void CallBranchEnd(int32_t id) { Call(eBranchEnd, id); }
    void CallItemBegin(int32_t id) { Call(eItemBegin, id); }
    void CallItemEnd(int32_t id) { Call(eItemEnd, id); }
    void CallExchangeBegin(int32_t id) { Call(eExchangeBegin, id); }
    void CallExchangeEnd(int32_t id) { Call(eExchangeEnd, id); }
    // Empties every list (engine shutdown).
    void ClearAll();

private:
    DialogUI() = default;
    CallbackList mLists[eListCount];
};
