#pragma once
#include "core/Mutex.h"

// Guards every VoiceData, their open files and the shared one-packet cache (recursive).
extern Mutex gVoiceMutex;
