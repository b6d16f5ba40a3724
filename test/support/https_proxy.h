// An HTTPS forward proxy for tests, as companies run them: the client speaks TLS to the proxy
// (with the proxy's own certificate), asks "CONNECT host:port", and the proxy opens a TCP
// connection there (resolving the name as the machine does) and relays the bytes both ways
// unchanged, so the server's TLS runs inside the tunnel. Anything but CONNECT gets 405. POSIX only.
#pragma once

#include <openssl/ssl.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpsProxy {
 public:
  // Listens on address:port with the certificate (and chain) and key in PEM files. Throws
  // std::runtime_error when it cannot.
  HttpsProxy(const std::string& address, int port, const std::string& certificateFile,
             const std::string& keyFile);
  // Stops accepting, ends every tunnel and waits for all of its threads.
  ~HttpsProxy();
  HttpsProxy(const HttpsProxy&) = delete;
  HttpsProxy& operator=(const HttpsProxy&) = delete;

  // The "host:port" of each CONNECT it was asked for, in order.
  std::vector<std::string> Tunnels();

 private:
  void AcceptLoop();
  void Serve(int client);

  SSL_CTX* context_ = nullptr;
  int listenSocket_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread acceptThread_;
  std::mutex mutex_;
  bool stopping_ = false;             // Guarded by mutex_.
  std::vector<int> sockets_;          // Guarded by mutex_: every open connection socket.
  std::vector<std::thread> threads_;  // Guarded by mutex_.
  std::vector<std::string> tunnels_;  // Guarded by mutex_.
};
