/*
 * Hangs a movie component on an agent's node and keeps the settings its property set gives it.
 * SetUpAgent creates the player, whose constructor binds the keys to the setters and then fires
 * them, so the stored values arrive the same way as later changes. The player and its bound
 * texture instance point at each other, so each has to tell the other when it goes: UnbindTexture
 * from this side, OnMovieTargetReleased from the other. The type descriptions at the end are
 * filled on first request.
 */
#include "platform/ios/MoviePlayer.h"

#include "animation/PlaybackController.h"
#include "core/ConsoleGuards.h"
#include "core/LinkedList.h"
#include "engine/GameEngine.h"
#include "meta/EnumReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/FileSysBase.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "render/RenderObject_Mesh.h"
#include "scene/Node.h"

namespace {

// Players that would advance each frame; nothing enters it on this platform.
LinkedList<MoviePlayer, 0> gMoviePlayers;

// Whether the file system completes the name to a file.
bool MovieFileExists(const String& name) {
    FileSysBase* fileSys = GameEngine::GetFileSystem();
    // The completion works on a copy, so the player stores the name as the key gave it. Without a
    // file system every name counts as missing.
    String completed = name;
    return fileSys && fileSys->CompleteName(completed);
}

} // namespace

void MoviePlayer::SetUpAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    Node* node = agent->GetNode();
    // A second set-up of the same agent stops here; otherwise two players would bind the same
    // keys.
    if (node->GetObjData<MoviePlayer>(Symbol(), false))
        return;
    node->AddObjData<MoviePlayer>(new MoviePlayer(agent), Symbol());
}

void MoviePlayer::UpdateAll() {
    for (MoviePlayer* player = gMoviePlayers.GetFirst(); player; player = decltype(gMoviePlayers)::GetNext(player)) {
        // No video is decoded: nothing advances.
    }
}

void MoviePlayer::OnSuspend(bool) {}

void MoviePlayer::ReleaseMemory() {}

int32_t MoviePlayer::GetPlayerCount() { return gMoviePlayers.GetCount(); }

MoviePlayer::MoviePlayer(Agent* agent) : mpAgent(agent) {
    // Without an agent or a property set the player keeps its defaults and binds nothing.
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    BindKeyCallback(*set, Symbol("Movie name"), this, &MoviePlayer::SetMovieName);
    BindKeyCallback(*set, Symbol("Movie texture name"), this, &MoviePlayer::SetTextureName);
    BindKeyCallback(*set, Symbol("Movie looping"), this, &MoviePlayer::SetLooping);
    BindKeyCallback(*set, Symbol("Movie playing"), this, &MoviePlayer::SetPlaying);
    BindKeyCallback(*set, Symbol("Movie volume scale"), this, &MoviePlayer::SetVolumeScale);
    // Has to follow the bindings, since it is what carries the set's present values into the
    // setters. mpAgent is already filled by then, which SetTextureName needs to find the mesh.
    set->CallAllCallbacks(this);
}

// The list node is built fresh, so the copy is on no list. mpController starts null and goes
// through SetController, which counts the copy's own reference; copying the pointer alone would
// make the destructor drop a reference never taken.
MoviePlayer::MoviePlayer(const MoviePlayer& other)
    : ListNode<MoviePlayer, 0>(), K3MovieTextureSource(other), mReserved(other.mReserved), mpAgent(other.mpAgent),
      mMovieName(other.mMovieName), mTextureName(other.mTextureName), mState(other.mState), mbLooping(other.mbLooping),
      mFlags(other.mFlags), mbValid(other.mbValid), mVolumeScale(other.mVolumeScale), mPosition(other.mPosition) {
    SetController(other.mpController);
}

// The texture instance and the property set both hold this player's address and may outlive it, so
// both must forget it here. The agent may already be gone, in which case there is no set to clean.
MoviePlayer::~MoviePlayer() {
    UnbindTexture();
    SetController(nullptr);
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    }
}

void MoviePlayer::SetMovieName(const String& name) {
    if (!name.empty() && MovieFileExists(name)) {
        // Setting the current movie again keeps state and position. A non-empty mMovieName goes
        // with mbValid being true, so the flag needs no update here. After an empty or missing
        // name the stored name is empty, and the same movie then starts over at position 0.
        if (name == mMovieName)
            return;
        mMovieName = name;
        mbValid = true;
        mState = 0;
        mPosition = 0.0;
        return;
    }
    if (!name.empty())
        ConsoleReport(kConsoleLevelError, nullptr, "movie \"%s\" not found", name.c_str());
    mbValid = false;
    mState = 0;
    mMovieName = String();
}

// Binding to the mesh's texture instance waits for the mesh object's lookup by name; until then a
// change only forgets the old binding.
void MoviePlayer::SetTextureName(const String& name) {
    // The lookup on the mesh runs only when the name changes.
    if (name == mTextureName)
        return;
    UnbindTexture();
    Agent* agent = mpAgent.Get();
    if (RenderObject_Mesh* mesh = agent ? RenderObject_Mesh::FindForAgent(agent) : nullptr) {
        if (RenderObjectMeshTextureInstance* texture = mesh->FindTextureInstanceByName(Symbol(name.c_str()))) {
            texture->SetMovieSource(this);
            mpBoundTexture = texture;
        }
    }
    // Stored even when no mesh or texture instance was found, so the getter shows the requested
    // name while mpBoundTexture stays null.
    mTextureName = name;
}

// The member is cleared before the instance is told, so a call back into OnMovieTargetReleased
// would find nothing left to clear.
void MoviePlayer::UnbindTexture() {
    RenderObjectMeshTextureInstance* texture = mpBoundTexture;
    mpBoundTexture = nullptr;
    if (texture)
        texture->SetMovieSource(nullptr);
}

// Only the address is compared and the instance is not called, as it is on its way out. A target
// other than the bound one changes nothing.
void MoviePlayer::OnMovieTargetReleased(const void* target) {
    if (target == mpBoundTexture)
        mpBoundTexture = nullptr;
}

// The new controller is counted before the old one is let go, and the same pointer returns early
// with its count unchanged. Only the counts move; nothing is deleted here at zero.
void MoviePlayer::SetController(PlaybackController* controller) {
    if (controller == mpController)
        return;
    if (controller)
        ++controller->mRefCount;
    if (mpController)
        --mpController->mRefCount;
    mpController = controller;
}

// ---- Type descriptions -------------------------------------------------------------------------

namespace {

constexpr EnumName kCompressorTypes[] = {
    {"Uncompressed", MovieCaptureInfo::EnumCompressorType::eUncompressed},
    {"CVID", MovieCaptureInfo::EnumCompressorType::eCVID},
    {"IV32", MovieCaptureInfo::EnumCompressorType::eIV32},
    {"MSVC", MovieCaptureInfo::EnumCompressorType::eMSVC},
    {"IV50", MovieCaptureInfo::EnumCompressorType::eIV50},
};

// Touches none of its arguments and returns 1; MovieCaptureInfo installs it below for
// eMetaOpReserved4.
int32_t SucceedQuietly(void*, TypeDescription*, MemberDescription*, void*) { return 1; }

} // namespace

TypeDescription* TypeDescriptionGetter<MoviePlayer>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // No members are added, so the player's settings do not appear in its description.
    TypeDescriptionBuilder<MoviePlayer> builder(sDescription);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<MovieCaptureInfo::EnumCompressorType>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized()
               ? &sDescription
               : DescribeEnum<MovieCaptureInfo::EnumCompressorType>(sDescription, kCompressorTypes);
}

TypeDescription* TypeDescriptionGetter<MovieCaptureInfo>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<MovieCaptureInfo> builder(sDescription);
    // Static because the description goes on using them after this call returns.
    static MemberDescription sFPS, sCType;
    static OperationNode sReserved;
    QV_META_MEMBER(builder, sFPS, MovieCaptureInfo, mFPS);
    QV_META_MEMBER(builder, sCType, MovieCaptureInfo, mCType);
    builder.InstallOperation(sReserved, eMetaOpReserved4, &SucceedQuietly);
    return builder.Get();
}
