// Private networks for tests: a process enters a network and mount namespace of its own, with
// only loopback up and a private /etc/hosts, so that what it sends never leaves the machine.
#pragma once

#include <string>

enum class NetnsResult { kEntered, kNotPermitted, kFailed };

// Moves the calling (single-threaded) process into new network and mount namespaces, brings
// loopback up, and binds private copies of /etc/hosts (with hostsFile), /etc/resolv.conf (a
// resolver on 127.0.0.1 that nobody serves, so unknown names fail at once) and
// /etc/nsswitch.conf over the system's. On failure, *why says what went wrong.
NetnsResult EnterPrivateNetwork(const std::string& hostsFile, std::string* why);
