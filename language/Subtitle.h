#pragma once
// The on-screen life of one spoken line. Line playback makes one per line of a chore (object data
// of the line's controller, dying with it); the subtitle watches the controller's effective
// contribution every frame and, when the line becomes audible or silent, calls the scripts' create
// and destroy callbacks, which draw and remove the text. The first and last lines of a sequence (a
// chore's lines flagged so) also raise begin-sequence and end-sequence callbacks at the outer edges
// of overlapping sequences.
//
// Every live subtitle sits in one list (construction appends); ids are unique among live subtitles.
// A display ends when its controller ends, on a second display, or at the script shutdown; ending a
// display whose line was heard fires the destroy callbacks, so a created subtitle always gets its
// destroy.
//
// Callbacks are script functions and may stop the chore, purge the controller or otherwise destroy
// the subtitle that called them: every step that fires callbacks checks, through a weak reference,
// that the subtitle still lives before touching it again. Main thread only.
#include "core/Callbacks/CallbackList.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/WeakPointerID.h"
#include "core/WeakPtr.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>

class Agent;
class PlaybackController;

class Subtitle : public Periodic, public ListNode<Subtitle, 0>, public WeakPointerID {
public:
    enum : uint32_t {
        kFlagBeginsSequence = 0x1,
        kFlagEndsSequence = 0x2,
    };
    using List = LinkedList<Subtitle, 0>;

    // Not displayed; the next free id; appended to the list.
    Subtitle();
    Subtitle(const Subtitle&) = delete;
    Subtitle& operator=(const Subtitle&) = delete;
    // EndDisplay, then out of the list with its locks, controller and agent released.
    ~Subtitle() override;

    // Shows the line of the record on the controller (the other record handle is emptied).
    void Display(PlaybackController* controller, const Handle<LanguageRes>& record);
    void Display(PlaybackController* controller, const Handle<LanguageResource>& record);
    void EndDisplay();
    void Update() override;

    // Hidden by the record's "Hide Subtitles" (or "Is Silent" unless the controller's root shows
    // silent lines) or by an older dialog that shows no subtitles.
    bool IsHidden();
    // Whether the record's current text is not empty once stripped of its markup.
    bool HasText();
    void RequestAdvance() { mbAdvance = true; }
    // The agent whose text render object follows this subtitle's controller (null unbinds).
    void BindDisplayAgent(Agent* agent);

    // The line's speaker and text for the current language (unstripped); empty without a record.
    String GetPrefix();
    String GetText();

    int32_t GetID() const { return mID; }
    int32_t GetOwnerID() const { return mOwnerID; }
    PlaybackController* GetController() const { return mpController.Get(); }
    Agent* GetDisplayAgent() const;
    const Handle<LanguageRes>& GetLanguageResHandle() const { return mhLanguageRes; }
    const Handle<LanguageResource>& GetLanguageResourceHandle() const { return mhLanguageResource; }
    float GetLastContribution() const { return mLastContribution; }
    bool IsAdvanceRequested() const { return mbAdvance; }

    static Subtitle* FindByID(int32_t id);
    static Subtitle* FindPlayingByOwnerID(int32_t ownerID);
    static void AdvanceSoonestEnding();
    // Ends the display of every subtitle (the script shutdown).
    static void EndAll();
    // Empties the active sequences (reported at level 0 when some were active).
    static void ClearSequences();
    static int32_t GetActiveSequenceCount();
    static List& GetList();

    static CallbackList& GetCreateCallback();
    static CallbackList& GetDestroyCallback();
    static CallbackList& GetBeginSequenceCallback();
    static CallbackList& GetEndSequenceCallback();
    static void ClearCallbackLists();
    // The id counter (tests start from a known value).
    static void SetNextIDForTests(int32_t id);

    String mSequenceName;
    uint32_t mFlags = 0;

private:
    static int32_t NextID();
    void DisplayCommon(PlaybackController* controller);
    void OnControllerEnd(PlaybackController* controller);
    // The callbacks of a line that starts (rises) or stops being heard; false when they destroyed
    // this subtitle.
    bool FireTransition(bool rises);
    // The create or destroy callbacks with this subtitle's id, unless it is hidden.
    void FireCreate();
    void FireDestroy();
    void BeginSequence();
    void EndSequence();
    // The requested skip: the chore's root jumps by what is left of the line. Kept out of Update,
    // which runs for every subtitle every frame.
    void AdvanceToLineEnd();

    Ptr<PlaybackController> mpController;
    HandleLock<LanguageResource> mhLanguageResource;
    HandleLock<LanguageRes> mhLanguageRes;
    WeakPtr<Agent> mpDisplayAgent;
    int32_t mID = 0;
    int32_t mOwnerID = -1;
    bool mbAdvance = false;
    float mLastContribution = 0.0f;
};

QV_TYPE_NAME(Subtitle, "Subtitle");
QV_DECLARE_TYPE_DESCRIPTION(Subtitle);
