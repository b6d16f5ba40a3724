// Real HTTP and HTTPS servers on loopback for tests: cpp-httplib for well-formed replies, and a
// raw TCP server for what no real server sends (replies cut short, garbage, stalls) and for
// seeing a request's bytes exactly as they came.
#pragma once

#ifdef _WIN32
#include <winsock2.h>  // SOCKET
#endif

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// cpp-httplib's server, only declared: its header is large, and only the files that add routes
// include it.
namespace httplib {
class Server;
}

// A connected socket, as the platform's socket functions take it.
#ifdef _WIN32
using TestSocket = SOCKET;
#else
using TestSocket = int;
#endif

// A port on loopback where nothing listens: held by a socket bound to it that never listens, for
// as long as the process runs, so that no one else takes it.
int ClosedLoopbackPort();

// What a server saw of one request.
struct SeenRequest {
  std::uint64_t sequence = 0;  // arrival order across all servers of the process
  std::string scheme;
  std::string method;
  std::string host;  // the Host header
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as httplib reports them
};

// A cpp-httplib server, plain or TLS, bound to an address and port (0: any free port) on
// construction and serving on a thread of its own until destroyed. Add routes before Start.
class TestHttpServer {
 public:
  // Plain HTTP.
  TestHttpServer();
  // HTTPS with this certificate chain and key.
  TestHttpServer(const std::string& certificateFile, const std::string& keyFile);
  ~TestHttpServer();

  httplib::Server& routes() { return *server_; }
  // Binds and starts serving; returns false when the address cannot be bound.
  bool Start(const std::string& address = "127.0.0.1", int port = 0);
  void Stop();
  int port() const { return port_; }
  // scheme://address:port + path
  std::string Url(const std::string& path = "/") const;
  std::vector<SeenRequest> Requests();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::string address_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<SeenRequest> requests_;  // Guarded by mutex_.
};

// A TCP server on 127.0.0.1 that hands each accepted connection, with the request head it read
// (up to the blank line, a TLS client's first whole record, or whatever came before the peer
// stopped), to `respond` on a thread of its own. The respond function writes what it likes to the
// socket; the server closes the socket afterwards. Destruction stops accepting and waits for every
// connection thread, so a respond function must end on its own (each one here waits a bounded time
// at most).
class RawServer {
 public:
  using Respond = std::function<void(TestSocket socket, const std::string& requestHead)>;
  explicit RawServer(Respond respond);
  ~RawServer();

  int port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  std::vector<std::string> RequestHeads();
  // Ends waits inside respond functions (see WaitForRelease).
  void Release();
  // For respond functions: waits until Release or the time limit, whichever comes first.
  void WaitForRelease(int limitMs);

 private:
  void AcceptLoop();

  Respond respond_;
  TestSocket listenSocket_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  std::thread acceptThread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool isReleased_ = false;               // Guarded by mutex_.
  std::vector<std::thread> connections_;  // Guarded by mutex_.
  std::vector<std::string> heads_;        // Guarded by mutex_.
};

// Writes all of text to the socket, ignoring failures (the peer may have gone).
void SendAll(TestSocket socket, const std::string& text);
// Whether `bytes` begin with a whole TLS handshake record, as a client's first flight (its
// ClientHello) does: what a server that reads the server name waits for before it acts.
bool HoldsWholeTlsRecord(const std::string& bytes);
// Makes the socket's close a reset (RST) rather than an orderly end, as a filter that drops a
// connection does.
void ResetOnClose(TestSocket socket);
