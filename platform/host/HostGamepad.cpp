#include "platform/host/HostGamepad.h"

#include "engine/GameWindow.h"
#include "engine/InputCodes.h"
#include "engine/PlatformInputMapper.h"
#include "meta/SceneServices.h"

void GamepadButtonChanged(int32_t platformCode, bool pressed) {
    Agent* agent = nullptr;
    int32_t px = 0;
    int32_t py = 0;
    float x = 0.0f;
    float y = 0.0f;
    if (SceneServices::Get().GetCursorDevicePos(0, px, py)) {
        agent = GameWindow::GetAgentAtScreenPos(px, py, true);
        GameWindow::ScreenPointToNormalized(px, py, x, y);
    }
    PlatformInputMapper::QueueMappedEvent(platformCode, pressed ? kInputEventDown : kInputEventUp, agent, 0, nullptr, x,
                                          y);
}
