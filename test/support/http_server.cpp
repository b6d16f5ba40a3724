#include "http_server.h"

#include <httplib.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>

namespace {

#ifdef _WIN32
using SocketLength = int;
constexpr int kNoSignal = 0;  // Winsock raises no signal on a closed connection
int Poll(pollfd* fds, unsigned long count, int timeoutMs) {
  return WSAPoll(fds, count, timeoutMs);
}
void CloseSocket(TestSocket socket) {
  closesocket(socket);
}
TestSocket NewSocket() {
  return socket(AF_INET, SOCK_STREAM, 0);  // Windows' sockets are not inherited by default
}
bool Accept(TestSocket listening, TestSocket* connection) {
  *connection = accept(listening, nullptr, nullptr);
  return *connection != INVALID_SOCKET;
}
#else
using SocketLength = socklen_t;
constexpr int kNoSignal = MSG_NOSIGNAL;
int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
  return poll(fds, count, timeoutMs);
}
void CloseSocket(TestSocket socket) {
  close(socket);
}
// Closed on exec, so that no program a test starts holds a test server's connection open.
TestSocket NewSocket() {
  return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
bool Accept(TestSocket listening, TestSocket* connection) {
  *connection = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  return *connection >= 0;
}
#endif

// A TCP socket bound to a free port on loopback; its port goes to *port.
TestSocket BoundLoopbackSocket(int* port) {
  const TestSocket s = NewSocket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SocketLength length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseSocket(s);
    throw std::runtime_error("cannot bind a socket on loopback");
  }
  *port = ntohs(address.sin_port);
  return s;
}

}  // namespace

int ClosedLoopbackPort() {
  // Bound and never listening, and kept until the process ends: a connection is refused, and no
  // other test, server or client of a parallel run can take the port meanwhile (a port closed
  // and handed out could be).
  static const int port = [] {
    int bound = 0;
    (void)BoundLoopbackSocket(&bound);
    return bound;
  }();
  return port;
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}

TestHttpServer::TestHttpServer(const std::string& certificateFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str())),
      scheme_("https") {}

TestHttpServer::~TestHttpServer() {
  Stop();
}

bool TestHttpServer::Start(const std::string& address, int port) {
  // Enough threads that many transfers can be held open at once.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Recorded before the reply goes out, so a client that has its reply finds its request here.
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    static std::atomic<std::uint64_t> arrivals{0};
    SeenRequest seen{++arrivals,   scheme_, request.method, request.get_header_value("Host"),
                     request.path, {}};
    for (const auto& [name, value] : request.headers) {
      // httplib adds the connection's addresses as headers of its own.
      if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
          name != "LOCAL_PORT") {
        seen.headers.emplace_back(name, value);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(seen));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  address_ = address;
  if (port == 0) {
    port_ = server_->bind_to_any_port(address);
    if (port_ <= 0) {
      return false;
    }
  } else if (server_->bind_to_port(address, port)) {
    port_ = port;
  } else {
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the accept loop runs, so wait for it (bounded: 10 s).
  for (int i = 0; i < 10000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return server_->is_running();
}

void TestHttpServer::Stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string TestHttpServer::Url(const std::string& path) const {
  return scheme_ + "://" + address_ + ":" + std::to_string(port_) + path;
}

std::vector<SeenRequest> TestHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void SendAll(TestSocket socket, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const auto n =
        send(socket, text.data() + sent, static_cast<int>(text.size() - sent), kNoSignal);
    if (n <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

bool HoldsWholeTlsRecord(const std::string& bytes) {
  constexpr std::size_t kHeader = 5;  // type, version (2 bytes), length (2 bytes)
  if (bytes.size() < kHeader || bytes[0] != '\x16' || bytes[1] != '\x03') {
    return false;
  }
  const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[3])) << 8 |
                             static_cast<unsigned char>(bytes[4]);
  return bytes.size() >= kHeader + length;
}

void ResetOnClose(TestSocket socket) {
  linger reset{};
  reset.l_onoff = 1;
  reset.l_linger = 0;
  setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
             static_cast<int>(sizeof reset));
}

RawServer::RawServer(Respond respond) : respond_(std::move(respond)) {
  listenSocket_ = BoundLoopbackSocket(&port_);
  if (listen(listenSocket_, 64) != 0) {
    CloseSocket(listenSocket_);
    throw std::runtime_error("raw server: cannot listen on loopback");
  }
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  acceptThread_.join();
  Release();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) {
    connection.join();
  }
  CloseSocket(listenSocket_);
}

std::string RawServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawServer::RequestHeads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

void RawServer::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  isReleased_ = true;
  released_.notify_all();
}

void RawServer::WaitForRelease(int limitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  released_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return isReleased_; });
}

void RawServer::AcceptLoop() {
  // Looks for the end every 20 ms: a wake-up that works the same with every socket API.
  while (!stopping_) {
    pollfd listening{listenSocket_, POLLIN, 0};
    if (Poll(&listening, 1, 20) <= 0) {
      continue;
    }
    TestSocket connection;
    if (!Accept(listenSocket_, &connection)) {
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, connection] {
      std::string head;
      char buffer[4096];
      // Read the head; give up after 5 s of silence so a silent peer cannot hold the thread. A
      // TLS client sends no blank line: its first record is all that comes before it waits.
      while (head.find("\r\n\r\n") == std::string::npos && !HoldsWholeTlsRecord(head)) {
        pollfd readable{connection, POLLIN, 0};
        if (Poll(&readable, 1, 5000) <= 0) {
          break;
        }
        const auto n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) {
          break;
        }
        head.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> headLock(mutex_);
        heads_.push_back(head);
      }
      respond_(connection, head);
      CloseSocket(connection);
    });
  }
}
