/*
 * Keeps a random 16-byte identifier in a small text file and lists the network interfaces'
 * link-layer addresses. HostGetVendorIdentifier answers the stored bytes when the file reads back
 * well, and otherwise draws new ones and answers them only once they are stored. The address list
 * is a separate query that the caller makes itself. Two file-level switches let tests replace the
 * address source or disable the identifier.
 */
#include "platform/host/HostDeviceId.h"

#include "platform/host/HostDevice.h"
#include "platform/host/HostJson.h"

#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

HostLinkAddressSource sLinkSource = nullptr;
bool sbVendorDisabled = false;

// Upper case is refused because the writer produces lower case only; a file with "A7" counts as
// damaged.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads the file: 1 valid, 0 missing, -1 present but damaged or unreadable.
int ReadDeviceIdFile(const String& path, uint8_t out[16]) {
    // With O_NOFOLLOW a symbolic link in the file's place fails to open with an error other than
    // the two below, so it counts as damaged, not missing.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    // Larger than the 33 bytes expected, so a file that is too long shows up in the length check.
    char text[40] = {};
    size_t done = 0;
    while (done < sizeof(text)) {
        const ssize_t got = read(fd, text + done, sizeof(text) - done);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    close(fd);
    if (done != 33 || text[32] != '\n')
        return -1;
    for (int32_t i = 0; i < 16; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return -1;
        // "a7" gives 10 * 16 + 7 = 167. Bytes before a bad digit are already written, so the
        // output counts only when the answer is 1.
        out[i] = uint8_t(high * 16 + low);
    }
    return 1;
}

bool RandomBytes(uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        // The call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what it has.
        const ssize_t got = getrandom(out + done, size - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool SystemLinkAddresses(std::vector<HostLinkAddress>& out) {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may come without an address, so the pointer is tested before the family is
        // read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
        HostLinkAddress address;
        address.mFamily = AF_PACKET;
        address.mLinkType = link->sll_hatype;
        // Limits the copy to the 8-byte address field: a reported length of 20 gives 8 bytes, an
        // Ethernet length of 6 stays 6.
        const size_t length = link->sll_halen <= sizeof(link->sll_addr) ? link->sll_halen : sizeof(link->sll_addr);
        address.mBytes.assign(link->sll_addr, link->sll_addr + length);
        out.push_back(std::move(address));
    }
    freeifaddrs(list);
    return true;
}

} // namespace

bool HostGetVendorIdentifier(uint8_t out[16]) {
    if (sbVendorDisabled)
        return false;
    const String folder = HostGetDocumentsPath();
    if (folder.empty())
        return false;
    const String path = folder + "device-id";
    const int state = ReadDeviceIdFile(path, out);
    if (state == 1)
        return true;
    if (state < 0)
        HostLogLine("device identity \"%s\": damaged, a new one is made", path.c_str());
    // Kept apart from the output until the file is written, as an identifier that was not stored
    // would differ on the next call.
    uint8_t fresh[16];
    if (!RandomBytes(fresh, sizeof(fresh)))
        return false;
    static const char kDigits[] = "0123456789abcdef";
    char text[33];
    for (int32_t i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[fresh[i] >> 4];
        text[2 * i + 1] = kDigits[fresh[i] & 15];
    }
    // The line feed takes the last of the 33 bytes and there is no closing zero; ReadDeviceIdFile
    // demands exactly this length.
    text[32] = '\n';
    if (!WriteHostFileAtomically(path.c_str(), text, sizeof(text))) {
        HostLogLine("device identity \"%s\": cannot be stored", path.c_str());
        return false;
    }
    for (int32_t i = 0; i < 16; ++i)
        out[i] = fresh[i];
    return true;
}

bool HostGetLinkAddresses(std::vector<HostLinkAddress>& out) {
    // The system source appends, so a reused vector would otherwise keep old entries.
    out.clear();
    return sLinkSource ? sLinkSource(out) : SystemLinkAddresses(out);
}

void SetHostLinkAddressSourceForTests(HostLinkAddressSource source) { sLinkSource = source; }

bool IsEthernetLinkAddress(const HostLinkAddress& address) {
    return address.mFamily == AF_PACKET && address.mLinkType == ARPHRD_ETHER;
}

void SetHostVendorIdentifierDisabledForTests(bool disabled) { sbVendorDisabled = disabled; }
