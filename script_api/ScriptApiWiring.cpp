/*
 * Hands the game-controller routines of the script functions down to lower-level code through the
 * ScriptApiServices interface, so that code can call them without including the script headers.
 * One stateless object forwards each virtual call, arguments unchanged, to the free function of
 * the same name.
 */
#include "script_api/ScriptApiWiring.h"

#include "platform/ios/ScriptApiServices.h"
#include "script_api/InputFunctions.h"

namespace {

class ScriptApiFolderServices final : public ScriptApiServices {
public:
    // The leading :: is required in these overrides: without it the name would resolve to the
    // member itself and recurse without end.
    void GamepadButtonChanged(bool pressed, bool wasPressed, int32_t platformCode) override {
        ::GamepadButtonChanged(pressed, wasPressed, platformCode);
    }
    void GamepadAxisAsButtons(int32_t negativeCode, int32_t positiveCode, float value, float previous,
                              float threshold) override {
        ::GamepadAxisAsButtons(negativeCode, positiveCode, value, previous, threshold);
    }
    void GamepadStickMoved(int32_t inputCode, float x, float y, float previousX, float previousY,
                           float deadZone) override {
        ::GamepadStickMoved(inputCode, x, y, previousX, previousY, deadZone);
    }
};

// Install receives this object's address, so it lives at namespace scope rather than inside the
// installing function's frame.
ScriptApiFolderServices gScriptApiServices;

} // namespace

void InstallScriptApiFolder() { ScriptApiServices::Install(&gScriptApiServices); }
