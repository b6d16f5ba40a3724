#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <stdexcept>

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

void SendAll(int socket, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

RawServer::RawServer(Respond respond) : respond_(std::move(respond)) {
  listenSocket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listenSocket_, 64) != 0 ||
      getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wakePipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("raw server: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RawServer::~RawServer() {
  (void)!write(wakePipe_[1], "x", 1);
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
  close(listenSocket_);
  close(wakePipe_[0]);
  close(wakePipe_[1]);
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
  for (;;) {
    pollfd fds[2] = {{listenSocket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
      return;
    }
    const int connection = accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, connection] {
      std::string head;
      char buffer[4096];
      // Read the head; give up after 5 s of silence so a silent peer cannot hold the thread.
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd fd{connection, POLLIN, 0};
        if (poll(&fd, 1, 5000) <= 0) {
          break;
        }
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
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
      close(connection);
    });
  }
}
