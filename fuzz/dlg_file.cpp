// Older dialog files read from untrusted bytes (as "x.dlg"): when the reader accepts one, every
// lookup (by id, index, name and UID), every display name and language-id walk, the visibility and
// play tests and a move of every element both ways run over it; then it is written, read again and
// written once more, the two writes identical.
//
// MakeDlgSeeds (tools/dialog_tools) lays the seeds; tests/dialog/DlgFileFuzzReplayTest replays them.
#include "dialog/DialogResource.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/dialog_tools/DialogWriters.h"
#include "tools/language_tools/LanguageWriters.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Visit(DialogResource& resource, DialogBase& element) {
    (void)element.GetDisplayName(true);
    DArray<int32_t> ids;
    element.CollectLanguageResourceIDs(ids, 0, true);
    element.CollectLanguageResourceIDs(ids, DialogBase::kSkipOwnText, true);
    DialogLanguageIDCounts counts;
    element.CountLanguageResourceIDs(counts, 0, true);
    (void)element.HasValidUIDs();
    (void)element.IsPlayable();
    (void)element.IsVisibleByDependentBranch();
    (void)element.GetBackgroundChore(true);
    (void)element.GetID();
    if (resource.GetElementByUID(element.mUID) == nullptr)
        __builtin_trap(); // every registered element is found by its UID
    (void)element.Move(true);
    (void)element.Move(false);
    (void)element.MoveChild(1, true);
}

template <class T>
std::vector<T*> Elements(const DialogResource::Registry<T>& registry) {
    std::vector<T*> elements;
    for (const auto& entry : registry)
        elements.push_back(entry.second);
    return elements;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterLanguageToolTypes();
    {
        ObjectCache cache;
        DialogResource resource;
        if (resource.ReadFileBytes(data, size, "x.dlg")) {
            for (int32_t i = -1; i <= resource.mDialogs.GetSize(); ++i) {
                if (DialogDialog* dialog = resource.GetDialogAt(i)) {
                    (void)resource.FindDialogByName(dialog->mName);
                    (void)dialog->GetStartBranch();
                    (void)dialog->GetBranchAt(i);
                }
            }
            for (int32_t i = -1; i <= resource.mSoloItems.GetSize(); ++i) {
                if (DialogItem* item = resource.GetSoloItemAt(i)) {
                    (void)resource.FindItemByName(item->mName, true);
                    (void)item->GetExchangeAt(i);
                }
            }
            for (int32_t i = -1; i <= resource.mTexts.GetSize(); ++i) {
                if (DialogText* text = resource.GetTextAt(i))
                    (void)resource.FindTextByName(text->mName);
            }
            for (DialogExchange* exchange : Elements(resource.GetExchanges())) {
                for (int32_t i = -1; i <= exchange->GetNumLines(); ++i)
                    (void)exchange->GetLineAt(i);
            }
            for (DialogBase* element : Elements(resource.GetDialogs()))
                Visit(resource, *element);
            for (DialogBase* element : Elements(resource.GetBranches()))
                Visit(resource, *element);
            for (DialogBase* element : Elements(resource.GetItems()))
                Visit(resource, *element);
            for (DialogBase* element : Elements(resource.GetExchanges()))
                Visit(resource, *element);
            for (DialogBase* element : Elements(resource.GetLines()))
                Visit(resource, *element);
            for (DialogBase* element : Elements(resource.GetTexts()))
                Visit(resource, *element);
            resource.RefreshStyleGuides();
            const std::vector<uint8_t> written = resource.WriteFileBytes();
            DialogResource again;
            if (written.empty() || !again.ReadFileBytes(written.data(), written.size(), "x.dlg"))
                __builtin_trap();
            if (again.WriteFileBytes() != written)
                __builtin_trap();
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
