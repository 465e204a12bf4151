#pragma once
// The plain functions behind the platform object's device operations: the machine identifier, the
// hardware facts, the system texts, the device class and its render scale, the folders with the
// backup exclusion, and the preferred language. Buffers are always honoured: nothing is written past
// `length`, and a text that is written ends with a zero when length is not 0. Main thread only.
#include "core/String.h"

#include <cstddef>
#include <cstdint>

// Device classes, the keys of the render-scale table.
enum DeviceClass : int32_t {
    eDeviceClassPhone3GS = 0,
    eDeviceClassPad1 = 1,
    eDeviceClassPhone4 = 2,
    eDeviceClassPad2 = 3,
    eDeviceClassPhone4S = 4,
    eDeviceClassPad3 = 5,
};
// "iPhone3GS", "iPad1", "iPhone4", "iPad2", "iPhone4S", "iPad3"; null outside 0-5.
const char* GetDeviceClassName(int32_t deviceClass);

// 32 lower-case hex digits of the stored vendor identifier; without one, when length is above 16,
// the MD5 of the Ethernet link-layer addresses in list order (of no bytes when there is none); else
// the empty text. A shorter buffer gets the leading digits.
void GetMachineIdentifier(char* buffer, size_t length);
int32_t GetProcessorCount();
void GetDeviceModel(char* buffer, size_t length);
void GetMachineName(char* buffer, size_t length);
void GetDeviceName(char* buffer, size_t length);
// The system name, a space and the system version ("Linux 6.1.0"), ASCII.
void GetIosVersionString(char* buffer, size_t length);
// "Mac: NAME, VERSION" with the system's name and version.
String GetMacOsVersionString();
String GetEmptyCpuString();
String GetEmptyGpuString();

// 0-5 from the screen scale, the interface idiom and the off-screen render mode: off-screen gives
// 5 for a pad with scale above 1, 3 for another pad, 4 otherwise (also when the idiom is unknown);
// direct gives 1 for a pad, else 2 with scale above 1, else 0.
int32_t GetDeviceClass();
// The "qvgslr" table of <bundle resources>/Info.json: the number under the class's name. 1 for a
// class outside 0-5, a missing or damaged file (logged), a missing entry or one of another type.
float GetRenderScale(int32_t deviceClass);
// The system version compared numerically, part by part (missing parts count 0), with 5.0.
bool IsSystemVersionAbove5();
bool IsVersionAbove5(const char* version);

bool MarkExcludedFromBackup(const char* path);
// Each ends with '/' and the folder exists (mode 0700); empty when none is set.
String GetDocumentsPath();
String GetCachesPath();
String GetBundleResourcePath();
// The first preferred language ("pt_BR"), at most length − 1 bytes and a zero.
void GetPreferredLanguage(char* buffer, size_t length);

struct PlatformHardwareInfo;
// The hardware record: processor count, model, machine and device name, cached on the first call.
void GetCachedHardwareInfo(PlatformHardwareInfo& out);
// The hardware record's cache is built on first use; tests rebuild it after changing the facts.
void ResetHardwareInfoCacheForTests();
