// Keeps passwords out of everything the program writes: the log leaves the customer's company.
//
// A proxy address may carry a password in any form libcurl accepts (with or without a scheme,
// with '#', quotes, '/', '@' or percent escapes in it), and libcurl writes such values verbatim
// in its own informational text. So the program hides them twice: the values it states itself
// (the machine lines) are shown through the address rules below, and every line the log writes,
// to the file and to the console, first passes through WithoutPasswords, which replaces each
// value registered with HideInLog by its hidden form. User names stay visible: the desk needs to
// see which account a proxy is set for.
//
// Threads: HideInLog is for the main thread, before transfer threads exist; the other functions
// may run on any thread.
#pragma once

#include <string>
#include <string_view>

// The address with its password shown as "***": the user information ends at the last '@'
// after the scheme ("scheme://", optional), and everything from its first ':' to that '@' is
// hidden, whatever it holds. An odd address may lose a little more than its password
// ("host:3128/path@x" shows as "host:***@x"), never less.
std::string HiddenAddress(std::string_view address);

// A Windows proxy list ("host:port" or "http=host:port;https=host:port", entries separated by
// ';' or blanks) with each entry's address hidden as HiddenAddress does.
std::string HiddenProxyList(std::string_view list);

// A configuration script's address: hidden as HiddenAddress does, and its query (which may hold
// a token) shown as "?***".
std::string HiddenScriptAddress(std::string_view address);

// From now on, every line the log writes shows `hidden` where it would show `value`, or
// `value` percent-decoded, each also as ShownText shows it (so libcurl's text, which the log
// takes through ShownText, is covered whatever the value holds). An empty value, or one equal to
// its hidden form, is not registered.
void HideInLog(std::string_view value, std::string_view hidden);

// The text with every registered value replaced by its hidden form, and the password of every
// "scheme://user:password@" shown as "***" (for addresses that no variable named, such as a
// redirect's).
std::string WithoutPasswords(std::string_view text);
