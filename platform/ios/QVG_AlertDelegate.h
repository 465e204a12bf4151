#pragma once
// The shell's small alert delegate: one object, made by the shell set-up before the engine starts and
// released by the shell shut-down, so it outlives engine resets. No alert is ever given to it; its
// two messages suspend the engine while an alert is up and resume it when the alert is gone (the
// button is not looked at).
class QVG_AlertDelegate {
public:
    void WillPresentAlertView();
    void DidDismissWithButtonIndex(int buttonIndex);
};

// Makes the delegate when there is none (the shell set-up).
void CreatePlatformAlertDelegate();
// Releases it and clears the global (the shell shut-down).
void ReleasePlatformAlertDelegate();
// The delegate, or null outside the shell's life.
QVG_AlertDelegate* GetPlatformAlertDelegate();
