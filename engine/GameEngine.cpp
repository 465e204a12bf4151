/*
 * Holds the engine object's pointer, the process-wide state around it and the accessors for both.
 * Accessors that need the engine test spEngine first and fall back to null, zero, a default or a
 * shared empty object, so they can be called before a start and after a shutdown. Names and
 * save-data texts live in fixed static buffers filled through one bounded copy. The reset code is
 * a single integer whose bit groups are changed separately, so that each survives changes to the
 * others.
 */
#include "engine/GameEngine.h"

#include "core/ConsoleGuards.h"
#include "engine/GameWindow.h"
#include "engine/Platform.h"
#include "engine/detail/GameEngineParts.h"
#include "engine/detail/EngineCallbacks.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/ResourceLocations.h"

#include <cstdio>
#include <cstring>

GameEngine* GameEngine::spEngine = nullptr;
GameWindow* GameEngine::spGameWindow = nullptr;
bool GameEngine::sbStarted = false;
bool GameEngine::sbResetPending = false;
bool GameEngine::sbSafeMode = false;
bool GameEngine::sbSuspended = false;
// Bits 0-3 hold the sub-project number, bits 4-6 the reset reason and bits 8-15 the eight user
// bits.
int32_t GameEngine::sResetCode = 0;
int32_t GameEngine::sBusyCount = 0;
uint64_t GameEngine::sSuspensionTicks = 0;

namespace {

// Static storage starts zeroed, so each getter answers an empty string until its buffer is first
// filled. Getters return pointers into these buffers, so a later fill changes the text a caller
// still holds.
char sProjectName[GameEngine::kProjectNameSize];
char sGameName[GameEngine::kGameNameSize];
char sFriendlyName[GameEngine::kFriendlyNameSize];
char sSaveDataGameName[GameEngine::kSaveDataGameNameSize];
char sSaveDataComment[GameEngine::kSaveDataCommentSize];
String sExecutablePath;

// Keeps at most size - 1 bytes of the text and always terminates; a cut never splits a UTF-8
// character (its lead byte goes with its continuation bytes).
void CopyBounded(char* buffer, size_t size, const char* text) {
    // Null is treated as empty text, so passing null to a setter clears its buffer.
    if (!text)
        text = "";
    size_t length = strnlen(text, size - 1);
    // A non-zero byte here means the text was cut. While the first dropped byte is a continuation
    // byte (binary 10xxxxxx), the cut moves back. With size 4 and the bytes 61 62 C3 A9, length
    // starts at 3; A9 is a continuation byte, so length becomes 2, where C3 stops the loop and
    // "ab" is kept.
    if (text[length] != '\0') {
        while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Lets the getter return a reference without an engine. All callers share this one object, so it
// must not be filled.
HandleLock<PropertySet>& EmptyPreferences() {
    static HandleLock<PropertySet> sEmpty;
    return sEmpty;
}

Handle<PropertySet>& EmptyGamePreferences() {
    static Handle<PropertySet> sEmpty;
    return sEmpty;
}

} // namespace

// Only the pointer is kept, so the command line's text must outlive the engine object.
GameEngine::GameEngine(const char* commandLine) : mpCommandLine(commandLine) {}

GameEngine::~GameEngine() = default;

// Parts is a complete type only where GameEngineParts.h is included, so its creation and deletion
// have to stay in this file and out of the header.
GameEngine::PartsHolder::PartsHolder() : mpParts(new Parts()) {}
GameEngine::PartsHolder::~PartsHolder() { delete mpParts; }

HandleLock<PropertySet>& GameEngine::GetPreferences() { return spEngine ? spEngine->mPreferences : EmptyPreferences(); }

PropertySet* GameEngine::GetPreferencesSet() { return spEngine ? spEngine->mPreferences.Get() : nullptr; }

Handle<PropertySet>& GameEngine::GetGamePreferences() {
    return spEngine ? spEngine->mGamePreferences : EmptyGamePreferences();
}

ConsoleBase* GameEngine::GetConsole() { return spEngine ? &spEngine->mParts->mConsole : nullptr; }
FileSysBase* GameEngine::GetFileSystem() { return spEngine ? spEngine->mpFileSystem : nullptr; }
ObjectCache* GameEngine::GetObjectCache() { return spEngine ? spEngine->mpObjectCache : nullptr; }

// Without an engine, callers share one static array, and anything they add to it stays there for
// the next caller.
DCArray<String>& GameEngine::GetCommandResults() {
    static DCArray<String> sNoEngine;
    return spEngine ? spEngine->mCommandResults : sNoEngine;
}

// Without an engine nothing is stored, so ownership of the directory stays with the caller.
void GameEngine::AddToDirectoryList(FileSys_Directory* directory) {
    if (spEngine && directory)
        spEngine->mParts->mDirectoryList.push_back(directory);
}

// Newest first, so that a directory never outlives one made after it.
void GameEngine::ClearDirectoryList() {
    if (spEngine)
        DeleteOwnedDirectories(spEngine->mParts->mDirectoryList);
}

int32_t GameEngine::GetDirectoryListCount() { return spEngine ? int32_t(spEngine->mParts->mDirectoryList.size()) : 0; }

// Reads the preference anew on each call and rewrites the shared buffer, so a changed project name
// shows up at once. Without preferences the name stays empty and the buffer is cleared.
const char* GameEngine::GetProjectName() {
    String name;
    if (PropertySet* prefs = GetPreferencesSet())
        prefs->GetKeyValue(Symbol("Project Name"), name, true);
    CopyBounded(sProjectName, sizeof(sProjectName), name.c_str());
    return sProjectName;
}

// Calls nest, and each begin needs its own end. Only the outer pair reaches the platform: begin,
// begin, end, end takes the count through 1, 2, 1, 0 and signals true at the first step and false
// at the last.
void GameEngine::SetBusy(bool begin) {
    if (begin) {
        if (sBusyCount++ <= 0)
            GetPlatform().SetUserStorageInUse(true);
        return;
    }
    if (--sBusyCount == 0)
        GetPlatform().SetUserStorageInUse(false);
}

// An empty command line counts as none.
bool GameEngine::HasCommandLine() { return spEngine && spEngine->mpCommandLine && spEngine->mpCommandLine[0]; }

void GameEngine::SetExecutablePath(const char* path) { sExecutablePath = String::FromCString(path); }
const char* GameEngine::GetExecutablePath() { return sExecutablePath.c_str(); }

void GameEngine::SetGameName(const char* name) { CopyBounded(sGameName, sizeof(sGameName), name); }
const char* GameEngine::GetGameName() { return sGameName; }
void GameEngine::SetFriendlyName(const char* name) { CopyBounded(sFriendlyName, sizeof(sFriendlyName), name); }
const char* GameEngine::GetFriendlyName() { return sFriendlyName[0] ? sFriendlyName : sGameName; }

void GameEngine::SetSaveDataGameName(const char* name) {
    CopyBounded(sSaveDataGameName, sizeof(sSaveDataGameName), name);
}
const char* GameEngine::GetSaveDataGameName() { return sSaveDataGameName; }

void GameEngine::SetSaveDataComment(const char* comment) {
    CopyBounded(sSaveDataComment, sizeof(sSaveDataComment), comment);
}
const char* GameEngine::GetSaveDataComment() { return sSaveDataComment; }

void GameEngine::SendWindowMessage(int32_t kind, intptr_t a, intptr_t b, intptr_t c) {
    if (spGameWindow)
        spGameWindow->SendMessage(kind, a, b, c);
}

void GameEngine::OnNotificationRegistration(const uint8_t* token, int32_t length) {
    // Two digits for each byte plus the terminating zero: 65 characters for 32 bytes.
    char hex[kNotificationTokenBytes * 2 + 1];
    // Terminated up front, because with a count of 0 the loop writes nothing and the callback
    // still gets a valid empty string.
    hex[0] = '\0';
    const int32_t count =
        !token || length <= 0 ? 0 : (length < kNotificationTokenBytes ? length : kNotificationTokenBytes);
    // Each write is two digits and a zero, and the next one overwrites that zero. The bytes 0A FF
    // give "0aff".
    for (int32_t i = 0; i < count; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", unsigned(token[i]));
    String text(hex);
    CallEngineCallback(eEngineCallbackNotification, &text, ::GetTypeDescription<String>());
}

void GameEngine::SetNotificationCallback(const String& functionName) {
    SetEngineCallback(eEngineCallbackNotification, functionName);
}

void GameEngine::SetNotificationCallbackFromStack(lua_State* L, int32_t index) {
    SetEngineCallbackFromStack(eEngineCallbackNotification, L, index);
}

void GameEngine::RegisterShutdownCallback(const String& functionName) {
    SetEngineCallback(eEngineCallbackShutdown, functionName);
}

// The fallback without an engine equals the field's initial value.
bool GameEngine::GetChoreFilterIncludesNonskeleton() {
    return spEngine ? spEngine->mbChoreFilterIncludesNonskeleton : true;
}

// With clear set, the new bits replace the old reason; otherwise they are added to it. From 0x113,
// bits 0x20 with clear give 0x123, and without it 0x133. The bits are not masked, so a caller must
// pass reason bits only.
void GameEngine::SetResetReasonBits(int32_t bits, bool clear) {
    if (clear)
        sResetCode &= ~0x70;
    sResetCode |= bits;
}

// User bit 0 is bit 8 of the code, so user bit 3 has the mask 0x800. Numbers outside 0 to 7 are
// ignored, which protects the neighbouring groups.
void GameEngine::SetResetUserBit(int32_t bit, bool on) {
    if (bit < 0 || bit > 7)
        return;
    const int32_t mask = 1 << (8 + bit);
    sResetCode = on ? (sResetCode | mask) : (sResetCode & ~mask);
}

bool GameEngine::GetResetUserBit(int32_t bit) { return bit >= 0 && bit <= 7 && (sResetCode & (1 << (8 + bit))) != 0; }

// Leaves the engine object alone: spEngine is neither deleted nor cleared here.
void GameEngine::ResetProcessStateForTests() {
    sbStarted = false;
    sbResetPending = false;
    sbSafeMode = false;
    sbSuspended = false;
    sResetCode = 0;
    sBusyCount = 0;
    sSuspensionTicks = 0;
    sGameName[0] = sFriendlyName[0] = sSaveDataGameName[0] = sSaveDataComment[0] = sProjectName[0] = '\0';
    sExecutablePath.clear();
    // The window is owned through this pointer; clearing it after the delete makes
    // SendWindowMessage drop its messages again.
    delete spGameWindow;
    spGameWindow = nullptr;
    ResetEngineCallbacks();
}
