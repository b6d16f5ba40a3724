/*
 * Runs a small TCP server around a listening socket and a wake pipe. AcceptLoop waits on both and
 * hands each accepted connection to its own thread, while Track, Close and the destructor share
 * the socket list and the stopping flag under mutex_.
 */
#include "tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

TcpListener::TcpListener(const std::string& what, const std::string& address, int port,
                         std::function<void(int)> serve)
    : serve_(std::move(serve)) {
  sockaddr_in listenAddress{};
  listenAddress.sin_family = AF_INET;
  listenAddress.sin_port = htons(static_cast<std::uint16_t>(port));
  listenSocket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listenSocket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (inet_pton(AF_INET, address.c_str(), &listenAddress.sin_addr) != 1 ||
      bind(listenSocket_, reinterpret_cast<sockaddr*>(&listenAddress), sizeof listenAddress) != 0 ||
      listen(listenSocket_, 64) != 0 || pipe2(wakePipe_, O_CLOEXEC) != 0) {
    close(listenSocket_);
    throw std::runtime_error(what + ": cannot listen on " + address + ":" + std::to_string(port));
  }
  // Started last, because the loop uses the socket and the pipe, and a throw above must not leave
  // a running thread behind.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TcpListener::~TcpListener() {
  (void)!write(wakePipe_[1], "x", 1);
  // Once this returns, nothing can add to threads_, so the swap below catches every connection
  // thread.
  acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const int socket : sockets_) {
      shutdown(socket, SHUT_RDWR);
    }
    // Joined outside the lock, since a finishing thread may need mutex_ in Close.
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  close(listenSocket_);
  close(wakePipe_[0]);
  close(wakePipe_[1]);
}

bool TcpListener::Track(int socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) {
    return false;
  }
  sockets_.push_back(socket);
  return true;
}

void TcpListener::Close(int socket, int other) {
  {
    // Forget the numbers before closing them: the system may reuse a closed number, and the
    // destructor would then shut down a stranger's socket.
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(std::remove_if(sockets_.begin(), sockets_.end(),
                                  [&](int s) { return s == socket || s == other; }),
                   sockets_.end());
  }
  for (const int s : {socket, other}) {
    if (s >= 0) {
      close(s);
    }
  }
}

void TcpListener::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenSocket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
      return;
    }
    const int client = accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      threads_.emplace_back([this, client] { serve_(client); });
    }
  }
}
