// An HTTPS forward proxy for tests, as companies run them: the client speaks TLS to the proxy
// (with the proxy's own certificate), asks "CONNECT host:port", and the proxy opens a TCP
// connection there (resolving the name as the machine does) and relays the bytes both ways
// unchanged, so the server's TLS runs inside the tunnel. Anything but CONNECT gets 405. POSIX only.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "tcp_listener.h"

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

 private:
  void Serve(int client);

  struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  std::unique_ptr<SSL_CTX, ContextDeleter> context_;
  TcpListener listener_;  // last: it serves at once, with the members above
};
