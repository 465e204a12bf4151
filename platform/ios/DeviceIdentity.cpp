/*
 * Turns the facts the host layer reports into what the engine asks for: bounded C texts, a device
 * class number, a render scale and folder paths. The ASCII text getters go through CopyAscii,
 * which ends in CopyBounded, so the length rule is kept in one place. The class number leads to a
 * name, and that name is the key GetRenderScale looks up in Info.json. The hardware record is the
 * one piece of changing state here, filled on first request and kept until the test hook drops it.
 */
#include "platform/ios/DeviceIdentity.h"

#include "core/MD5.h"
#include "engine/Platform.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostDeviceId.h"
#include "platform/host/HostJson.h"
#include "platform/ios/FramebufferTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies at most length − 1 bytes of text and a zero.
void CopyBounded(const char* text, char* buffer, size_t length) {
    // Must come first: length is unsigned, so length - 1 would wrap round to a huge value for 0.
    if (!buffer || length == 0)
        return;
    // A null text counts as empty, so the buffer still gets its zero.
    size_t size = text ? std::strlen(text) : 0;
    if (size > length - 1)
        size = length - 1;
    // With size 0 the text may be null, which memcpy must not be given even for no bytes.
    if (size)
        std::memcpy(buffer, text, size);
    buffer[size] = '\0';
}

// The ASCII characters of text (others dropped), bounded like CopyBounded.
void CopyAscii(const String& text, char* buffer, size_t length) {
    std::string ascii;
    for (char c : text) {
        // Every byte of a multi-byte UTF-8 character has its high bit set, so "Zoë" comes out as
        // "Zo". A zero byte is dropped too, since it would end the text early at c_str().
        if (static_cast<unsigned char>(c) < 0x80 && c != '\0')
            ascii += c;
    }
    CopyBounded(ascii.c_str(), buffer, length);
}

void WriteHexDigest(const uint8_t digest[16], char* buffer, size_t length) {
    char hex[33];
    MD5::ToHex(digest, hex, sizeof(hex));
    CopyBounded(hex, buffer, length);
}

PlatformHardwareInfo sHardware;
bool sbHardwareFilled = false;

} // namespace

const char* GetDeviceClassName(int32_t deviceClass) {
    // Indexed by DeviceClass, so the order must follow that enum.
    static const char* const kNames[] = {"iPhone3GS", "iPad1", "iPhone4", "iPad2", "iPhone4S", "iPad3"};
    return deviceClass >= 0 && deviceClass < 6 ? kNames[deviceClass] : nullptr;
}

void GetMachineIdentifier(char* buffer, size_t length) {
    if (!buffer || length == 0)
        return;
    uint8_t vendor[16];
    if (HostGetVendorIdentifier(vendor)) {
        // The vendor identifier's bytes as they are (not hashed).
        static const char kDigits[] = "0123456789abcdef";
        char hex[33];
        for (int32_t i = 0; i < 16; ++i) {
            // High half first: the byte 0x3F becomes "3f".
            hex[2 * i] = kDigits[vendor[i] >> 4];
            hex[2 * i + 1] = kDigits[vendor[i] & 15];
        }
        hex[32] = '\0';
        CopyBounded(hex, buffer, length);
        return;
    }
    std::vector<HostLinkAddress> addresses;
    // The length test applies to this fallback only: a buffer of 17 bytes gets 16 digits and a
    // zero, one of 16 gets the empty text.
    if (length > 16 && HostGetLinkAddresses(addresses)) {
        MD5 md5;
        md5.Init();
        for (const HostLinkAddress& address : addresses) {
            if (IsEthernetLinkAddress(address) && !address.mBytes.empty())
                md5.Update(address.mBytes.data(), address.mBytes.size());
        }
        uint8_t digest[16];
        md5.Final(digest);
        WriteHexDigest(digest, buffer, length);
        return;
    }
    buffer[0] = '\0';
}

int32_t GetProcessorCount() { return HostGetProcessorCount(); }

void GetDeviceModel(char* buffer, size_t length) { CopyAscii(GetHostDeviceFacts().mModel, buffer, length); }

void GetMachineName(char* buffer, size_t length) { CopyBounded(GetHostDeviceFacts().mMachine.c_str(), buffer, length); }

void GetDeviceName(char* buffer, size_t length) { CopyAscii(GetHostDeviceFacts().mDeviceName, buffer, length); }

void GetIosVersionString(char* buffer, size_t length) {
    const HostDeviceFacts& facts = GetHostDeviceFacts();
    CopyAscii(facts.mSystemName + " " + facts.mSystemVersion, buffer, length);
}

String GetMacOsVersionString() {
    const HostDeviceFacts& facts = GetHostDeviceFacts();
    char text[1024];
    std::snprintf(text, sizeof(text), "Mac: %s, %s", facts.mSystemName.c_str(), facts.mSystemVersion.c_str());
    return String(text);
}

String GetEmptyCpuString() { return String(); }
String GetEmptyGpuString() { return String(); }

int32_t GetDeviceClass() {
    const HostDeviceFacts& facts = GetHostDeviceFacts();
    // An unknown scale counts as 1 and so picks the lower class of a pair.
    const float scale = facts.mbScaleKnown ? facts.mScale : 1.0f;
    const bool pad = facts.mbIdiomKnown && facts.mIdiom == 1;
    // EAGLView's Init settles this mode, so the same device can change class once the view exists:
    // a pad at scale 2 is class 1 in direct mode and class 5 off-screen.
    if (IsOffscreenRenderMode()) {
        if (!facts.mbIdiomKnown)
            return eDeviceClassPhone4S;
        if (pad)
            return scale > 1.0f ? eDeviceClassPad3 : eDeviceClassPad2;
        return eDeviceClassPhone4S;
    }
    if (pad)
        return eDeviceClassPad1;
    return scale > 1.0f ? eDeviceClassPhone4 : eDeviceClassPhone3GS;
}

float GetRenderScale(int32_t deviceClass) {
    const char* name = GetDeviceClassName(deviceClass);
    const String folder = GetBundleResourcePath();
    if (!name || folder.empty())
        return 1.0f;
    // The folder path already ends with '/'.
    const std::string path = std::string(folder.c_str()) + "Info.json";
    HostJsonValue info;
    std::string error;
    if (!ReadHostJsonFile(path, info, error)) {
        // A missing file is an ordinary case and stays silent; other errors are logged.
        if (error != "missing")
            HostLogLine("\"%s\": %s; render scale 1", path.c_str(), error.c_str());
        return 1.0f;
    }
    const HostJsonValue* table = info.Find("qvgslr");
    const HostJsonValue* entry = table ? table->Find(name) : nullptr;
    double scale = 1.0;
    if (!entry || !entry->GetNumber(scale))
        return 1.0f;
    return float(scale);
}

// The first unequal part decides. "5.0.1" matches 5 and 0, then 1 against 0 gives true; "5" runs
// out with all parts equal and gives false.
bool IsVersionAbove5(const char* version) {
    static const long kFive[] = {5, 0};
    const char* at = version ? version : "";
    // Part by part until both run out; a missing part counts 0.
    for (int32_t part = 0;; ++part) {
        const bool have = *at >= '0' && *at <= '9';
        long value = 0;
        while (*at >= '0' && *at <= '9') {
            // Stops growing at seven digits, so the value fits a 32-bit long; further digits are
            // still consumed.
            if (value < 1000000)
                value = value * 10 + (*at - '0');
            ++at;
        }
        const long five = part < 2 ? kFive[part] : 0;
        if (value != five)
            return value > five;
        // Ends the loop for a text such as "5" or "5.0.", where no digits are left to compare.
        if (!have && part >= 1)
            return false;
        if (*at == '.')
            ++at;
        else if (part >= 1)
            return false;
    }
}

bool IsSystemVersionAbove5() { return IsVersionAbove5(GetHostDeviceFacts().mSystemVersion.c_str()); }

bool MarkExcludedFromBackup(const char* path) { return HostMarkExcludedFromBackup(path); }

String GetDocumentsPath() { return HostGetDocumentsPath(); }
String GetCachesPath() { return HostGetCachesPath(); }
String GetBundleResourcePath() { return HostGetBundleResourcePath(); }

void GetPreferredLanguage(char* buffer, size_t length) { HostGetPreferredLanguage(buffer, length); }

void GetCachedHardwareInfo(PlatformHardwareInfo& out) {
    // Later changes of the host's facts don't show until the flag is cleared.
    if (!sbHardwareFilled) {
        char text[1024];
        sHardware.mProcessorCount = GetProcessorCount();
        GetDeviceModel(text, sizeof(text));
        sHardware.mModel = text;
        GetMachineName(text, sizeof(text));
        sHardware.mMachine = text;
        GetDeviceName(text, sizeof(text));
        sHardware.mDeviceName = text;
        sbHardwareFilled = true;
    }
    out = sHardware;
}

void ResetHardwareInfoCacheForTests() { sbHardwareFilled = false; }
