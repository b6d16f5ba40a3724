// simnet: runs a command in a simulated internet. It makes a private network and mount
// namespace (root only), brings up loopback and an adapter with a default route that leads
// nowhere (as a connected machine has), gives the command a private /etc/hosts (and a
// resolver that answers nothing, or a name server: see --no-such-name), serves HTTP and HTTPS on
// loopback addresses, runs the command, then stops the servers and writes what they received.
//
//   simnet [--host NAME=ADDRESS]... [--no-such-name NAME]... [--http ADDRESS:PORT]...
//          [--https ADDRESS:PORT:CERT:KEY]... [--status HOST=CODE]...
//          [--status-path HOST/PATH-PREFIX=CODE]... [--body-bytes N] [--delay-ms N]
//          [--delay HOST=MS]... [--relay-delay-ms N] [--https-proxy ADDRESS:PORT:CERT:KEY]
//          [--proxy-answers ADDRESS:PORT:STATUS] [--proxy-refuses ADDRESS:PORT:STATUS:DOMAINS]
//          [--holding-proxy ADDRESS:PORT:MS]...
//          [--tls-reset ADDRESS:PORT]... [--hold-first-reply ADDRESS:PORT:MS]...
//          [--tls-silent ADDRESS:PORT]... [--silent ADDRESS:PORT]... [--drop ADDRESS]...
//          [--portal ADDRESS:NAME:CERT:KEY]... [--system-ca FILE] [--record FILE] [--usage FILE]
//          -- COMMAND [ARGUMENT]...
//   simnet --hosts
//
// Every server answers every GET with status 200 (or the --status of its Host) and a body of
// "ok <host> <path>" padded to --body-bytes, --delay-ms (or the --delay of its Host) after the
// request came. --status-path answers the requests for HOST whose path begins with PATH-PREFIX
// (e.g. tiles.corvane.com/api/tiles/) with CODE instead, and the host's other pages as before, as
// a service that refuses one kind of request does; it wins over --status. Like a shell,
// simnet ignores Ctrl-C while the command runs, and still stops its servers when it ends.
// With --relay-delay-ms, every server sits behind a relay that holds each chunk that long in
// each direction. With --hold-first-reply, the server on ADDRESS:PORT (an --http, --https or
// --portal one; where none is, simnet does not start) sits behind a relay that holds the server's
// first bytes on each connection MS ms and passes the rest at once, as something between that
// checks each new connection before it lets it on: over HTTPS the TLS handshake waits, over HTTP
// the first byte of the answer.
// --https-proxy serves an HTTPS forward proxy (CONNECT only) there;
// --proxy-answers a plain proxy that answers every request with STATUS (407: a sign-in);
// --proxy-refuses a plain proxy that tunnels CONNECT but answers it with STATUS for the hosts of
// DOMAINS (comma-separated; a domain and the names under it), as a category filter does;
// --holding-proxy a plain proxy that holds each request MS ms from the end of its head, then
// tunnels it (CONNECT) or sends it on to its host (plain HTTP, "GET http://host/path"), as a proxy
// that scans each request slowly does: over HTTPS the tunnel's answer waits, over plain HTTP the
// answer's first byte.
// --no-such-name gives the command a name server on 127.0.0.1:53 (UDP), its resolver, which
// answers NAME at once with "no such name" (NXDOMAIN), as a working DNS server does for a name
// that does not exist, and every --host name with its address (A or AAAA records); other names
// it refuses, so that they fail at once as without it. /etc/hosts, which the machine reads before
// it asks the resolver, then holds localhost alone: every name is the name server's to answer.
// --tls-reset reads a TLS client's first record (its ClientHello, with the server name) and resets
// the connection, as a filter that refuses the name does; --tls-silent reads it and then says
// nothing until simnet stops, as a path that drops large packets or a VPN that stalls does;
// --silent accepts each connection and reads what comes but sends nothing until simnet stops, as
// a hung server or a broken transparent proxy does (over plain HTTP no first byte comes). --drop
// routes ADDRESS (not a loopback one) out of the adapter to a next hop whose frames nobody takes:
// every packet to it leaves and none comes back, neither an answer nor an error, as behind a
// firewall that drops packets instead of refusing them.
// --portal is a guest network's sign-in page: HTTP on port 80 redirects every request for another
// host to http://NAME/login (302) and answers NAME with a small login page; HTTPS on port 443 does
// the same with CERT and KEY, the portal's own certificate, which is for NAME alone. And
// --system-ca puts FILE in place of the system's CA bundle (/etc/ssl/certs/ca-certificates.crt),
// as a company's IT adds its authority to it. --usage writes the command's wall time, CPU time and
// peak memory. Exit status: the command's; 77 when no namespace can be made (not root); 70 for any
// other set-up failure.
//
// simnet --hosts prints the hosts conncheck checks, one a line, each once, from the program's own
// list: what a simulated internet must serve.
#include <httplib.h>

#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "delay_relay.h"
#include "forward_proxy.h"
#include "http_server.h"
#include "name_server.h"
#include "netns.h"
#include "process_runner.h"
#include "shared/addresses.h"
#include "tcp_listener.h"

namespace {

struct Options {
  std::vector<std::pair<std::string, std::string>> hosts;
  std::vector<std::string> http, https, httpsProxies, answeringProxies, refusingProxies;
  std::vector<std::string> tlsResets, tlsSilent, silent, dropped, portals, holdingProxies;
  std::vector<std::string> noSuchNames;
  std::string systemCa;
  std::map<std::string, int> statusByHost;
  struct PathStatus {
    std::string host, pathPrefix;
    int status;
  };
  std::vector<PathStatus> statusByPath;
  std::map<std::string, int> delayMsByHost;
  std::map<std::string, int> holdFirstReplyMs;  // by "ADDRESS:PORT"
  std::size_t bodyBytes = 0;
  int delayMs = 0;
  int relayDelayMs = 0;
  std::string usage;
  std::string record;
  std::vector<std::string> command;
};

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      options->command.assign(argv + i + 1, argv + argc);
      return !options->command.empty();
    }
    if (i + 1 >= argc) {
      return false;
    }
    const std::string value = argv[++i];
    const std::size_t equals = value.find('=');
    if (arg == "--host" && equals != std::string::npos) {
      options->hosts.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else if (arg == "--delay" && equals != std::string::npos) {
      options->delayMsByHost[value.substr(0, equals)] = std::stoi(value.substr(equals + 1));
    } else if (arg == "--status" && equals != std::string::npos) {
      options->statusByHost[value.substr(0, equals)] = std::stoi(value.substr(equals + 1));
    } else if (arg == "--status-path" && value.find('/') < value.rfind('=') &&
               value.rfind('=') != std::string::npos) {
      const std::size_t slash = value.find('/'), code = value.rfind('=');
      options->statusByPath.push_back({value.substr(0, slash), value.substr(slash, code - slash),
                                       std::stoi(value.substr(code + 1))});
    } else if (arg == "--no-such-name") {
      options->noSuchNames.push_back(value);
    } else if (arg == "--holding-proxy") {
      options->holdingProxies.push_back(value);
    } else if (arg == "--http") {
      options->http.push_back(value);
    } else if (arg == "--https") {
      options->https.push_back(value);
    } else if (arg == "--https-proxy") {
      options->httpsProxies.push_back(value);
    } else if (arg == "--proxy-answers") {
      options->answeringProxies.push_back(value);
    } else if (arg == "--proxy-refuses") {
      options->refusingProxies.push_back(value);
    } else if (arg == "--tls-reset") {
      options->tlsResets.push_back(value);
    } else if (arg == "--hold-first-reply" && value.rfind(':') != std::string::npos) {
      const std::size_t colon = value.rfind(':');
      options->holdFirstReplyMs[value.substr(0, colon)] = std::stoi(value.substr(colon + 1));
    } else if (arg == "--tls-silent") {
      options->tlsSilent.push_back(value);
    } else if (arg == "--silent") {
      options->silent.push_back(value);
    } else if (arg == "--drop") {
      options->dropped.push_back(value);
    } else if (arg == "--portal") {
      options->portals.push_back(value);
    } else if (arg == "--system-ca") {
      options->systemCa = value;
    } else if (arg == "--body-bytes") {
      options->bodyBytes = std::stoull(value);
    } else if (arg == "--delay-ms") {
      options->delayMs = std::stoi(value);
    } else if (arg == "--relay-delay-ms") {
      options->relayDelayMs = std::stoi(value);
    } else if (arg == "--usage") {
      options->usage = value;
    } else if (arg == "--record") {
      options->record = value;
    } else {
      return false;
    }
  }
  return false;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A TLS server that goes no further than the client's first record: it then resets the
// connection, or keeps it open and silent until it is destroyed.
class TlsCutOff {
 public:
  enum class After { kReset, kSilence };
  TlsCutOff(const std::string& address, int port, After after)
      : after_(after), listener_("tls cut-off", address, port, [this](int s) { Serve(s); }) {}

 private:
  void Serve(int socket) {
    if (!listener_.Track(socket)) {
      close(socket);
      return;
    }
    // The first record, as a filter that reads the server name waits for it; bounded by the
    // record's own length (at most 64 kB) and 5 s of silence.
    std::string hello;
    char buffer[4096];
    while (!HoldsWholeTlsRecord(hello) && hello.size() < 70000) {
      pollfd readable{socket, POLLIN, 0};
      const ssize_t n =
          poll(&readable, 1, 5000) > 0 ? recv(socket, buffer, sizeof buffer, 0) : ssize_t{0};
      if (n <= 0) {
        break;
      }
      hello.append(buffer, static_cast<std::size_t>(n));
    }
    if (after_ == After::kReset) {
      ResetOnClose(socket);
    } else {
      // Whatever else comes is swallowed; the loop ends when the client goes or the listener
      // stops, which shuts the socket down.
      while (recv(socket, buffer, sizeof buffer, 0) > 0) {
      }
    }
    listener_.Close(socket);
  }

  After after_;
  TcpListener listener_;  // last: it serves at once, with the members above
};

// A server that accepts each connection, reads whatever comes and never sends a byte, until it
// is destroyed.
class SilentServer {
 public:
  SilentServer(const std::string& address, int port)
      : listener_("silent server", address, port, [this](int s) { Serve(s); }) {}

 private:
  void Serve(int socket) {
    if (!listener_.Track(socket)) {
      close(socket);
      return;
    }
    // Ends when the client goes or the listener stops, which shuts the socket down.
    char buffer[4096];
    while (recv(socket, buffer, sizeof buffer, 0) > 0) {
    }
    listener_.Close(socket);
  }

  TcpListener listener_;
};

// Runs `ip` with the arguments, its output on the console, within 30 s; true when it succeeded.
bool RunIp(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/usr/sbin/ip"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProcessOptions quick;
  quick.console = ProcessOptions::Console::kInherited;
  quick.limit = std::chrono::seconds(30);
  return RunProcess(command, quick).status == 0;
}

}  // namespace

// Every host of the checks, in the order the program first asks for it.
int PrintHosts() {
  std::vector<std::string> hosts;
  for (const std::string_view address : kConnectionTestAddresses) {
    hosts.push_back(HostOf(address));
  }
  hosts.emplace_back(kTileServiceHost);
  std::vector<std::string> printed;
  for (const std::string& host : hosts) {
    if (std::find(printed.begin(), printed.end(), host) == printed.end()) {
      std::printf("%s\n", host.c_str());
      printed.push_back(host);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 70;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--hosts") {
    return PrintHosts();
  }
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(
        stderr,
        "usage: simnet [--host NAME=ADDRESS]... [--no-such-name NAME]... "
        "[--http ADDRESS:PORT]... [--https ADDRESS:PORT:CERT:KEY]... "
        "[--status HOST=CODE]... [--status-path HOST/PATH-PREFIX=CODE]... "
        "[--body-bytes N] [--delay-ms N] [--delay HOST=MS]... [--relay-delay-ms N] "
        "[--https-proxy ADDRESS:PORT:CERT:KEY] [--proxy-answers ADDRESS:PORT:STATUS] "
        "[--proxy-refuses ADDRESS:PORT:STATUS:DOMAINS] [--holding-proxy ADDRESS:PORT:MS]... "
        "[--tls-reset ADDRESS:PORT]... [--hold-first-reply ADDRESS:PORT:MS]... "
        "[--tls-silent ADDRESS:PORT]... [--silent ADDRESS:PORT]... [--drop ADDRESS]... "
        "[--portal ADDRESS:NAME:CERT:KEY]... [--system-ca FILE] "
        "[--record FILE] [--usage FILE] -- COMMAND [ARGUMENT]...\n"
        "       simnet --hosts\n");
    return 64;
  }
  // With a name server, every name is its to answer: the machine reads /etc/hosts first.
  std::string hostsFile = "127.0.0.1 localhost\n";
  for (const auto& [name, address] : options.hosts) {
    hostsFile += options.noSuchNames.empty() ? address + " " + name + "\n" : "";
  }
  std::string why;
  const NetnsResult entered = EnterPrivateNetwork(hostsFile, &why);
  if (entered != NetnsResult::kEntered) {
    std::fprintf(stderr, "simnet: %s\n", why.c_str());
    return entered == NetnsResult::kNotPermitted ? 77 : 70;
  }
  // An adapter and a default route, as a connected machine has: a veth pair whose far end
  // answers nothing, so traffic to any address but loopback's goes out and is never answered.
  for (const std::vector<const char*>& ip : std::vector<std::vector<const char*>>{
           {"link", "add", "simnet0", "type", "veth", "peer", "name", "simnet1"},
           {"address", "add", "192.0.2.2/24", "dev", "simnet0"},
           {"link", "set", "simnet0", "up"},
           {"link", "set", "simnet1", "up"},
           {"route", "add", "default", "via", "192.0.2.1", "dev", "simnet0"}}) {
    if (!RunIp({ip.begin(), ip.end()})) {
      std::fprintf(stderr, "simnet: ip %s %s failed\n", ip[0], ip[1]);
      return 70;
    }
  }
  // A dropped address's next hop is on the adapter's network with a fixed link-layer address
  // that no interface has: the kernel sends its frames without asking who has it (which would
  // fail, and the connection with it, as unreachable), and the far end of the pair drops them as
  // another host's.
  for (const std::string& address : options.dropped) {
    for (const std::vector<std::string>& ip : std::vector<std::vector<std::string>>{
             {"neighbour", "replace", "192.0.2.3", "lladdr", "02:00:00:00:00:03", "nud",
              "permanent", "dev", "simnet0"},
             {"route", "add", address + "/32", "via", "192.0.2.3", "dev", "simnet0"}}) {
      if (!RunIp(ip)) {
        std::fprintf(stderr, "simnet: cannot drop the packets to %s\n", address.c_str());
        return 70;
      }
    }
  }
  constexpr char kSystemCa[] = "/etc/ssl/certs/ca-certificates.crt";
  if (!options.systemCa.empty() &&
      mount(options.systemCa.c_str(), kSystemCa, nullptr, MS_BIND, nullptr) != 0) {
    std::fprintf(stderr, "simnet: cannot bind %s over %s: %s\n", options.systemCa.c_str(),
                 kSystemCa, std::strerror(errno));
    return 70;
  }

  const auto respond = [&options](const httplib::Request& request, httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    const std::string name = host.substr(0, host.find(':'));
    const auto delay = options.delayMsByHost.find(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(
        delay == options.delayMsByHost.end() ? options.delayMs : delay->second));
    const auto status = options.statusByHost.find(name);
    response.status = status == options.statusByHost.end() ? 200 : status->second;
    for (const Options::PathStatus& refused : options.statusByPath) {
      if (refused.host == name && request.path.starts_with(refused.pathPrefix)) {
        response.status = refused.status;
      }
    }
    std::string body = "ok " + host + " " + request.path;
    body.resize(std::max(body.size(), options.bodyBytes), '.');
    response.set_content(body, "text/plain");
  };
  std::vector<std::unique_ptr<TestHttpServer>> servers;
  std::vector<std::unique_ptr<DelayRelay>> relays;
  // Serves on address:port with `handler`, or behind a delaying relay there.
  const auto serveWith = [&](std::unique_ptr<TestHttpServer> server, const std::string& address,
                             int port, const httplib::Server::Handler& handler) {
    server->routes().Get(".*", handler);
    const auto hold = options.holdFirstReplyMs.find(address + ":" + std::to_string(port));
    const bool held = hold != options.holdFirstReplyMs.end();
    if (!server->Start(address, held || options.relayDelayMs > 0 ? 0 : port)) {
      return false;
    }
    if (held) {
      relays.push_back(std::make_unique<DelayRelay>(address, port, server->port(), hold->second,
                                                    DelayRelay::Hold::kFirstReply));
      options.holdFirstReplyMs.erase(hold);
    } else if (options.relayDelayMs > 0) {
      relays.push_back(
          std::make_unique<DelayRelay>(address, port, server->port(), options.relayDelayMs));
    }
    servers.push_back(std::move(server));
    return true;
  };
  const auto serve = [&](std::unique_ptr<TestHttpServer> server, const std::string& address,
                         int port) { return serveWith(std::move(server), address, port, respond); };
  for (const std::string& where : options.http) {
    const std::vector<std::string> parts = Split(where, ':');
    if (parts.size() != 2 ||
        !serve(std::make_unique<TestHttpServer>(), parts[0], std::stoi(parts[1]))) {
      std::fprintf(stderr, "simnet: cannot serve HTTP on %s\n", where.c_str());
      return 70;
    }
  }
  for (const std::string& where : options.https) {
    const std::vector<std::string> parts = Split(where, ':');
    if (parts.size() != 4 || !serve(std::make_unique<TestHttpServer>(parts[2], parts[3]), parts[0],
                                    std::stoi(parts[1]))) {
      std::fprintf(stderr, "simnet: cannot serve HTTPS on %s\n", where.c_str());
      return 70;
    }
  }

  for (const std::string& where : options.portals) {
    const std::vector<std::string> parts = Split(where, ':');
    if (parts.size() != 4) {
      std::fprintf(stderr, "simnet: cannot serve a portal on %s\n", where.c_str());
      return 70;
    }
    const std::string name = parts[1];
    const auto portal = [name](const httplib::Request& request, httplib::Response& response) {
      const std::string host = request.get_header_value("Host");
      if (host.substr(0, host.find(':')) != name) {
        response.set_redirect("http://" + name + "/login", 302);
        return;
      }
      response.set_content(
          "<!DOCTYPE html><html><head><title>Guest Wi-Fi</title></head><body>"
          "<h1>Welcome to Guest Wi-Fi</h1><form method=\"post\" action=\"/login\">"
          "<label>Room number <input name=\"room\"></label>"
          "<button>Accept the terms and connect</button></form></body></html>",
          "text/html");
    };
    if (!serveWith(std::make_unique<TestHttpServer>(), parts[0], 80, portal) ||
        !serveWith(std::make_unique<TestHttpServer>(parts[2], parts[3]), parts[0], 443, portal)) {
      std::fprintf(stderr, "simnet: cannot serve a portal on %s\n", where.c_str());
      return 70;
    }
  }

  // Each held reply is a served address's: one that none is would hold nothing, silently.
  if (!options.holdFirstReplyMs.empty()) {
    std::fprintf(stderr, "simnet: --hold-first-reply %s: nothing is served there\n",
                 options.holdFirstReplyMs.begin()->first.c_str());
    return 70;
  }

  // Starts a server for each value of an option ("ADDRESS:PORT", then `fields` more parts in
  // all), or says why one cannot start; the caller then gives up.
  const auto startEach = [](const std::vector<std::string>& values, std::size_t fields,
                            const char* what, const auto& start) {
    for (const std::string& where : values) {
      const std::vector<std::string> parts = Split(where, ':');
      try {
        if (parts.size() != fields) {
          throw std::runtime_error("not of the form the option takes");
        }
        start(parts);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "simnet: cannot serve %s on %s: %s\n", what, where.c_str(),
                     error.what());
        return false;
      }
    }
    return true;
  };
  std::vector<std::unique_ptr<TlsCutOff>> cutOffs;
  std::vector<std::unique_ptr<SilentServer>> silentServers;
  std::vector<std::unique_ptr<ForwardProxy>> proxies;
  std::unique_ptr<NameServer> nameServer;
  const auto cutOff = [&cutOffs](TlsCutOff::After after) {
    return [&cutOffs, after](const std::vector<std::string>& p) {
      cutOffs.push_back(std::make_unique<TlsCutOff>(p[0], std::stoi(p[1]), after));
    };
  };
  if (!startEach(options.tlsResets, 2, "TLS that stops", cutOff(TlsCutOff::After::kReset)) ||
      !startEach(options.tlsSilent, 2, "TLS that stops", cutOff(TlsCutOff::After::kSilence)) ||
      !startEach(options.silent, 2, "a silent server",
                 [&silentServers](const std::vector<std::string>& p) {
                   silentServers.push_back(std::make_unique<SilentServer>(p[0], std::stoi(p[1])));
                 }) ||
      !startEach(options.httpsProxies, 4, "a proxy",
                 [&proxies](const std::vector<std::string>& p) {
                   proxies.push_back(
                       std::make_unique<ForwardProxy>(p[0], std::stoi(p[1]), p[2], p[3]));
                 }) ||
      !startEach(options.answeringProxies, 3, "a proxy",
                 [&proxies](const std::vector<std::string>& p) {
                   proxies.push_back(
                       std::make_unique<ForwardProxy>(p[0], std::stoi(p[1]), std::stoi(p[2])));
                 }) ||
      !startEach(options.refusingProxies, 4, "a proxy",
                 [&proxies](const std::vector<std::string>& p) {
                   proxies.push_back(std::make_unique<ForwardProxy>(
                       p[0], std::stoi(p[1]), std::stoi(p[2]), Split(p[3], ',')));
                 }) ||
      !startEach(options.holdingProxies, 3, "a proxy",
                 [&proxies](const std::vector<std::string>& p) {
                   proxies.push_back(std::make_unique<ForwardProxy>(
                       p[0], std::stoi(p[1]), std::chrono::milliseconds(std::stoi(p[2]))));
                 }) ||
      !startEach(options.noSuchNames.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{"127.0.0.1:53"},
                 2, "a name server", [&](const std::vector<std::string>& p) {
                   nameServer = std::make_unique<NameServer>(p[0], std::stoi(p[1]), options.hosts,
                                                             options.noSuchNames);
                 })) {
    return 70;
  }

  // Like a shell: Ctrl-C is for the command (which gets the default back), and simnet still
  // stops its servers once the command has ended.
  signal(SIGINT, SIG_IGN);
  ProcessOptions run;
  run.console = ProcessOptions::Console::kInherited;
  run.limit = std::chrono::milliseconds::zero();  // bounded by whoever started simnet
  const ProcessResult usage = RunProcess(options.command, run);
  const int status = usage.status;
  proxies.clear();
  nameServer.reset();
  cutOffs.clear();
  silentServers.clear();
  if (!options.usage.empty()) {
    std::ofstream(options.usage, std::ios::trunc)
        << "wall_seconds " << usage.wallSeconds << "\ncpu_seconds " << usage.cpuSeconds
        << "\npeak_kilobytes " << usage.peakKilobytes << "\n";
  }
  relays.clear();

  std::vector<SeenRequest> seen;
  for (const auto& server : servers) {
    server->Stop();
    const std::vector<SeenRequest> requests = server->Requests();
    seen.insert(seen.end(), requests.begin(), requests.end());
  }
  std::sort(seen.begin(), seen.end(),
            [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
  if (!options.record.empty()) {
    std::ofstream out(options.record, std::ios::trunc);
    for (const SeenRequest& request : seen) {
      out << request.scheme << ' ' << request.method << ' ' << request.host << ' ' << request.path;
      for (const auto& [name, value] : request.headers) {
        out << '\t' << name << ": " << value;
      }
      out << '\n';
    }
  }
  return status;
}
