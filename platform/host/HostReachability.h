#pragma once
// The reachability probe of the host. The network counts as reachable when a network interface other
// than the loopback one is up and has an address. When "Reachability URL" ("prefs_platform.prop") is
// set, each probe also sends one request for it through the networking layer and ignores the answer;
// when it is empty (the default) no request is made and the connection counts as made. Main thread
// only.
#include <cstdint>
#include <vector>

// What the probe reads of one interface.
struct HostNetInterface {
    bool mbUp = false;
    bool mbLoopback = false;
    bool mbHasAddress = false; // an IPv4 or IPv6 address
};

// True when some interface is up, not the loopback one, and has an address.
bool IsAnyHostInterfaceReachable(const std::vector<HostNetInterface>& interfaces);
// The interfaces (getifaddrs); false when the list cannot be had.
using HostNetInterfaceSource = bool (*)(std::vector<HostNetInterface>& out);
bool HostGetNetInterfaces(std::vector<HostNetInterface>& out);
// Replaces the list's source (null: getifaddrs again). Tests only.
void SetHostNetInterfaceSourceForTests(HostNetInterfaceSource source);

// The probe: false, with the log line "Error. Could not recover network reachability flags", when the
// interfaces cannot be read.
bool IsConnectedToInternet();
