// The environment variables libcurl reads for its proxy, in one table: the checker states the
// ones that are set in its log (and hides their passwords everywhere), and the report reads which
// one a check went through. The table is whole because every transfer stays on HTTP and HTTPS,
// redirects included (download.cpp): another scheme would read a variable of its own
// (ftp_proxy), which the log would neither state nor hide.
#pragma once

#include <array>
#include <string_view>

struct ProxyVariable {
  std::string_view name;
  bool http;   // names the proxy of plain-HTTP transfers
  bool https;  // names the proxy of HTTPS transfers
};

// In the order libcurl prefers them: a scheme's own variable before all_proxy, lower case before
// upper case. HTTP_PROXY in upper case is never read: a web server's CGI program would take it
// from a request's "Proxy:" header. Where the environment does not tell cases apart (Windows),
// each name is one variable, read in its lower-case form.
inline constexpr std::array<ProxyVariable, 7> kProxyVariables = {{
    {"http_proxy", true, false},
    {"https_proxy", false, true},
    {"HTTPS_PROXY", false, true},
    {"all_proxy", true, true},
    {"ALL_PROXY", true, true},
    {"no_proxy", false, false},  // the hosts reached directly
    {"NO_PROXY", false, false},
}};
