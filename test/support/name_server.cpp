/*
 * Answers DNS queries over UDP from two fixed lists of names, on one background thread. The
 * constructor checks and normalises the lists, binds the socket and starts the thread. Serve then
 * waits for datagrams, passes what arrives to Answer and sends back the bytes it returns, if there
 * are any. The lists do not change once the thread runs, so they need no lock. The destructor
 * stops the thread through a pipe before it closes the descriptors.
 */
#include "name_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

// The fields and codes of a DNS message that this server reads or writes.
constexpr std::size_t kHeaderBytes = 12;
constexpr int kTypeA = 1, kTypeAaaa = 28, kTypeAny = 255;
constexpr int kClassIn = 1, kClassAny = 255;
enum Rcode { kNoError = 0, kFormatError = 1, kNoSuchName = 3, kNotImplemented = 4, kRefused = 5 };

// Both lists and the name asked for go through here, so that lookups can compare with plain
// equality: "Example.COM." becomes "example.com".
std::string Canonical(std::string name) {
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// High byte first, as DNS sends numbers: bytes 0x01 0x00 give 256. The caller makes sure that at +
// 1 is inside bytes.
int Number16(const std::string& bytes, std::size_t at) {
  return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
}

void Append16(std::string* bytes, int value) {
  bytes->push_back(static_cast<char>((value >> 8) & 0xFF));
  bytes->push_back(static_cast<char>(value & 0xFF));
}

}  // namespace

NameServer::NameServer(const std::string& address, int port,
                       std::vector<std::pair<std::string, std::string>> addresses,
                       std::vector<std::string> noSuchNames) {
  for (auto& [name, served] : addresses) {
    in6_addr any;
    if (inet_pton(AF_INET, served.c_str(), &any) != 1 &&
        inet_pton(AF_INET6, served.c_str(), &any) != 1) {
      throw std::runtime_error("name server: " + served + " is no address");
    }
    addresses_.emplace_back(Canonical(name), served);
  }
  for (std::string& name : noSuchNames) {
    noSuchNames_.push_back(Canonical(name));
  }
  sockaddr_in listenAddress{};
  listenAddress.sin_family = AF_INET;
  listenAddress.sin_port = htons(static_cast<std::uint16_t>(port));
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The order matters: the address is parsed into listenAddress before bind reads it, and the pipe
  // comes last, so that a failure leaves at most the socket to close.
  if (socket_ < 0 || inet_pton(AF_INET, address.c_str(), &listenAddress.sin_addr) != 1 ||
      bind(socket_, reinterpret_cast<sockaddr*>(&listenAddress), sizeof listenAddress) != 0 ||
      pipe2(wakePipe_, O_CLOEXEC) != 0) {
    if (socket_ >= 0) {
      close(socket_);
    }
    throw std::runtime_error("name server: cannot serve on " + address + ":" +
                             std::to_string(port));
  }
  thread_ = std::thread([this] { Serve(); });
}

// The byte makes Serve's poll return, which otherwise waits without limit. The join comes before
// the closes, so that the thread does not use a closed descriptor.
NameServer::~NameServer() {
  (void)!write(wakePipe_[1], "x", 1);
  thread_.join();
  close(socket_);
  close(wakePipe_[0]);
  close(wakePipe_[1]);
}

void NameServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
      return;
    }
    // A query over UDP is at most 512 bytes, or what its sender says it takes (EDNS): a larger
    // datagram is cut to the buffer and then answered as malformed, or not at all.
    char buffer[4096];
    sockaddr_storage from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n =
        recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n <= 0) {
      continue;
    }
    const std::string answer = Answer(std::string(buffer, static_cast<std::size_t>(n)));
    if (!answer.empty()) {
      sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
             fromSize);
    }
  }
}

std::string NameServer::Answer(const std::string& query) const {
  if (query.size() < kHeaderBytes || (query[2] & 0x80) != 0) {
    return "";  // cut short, or itself an answer
  }
  const int opcode = (query[2] >> 3) & 0x0F;
  // The question: a name of labels, each after its length (a query has no pointers), its type
  // and class.
  std::string name;
  std::size_t at = kHeaderBytes;
  bool wellFormed = Number16(query, 4) == 1;  // one question
  while (wellFormed && at < query.size() && query[at] != 0) {
    const auto length = static_cast<unsigned char>(query[at]);
    // DNS allows 63 bytes a label and 255 a name. The strict comparison with the query's size
    // leaves at least one byte after the label, for the next length or the final zero.
    wellFormed = length <= 63 && at + 1 + length < query.size() && name.size() + length < 255;
    if (wellFormed) {
      name += (name.empty() ? "" : ".") + query.substr(at + 1, length);
      at += 1 + length;
    }
  }
  wellFormed = wellFormed && at + 5 <= query.size();
  const std::size_t questionEnd = wellFormed ? at + 5 : kHeaderBytes;
  const int type = wellFormed ? Number16(query, at + 1) : 0;
  const int klass = wellFormed ? Number16(query, at + 3) : 0;

  std::vector<std::string> records;  // each answer's type and data
  int rcode = kNoError;
  name = Canonical(name);
  if (!wellFormed) {
    rcode = kFormatError;
  } else if (opcode != 0) {
    rcode = kNotImplemented;
  } else if (klass != kClassIn && klass != kClassAny) {
    rcode = kRefused;
  } else if (std::find(noSuchNames_.begin(), noSuchNames_.end(), name) != noSuchNames_.end()) {
    rcode = kNoSuchName;
  } else if (std::none_of(addresses_.begin(), addresses_.end(),
                          [&name](const auto& served) { return served.first == name; })) {
    rcode = kRefused;
  } else {
    // A name listed with several addresses gets a record for each that fits the type. When none
    // fits, the answer has no error and no records, which tells the client that the name exists
    // without such an address.
    for (const auto& [served, address] : addresses_) {
      in_addr v4;
      in6_addr v6;
      std::string record;
      if (served != name) {
        continue;
      }
      if ((type == kTypeA || type == kTypeAny) && inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        Append16(&record, kTypeA);
        record.append(reinterpret_cast<const char*>(&v4), sizeof v4);
      } else if ((type == kTypeAaaa || type == kTypeAny) &&
                 inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        Append16(&record, kTypeAaaa);
        record.append(reinterpret_cast<const char*>(&v6), sizeof v6);
      }
      if (!record.empty()) {
        records.push_back(record);
      }
    }
  }

  // The header: the query's id, an answer (with the query's opcode and wish for recursion) from
  // a server that has the final word on these names and recurses, one question, the records.
  std::string answer = query.substr(0, 2);
  answer.push_back(static_cast<char>(0x80 | (opcode << 3) | 0x04 | (query[2] & 0x01)));
  answer.push_back(static_cast<char>(0x80 | rcode));
  Append16(&answer, wellFormed ? 1 : 0);
  Append16(&answer, static_cast<int>(records.size()));
  Append16(&answer, 0);
  Append16(&answer, 0);
  answer += query.substr(kHeaderBytes, questionEnd - kHeaderBytes);
  for (const std::string& record : records) {
    // A pointer: the two top bits mark it, and the rest is the offset 12, where the question's
    // name starts right after the header.
    answer += "\xC0\x0C";  // the question's name
    answer += record.substr(0, 2);
    Append16(&answer, kClassIn);
    // The length is given because the string would otherwise end at the first zero byte.
    answer += std::string("\0\0\0\x3C", 4);  // kept 60 s
    // Without the two type bytes: 4 for an IPv4 address, 16 for an IPv6 one.
    Append16(&answer, static_cast<int>(record.size() - 2));
    answer += record.substr(2);
  }
  return answer;
}
