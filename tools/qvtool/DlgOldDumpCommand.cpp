// qvtool dlg-old-dump: what an older dialog file (".dlg") holds, as the engine loads it (elements
// nothing reaches are removed by the load, each with its console line).
//   dlg-old-dump SOURCE
// The counters, project, task and path, the three top-level lists, then the element tree from each
// dialog and solo item down: ids, UIDs, parents, headers, the kinds' fields (playback modes by
// name), links, exit triggers and language ids; the display texts last.
#include "tools/qvtool/QvToolCommands.h"

#include "core/DebugString.h"
#include "dialog/DialogResource.h"
#include "meta/MetaOperation.h"
#include "meta/Rule.h"

#include <cstdio>
#include <string>

namespace {

// Asks the type's own to-string operation for the name. When that does not report eOpDone, the
// stored number is shown instead, as in "mode 7", so an unknown value still appears in the dump.
std::string ModeName(const DialogItem::EnumPlaybackMode& mode) {
    String name;
    // The operation takes a pointer it may write through, so it works on a copy and the caller's
    // const value stays as it is.
    DialogItem::EnumPlaybackMode copy = mode;
    if (PerformMetaOperation(&copy, GetDialogPlaybackModeDescription(), nullptr, eMetaOpToString, &name) == eOpDone)
        return name.c_str();
    return "mode " + std::to_string(mode.mVal);
}

// Gives ids in their stored order, duplicates included: 3 and 8 become "[3, 8]", and an empty
// array "[]".
std::string List(const DArray<int32_t>& ids) {
    std::string text = "[";
    for (int32_t i = 0; i < ids.GetSize(); ++i)
        text += (i ? ", " : "") + std::to_string(ids[i]);
    return text + "]";
}

// Pads an empty string to two spaces per level, so depth 3 gives six spaces and depth 0 none. It
// ends no line; the caller prints the rest.
void Indent(int depth) { std::printf("%*s", 2 * depth, ""); }

// The header every element carries, on its own line below the element's.
void PrintHeader(int depth, DialogBase& element) {
    // Callers pass the element's own depth, and the step to the line below is added here. The
    // element's line must already be ended, or the header would run on behind it.
    Indent(depth + 1);
    std::printf("uid %u parent %u kind %d flags 0x%x task %u", unsigned(element.mUID), unsigned(element.GetParentUID()),
                int(element.mDialogElemType), unsigned(element.mFlags.mFlags), unsigned(element.mTaskID));
    // From here on a part is printed just when it is set, so a plain element has a short line. The
    // line break comes once, after the last optional part.
    if (!element.mhBackgroundChore.GetObjectName().empty())
        std::printf(" chore \"%s\"", element.mhBackgroundChore.GetObjectName().c_str());
    if (!element.mDependentVisBranch.empty())
        std::printf(" visible-by \"%s\"", element.mDependentVisBranch.c_str());
    if (!element.mDescriptiveName.empty())
        std::printf(" described \"%s\"", element.mDescriptiveName.c_str());
    if (Rule* rule = element.FindRule())
        std::printf(" rule \"%s\"", rule->mName.c_str());
    if (element.GetStyleGuides())
        std::printf(" style guides %d", int(element.GetStyleGuides()->size()));
    std::printf("\n");
}

// Takes the depth of the element, as PrintHeader does. An empty script prints no line, so an
// element with neither script adds nothing.
void PrintScripts(int depth, const String& enter, const String& exit) {
    if (!enter.empty()) {
        Indent(depth + 1);
        std::printf("enter script \"%s\"\n", enter.c_str());
    }
    if (!exit.empty()) {
        Indent(depth + 1);
        std::printf("exit script \"%s\"\n", exit.c_str());
    }
}

void PrintExchange(const DialogResource& resource, int depth, int32_t id) {
    DialogExchange* exchange = resource.GetExchange(id);
    Indent(depth);
    // An id that the resource cannot resolve is reported in place and the dump goes on, so one
    // broken reference does not hide the rest of the tree.
    if (!exchange) {
        std::printf("exchange %d: not registered\n", int(id));
        return;
    }
    // The line is built from several calls and ended with the notes count; header and scripts must
    // follow that, as they start lines of their own.
    std::printf("exchange %d: text id %d, exit trigger %d", int(id), int(exchange->mDispTextProxy.mLangID),
                int(exchange->mExitTrigger));
    if (!exchange->mBranchLink.empty())
        std::printf(", link \"%s\"", exchange->mBranchLink.c_str());
    if (!exchange->mhChore.GetObjectName().empty())
        std::printf(", chore \"%s\"", exchange->mhChore.GetObjectName().c_str());
    if (!exchange->mhTexture.GetObjectName().empty())
        std::printf(", texture \"%s\"", exchange->mhTexture.GetObjectName().c_str());
    std::printf(", notes %d\n", exchange->mNotes.GetNoteCount());
    PrintHeader(depth, *exchange);
    PrintScripts(depth, exchange->mEnterScript, exchange->mExitScript);
    for (int32_t i = 0; i < exchange->mElems.GetSize(); ++i) {
        const DialogExchange::ExchangeElem& elem = exchange->mElems[i];
        Indent(depth + 1);
        // An element's id is looked up as a line just for this kind. For the others the id and the
        // kind number are all that is shown, since the id need not name a line.
        if (elem.mType != DialogExchange::kElemLine) {
            std::printf("element %d of kind %d\n", int(elem.mID), int(elem.mType));
            continue;
        }
        DialogLine* line = resource.GetLine(elem.mID);
        if (!line) {
            std::printf("line %d: not registered\n", int(elem.mID));
            continue;
        }
        // Lines get this short form with UID and parent, without the full header the other
        // elements have.
        std::printf("line %d: lang id %d, uid %u parent %u\n", int(elem.mID), int(line->mLangResProxy.mLangID),
                    unsigned(line->mUID), unsigned(line->GetParentUID()));
    }
}

// The same print serves a branch's three lists and the solo items; the role is the label that
// tells them apart. An item listed in two places is printed in full at both.
void PrintItem(const DialogResource& resource, int depth, const char* role, int32_t id) {
    DialogItem* item = resource.GetItem(id);
    Indent(depth);
    if (!item) {
        std::printf("%s %d: not registered\n", role, int(id));
        return;
    }
    std::printf("%s %d \"%s\": %s, text id %d, exit trigger %d", role, int(id), item->mName.c_str(),
                ModeName(item->mPlaybackMode).c_str(), int(item->mDispTextProxy.mLangID), int(item->mExitTrigger));
    if (!item->mBranchLink.empty())
        std::printf(", link \"%s\"", item->mBranchLink.c_str());
    // Whether the item is spoken is always stated. The other flags show when they differ from the
    // plain case, which for auto acting means when it is off.
    std::printf("%s%s%s%s", item->mbSpoken ? ", spoken" : ", unspoken", item->mbCutscene ? ", cutscene" : "",
                item->mbResetCurExchangeOnBranchReEntry ? ", resets on re-entry" : "",
                item->mbAllowAutoActing ? "" : ", no auto acting");
    // The input number is shown just while fallback mode is on, so a stored number with the mode
    // off does not appear.
    if (item->mbFallbackModeOn)
        std::printf(", fallback on input %d", int(item->mFallbackInput));
    if (!item->mhTexture.GetObjectName().empty())
        std::printf(", texture \"%s\"", item->mhTexture.GetObjectName().c_str());
    if (!item->mUserData.IsEmpty())
        std::printf(", user data %s", item->mUserData.AsString().c_str());
    std::printf("\n");
    PrintHeader(depth, *item);
    PrintScripts(depth, item->mEnterScript, item->mExitScript);
    for (int32_t exchange : item->mExchanges)
        PrintExchange(resource, depth + 1, exchange);
}

void PrintBranch(const DialogResource& resource, int depth, int32_t id) {
    DialogBranch* branch = resource.GetBranch(id);
    Indent(depth);
    if (!branch) {
        std::printf("branch %d: not registered\n", int(id));
        return;
    }
    // This line gives the bare ids with the choices first; the items follow below in another
    // order: enter items, choices, exit items. An id without an item still shows here and as "not
    // registered" below.
    std::printf("branch %d \"%s\": choices %s, enter %s, exit %s%s\n", int(id), branch->mName.c_str(),
                List(branch->mItems).c_str(), List(branch->mEnterItems).c_str(), List(branch->mExitItems).c_str(),
                branch->mPersistBGChore ? ", keeps its chore across jumps" : "");
    PrintHeader(depth, *branch);
    PrintScripts(depth, branch->mEnterScript, branch->mExitScript);
    for (int32_t item : branch->mEnterItems)
        PrintItem(resource, depth + 1, "enter item", item);
    for (int32_t item : branch->mItems)
        PrintItem(resource, depth + 1, "choice", item);
    for (int32_t item : branch->mExitItems)
        PrintItem(resource, depth + 1, "exit item", item);
}

// Walks down from the id lists, with the depth passed along: dialogs are at depth 1, branches at
// 2, items at 3, exchanges at 4 and their lines at 5, which is ten spaces.
void Print(const char* name, const DialogResource& resource) {
    // These counts are the sizes of the resource's collections, not of the top-level id lists
    // printed further down, so the two can differ: a dialog's items are counted here but are not
    // among the solo items.
    std::printf("%s: older dialog file, %d dialogs, %d branches, %d items, %d exchanges, %d lines, %d texts\n", name,
                int(resource.GetDialogs().size()), int(resource.GetBranches().size()), int(resource.GetItems().size()),
                int(resource.GetExchanges().size()), int(resource.GetLines().size()), int(resource.GetTexts().size()));
    std::printf("  next ids: dialog %d, branch %d, item %d, exchange %d, line %d, text %d, chore %d\n",
                int(resource.miNextDialogID), int(resource.miNextBranchID), int(resource.miNextItemID),
                int(resource.miNextExchangeID), int(resource.miNextLineID), int(resource.miNextTextID),
                int(resource.miNextChoreID));
    std::printf("  project %d, task %u, path \"%s\"\n", int(resource.mProjectID), unsigned(resource.mTaskID),
                resource.mResourcePath.c_str());
    std::printf("  dialogs %s, solo items %s, texts %s\n", List(resource.mDialogs).c_str(),
                List(resource.mSoloItems).c_str(), List(resource.mTexts).c_str());
    for (int32_t id : resource.mDialogs) {
        DialogDialog* dialog = resource.GetDialog(id);
        // An id with no dialog is passed over without a line of its own, unlike a branch or an
        // item; it can still be seen in the list printed above.
        if (!dialog)
            continue;
        std::printf("  dialog %d \"%s\": branches %s\n", int(id), dialog->mName.c_str(),
                    List(dialog->mBranches).c_str());
        // The dialog's line is indented by two spaces, which is depth 1; the header then lands at
        // four, level with the branches at depth 2.
        PrintHeader(1, *dialog);
        for (int32_t branch : dialog->mBranches)
            PrintBranch(resource, 2, branch);
    }
    // Solo items belong to no branch list walked above, so they are printed here from their own
    // list, with their exchanges below them.
    for (int32_t id : resource.mSoloItems)
        PrintItem(resource, 1, "solo item", id);
    for (int32_t id : resource.mTexts) {
        DialogText* text = resource.GetText(id);
        if (!text)
            continue;
        std::printf("  text %d \"%s\": lang id %d\n", int(id), text->mName.c_str(), int(text->mLangResProxy.mLangID));
        PrintHeader(1, *text);
    }
}

} // namespace

// Takes no options of its own, so no handler is passed to the shared parser. Its result is the
// exit code unless it is kExitRead, which lets the dump start.
int QvToolDlgOldDump(int argc, char** argv) {
    QvToolSource source("dlg-old-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    if (opened != QvToolSource::kExitRead)
        return opened;
    // Null means the load failed, and the command ends before printing. The dump works through a
    // const pointer and does not delete the object.
    const DialogResource* resource = source.Load<DialogResource>();
    if (!resource)
        return QvToolSource::kExitUnreadable;
    Print(source.GetName().c_str(), *resource);
    return QvToolSource::kExitRead;
}
