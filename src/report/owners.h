// Which hosts belong together: one owner's, the one rule the diagnosis and the checks' facts both
// read (a redirect to its own site is no filter's, a proxy that refuses every host of one owner
// refuses that owner). A host's owner is its registrable domain, the public suffix it ends in and
// one label more, by the public suffix list Debian ships (publicsuffix), compiled into both
// builds at build time so that they give the same answers; the maker's hosts, under two domains,
// are one owner. An address (IPv4 or IPv6) is its own owner.
//
// A caller may rely on: the answer is a pure function of the host, in time linear in its length
// (a lookup for each of its last few labels); hosts are compared in ASCII lower case, as DNS
// does; any thread.
// Names in the list's Unicode form match only as such: a host in its ASCII form (xn--...) under an
// internationalised suffix is read by the list's default rule, its last label the suffix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// The owner's name: "the maker" for the maker's hosts, else the registrable domain in lower
// case ("bbc.co.uk" for www.bbc.co.uk, "openstreetmap.org" for a.tile.openstreetmap.org); a host
// that is itself a public suffix, or an address, is its own.
std::string OwnerOf(std::string_view host);

}  // namespace report
