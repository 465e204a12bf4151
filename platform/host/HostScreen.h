#pragma once
// The host's screens (the UIScreen stand-ins) and the system facts around the GL view: screen 0 is
// the main screen, screen 1 an external one while connected. What a layer presents on a screen goes
// to that screen's sinks. Main thread only.
#include <cstdint>

class HostFrameSink;
struct HostFrame;

// The main screen's size in points and its scale (default 1024 x 768, scale 1).
void SetHostMainScreen(int32_t width, int32_t height, float scale);
float GetHostMainScreenScale();

// Screen 1 comes and goes; each change calls the change handler (the shell's screen observer)
// after the list changed. A second connect only resizes it.
void ConnectHostScreen(int32_t width, int32_t height);
void DisconnectHostScreen();
void SetHostScreenChangeHandler(void (*handler)());
// 1 or 2.
int32_t GetHostScreenCount();
// The bounds of screen `index` in points; false, the values untouched, for a screen not there.
bool GetHostScreenBounds(int32_t index, int32_t& width, int32_t& height);

// Sinks are not owned; a sink may watch any number of screens.
void AddHostScreenSink(int32_t screen, HostFrameSink* sink);
void RemoveHostScreenSink(int32_t screen, HostFrameSink* sink);
bool HasHostScreenSinks(int32_t screen);
// Hands a presented picture to the sinks of its screen (frame.mScreen).
void DeliverHostScreenFrame(const HostFrame& frame);

// The system version the view compares with "4.0": the injected text, else the kernel release.
// Null or "" puts the kernel release back.
void SetHostSystemVersion(const char* version);
const char* GetHostSystemVersion();
