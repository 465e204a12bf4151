/*
 * Plays an exchange, the node that carries spoken lines and notes, as a chore, and finishes text
 * nodes at once. The node owns its line and note collections, created on demand, while its entries
 * list their ids in order; clearing a collection also prunes the entries. At update the instance
 * starts the authored chore or, without one, a chore generated from the lines, and keeps its
 * controller until Cleanup. A generated chore is attached to that controller, and Cleanup finds it
 * there to unlink it.
 */
#include "dlg/DlgNodeExchange.h"

#include "animation/PlaybackController.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "core/Set.h"
#include "dlg/Dlg.h"
#include "language/DialogLinks.h"

namespace {

// One map shared by all exchanges. It is allocated once and not deleted, so it stays usable while
// other statics are being destroyed at exit.
Map<String, String>& ChoreAgentRemap() {
    static auto* sRemap = new Map<String, String>();
    return *sRemap;
}

constexpr int32_t kGeneratedChorePriority = 9900;
constexpr float kGeneratedChoreBuildLength = 100.0f;
constexpr float kRecomputeLength = -1.0f;

} // namespace

// ---- Exchange node --------------------------------------------------------------------------------

DlgNodeExchange::DlgNodeExchange(const DlgNodeExchange& other)
    : DlgNode(other), mPriority(other.mPriority), mhChore(other.mhChore), mEntries(other.mEntries) {
    // The initializer list takes the entries but neither collection, so the flags copied with the
    // base would claim notes and lines this node does not hold.
    mFlags.Clear(kFlagHasNotes | kFlagHasLines);
}

DlgNodeExchange::~DlgNodeExchange() {
    ClearNotes(true);
    ClearLines(true);
}

TypeDescription* DlgNodeExchange::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeExchange>(); }

Ptr<DlgNodeInstance> DlgNodeExchange::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceExchange(parent, dlg, this));
    instance->Reset();
    return instance;
}

// Looks at mpLines directly, since GetLines would create a collection just for asking. The
// collected pointers lead into the line objects and are valid only as long as those lines exist.
// The result is the number of lines, even if some proxies were in the set already.
int32_t DlgNodeExchange::CollectLanguageResProxies(Set<LanguageResProxy*>& proxies) {
    if (!mpLines)
        return 0;
    for (auto& [id, line] : mpLines->mLines)
        proxies.insert(&line.mLangResProxy);
    return int32_t(mpLines->mLines.size());
}

// Appends ids in entry order and returns only the number added, whatever the array held before.
int32_t DlgNodeExchange::GetEntryIDs(int32_t type, DCArray<int32_t>& ids) const {
    int32_t added = 0;
    for (const Entry& entry : mEntries) {
        if (entry.mType == type) {
            ids.Add(entry.mID);
            ++added;
        }
    }
    return added;
}

// Even a mere read creates the collection and sets the flag. Code that must leave the node
// unchanged tests mpLines instead.
DlgLineCollection& DlgNodeExchange::GetLines() {
    if (!mpLines)
        mpLines = new DlgLineCollection();
    mFlags.Set(kFlagHasLines);
    return *mpLines;
}

NoteCollection& DlgNodeExchange::GetNotes() {
    if (!mpNotes)
        mpNotes = new NoteCollection();
    mFlags.Set(kFlagHasNotes);
    return *mpNotes;
}

DlgLine* DlgNodeExchange::GetLine(int32_t id) { return GetLines().GetLine(id); }

// With destroy, the collection and its flag go; without it, the emptied collection and the flag
// stay for reuse. In both cases the entries that named its lines are removed.
void DlgNodeExchange::ClearLines(bool destroy) {
    if (mpLines) {
        if (destroy) {
            delete mpLines;
            // The pointer must be null before the entries are pruned, because
            // RemoveUnresolvedEntries looks lines up through it.
            mpLines = nullptr;
        } else {
            mpLines->Clear();
        }
        RemoveUnresolvedEntries();
    }
    if (destroy)
        mFlags.Clear(kFlagHasLines);
}

void DlgNodeExchange::ClearNotes(bool destroy) {
    if (mpNotes) {
        if (destroy) {
            delete mpNotes;
            mpNotes = nullptr;
        } else {
            mpNotes->Clear();
        }
        RemoveUnresolvedEntries();
    }
    if (destroy)
        mFlags.Clear(kFlagHasNotes);
}

// Checks lines and notes alike, whichever was cleared, and keeps entries of other types untouched.
// The survivors are collected in a new array, in their old order, so nothing is erased while
// iterating.
void DlgNodeExchange::RemoveUnresolvedEntries() {
    DCArray<Entry> kept;
    for (const Entry& entry : mEntries) {
        if (entry.mType == Entry::eLine && !(mpLines && mpLines->GetLine(entry.mID)))
            continue;
        if (entry.mType == Entry::eNote && !(mpNotes && mpNotes->GetNote(entry.mID)))
            continue;
        kept.Add(entry);
    }
    mEntries = kept;
}

// The line and its entry share one id: the collection finds the line by it, and the entry gives
// the line its place in the exchange. Adding only one of them would leave an unplaced line or an
// entry that the next clear removes.
int32_t DlgNodeExchange::AddLine(uint32_t languageResID) {
    DlgLineCollection& lines = GetLines();
    const int32_t id = lines.GetNextUniqueID(true);
    DlgLine& line = lines.mLines[id];
    line.miUniqueID = id;
    line.mLangResProxy.mID = languageResID;
    mEntries.Add(Entry{id, Entry::eLine});
    return id;
}

// The lines add no resources: each speaker is only tested as an action actor, as the exchange's
// authors expect; the length therefore recomputes to 0.
Handle<Chore> DlgNodeExchange::BuildGeneratedChore() {
    DCArray<int32_t> ids;
    // Without line entries there is nothing to generate, and the empty handle makes Update start
    // no chore.
    if (GetEntryIDs(Entry::eLine, ids) == 0)
        return Handle<Chore>();
    auto* chore = new Chore();
    chore->SetLength(kGeneratedChoreBuildLength);
    for (int32_t id : ids) {
        if (DlgLine* line = mpLines ? mpLines->GetLine(id) : nullptr) {
            const String& speaker = line->mLangResProxy.GetPrefix(true);
            ActorAgentMapper::IsActionActor(speaker);
        }
    }
    chore->SetLength(kRecomputeLength);
    Handle<Chore> handle = MakeChoreHandle(chore);
    chore->SetHandleObjectInfo(handle.GetHandleObjectInfo());
    return handle;
}

void DlgNodeExchange::SetChoreAgentRemap(const Map<String, String>& remap) { ChoreAgentRemap() = remap; }
const Map<String, String>& DlgNodeExchange::GetChoreAgentRemap() { return ChoreAgentRemap(); }
void DlgNodeExchange::ClearChoreAgentRemap() { ChoreAgentRemap().clear(); }

// ---- Exchange instance ----------------------------------------------------------------------------

void DlgNodeInstanceExchange::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitExchange(this);
}

// An empty handle is returned once the node is gone.
Handle<Chore> DlgNodeInstanceExchange::GetChoreHandle() const {
    auto* node = static_cast<DlgNodeExchange*>(mpNode.Get());
    return node ? node->mhChore : Handle<Chore>();
}

// UpdateBeforeStart has already marked the instance done when it returns true. The state changes
// to running only if a controller was made, so an exchange with neither a chore nor lines is
// finished in this same update.
int32_t DlgNodeInstanceExchange::Update() {
    if (!UpdateBeforeStart())
        return mState;
    auto* node = static_cast<DlgNodeExchange*>(mpNode.Get());
    if (!node)
        return mState;
    if (Chore* authored = node->mhChore.Get()) {
        // The scope must cover CreateInstance, during which the chore's lines tag their
        // controllers with this run's id.
        DlgChoreStartScope starting(miUniqueID);
        if (PlaybackController* controller = MakeController()) {
            // An empty remap is passed as null. Generated chores get no remap at all.
            const Map<String, String>& remap = DlgNodeExchange::GetChoreAgentRemap();
            authored->CreateInstance(int32_t(node->mPriority), remap.empty() ? nullptr : &remap, controller);
        }
    } else {
        Handle<Chore> generated = node->BuildGeneratedChore();
        if (Chore* chore = generated.Get()) {
            DlgChoreStartScope starting(miUniqueID);
            if (PlaybackController* controller = MakeController()) {
                // The chore is attached before it is instanced, under the name by which Cleanup
                // looks for it.
                controller->AddObjData<Chore>(chore, Symbol(DlgNodeExchange::kGeneratedChoreName));
                chore->CreateInstance(kGeneratedChorePriority, nullptr, controller);
            } else {
                // No controller will carry the chore, so it is deleted here, after its link to the
                // handle still in scope is cut.
                chore->SetHandleObjectInfo(nullptr);
                delete chore;
            }
        }
    }
    if (PlaybackController* controller = mpController) {
        // The exchange waits for its controller to end, which a looping one would not do by
        // itself.
        controller->mFlags &= ~uint32_t(PlaybackController::eLooping);
        controller->Play();
        SetupCrossfade();
        mState = eRunning;
    }
    return mState;
}

// Does nothing without a controller, so a second call is harmless. A controller that has already
// ended skips the stop and kill.
void DlgNodeInstanceExchange::Cleanup() {
    PlaybackController* controller = mpController;
    if (!controller)
        return;
    if (!(controller->mFlags & PlaybackController::eEnded)) {
        controller->mFlags |= PlaybackController::eTimeJumped;
        controller->Stop();
        controller->Kill();
    }
    // Only controllers started for a generated chore carry this data. The lookup goes through the
    // controller, so it has to come before the release.
    if (Chore* generated = controller->GetObjData<Chore>(Symbol(DlgNodeExchange::kGeneratedChoreName), false))
        generated->SetHandleObjectInfo(nullptr);
    ReleaseController();
}

// ---- Text node ------------------------------------------------------------------------------------

TypeDescription* DlgNodeText::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeText>(); }

Ptr<DlgNodeInstance> DlgNodeText::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceText(parent, dlg, this));
    instance->Reset();
    return instance;
}

// The proxy is a member of the node, so the collected pointer is valid only while the node lives.
// The result is 1 even if the set held it already.
int32_t DlgNodeText::CollectLanguageResProxies(Set<LanguageResProxy*>& proxies) {
    proxies.insert(&mLangResProxy);
    return 1;
}

void DlgNodeInstanceText::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitText(this);
}

// A text node has nothing to wait for. The execution is counted only from the not-started state
// and only in the execute and evaluate-variant modes; in other modes that get past BeginUpdate the
// node is done without being counted.
int32_t DlgNodeInstanceText::Update() {
    if (!BeginUpdate())
        return mState;
    if (mState == eNotStarted && (GetMode() == eModeExecute || GetMode() == eModeEvaluateVariant))
        CountExecution();
    return mState = eDone;
}
