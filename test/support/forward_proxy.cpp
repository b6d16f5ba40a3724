#include "forward_proxy.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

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
  // Addresses are tried in the resolver's order until one connects; a socket that fails is closed
  // before the next try.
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

// True once the kernel has taken the whole buffer. One send may take less than asked: of 10000
// bytes, if the first send takes 4000, the next starts at offset 4000 with 6000 left.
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

// The client's side of a connection: TLS, or plain TCP where there is no SSL.
struct Client {
  // Null for a plain connection. Client owns neither this nor the socket; Serve cleans up both.
  SSL* ssl;
  int socket;
  int Read(char* buffer, int size) const {
    return ssl != nullptr
               ? SSL_read(ssl, buffer, size)
               : static_cast<int>(recv(socket, buffer, static_cast<std::size_t>(size), 0));
  }
  bool Write(const char* data, std::size_t size) const {
    return ssl != nullptr ? SSL_write(ssl, data, static_cast<int>(size)) == static_cast<int>(size)
                          : SendAll(socket, data, size);
  }
  bool Write(const std::string& text) const { return Write(text.data(), text.size()); }
  bool Pending() const { return ssl != nullptr && SSL_pending(ssl) > 0; }
};

// Relays between the client and the server's TCP until either side ends.
void Relay(const Client& client, int server) {
  char buffer[16384];
  for (;;) {
    // Decrypted bytes can sit inside the SSL object while the socket itself is quiet. Polling then
    // could sleep on data that is already here, so they are read first.
    bool fromClient = client.Pending();
    if (!fromClient) {
      pollfd fds[2] = {{client.socket, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, -1) <= 0) {
        return;
      }
      // Hang-up and error count as readable, so that recv reports them and the loop ends instead
      // of polling the same state again.
      if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = recv(server, buffer, sizeof buffer, 0);
        if (n <= 0 || !client.Write(buffer, static_cast<std::size_t>(n))) {
          return;
        }
      }
      fromClient = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    if (fromClient) {
      const int n = client.Read(buffer, sizeof buffer);
      if (n <= 0 || !SendAll(server, buffer, static_cast<std::size_t>(n))) {
        return;
      }
    }
  }
}

// Waits out `hold` on a client's connection; false when the client went, or the proxy's stop
// shut the socket down, before it was over.
bool WaitOut(int socket, std::chrono::milliseconds hold) {
  const auto end = std::chrono::steady_clock::now() + hold;
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    pollfd gone{socket, POLLRDHUP, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    if (poll(&gone, 1, static_cast<int>(left.count())) != 0) {
      return false;  // hung up, failed, or interrupted: nobody waits for the answer
    }
  }
  return true;
}

// A request a proxy got in absolute form ("GET http://host/path HTTP/1.1", then its head and
// whatever followed) as its host's server takes it: "GET /path", the same head without what was
// said to the proxy, and "Connection: close", so that the server ends the connection after its
// answer, and the relay with it.
std::string OriginForm(const std::string& received, const std::string& method,
                       const std::string& path) {
  std::string request = method + " " + path + " HTTP/1.1\r\n";
  const std::size_t headEnd = received.find("\r\n\r\n");
  for (std::size_t at = received.find("\r\n") + 2; at < headEnd + 2;) {
    const std::size_t end = received.find("\r\n", at);
    const std::string line = received.substr(at, end - at);
    std::string name = line.substr(0, line.find(':'));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name != "connection" && name != "proxy-connection" && name != "proxy-authorization") {
      request += line + "\r\n";
    }
    at = end + 2;
  }
  return request + "Connection: close\r\n\r\n" + received.substr(headEnd + 4);
}

// The caller owns the returned context. The certificate is loaded before the key, so OpenSSL
// rejects a key that does not belong to it.
SSL_CTX* ServerContext(const std::string& certificateFile, const std::string& keyFile) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr ||
      SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("forward proxy: cannot use " + certificateFile + " and " + keyFile);
  }
  return context;
}

}  // namespace

// The context is built before the listener, so unusable PEM files throw before any client is
// accepted.
ForwardProxy::ForwardProxy(const std::string& address, int port, const std::string& certificateFile,
                           const std::string& keyFile)
    : context_(ServerContext(certificateFile, keyFile)),
      listener_("HTTPS proxy", address, port, [this](int client) { Serve(client); }) {}

ForwardProxy::ForwardProxy(const std::string& address, int port, int status)
    : status_(status), listener_("proxy", address, port, [this](int client) { Serve(client); }) {}

// status_ stays 0 here, which is what lets Serve get as far as the domain check.
ForwardProxy::ForwardProxy(const std::string& address, int port, int refusedStatus,
                           std::vector<std::string> refusedDomains)
    : refusedStatus_(refusedStatus),
      refusedDomains_(std::move(refusedDomains)),
      listener_("proxy", address, port, [this](int client) { Serve(client); }) {}

ForwardProxy::ForwardProxy(const std::string& address, int port, std::chrono::milliseconds hold)
    : hold_(hold),
      listener_("holding proxy", address, port, [this](int client) { Serve(client); }) {}

// Members go in reverse order: listener_ is destroyed first, while the context and domain list its
// threads use still exist.
ForwardProxy::~ForwardProxy() = default;

void ForwardProxy::Serve(int socket) {
  // A write to a peer that left raises SIGPIPE in the writing thread: blocked here, the write
  // fails instead, and the process that runs the proxy keeps its own handling.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  int server = -1;
  SSL* ssl = context_ ? SSL_new(context_.get()) : nullptr;
  const Client client{ssl, socket};
  if (listener_.Track(socket) &&
      (!context_ || (ssl != nullptr && SSL_set_fd(ssl, socket) == 1 && SSL_accept(ssl) == 1))) {
    // The request's head, up to its blank line: a client waits for the answer to CONNECT before
    // it sends more.
    std::string head;
    char buffer[4096];
    while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
      const int n = client.Read(buffer, sizeof buffer);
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
    const std::size_t colon = target.rfind(':');
    const bool complete = head.find("\r\n\r\n") != std::string::npos;
    if (hold_.count() > 0 && (!complete || !WaitOut(socket, hold_))) {
      // Nothing to serve: the head never came whole, or the client or the proxy's stop came first.
    } else if (status_ == 407) {
      client.Write(
          "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
          "realm=\"corp\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (status_ != 0) {
      client.Write("HTTP/1.1 " + std::to_string(status_) +
                   " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (hold_.count() > 0 && target.rfind("http://", 0) == 0) {
      // http://HOST[:PORT]/PATH, HOST perhaps an IPv6 address in brackets.
      const std::size_t slash = target.find('/', 7);
      const std::string authority =
          target.substr(7, slash == std::string::npos ? slash : slash - 7);
      const std::size_t bracket = authority.find(']');
      const std::size_t portColon = authority.find(':', bracket == std::string::npos ? 0 : bracket);
      std::string host = authority.substr(0, portColon);
      if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
      }
      server =
          ConnectTo(host, portColon == std::string::npos ? "80" : authority.substr(portColon + 1));
      if (server < 0 || !listener_.Track(server)) {
        client.Write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      } else if (const std::string request =
                     OriginForm(head, line.substr(0, space),
                                slash == std::string::npos ? "/" : target.substr(slash));
                 SendAll(server, request.data(), request.size())) {
        Relay(client, server);
      }
    } else if (line.rfind("CONNECT ", 0) != 0 || colon == std::string::npos) {
      client.Write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    } else if (const std::string host = target.substr(0, colon);
               std::any_of(refusedDomains_.begin(), refusedDomains_.end(),
                           [&host](const std::string& domain) {
                             return host == domain || host.ends_with("." + domain);
                           })) {
      client.Write("HTTP/1.1 " + std::to_string(refusedStatus_) +
                   " Forbidden by policy\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
      server = ConnectTo(target.substr(0, colon), target.substr(colon + 1));
      if (server < 0 || !listener_.Track(server)) {
        client.Write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      } else if (client.Write("HTTP/1.1 200 Connection established\r\n\r\n")) {
        Relay(client, server);
      }
    }
  }
  SSL_free(ssl);
  listener_.Close(socket, server);
}
