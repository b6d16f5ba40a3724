#include "delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Address(const std::string& address, int port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &result.sin_addr);
  return result;
}

void NoDelay(int socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Copies from one socket to the other, each chunk delivered `delay` after it arrived (or the
// first alone, with `firstOnly`), in order. The reader and the writer are separate threads, so a
// chunk's delay does not hold up reading.
void DelayedCopy(int from, int to, std::chrono::milliseconds delay, bool firstOnly = false) {
  struct Chunk {
    Clock::time_point due;
    std::string data;  // empty: the end of the stream
  };
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Chunk> chunks;
  std::thread writer([&] {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return !chunks.empty(); });
        chunk = std::move(chunks.front());
        chunks.pop_front();
      }
      std::this_thread::sleep_until(chunk.due);
      if (chunk.data.empty()) {
        shutdown(to, SHUT_WR);
        return;
      }
      for (std::size_t sent = 0; sent < chunk.data.size();) {
        const ssize_t n =
            send(to, chunk.data.data() + sent, chunk.data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          shutdown(from, SHUT_RD);  // the other side is gone: stop reading too
          break;
        }
        sent += static_cast<std::size_t>(n);
      }
    }
  });
  char buffer[65536];
  for (bool first = true;; first = false) {
    const ssize_t n = recv(from, buffer, sizeof buffer, 0);
    std::lock_guard<std::mutex> lock(mutex);
    // A later chunk that is not held still waits for the held one before it: the writer
    // delivers in order.
    chunks.push_back({Clock::now() + (first || !firstOnly ? delay : std::chrono::milliseconds(0)),
                      n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : ""});
    ready.notify_one();
    if (n <= 0) {
      break;
    }
  }
  writer.join();
}

}  // namespace

DelayRelay::DelayRelay(const std::string& address, int listenPort, int targetPort, int delayMs,
                       Hold hold)
    : address_(address),
      targetPort_(targetPort),
      delayMs_(delayMs),
      hold_(hold),
      listener_("delay relay", address, listenPort, [this](int client) { Relay(client); }) {}

DelayRelay::~DelayRelay() = default;

void DelayRelay::Relay(int client) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!listener_.Track(client) || !listener_.Track(server)) {
    listener_.Close(client, server);
    return;
  }
  NoDelay(client);
  NoDelay(server);
  sockaddr_in target = Address(address_, targetPort_);
  // The connection to the server is made at once; its delay is the first chunks'.
  if (connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    const std::chrono::milliseconds delay(delayMs_);
    const bool firstReply = hold_ == Hold::kFirstReply;
    std::thread upstream(
        [&] { DelayedCopy(client, server, firstReply ? std::chrono::milliseconds(0) : delay); });
    DelayedCopy(server, client, delay, firstReply);
    upstream.join();
  }
  listener_.Close(client, server);
}
