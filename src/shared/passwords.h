// Keeps passwords out of everything the program writes: the log leaves the customer's company.
//
// A proxy address may carry a password in any form libcurl accepts (with or without a scheme,
// with '#', quotes, '/', '@', a line feed or percent escapes in it), and libcurl writes such
// values verbatim in its own informational text, cut where its line ends (2,047 bytes, 255 for
// an error). So the program hides them twice: the values it states itself (the machine lines)
// are shown through the address rules below, and every line the log writes, to the file and to
// the console, first passes through WithoutPasswords, which replaces each value registered with
// HideInLog by its hidden form, and each secret part of it (the password, a token) by "***",
// whole or cut at the line's end. User names stay visible: the desk needs to see which account a
// proxy is set for.
//
// Threads: HideInLog is for the main thread, before transfer threads exist; the other functions
// may run on any thread. WithoutPasswords takes time linear in its text for each registered value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A part of a value the log never shows (a password, a token, a private folder): where it starts
// in the value and how many bytes it holds.
struct Secret {
  std::size_t at = 0;
  std::size_t size = 0;
};

// The address with its password shown as "***": the user information ends at the last '@'
// after the scheme ("scheme://", optional), and everything from its first ':' to that '@' is
// hidden, whatever it holds. An odd address may lose a little more than its password
// ("host:3128/path@x" shows as "host:***@x"), never less. The password, when not empty, is
// added to *secrets.
std::string HiddenAddress(std::string_view address, std::vector<Secret>* secrets = nullptr);

// A Windows proxy list ("host:port" or "http=host:port;https=host:port", entries separated by
// ';' or blanks) with each entry's address hidden as HiddenAddress does. A password may hold a
// separator, so an entry with a ':' runs on: to the next '@' when it has no '@' and no port
// number after its ':' ("http=alice:pa;ss@proxy:8080" shows as "http=alice:***@proxy:8080"),
// and on through each next entry whose '@' has no ':' before it ("h:1;bob@h2:2", a user name
// alone, shows as "h:***@h2:2": Windows takes no user information from this list, and a list
// loses a little more than its passwords, never less). Each password is added to *secrets.
std::string HiddenProxyList(std::string_view list, std::vector<Secret>* secrets = nullptr);

// A configuration script's address: hidden as HiddenAddress does, and from the first ';', '?' or
// '#' after the host on (path parameters such as ";jsessionid=", a query, a fragment: each may
// hold a token) shown as that character and "***". A local script (file://, a drive or a network
// path) shows its file name alone: its folders may name the user ("file://***/proxy.pac"). Each
// hidden part is added to *secrets.
std::string HiddenScriptAddress(std::string_view address, std::vector<Secret>* secrets = nullptr);

// Secrets shorter than this are hidden only where their whole value stands (whole or cut at the
// line's end) or in "scheme://user:password@", never on their own; passwords.cpp says why.
inline constexpr std::size_t kMinSecretBytesHiddenAlone = 12;

// From now on, every line the log writes shows `hidden` where it would show `value`, and "***"
// where it would show one of `value`'s `secrets` of at least kMinSecretBytesHiddenAlone bytes;
// each also percent-decoded, and each also as ShownText shows it (libcurl's text reaches the log
// through ShownText). A line that ends inside `value` after its first secret starts (libcurl cut
// it) shows "***" from that secret on, and one that ends in the first
// kMinSecretBytesHiddenAlone or more bytes of a secret shows "***" for them. An empty value, or
// one equal to its hidden form, is not registered.
void HideInLog(std::string_view value, std::string_view hidden,
               const std::vector<Secret>& secrets = {});

// The text with every registered value replaced by its hidden form and every registered secret
// by "***", as HideInLog says, and the password of every "scheme://user:password@" shown as
// "***" (for addresses that no variable named, such as a redirect's).
std::string WithoutPasswords(std::string_view text);
