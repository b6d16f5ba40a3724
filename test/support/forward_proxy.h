// A forward proxy for tests, as companies run them. An HTTPS proxy: the client speaks TLS to the
// proxy (with the proxy's own certificate), asks "CONNECT host:port", and the proxy opens a TCP
// connection there (resolving the name as the machine does) and relays the bytes both ways
// unchanged, so the server's TLS runs inside the tunnel; anything but CONNECT gets 405. Or a
// plain one that answers every request, CONNECT or not, with one status (407: it wants a
// sign-in) and closes; or a plain one that tunnels, but refuses the hosts of some domains with a
// status; or a plain one that holds each request a while before it serves it, plain HTTP as well
// as CONNECT. POSIX only.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tcp_listener.h"

class ForwardProxy {
 public:
  // An HTTPS proxy on address:port with the certificate (and chain) and key in PEM files.
  // Throws std::runtime_error when it cannot serve.
  ForwardProxy(const std::string& address, int port, const std::string& certificateFile,
               const std::string& keyFile);
  // A plain proxy on address:port that answers every request with `status`.
  ForwardProxy(const std::string& address, int port, int status);
  // A plain proxy on address:port that tunnels CONNECT as the HTTPS one does, but answers a
  // CONNECT to a host in one of `refusedDomains` (the domain itself or a name under it) with
  // `refusedStatus`, as a company proxy's category filter does.
  ForwardProxy(const std::string& address, int port, int refusedStatus,
               std::vector<std::string> refusedDomains);
  // A plain proxy on address:port that holds each request `hold` from the end of its head and
  // then serves it: CONNECT tunnelled as the HTTPS one does, a plain HTTP request (in absolute
  // form, "GET http://host/path") sent on to its host as a request of its own, whose answer it
  // relays; as a proxy that scans each request slowly, or a slow path to it, does.
  ForwardProxy(const std::string& address, int port, std::chrono::milliseconds hold);
  // Stops accepting, ends every tunnel and waits for all of its threads.
  ~ForwardProxy();
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

 private:
  void Serve(int client);

  struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  std::unique_ptr<SSL_CTX, ContextDeleter> context_;  // null: plain
  int status_ = 0;                                    // 0: tunnels
  int refusedStatus_ = 0;                             // to CONNECT for refusedDomains_
  std::vector<std::string> refusedDomains_;
  std::chrono::milliseconds hold_{0};  // more than 0: it holds, and forwards plain HTTP too
  TcpListener listener_;               // last: it serves at once, with the members above
};
