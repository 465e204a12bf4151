#include "dialog/DialogUI.h"

#include "meta/IntrinsicTypes.h"
#include "meta/RegisteredTypes.h"

DialogUI& DialogUI::Get() {
    static DialogUI sUI;
    return sUI;
}

void DialogUI::Call(List list, int32_t id) { mLists[list].Call(&id, GetTypeDescription<int32_t>()); }

void DialogUI::ClearAll() {
    for (CallbackList& list : mLists)
        list.Clear();
}
