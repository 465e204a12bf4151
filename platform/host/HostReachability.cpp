/*
 * Answers whether the host looks connected by listing its network interfaces and testing them. The
 * list comes from getifaddrs or from an injected source, and the optional request never changes
 * the answer.
 */
#include "platform/host/HostReachability.h"

#include "core/String.h"
#include "engine/NetServices.h"
#include "platform/host/HostDevice.h"
#include "platform/ios/PlatformPrefs.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

HostNetInterfaceSource gSource = nullptr;

} // namespace

bool IsAnyHostInterfaceReachable(const std::vector<HostNetInterface>& interfaces) {
    for (const HostNetInterface& each : interfaces) {
        if (each.mbUp && !each.mbLoopback && each.mbHasAddress)
            return true;
    }
    return false;
}

bool HostGetNetInterfaces(std::vector<HostNetInterface>& out) {
    // An injected source gets the caller's vector as it is; the clearing below applies only to the
    // getifaddrs path.
    if (gSource)
        return gSource(out);
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* each = list; each; each = each->ifa_next) {
        // getifaddrs gives an entry per address, so one interface can appear several times; the
        // test needs only one that fits.
        HostNetInterface entry;
        entry.mbUp = (each->ifa_flags & IFF_UP) != 0;
        entry.mbLoopback = (each->ifa_flags & IFF_LOOPBACK) != 0;
        // ifa_addr may be null for an interface without an address, which then counts as
        // AF_UNSPEC.
        const int family = each->ifa_addr ? each->ifa_addr->sa_family : AF_UNSPEC;
        entry.mbHasAddress = family == AF_INET || family == AF_INET6;
        out.push_back(entry);
    }
    freeifaddrs(list);
    return true;
}

void SetHostNetInterfaceSourceForTests(HostNetInterfaceSource source) { gSource = source; }

bool IsConnectedToInternet() {
    std::vector<HostNetInterface> interfaces;
    if (!HostGetNetInterfaces(interfaces)) {
        HostLogLine("Error. Could not recover network reachability flags");
        return false;
    }
    String url;
    // Reached only when the interfaces could be read, so a failed listing sends no request.
    if (ReadPlatformPrefString("Reachability URL", url) && !url.empty())
        NetServices::Get().SendReachabilityRequest(url);
    return IsAnyHostInterfaceReachable(interfaces);
}
