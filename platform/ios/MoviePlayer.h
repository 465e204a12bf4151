#pragma once
// The movie component of an agent (template "module_movieplayer.prop"): five "Movie ..." keys set
// its movie, the mesh texture it would play on, looping, playing and volume. This platform decodes
// no video: the player keeps its settings, answers that it has no frame and gives no plane
// textures, and its per-frame update, suspend hook and memory release do nothing.
//
// Object data of its agent's node under the empty name; dies with the node. Main thread only.
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/EnumBase.h"
#include "meta/TypeName.h"
#include "render/K3EffectTexturesInterface.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class Agent;
class PlaybackController;
class PropertySet;
class RenderObjectMeshTextureInstance;

class MoviePlayer final : public ListNode<MoviePlayer, 0>, public K3MovieTextureSource {
public:
    // The module set-up: for an agent whose set derives from the template (parents of parents
    // too), a player hung on the agent's node under the empty name. Nothing otherwise, or when
    // the node holds one already.
    static void SetUpAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // The frame loop's step: walks the player list (empty on this platform); nothing to advance.
    static void UpdateAll();
    // The engine's suspend hook; nothing is playing.
    static void OnSuspend(bool suspended);
    // Called by the object cache before it frees empty pool chunks; nothing is held.
    static void ReleaseMemory();
    // The players on the global list (none on this platform).
    static int32_t GetPlayerCount();

    // The defaults: no agent, no names, not valid, volume scale 2.
    MoviePlayer() = default;
    // Binds the five keys of the agent's set, then calls every callback of the set once.
    explicit MoviePlayer(Agent* agent);
    // Copies every setting; the controller is counted again; the copy binds no keys and no
    // texture (a texture shows one source).
    MoviePlayer(const MoviePlayer& other);
    MoviePlayer& operator=(const MoviePlayer&) = delete;
    // Unbinds its keys and its texture and drops the controller.
    ~MoviePlayer();

    // An existing file (the file system completes the name): stored when it differs, valid,
    // state and position back to 0. Empty or missing: no name, not valid, state 0; a missing
    // name is reported (level 0) naming it.
    void SetMovieName(const String& name);
    // Stores the name; a change drops the texture binding and binds the texture instance of that
    // name on the agent's mesh render object, when there is one.
    void SetTextureName(const String& name);
    void SetLooping(bool looping) { mbLooping = looping; }
    // Nothing plays on this platform.
    void SetPlaying(bool) {}
    void SetVolumeScale(float scale) { mVolumeScale = scale; }
    // Keeps a counted reference (mRefCount), dropping the old one.
    void SetController(PlaybackController* controller);

    // No video is decoded: never a frame, no plane textures.
    bool HasFrame() const { return false; }
    K3Texture* GetPlaneTexture0() const { return nullptr; }
    K3Texture* GetPlaneTexture1() const { return nullptr; }
    K3Texture* GetPlaneTexture2() const { return nullptr; }
    K3Texture* GetPlaneTexture(int32_t) override { return nullptr; }
    // The bound texture instance is going away.
    void OnMovieTargetReleased(const void* target) override;

    Agent* GetAgent() const { return mpAgent.Get(); }
    const String& GetMovieName() const { return mMovieName; }
    const String& GetTextureName() const { return mTextureName; }
    bool IsValid() const { return mbValid; }
    bool IsLooping() const { return mbLooping; }
    float GetVolumeScale() const { return mVolumeScale; }
    int32_t GetState() const { return mState; }
    double GetPosition() const { return mPosition; }
    PlaybackController* GetController() const { return mpController; }
    // The mesh texture instance it is bound to, or null.
    const RenderObjectMeshTextureInstance* GetBoundTexture() const { return mpBoundTexture; }

private:
    uint64_t mReserved = 0;
    Ptr<Agent> mpAgent;
    String mMovieName;
    String mTextureName;
    uint8_t mState = 0;
    bool mbLooping = false;
    uint8_t mFlags = 0;
    bool mbValid = false;
    float mVolumeScale = 2.0f;
    RenderObjectMeshTextureInstance* mpBoundTexture = nullptr;
    double mPosition = 0.0;
    PlaybackController* mpController = nullptr;

    void UnbindTexture();
};

QV_TYPE_NAME(MoviePlayer, "MoviePlayer");
QV_DECLARE_TYPE_DESCRIPTION(MoviePlayer);

// Capture settings of the movie recorder; registered for the data that names it, not read here.
struct MovieCaptureInfo {
    struct EnumCompressorType : EnumBase {
        enum Value : int32_t {
            eUncompressed = 1,
            eCVID = 2,
            eIV32 = 3,
            eMSVC = 4,
            eIV50 = 5,
        };
        int32_t mVal = eUncompressed;
    };

    int32_t mFPS = 30;
    EnumCompressorType mCType;
};
static_assert(sizeof(MovieCaptureInfo) == 8, "frame rate and compressor");

QV_TYPE_NAME(MovieCaptureInfo, "MovieCaptureInfo");
QV_TYPE_NAME(MovieCaptureInfo::EnumCompressorType, "MovieCaptureInfo::EnumCompressorType");
QV_DECLARE_TYPE_DESCRIPTION(MovieCaptureInfo);
QV_DECLARE_TYPE_DESCRIPTION(MovieCaptureInfo::EnumCompressorType);
