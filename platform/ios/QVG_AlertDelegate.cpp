/*
 * Turns alert messages into suspend and resume calls on the engine and owns the one delegate:
 * creating it again keeps the existing object, and a second release does nothing because the
 * pointer was cleared.
 */
#include "platform/ios/QVG_AlertDelegate.h"

#include "engine/GameEngine.h"

namespace {
QVG_AlertDelegate* spAlertDelegate = nullptr;
} // namespace

void QVG_AlertDelegate::WillPresentAlertView() { GameEngine::SetSuspended(true); }

void QVG_AlertDelegate::DidDismissWithButtonIndex(int) { GameEngine::SetSuspended(false); }

void CreatePlatformAlertDelegate() {
    if (!spAlertDelegate)
        spAlertDelegate = new QVG_AlertDelegate();
}

void ReleasePlatformAlertDelegate() {
    delete spAlertDelegate;
    spAlertDelegate = nullptr;
}

QVG_AlertDelegate* GetPlatformAlertDelegate() { return spAlertDelegate; }
