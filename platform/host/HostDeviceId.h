#pragma once
// The device's identity on the host. The stand-in for the vendor identifier is 16 random bytes made
// once (getrandom) and kept in <user folder>/device-id as 32 lower-case hex digits and a line feed
// (mode 0600, written through a temporary file and a rename). Only when that file can be neither read
// nor made does the identity fall back to the link-layer addresses of the network interfaces.
#include <cstddef>
#include <cstdint>
#include <vector>

// The stored identifier; false when there is no user folder, or the file can be neither read nor
// made. A damaged file is logged and replaced by a fresh identifier.
bool HostGetVendorIdentifier(uint8_t out[16]);

// One entry of the interface address list: address family, link type and the link-layer bytes.
struct HostLinkAddress {
    int32_t mFamily = 0;
    int32_t mLinkType = 0;
    std::vector<uint8_t> mBytes;
};
// The interfaces' link-layer addresses in list order (AF_PACKET entries from getifaddrs); false when
// the list cannot be had.
using HostLinkAddressSource = bool (*)(std::vector<HostLinkAddress>& out);
bool HostGetLinkAddresses(std::vector<HostLinkAddress>& out);
// Replaces the list's source (null: getifaddrs again). Tests only.
void SetHostLinkAddressSourceForTests(HostLinkAddressSource source);
// Whether an entry counts for the identity: family AF_PACKET and link type ARPHRD_ETHER.
bool IsEthernetLinkAddress(const HostLinkAddress& address);

// Makes the vendor identifier unusable (true) as on a device that does not answer the query. Tests only.
void SetHostVendorIdentifierDisabledForTests(bool disabled);
