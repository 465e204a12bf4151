#pragma once
// Older dialog files (".dlg") made with the engine's own resource and writer, for fixtures, fuzz
// seeds and tools: a builder that registers elements the way a file holds them, a sample that uses
// every kind and every optional part, and the seeds of the file fuzzer.
#include "dialog/DialogResource.h"

#include <cstdint>
#include <string>
#include <vector>

// Registers elements into a resource with fresh ids per kind and fresh UIDs across kinds, and links
// parents to children by id. The resource's counters are left alone (files carry them as given).
class DialogBuilder {
public:
    explicit DialogBuilder(DialogResource& resource) : mResource(resource) {}

    DialogDialog& AddDialog(const std::string& name);
    DialogBranch& AddBranch(DialogDialog& dialog, const std::string& name);
    DialogItem& AddItem(DialogBranch& branch, DialogBranch::ItemList list, const std::string& name);
    DialogItem& AddSoloItem(const std::string& name);
    DialogExchange& AddExchange(DialogItem& item);
    // A line element (kind 1) naming a new line of that language id.
    DialogLine& AddLine(DialogExchange& exchange, int32_t langID);
    DialogText& AddText(const std::string& name, int32_t langID);

    int32_t IdOf(DialogBase& element) { return element.GetID(); }

private:
    template <class T>
    T& Make(int32_t& next);

    DialogResource& mResource;
    int32_t mNextID[6] = {1, 1, 1, 1, 1, 1};
    uint32_t mNextUID = 100;
};

// Gives the element a rule with one condition on the game logic (key, value true).
void AddSampleRule(DialogBase& element, const char* key);
// Adds one note with one entry of that text.
void AddSampleNote(NoteCollection& notes, const std::string& text);

// A resource using every kind and optional part: rules, style guides (one empty list), notes, handles,
// every playback mode, a legacy-free branch with all three lists, display texts, a kind-2 exchange
// element, counters and header fields away from their defaults. Named as a file of that name is
// after reading (its rules carry the name).
void FillSampleDialogResource(DialogResource& resource, const char* name = "sample.dlg");
// The resource's file bytes (its writer; empty on failure).
std::vector<uint8_t> MakeDlgBytes(DialogResource& resource);
// The sample's file bytes, plainly streamed; the same with its second dialog ("Empty") left out of
// the top-level list (an orphan a load removes).
std::vector<uint8_t> MakeSampleDlgBytes();
std::vector<uint8_t> MakeDlgBytesWithOrphanDialog();
// A few small files for the fuzzer: empty, the sample, one of each shape.
std::vector<std::vector<uint8_t>> MakeDlgSeeds();

// An input of the dialog-run fuzzer: the ".dlg" bytes' count (u32, little-endian), those bytes, the
// count of choice bytes (u8), the choice bytes, then the "runtime_dialog_logic.prop" stream.
std::vector<uint8_t> MakeDlgRunInput(const std::vector<uint8_t>& dlg, const std::vector<uint8_t>& choices,
                                     const std::vector<uint8_t>& runtime);
// Its seeds: the sample taking different choices over no run state; a short conversation (choices,
// a link, an exit trigger, a shuffled solo item) over run state with keys of the wrong types.
std::vector<std::vector<uint8_t>> MakeDlgRunSeeds();
