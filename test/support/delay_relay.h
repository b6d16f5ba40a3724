// A TCP relay that adds delay: it listens on an address and port, connects each client to a
// target port on the same address, and holds every chunk of data for a fixed time in each
// direction, in order. Two relays in a row are not needed: 10 ms each way is 20 ms round trip.
// Used where the kernel offers no traffic-control delay (no netem qdisc). Or it holds only the
// server's first bytes on each connection, as something between that checks each new
// connection before it lets it on: over TLS that is the handshake's reply, over plain HTTP the
// answer; what follows passes at once, behind them.
#pragma once

#include <string>

#include "tcp_listener.h"

class DelayRelay {
 public:
  enum class Hold { kEveryChunk, kFirstReply };
  // Throws std::runtime_error when it cannot listen.
  DelayRelay(const std::string& address, int listenPort, int targetPort, int delayMs,
             Hold hold = Hold::kEveryChunk);
  // Stops accepting, ends every connection and waits for all of its threads.
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

 private:
  void Relay(int client);

  std::string address_;
  int targetPort_;
  int delayMs_;
  Hold hold_;
  TcpListener listener_;  // last: it serves at once, with the members above
};
