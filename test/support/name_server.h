// A DNS server for tests, over UDP, as a network's working resolver is to the machines on it: it
// answers each name it serves with its address (an A record for an IPv4 address, AAAA for IPv6;
// the other type has no record, as a name with one family's address has none of the other), each
// name it is told does not exist with "no such name" (NXDOMAIN), and any other name with
// "refused", as a server that does not serve it. Every answer goes out at once. A name is matched
// whole and in any case, with or without its final dot. POSIX only.
#pragma once

#include <string>
#include <thread>
#include <utility>
#include <vector>

class NameServer {
 public:
  // Serves on address:port (UDP) the names and addresses of `addresses` and the names of
  // `noSuchNames`, which win where a name is in both. Throws std::runtime_error when it cannot
  // serve (an address that is none, a port already taken).
  NameServer(const std::string& address, int port,
             std::vector<std::pair<std::string, std::string>> addresses,
             std::vector<std::string> noSuchNames);
  // Stops serving and waits for its thread.
  ~NameServer();
  NameServer(const NameServer&) = delete;
  NameServer& operator=(const NameServer&) = delete;

 private:
  void Serve();
  // The answer to one query, empty where there is none to give (not a query, or cut short).
  std::string Answer(const std::string& query) const;

  std::vector<std::pair<std::string, std::string>> addresses_;  // lower-case names, no final dot
  std::vector<std::string> noSuchNames_;                        // likewise
  int socket_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread thread_;  // last: it serves at once, with the members above
};
