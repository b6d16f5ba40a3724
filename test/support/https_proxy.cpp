/*
 * Terminates a client's TLS, reads one CONNECT request and turns the connection into a tunnel to
 * the named host. Serve handles a connection from start to end: handshake, head, ConnectTo, the
 * 200 answer, then Relay until one side stops. Requests it cannot tunnel get a 405 or 502 and no
 * relay. The SSL object belongs to Serve, while both sockets are registered with listener_ by
 * Track and finished by its Close.
 */
#include "https_proxy.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// A TCP connection to host:port as the machine resolves the name, or -1.
int ConnectTo(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    return -1;
  }
  int connected = -1;
  // The loop ends at the first address that connects, so at most one socket outlives it, and the
  // caller must close that one.
  for (const addrinfo* a = found; a != nullptr && connected < 0; a = a->ai_next) {
    const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s >= 0 && connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      connected = s;
    } else if (s >= 0) {
      close(s);
    }
  }
  freeaddrinfo(found);
  return connected;
}

// Repeats send until nothing is left, since a single call may accept just part of the data. On
// false, some leading bytes may already have gone out.
bool SendAll(int socket, const char* data, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = send(socket, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(SSL* ssl, const std::string& text) {
  return SSL_write(ssl, text.data(), static_cast<int>(text.size())) ==
         static_cast<int>(text.size());
}

// Relays between the client's TLS and the server's TCP until either side ends.
void Relay(SSL* ssl, int client, int server) {
  char buffer[16384];
  for (;;) {
    // Asked before poll, which sees the socket and not what OpenSSL has already decrypted and
    // buffered.
    bool fromClient = SSL_pending(ssl) > 0;
    if (!fromClient) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, -1) <= 0) {
        return;
      }
      // A closed or failed server also lands here: recv then returns 0 or less, and that ends the
      // tunnel.
      if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = recv(server, buffer, sizeof buffer, 0);
        if (n <= 0 || SSL_write(ssl, buffer, static_cast<int>(n)) <= 0) {
          return;
        }
      }
      fromClient = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    if (fromClient) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0 || !SendAll(server, buffer, static_cast<std::size_t>(n))) {
        return;
      }
    }
  }
}

}  // namespace

namespace {

// Ownership passes to the caller on success; on failure the context is freed before the throw, and
// SSL_CTX_free accepts the null of a failed SSL_CTX_new.
SSL_CTX* ServerContext(const std::string& certificateFile, const std::string& keyFile) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr ||
      SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("HTTPS proxy: cannot use " + certificateFile + " and " + keyFile);
  }
  return context;
}

}  // namespace

// Serve may run on a listener thread as soon as listener_ exists, so context_ has to be ready
// before it.
HttpsProxy::HttpsProxy(const std::string& address, int port, const std::string& certificateFile,
                       const std::string& keyFile)
    : context_(ServerContext(certificateFile, keyFile)),
      listener_("HTTPS proxy", address, port, [this](int client) { Serve(client); }) {}

// Reverse member order ends the listener before the context is freed.
HttpsProxy::~HttpsProxy() = default;

void HttpsProxy::Serve(int client) {
  // A write to a peer that left raises SIGPIPE in the writing thread: blocked here, the write
  // fails instead, and the process that runs the proxy keeps its own handling.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // Changes this thread's mask alone. SendAll already passes MSG_NOSIGNAL, but writes made inside
  // OpenSSL depend on the mask.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  int server = -1;
  SSL* ssl = SSL_new(context_.get());
  if (listener_.Track(client) && ssl != nullptr && SSL_set_fd(ssl, client) == 1 &&
      SSL_accept(ssl) == 1) {
    // The request's head, up to its blank line: a client waits for the answer to CONNECT before
    // it sends more.
    std::string head;
    char buffer[4096];
    // Ends at the blank line, at 8192 bytes or more, or when the client stops. A head cut short is
    // still parsed below.
    while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::size_t space = line.find(' ');
    const std::string target = space == std::string::npos
                                   ? ""
                                   : line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    // The last colon splits host from port: "example.test:8443" gives "example.test" and "8443". A
    // target without one is answered with 405.
    const std::size_t colon = target.rfind(':');
    if (line.rfind("CONNECT ", 0) != 0 || colon == std::string::npos) {
      WriteAll(ssl, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    } else {
      server = ConnectTo(target.substr(0, colon), target.substr(colon + 1));
      if (server < 0 || !listener_.Track(server)) {
        WriteAll(ssl, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      } else if (WriteAll(ssl, "HTTP/1.1 200 Connection established\r\n\r\n")) {
        Relay(ssl, client, server);
      }
    }
  }
  // Freed before Close because the SSL object still refers to the client socket, which SSL_free
  // does not close.
  SSL_free(ssl);
  listener_.Close(client, server);
}
