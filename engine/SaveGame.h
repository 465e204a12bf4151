#pragma once
// Save games: the record a save file starts with, writing it, loading it at the next frame, the
// run-time property sets it carries and the image that may trail it.
//
// A save file is one stream: the SaveGame record; each set named in mRuntimePropNames, in the set's
// (byte-wise) order, written by its own serialiser with an empty parent list; each set named in
// mAdditionalPropNames the same way (always none here); 255 zero bytes that readers ignore. An image
// may follow: the file's last 8 bytes are then a little-endian u32 offset and the u32 0x53415645, and
// at that offset a stream holds one K3Texture.
//
// Writes go to a temporary file that replaces the old save only once it is whole. A load reads and
// checks the whole file before anything of the running game is torn down, so a bad file leaves the
// game as it was. Main thread only.
#include "core/DCArray.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class K3Texture;
class PropertySet;

class SaveGame {
public:
    // One agent whose transform differs from its start values. The scene folder fills these when
    // writing and applies them as agents appear after a load.
    struct AgentInfo {
        String mAgentName;
        // The root node's transform relative to its parent.
        Vector3 mPosition;
        Quaternion mQuaternion;
        // The node had a parent: the agent owning it, and the parent's name when it is not that
        // agent's root node (the empty Symbol when it is).
        bool mbAttached = false;
        String mAttachedToAgent;
        Symbol mAttachedToNode;
        // Not saved: the record has been applied since the last load.
        bool mbApplied = false;
    };

    // The trailer's tag and the filler at the end of the stream.
    static constexpr uint32_t kImageTag = 0x53415645;
    static constexpr uint32_t kFillerBytes = 255;

    // The script the load restarts the game with (the last project script when saved).
    String mLuaDoFile;
    DCArray<AgentInfo> mAgentInfo;
    Set<String> mRuntimePropNames;
    // Sets whose keys a load merges into the live sets of those names; written empty.
    Set<String> mAdditionalPropNames;

    // The last save game read successfully; kept until the next one is.
    static SaveGame& GetLoaded();
    // The engine start's call: makes sure the type is known by name.
    static void Initialize();
    void Clear();
};

QV_TYPE_NAME(SaveGame, "SaveGame");
QV_TYPE_NAME(SaveGame::AgentInfo, "SaveGame::AgentInfo");
// "SaveGame" (extension "save"; eMetaOpSerialize member-wise, always answering 1) and its agent record.
QV_DECLARE_TYPE_DESCRIPTION(SaveGame);
QV_DECLARE_TYPE_DESCRIPTION(SaveGame::AgentInfo);

// ---- Writing (SaveGame_Write.cpp) ----

// Writes "<user folder>/<file part of name with extension save>" now. False, the old file whole,
// when the name breaks the name rule, there is no user folder, or writing or replacing fails. The
// busy mark and the save-load bracket are taken back on every path.
bool WriteSaveGame(const String& name);
// The platform's save-load bracket and the Reset, Power, Channel and Manual exit watchers switched
// off (Begin) and on again (End).
void BeginSaveLoadOperation();
void EndSaveLoadOperation();

// ---- Loading (SaveGame_Load.cpp) ----

// The next frame loads that save (or, for a name whose extension is exactly "lua", starts a new game
// with that script); a later request replaces it, an empty one cancels it.
void RequestSaveGameLoad(const String& name);
const String& GetSaveGameLoadRequest();
// The frame loop's step: true when a load or a new game was started. Takes the request. A file that
// is missing, damaged or names a script that cannot be loaded from the game's own locations fails
// with a "FileSystem" line before anything is torn down: the game runs on.
bool ProcessPendingSaveGameLoad();

// ---- Run-time property sets (SaveGame_Load.cpp) ----

// Every loaded set with flag 0x10: dropped from the cache when only the cache holds it, else
// emptied of keys and callbacks; with makePurgeable, left purgeable either way.
void ClearRuntimePropertySets(bool makePurgeable);
// Purgeable and out of the cache; the handle is cleared.
void RemoveRuntimePropertySet(Handle<PropertySet>& handle);
// Purgeable and last used at frame 0, so that the next flush may unload it.
void ReleaseRuntimePropertySet(const Handle<PropertySet>& handle);

// ---- Images (SaveGame_Image.cpp) ----

// The name of the cached screen capture.
inline constexpr const char* kSaveGameImageName = "SaveLoadImage.d3dtx";
// Captures the frame buffer into the cached texture "SaveLoadImage.d3dtx" (made when missing,
// non-purgeable).
void CacheSaveGameImage();
// The trailer of the save file of that name (found through the file system): the image's offset
// and the file's size. False without the tag, or for an offset that leaves no room for the trailer.
bool ReadSaveGameImageTrailer(const String& fileName, uint32_t& offset, int32_t& fileSize);
// The image trailing the save of that name, in the cached texture named after the save with the
// extension "d3dtx". Without a whole trailer and texture the texture is emptied and the handle is
// empty, so an image of another save is never shown.
Handle<K3Texture> LoadSaveGameImage(const String& saveName);
