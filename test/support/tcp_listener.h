// What the test's own TCP servers share: a listener on an address and port that serves each
// connection on a thread of its own, and on destruction stops accepting, shuts down every socket
// its connections track (so that each thread's blocking calls return) and joins every thread.
// POSIX only.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TcpListener {
 public:
  // Listens on address:port and calls `serve` with each accepted socket on a new thread; `serve`
  // owns the socket (see Track and Close). Throws std::runtime_error, naming `what`, when it
  // cannot listen. Accepting starts at once, so construct it after whatever `serve` uses.
  TcpListener(const std::string& what, const std::string& address, int port,
              std::function<void(int)> serve);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // For a connection's thread: from now on, destruction shuts `socket` down. False once the
  // listener is stopping; the caller then closes the socket itself.
  bool Track(int socket);
  // Stops tracking the sockets and closes them; -1 stands for none.
  void Close(int socket, int other = -1);

 private:
  void AcceptLoop();

  std::function<void(int)> serve_;
  int listenSocket_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread acceptThread_;
  std::mutex mutex_;
  bool stopping_ = false;             // Guarded by mutex_.
  std::vector<int> sockets_;          // Guarded by mutex_: every tracked connection socket.
  std::vector<std::thread> threads_;  // Guarded by mutex_.
};
