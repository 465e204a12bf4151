// Older dialogs run from untrusted bytes on the headless scene engine (tests/common/SceneEngineWorld.h,
// dialog graphs off). The input is split into a ".dlg" file, choice bytes and a
// "runtime_dialog_logic.prop" stream (MakeDlgRunInput, tools/dialog_tools): the stream's keys become
// the manager's run state, the file is read by the resource's reader and cached as "f.dlg"; then every dialog and
// every solo item runs for up to 600 frames, each new choice taking the next choice byte (modulo the
// choices offered). Enter and exit scripts go to a recorder, never to the VM. Whatever is still
// running is stopped and everything is deleted before the next input.
//
// MakeDlgRunSeeds (tools/dialog_tools) lays the seeds; tests/dialog/DlgRunFuzzReplayTest replays them.
#include "tests/common/SceneEngineWorld.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/FileInterface_MemBuffer.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "tools/dialog_tools/DialogWriters.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr const char* kFileName = "f.dlg";
constexpr int32_t kFramesPerRun = 600;

std::vector<uint8_t> sChoices;
size_t sNextChoice = 0;
size_t sScriptsRecorded = 0;

void RecordScript(const String& text) { sScriptsRecorded += text.size(); }

void TakeChoice(int32_t id) {
    DialogInstance* instance = DialogManager::Get().FindInstance(id);
    const int32_t count = instance ? instance->GetNumChoices() : 0;
    if (count <= 0)
        return;
    const uint8_t pick = sChoices.empty() ? 0 : sChoices[sNextChoice++ % sChoices.size()];
    instance->SelectChoice(int32_t(pick) % count);
}

struct DlgRunInput {
    std::vector<uint8_t> mDlg;
    std::vector<uint8_t> mRuntime;
};

DlgRunInput Split(const uint8_t* data, size_t size) {
    DlgRunInput input;
    if (size < 4)
        return input;
    const size_t declared = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    size_t at = 4;
    const size_t dlgSize = std::min(declared, size - at);
    input.mDlg.assign(data + at, data + at + dlgSize);
    at += dlgSize;
    sChoices.clear();
    sNextChoice = 0;
    if (at < size) {
        const size_t count = std::min<size_t>(data[at], size - at - 1);
        sChoices.assign(data + at + 1, data + at + 1 + count);
        at += 1 + count;
    }
    input.mRuntime.assign(data + at, data + size);
    return input;
}

// The stream read as a property set (as far as it reads) whose keys replace the manager's run state;
// the run state stays the manager's own set, which lives for the engine's life.
void LoadRunState(const std::vector<uint8_t>& bytes) {
    DialogManager::Get().ClearRuntimeState();
    PropertySet* runtime = DialogManager::GetRuntimePropertySet().Get();
    if (!runtime || bytes.empty())
        return;
    PropertySet read;
    FileInterface_MemBuffer window;
    window.Init(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), 0, false);
    window.SetName(String(DialogManager::kRuntimeSetName));
    MetaStream stream;
    if (!stream.OpenFile(&window, MetaStream::eModeRead))
        return;
    const bool ok = PerformMetaOperation(&read, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                         &stream) != eOpFailed &&
                    !stream.HasError();
    stream.Close();
    if (ok)
        runtime->CopyKeysFrom(&read, false, false, Handle<PropertySet>());
}

void RunToEnd(int32_t id) {
    for (int32_t frame = 0; frame < kFramesPerRun; ++frame) {
        if (!DialogManager::Get().FindInstance(id) && !DialogManager::Get().IsPending(id))
            return;
        SceneEngineWorld::Frame();
    }
    DialogManager::Get().StopInstance(id);
    SceneEngineWorld::Frame();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SceneEngineWorld& world = GetSceneEngineWorld();
    if (!world.IsStarted())
        return 0;
    DialogBranchInstance::SetScriptRunnerForTests(&RecordScript);
    CallbackList& choices = DialogUI::Get().GetList(DialogUI::eNewChoice);
    choices.ClearAll();
    choices.Add(new FunctionImpl(&TakeChoice));

    const DlgRunInput input = Split(data, size);
    LoadRunState(input.mRuntime);
    auto* resource = new DialogResource();
    ObjectCache* cache = ObjectCache::Get();
    if (!cache || !resource->ReadFileBytes(input.mDlg.data(), input.mDlg.size(), kFileName)) {
        delete resource;
        return 0;
    }
    cache->AddObject(String(kFileName), resource, GetDialogResourceDescription());
    {
        const Handle<DialogResource> handle{String(kFileName)};
        std::vector<String> names;
        for (int32_t i = 0; i < resource->mDialogs.GetSize(); ++i) {
            if (DialogDialog* dialog = resource->GetDialogAt(i))
                names.push_back(dialog->mName);
        }
        for (int32_t i = 0; i < resource->mSoloItems.GetSize(); ++i) {
            if (DialogItem* item = resource->GetSoloItemAt(i))
                names.push_back(item->mName);
        }
        for (const String& name : names) {
            const int32_t id = DialogManager::Get().Start(handle, name, String());
            if (id != -1)
                RunToEnd(id);
        }
    }
    DialogUI::Get().DeleteAllTimedTexts();
    DialogManager::Get().DeleteAllInstances();
    SceneEngineWorld::Frame();
    SceneEngineWorld::ForgetCached(kFileName);
    DialogManager::Get().ClearRuntimeState();
    DialogBranchInstance::SetScriptRunnerForTests(nullptr);
    return 0;
}
