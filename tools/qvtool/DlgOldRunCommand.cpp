// qvtool dlg-old-run: an older dialog (".dlg") or solo item run on a headless engine, frame by frame.
//   dlg-old-run --home DIR FILE (--dialog NAME [--choose 1,2,...] | --item NAME [--times N])
//               [--seed S] [--frames N]
// DIR is a pack folder as for chore-play; the engine runs there with the dialog graphs off (a pack
// that switches them on cannot run older dialogs). Each frame prints the dialog UI's callbacks, the
// choices offered with their display texts and the one taken (from --choose, numbered from 1), the
// index of each exchange begun and each timed-text line with its duration. A dialog whose --choose
// list is used up is stopped, saying so. A solo item plays --times runs one after the other (default
// 1); --seed seeds the random draws of the shuffling modes. Exit codes: 0 ended, 1 nothing could start
// or the frames ran out (--frames, default 36000), 2 bad arguments.
#include "tools/qvtool/QvToolCommands.h"
#include "tools/qvtool/QvToolHeadlessEngine.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/RandomSource.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "language/Subtitle.h"
#include "meta/IntrinsicTypes.h"
#include "script/DlgServices.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct DlgOldRunOptions {
    const char* mpHome = nullptr;
    const char* mpFile = nullptr;
    const char* mpDialog = nullptr;
    const char* mpItem = nullptr;
    std::vector<int32_t> mChoices;
    bool mbChoose = false;
    int32_t mTimes = 1;
    bool mbTimes = false;
    bool mbSeed = false;
    uint32_t mSeed = 0;
    int32_t mFrames = 36000;
};

bool ReadCount(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// "1,2,..." of numbers from 1 up.
bool ReadChoices(const char* text, std::vector<int32_t>& choices) {
    const std::string list = text;
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        long value = 0;
        if (!ReadCount(list.substr(at, comma - at).c_str(), 1, 1000, value))
            return false;
        choices.push_back(int32_t(value));
        at = comma + 1;
    }
    return !choices.empty();
}

bool ParseDlgOldRunOptions(int argc, char** argv, DlgOldRunOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        long value = 0;
        if (std::strcmp(argv[i], "--home") == 0 && hasValue) {
            options.mpHome = argv[++i];
        } else if (std::strcmp(argv[i], "--dialog") == 0 && hasValue) {
            options.mpDialog = argv[++i];
        } else if (std::strcmp(argv[i], "--item") == 0 && hasValue) {
            options.mpItem = argv[++i];
        } else if (std::strcmp(argv[i], "--choose") == 0 && hasValue) {
            options.mbChoose = true;
            if (!ReadChoices(argv[++i], options.mChoices))
                return false;
        } else if (std::strcmp(argv[i], "--times") == 0 && hasValue) {
            options.mbTimes = true;
            if (!ReadCount(argv[++i], 1, 10000, value))
                return false;
            options.mTimes = int32_t(value);
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
            options.mbSeed = true;
            if (!ReadCount(argv[++i], 0, long(UINT32_MAX), value))
                return false;
            options.mSeed = uint32_t(value);
        } else if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
            if (!ReadCount(argv[++i], 1, 1000000, value))
                return false;
            options.mFrames = int32_t(value);
        } else if (argv[i][0] == '-' || options.mpFile) {
            return false;
        } else {
            options.mpFile = argv[i];
        }
    }
    // One dialog or one item; choices go with a dialog, times with an item.
    return options.mpHome && options.mpFile && (options.mpDialog != nullptr) != (options.mpItem != nullptr) &&
           !(options.mbChoose && !options.mpDialog) && !(options.mbTimes && !options.mpItem);
}

// What the callbacks need while the engine runs; one run per process.
struct RunState {
    FILE* mpOut = stdout;
    int32_t mFrame = 0;
    const std::vector<int32_t>* mpChoices = nullptr;
    size_t mNextChoice = 0;
    bool mbChoicesUsedUp = false;
};
RunState sRun;

void Say(const std::string& text) { std::fprintf(sRun.mpOut, "frame %d: %s\n", sRun.mFrame, text.c_str()); }

void OnDlgBegin(int32_t) { Say("dialog begin"); }
void OnDlgEnd(int32_t) { Say("dialog end"); }
void OnBranchBegin(int32_t) { Say("branch begin"); }
void OnBranchEnd(int32_t) { Say("branch end"); }
void OnItemBegin(int32_t) { Say("item begin"); }
void OnItemEnd(int32_t) { Say("item end"); }
void OnExchangeEnd(int32_t) { Say("exchange end"); }

void OnExchangeBegin(int32_t id) {
    DialogInstance* instance = DialogManager::Get().FindInstance(id);
    DialogItemInstance* item = nullptr;
    if (instance)
        item = instance->GetSoloItemInstance() ? instance->GetSoloItemInstance() : instance->GetCurrentItemInstance();
    Say("exchange begin, index " + (item ? std::to_string(item->GetCurrentExchangeIndex()) : std::string("?")));
}

// The choices with their display texts, then the next of --choose taken; a used-up list asks the
// run to stop after the frame.
void OnNewChoice(int32_t id) {
    DialogInstance* instance = DialogManager::Get().FindInstance(id);
    if (!instance)
        return;
    std::string offered = "choices";
    const int32_t count = instance->GetNumChoices();
    for (int32_t i = 0; i < count; ++i)
        offered += (i ? ", " : " ") + std::to_string(i + 1) + " \"" + instance->GetChoiceDispText(i).c_str() + "\"";
    Say(offered);
    const std::vector<int32_t>& choices = *sRun.mpChoices;
    if (sRun.mNextChoice >= choices.size()) {
        Say("no choice left to take: the dialog stops");
        sRun.mbChoicesUsedUp = true;
        return;
    }
    const int32_t number = choices[sRun.mNextChoice++];
    if (number > count) {
        Say("choice " + std::to_string(number) + " is not offered: the dialog stops");
        sRun.mbChoicesUsedUp = true;
        return;
    }
    Say("choose " + std::to_string(number) + " \"" + instance->GetChoiceDispText(number - 1).c_str() + "\"");
    instance->SelectChoice(number - 1);
}

void InstallCallbacks() {
    DialogUI& ui = DialogUI::Get();
    const struct {
        DialogUI::List mList;
        void (*mpFunction)(int32_t);
    } callbacks[] = {
        {DialogUI::eNewChoice, &OnNewChoice},     {DialogUI::eDlgBegin, &OnDlgBegin},
        {DialogUI::eDlgEnd, &OnDlgEnd},           {DialogUI::eBranchBegin, &OnBranchBegin},
        {DialogUI::eBranchEnd, &OnBranchEnd},     {DialogUI::eItemBegin, &OnItemBegin},
        {DialogUI::eItemEnd, &OnItemEnd},         {DialogUI::eExchangeBegin, &OnExchangeBegin},
        {DialogUI::eExchangeEnd, &OnExchangeEnd},
    };
    for (const auto& entry : callbacks)
        ui.GetList(entry.mList).Add(new FunctionImpl(entry.mpFunction));
}

// A timed text's lines show one subtitle each: a subtitle not seen before, with text, is a new line.
// Subtitles are told apart by id: a new one may take the address of the one just freed.
void SayNewLine(int32_t id, int32_t& lastShownID) {
    TimedText* text = DialogUI::Get().FindTimedText(id);
    Subtitle* subtitle = text ? text->mpSubtitle : nullptr;
    if (!subtitle || subtitle->GetID() == lastShownID || !text->mpController)
        return;
    const String said = subtitle->GetText();
    if (said.empty())
        return;
    lastShownID = subtitle->GetID();
    char duration[32];
    std::snprintf(duration, sizeof(duration), "%.2f", double(text->mpController->GetLength()));
    Say(std::string("line \"") + said.c_str() + "\" " + duration + " s");
}

// Frames until the instance is gone; false when the frames run out first.
bool RunUntilGone(const QvToolHeadlessEngine& engine, int32_t id, int32_t lastFrame) {
    int32_t lastShownID = -1;
    while (sRun.mFrame < lastFrame) {
        ++sRun.mFrame;
        engine.Frame();
        SayNewLine(id, lastShownID);
        if (sRun.mbChoicesUsedUp) {
            sRun.mbChoicesUsedUp = false;
            DialogManager::Get().StopInstance(id);
        }
        if (!DialogManager::Get().FindInstance(id) && !DialogManager::Get().IsPending(id))
            return true;
    }
    return false;
}

} // namespace

int QvToolDlgOldRunTo(FILE* out, int argc, char** argv) {
    DlgOldRunOptions options;
    if (!ParseDlgOldRunOptions(argc, argv, options))
        return QvToolUsageError("dlg-old-run");
    if (!std::filesystem::is_directory(options.mpHome)) {
        std::fprintf(stderr, "qvtool dlg-old-run: cannot open folder \"%s\"\n", options.mpHome);
        return 1;
    }
    QvToolHeadlessEngine engine("qvtool-dlg-old");
    if (!engine.Start(options.mpHome)) {
        std::fprintf(stderr, "qvtool dlg-old-run: the engine did not start on \"%s\"\n", options.mpHome);
        return 1;
    }
    if (DlgServices::Get().IsDialogSystem20Enabled()) {
        std::fprintf(stderr, "qvtool dlg-old-run: \"%s\" runs dialog graphs; older dialogs do not run there\n",
                     options.mpHome);
        return 1;
    }
    String fileName(options.mpFile);
    fileName.SetExtension("dlg");
    Handle<DialogResource> resource{fileName};
    if (!resource.Get()) {
        std::fprintf(stderr, "qvtool dlg-old-run: cannot load \"%s\"\n", fileName.c_str());
        return 1;
    }
    if (options.mbSeed)
        RandomSource::Seed(options.mSeed);
    sRun = RunState();
    sRun.mpOut = out;
    sRun.mpChoices = &options.mChoices;
    InstallCallbacks();

    const String name(options.mpDialog ? options.mpDialog : options.mpItem);
    const int32_t runs = options.mpDialog ? 1 : options.mTimes;
    for (int32_t run = 1; run <= runs; ++run) {
        const int32_t id = DialogManager::Get().Start(resource, name, String());
        if (id == -1) {
            std::fprintf(stderr, "qvtool dlg-old-run: \"%s\" does not start from \"%s\"\n", name.c_str(),
                         fileName.c_str());
            return 1;
        }
        std::fprintf(out, "run %d: %s \"%s\" of %s\n", run, options.mpDialog ? "dialog" : "item", name.c_str(),
                     fileName.c_str());
        if (!RunUntilGone(engine, id, options.mFrames)) {
            std::fprintf(out, "frames ran out\n");
            DialogManager::Get().StopInstance(id);
            return 1;
        }
        std::fprintf(out, "ended in frame %d\n", sRun.mFrame);
    }
    return 0;
}

int QvToolDlgOldRun(int argc, char** argv) { return QvToolDlgOldRunTo(stdout, argc, argv); }
