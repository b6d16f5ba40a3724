// One download job: one HTTP or HTTPS GET of one address through libcurl, with its request
// settings, the statistics and outcome of the transfer, and the received body.
//
// A job is a plain record, made only by the download manager and always held through a
// std::shared_ptr. Run performs the transfer once, on a thread of its own; it writes the job's
// transfer diagnostics to the log file and ends by storing the final state.
//
// Failures are values: a failed transfer ends Failed with libcurl's code in resultCode, its text
// in errorText and the HTTP status read (0 when no response came, -1 when no try was made). An
// HTTP error status alone is not a failure.
//
// Threads: while Run runs, other threads read only `state`. Run stores the final state last,
// with release ordering; a thread that loads a final state with acquire ordering sees every other
// field complete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

enum class DownloadState : std::int32_t { Queued = 0, Running = 1, Completed = 2, Failed = 4 };

// The bundle HTTPS is verified against, as the program opens it: the machine line's reader reads
// it once per run, and the transfers verify servers against what it parsed
// (server_authorities.h). A name in the working directory, never a path, which would hold the
// user's name.
inline constexpr char kCaBundleFile[] = "cacert.pem";

// libcurl's global init, once per process whoever calls first: the transfers, and the machine
// line's load of the bundle before them. Call it first on the main thread, before any transfer
// thread starts, as libcurl requires; later calls do nothing.
void InitLibcurl();

inline bool IsFinal(DownloadState state) {
  return state == DownloadState::Completed || state == DownloadState::Failed;
}

// The body is kept in an in-memory output string stream. Its buffers come from the usual heap:
// offering large ones to the kernel for transparent huge pages was measured slower (each fault
// may wait for the kernel to compact memory into a 2 MiB page).
using BodyStream = std::ostringstream;

// Receives a job's response body.
struct WriteSink {
  std::uint64_t byteCount = 0;  // Body bytes taken in the current try.
  BodyStream body;
};

// The limits that end a transfer, with why each is what it is. A run checks one address after
// another, so each limit a check waits out adds to the run: with these, a check that nothing
// answers ends 20 s after it starts, or after 30 s of silence once connected, unless its data
// keeps moving.
//
// The whole transfer, every job's timeoutSeconds: a transfer that moves, however slowly, may take
// this long, so a slow but working link still shows its speed and size.
inline constexpr std::int32_t kTransferLimitSeconds = 360;
// The connection, from the name's lookup through TCP, a proxy's tunnel and the TLS handshake. A
// working one stands within a few seconds even over a satellite link, and 20 s leaves room for
// the kernel to send a lost SYN four more times (after 1, 3, 7 and 15 s). Without it a firewall
// that drops packets holds each check until the kernel gives up, over two minutes, and libcurl's
// own limit is 300 s.
inline constexpr long kConnectLimitSeconds = 20;
// After the connection: the transfer ends when fewer than kLowSpeedBytes bytes a second came over
// kLowSpeedSeconds. A server that answers at all sends its first byte within seconds, and one
// byte a second is nothing at all, so this ends only a connection that has gone silent (a hung
// server, a broken transparent proxy), never a slow one; a trickle above it runs to the whole
// transfer's limit.
inline constexpr long kLowSpeedBytes = 1;
inline constexpr long kLowSpeedSeconds = 30;

namespace OSM {

struct Download {
  explicit Download(std::u16string address) : url(std::move(address)) {}
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Performs the transfer (once per job) and moves state to Running, then Completed or Failed.
  void Run();

  std::int64_t startTimeNs = 0;
  std::int32_t resultCode = 0;
  std::int32_t httpStatus = -1;
  std::uint32_t priority = 0;
  std::int32_t timeoutSeconds = kTransferLimitSeconds;
  double preTransferTime = 0;    // seconds
  double startTransferTime = 0;  // seconds
  double downloadSpeed = 0;      // bytes per second
  double totalTime = 0;          // seconds
  double connectTime = 0;        // seconds
  std::int32_t localPort = 0;
  std::int32_t remotePort = 0;
  const std::u16string url;
  std::string errorText;
  WriteSink sink;
  std::atomic<DownloadState> state{DownloadState::Queued};
  CURL* transferHandle = nullptr;  // Meaningful only inside Run.
  std::vector<std::string> headers;
  std::string acceptEncoding;
  // The report's digest line: the SHA-256 of the body taken (the bytes the size line counts, as
  // libcurl hands them over, after undoing a content encoding it asked for), worked out once the
  // transfer's figures are read, so that none of them holds it. false: no digest, no line; what
  // the benchmark measures its cost against.
  bool digestBody = true;
};

// The SHA-256 of `bytes` in lower-case hex, as the log writes a body's and the CA bundle's;
// empty where OpenSSL cannot make one (no memory for its state).
std::string Sha256Hex(std::string_view bytes);

}  // namespace OSM

// libcurl callbacks of a job's transfer. CurlDebugFunc writes each informational text of
// libcurl's as one "== Info:" line, without its line feeds and shown as ShownText shows outside
// text; the other kinds of text it leaves out.
std::size_t CurlWriteFunc(char* data, std::size_t size, std::size_t count, void* sink);
std::size_t CurlHeaderFunc(char* data, std::size_t size, std::size_t count, void* user);
int CurlDebugFunc(CURL* handle, curl_infotype kind, char* text, std::size_t length, void* user);
