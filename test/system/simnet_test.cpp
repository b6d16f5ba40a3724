// simnet's servers do what its options say, seen from inside its network by the tools a machine
// has (the system's resolver, curl): what the end-to-end cases that use them rely on.

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "end_to_end_fixture.h"

namespace {

class SimnetTest : public EndToEndTest {
 protected:
  // Runs simnet with these arguments, then `command` in its network, within a minute; its output.
  std::string RunInSimnet(std::vector<std::string> args, const std::vector<std::string>& command) {
    args.insert(args.end(), {"--record", dir_.File("requests.txt"), "--"});
    args.insert(args.end(), command.begin(), command.end());
    ProcessOptions how;
    how.limit = std::chrono::minutes(1);
    const ProcessResult ran = RunProcess(Simnet(args), how);
    EXPECT_FALSE(ran.timedOut);
    EXPECT_EQ(0, ran.status) << ran.output;
    return ran.output;
  }
  // Each line of `output` by its first word.
  static std::map<std::string, std::vector<std::string>> ByFirstWord(const std::string& output) {
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      for (std::string word; words >> word;) {
        lines[first].push_back(word);
      }
    }
    return lines;
  }
  // simnet's HTTP and HTTPS servers on 127.0.0.1, HTTPS with the test authority's certificate
  // for every checked host.
  std::vector<std::string> Servers() const {
    return {"--http", "127.0.0.1:80", "--https",
            "127.0.0.1:443:" + pki_.serverCertFile + ":" + pki_.serverKeyFile};
  }
};

// Each name through the system's resolver (getaddrinfo, as the checker asks), and the code of the
// name server's own answer to a query for its A record.
constexpr char kResolve[] = R"(
import socket, struct, sys, time
for name in sys.argv[1:]:
    start = time.monotonic()
    try:
        found = sorted({a[4][0] for a in socket.getaddrinfo(name, 80, type=socket.SOCK_STREAM)})
        how = ",".join(found)
    except socket.gaierror as error:
        how = {socket.EAI_NONAME: "no-such-name", socket.EAI_AGAIN: "no-answer"}.get(
            error.errno, "error-%d" % error.errno)
    ms = (time.monotonic() - start) * 1000
    query = struct.pack(">HHHHHH", 0x4242, 0x0100, 1, 0, 0, 0) + b"".join(
        bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\0\0\1\0\1"
    ask = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ask.settimeout(2)
    try:
        ask.connect(("127.0.0.1", 53))  # connected: a refusal is reported at once
        ask.send(query)
        answer = ask.recv(512)
        rcode = "rcode-%d" % (answer[3] & 15) if answer[:2] == b"\x42\x42" else "other-id"
    except OSError:
        rcode = "no-server"
    print(name, how, rcode, "%.0f" % ms)
)";

TEST_F(SimnetTest, NoSuchNameIsAnsweredAtOnceWhileEveryOtherNameResolves) {
  const std::string script = dir_.File("resolve.py");
  WriteFile(script, kResolve);
  const std::vector<std::string> hosts = {"--host", "www.corvane.com=127.0.0.1",
                                          "--host", "tiles.corvane.com=127.0.0.1",
                                          "--host", "tile.openstreetmap.org=::1"};
  const std::vector<std::string> names = {"www.corvane.com",   "API.corvane.com",
                                          "tiles.corvane.com", "tile.openstreetmap.org",
                                          "unknown.example",   "localhost"};
  std::vector<std::string> resolve = {"/usr/bin/python3", "-I", script};
  resolve.insert(resolve.end(), names.begin(), names.end());
  std::vector<std::string> withServer = hosts;
  // Given by --host too, as a run's every host is: the name server's "no such name" wins, and
  // /etc/hosts does not answer it first.
  withServer.insert(withServer.end(),
                    {"--no-such-name", "www.corvane.com", "--no-such-name", "api.corvane.com"});
  struct Case {
    std::string name;
    std::string how;    // as the system's resolver ends
    std::string rcode;  // the name server's answer: 0 an address (or none of that type), 3
                        // no such name, 5 refused
  };
  const std::map<std::string, std::vector<Case>> kRuns = {
      {"with --no-such-name",
       {{"www.corvane.com", "no-such-name", "rcode-3"},
        {"API.corvane.com", "no-such-name", "rcode-3"},
        {"tiles.corvane.com", "127.0.0.1", "rcode-0"},
        {"tile.openstreetmap.org", "::1", "rcode-0"},
        {"unknown.example", "no-answer", "rcode-5"},
        {"localhost", "127.0.0.1", "rcode-5"}}},
      // As before: /etc/hosts answers, the resolver nobody serves fails at once.
      {"without",
       {{"www.corvane.com", "127.0.0.1", "no-server"},
        {"API.corvane.com", "no-answer", "no-server"},
        {"tiles.corvane.com", "127.0.0.1", "no-server"},
        {"tile.openstreetmap.org", "::1", "no-server"},
        {"unknown.example", "no-answer", "no-server"},
        {"localhost", "127.0.0.1", "no-server"}}},
  };
  for (const auto& [run, cases] : kRuns) {
    SCOPED_TRACE(run);
    const std::string output = RunInSimnet(run == "without" ? hosts : withServer, resolve);
    const auto seen = ByFirstWord(output);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(1u, seen.count(c.name)) << output;
      const std::vector<std::string>& words = seen.at(c.name);
      ASSERT_EQ(3u, words.size()) << output;
      EXPECT_EQ(c.how, words[0]);
      EXPECT_EQ(c.rcode, words[1]);
      // At once: well within the resolver's one second for an answer.
      EXPECT_LT(std::stod(words[2]), 500) << output;
    }
  }
}

TEST_F(SimnetTest, StatusPathRefusesOneKindOfRequestWhileTheHostsPagesAnswer) {
  const std::vector<std::string> args = {
      "--host",        "tiles.corvane.com=127.0.0.1",      "--host",   "www.corvane.com=127.0.0.1",
      "--status-path", "tiles.corvane.com/api/tiles/=403", "--status", "www.corvane.com=500",
      "--status-path", "www.corvane.com/api/=404"};
  std::vector<std::string> withServers = Servers();
  withServers.insert(withServers.end(), args.begin(), args.end());
  const std::map<std::string, std::string> kStatusOf = {
      {"https://tiles.corvane.com/", "200"},
      {"https://tiles.corvane.com/index.html", "200"},
      {"https://tiles.corvane.com/api/tiles/binary/stream/52.373000/4.879251/500/4", "403"},
      {"http://tiles.corvane.com/api/tiles/x", "403"},
      // Only the prefix: a path that shares its letters is another kind of request.
      {"https://tiles.corvane.com/api/tilesets", "200"},
      // Another host's same path, and --status-path over --status.
      {"https://www.corvane.com/api/tiles/x", "404"},
      {"https://www.corvane.com/", "500"},
  };
  std::vector<std::string> command = {
      "/usr/bin/curl", "-s",        "--max-time", "10",
      "--cacert",      pki_.caFile, "-w",         "%{url_effective} %{http_code}\\n"};
  for (const auto& [url, status] : kStatusOf) {
    command.insert(command.end(), {"-o", "/dev/null", url});
  }
  const auto seen = ByFirstWord(RunInSimnet(withServers, command));
  for (const auto& [url, status] : kStatusOf) {
    ASSERT_EQ(1u, seen.count(url)) << url;
    EXPECT_EQ(std::vector<std::string>{status}, seen.at(url)) << url;
  }
}

TEST_F(SimnetTest, HoldingProxyHoldsEachRequestPlainAndTunnelledAlike) {
  constexpr double kHoldSeconds = 0.6;
  std::vector<std::string> args = Servers();
  args.insert(args.end(),
              {"--host", "tiles.corvane.com=127.0.0.1", "--host", "proxy.corp.example=127.0.0.1",
               "--holding-proxy", "127.0.0.1:3128:600"});
  // Each request a connection of its own, through the proxy or not; what curl measured of it
  // (seconds from its start): connected to the proxy or server, the tunnel and TLS done, the
  // answer's first byte; then the answer's status and body.
  const std::string script = R"(
      for how in "proxy http://tiles.corvane.com/a" "proxy https://tiles.corvane.com/b" \
                 "proxy http://tiles.corvane.com/c" "direct http://tiles.corvane.com/d" \
                 "direct https://tiles.corvane.com/e"; do
        set -- $how
        via=(); [ "$1" = direct ] || via=(-x http://proxy.corp.example:3128)
        body=$(/usr/bin/curl -s --max-time 10 --cacert "$0" "${via[@]}" -o - \
          -w ' %{time_connect} %{time_appconnect} %{time_starttransfer} %{http_code}' "$2")
        echo "$1-${2##*/} $body"
      done)";
  const auto seen = ByFirstWord(RunInSimnet(args, {"/bin/bash", "-c", script, pki_.caFile}));
  struct Case {
    std::string request;  // how, then the path
    bool held;
    bool tls;
  };
  for (const Case& c : std::vector<Case>{{"proxy-a", true, false},
                                         {"proxy-b", true, true},
                                         {"proxy-c", true, false},
                                         {"direct-d", false, false},
                                         {"direct-e", false, true}}) {
    SCOPED_TRACE(c.request);
    ASSERT_EQ(1u, seen.count(c.request));
    const std::vector<std::string>& words = seen.at(c.request);
    // "ok HOST PATH", then the times and the status.
    ASSERT_EQ(7u, words.size());
    const std::string path = "/" + c.request.substr(c.request.find('-') + 1);
    EXPECT_EQ("tiles.corvane.com", words[1]);
    EXPECT_EQ(path, words[2]);
    EXPECT_EQ("200", words[6]);
    const double connected = std::stod(words[3]), secured = std::stod(words[4]),
                 firstByte = std::stod(words[5]);
    // The connection to the proxy is made at once; then the request waits: over HTTPS the
    // tunnel's answer, and so the TLS handshake's end, over plain HTTP the first byte.
    EXPECT_LT(connected, 0.3);
    if (c.held) {
      EXPECT_GE(c.tls ? secured : firstByte, kHoldSeconds);
      EXPECT_LT(firstByte, kHoldSeconds + 0.5);
    } else {
      EXPECT_LT(firstByte, kHoldSeconds / 2);
    }
  }
  // The servers got each request as a client's own (origin form), the proxy's words left out.
  const std::vector<std::string> requests = ReadLines(dir_.File("requests.txt"));
  for (const char* want : {"http GET tiles.corvane.com /a\t", "https GET tiles.corvane.com /b\t"}) {
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const std::string& line) {
      return line.starts_with(want) && line.find("Proxy-Connection") == std::string::npos;
    })) << want;
  }
}

}  // namespace
