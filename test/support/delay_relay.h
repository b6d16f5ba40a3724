// A TCP relay that adds delay: it listens on an address and port, connects each client to a
// target port on the same address, and holds every chunk of data for a fixed time in each
// direction, in order. Two relays in a row are not needed: 10 ms each way is 20 ms round trip.
// Used where the kernel offers no traffic-control delay (no netem qdisc).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DelayRelay {
 public:
  // Throws std::runtime_error when it cannot listen.
  DelayRelay(const std::string& address, int listenPort, int targetPort, int delayMs);
  // Stops accepting, ends every connection and waits for all of its threads.
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

 private:
  void AcceptLoop();
  void Relay(int client);

  std::string address_;
  int targetPort_;
  int delayMs_;
  int listenSocket_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread acceptThread_;
  std::mutex mutex_;
  bool stopping_ = false;             // Guarded by mutex_.
  std::vector<int> sockets_;          // Guarded by mutex_: every open connection socket.
  std::vector<std::thread> threads_;  // Guarded by mutex_.
};
