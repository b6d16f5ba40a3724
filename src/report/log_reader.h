// Reads a log file as the checker writes it (src/log/log_lines.h holds its line shapes, and
// src/log/line_shape.h matches a line against one) into runs
// and checks, for conncheck-report. A file may hold several runs, one after another (the checker
// appends); Linux (LF) and Windows (CR LF) line ends, a UTF-8 byte-order mark, and UTF-16 with
// its byte-order mark in either byte order (Notepad's "Unicode"), are read alike. A log
// is outside input, which anyone can write: every text the reader returns is safe to show
// (ShownText, shared/text.h), and any file is read in one pass per line and bounded memory:
// a file over kMaxLogBytes is refused, a line over kMaxLineBytes is cut (the cut said at its
// end), and runs past the first kMaxRuns of a file are counted, not read.
//
// Failures are values: a file that is empty, too large or does not start like a conncheck log
// comes back with `error` and the line it concerns. A run cut short (the program killed) comes
// back as far as it got, its unfinished check marked. No input makes the reader crash or throw
// anything but std::bad_alloc. Stateless; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace report {

// A run of the checker writes well under 1 MiB in lines of at most a few kB.
inline constexpr std::size_t kMaxLogBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 10;  // after the timestamp
inline constexpr std::size_t kMaxRuns = 50;

enum class Verdict { kSuccess, kFailed, kUnfinished };

// A certificate the server sent, as the log names it ("-" where it has no such entry).
struct PresentedCertificate {
  int depth = 0;
  std::string subjectName, subjectOrganisation;
  std::string issuerName, issuerOrganisation;
  std::string validFrom, validTo;
};

struct Check {
  std::string name;         // the address, or the location's name for a tile request
  std::string url;          // what was requested
  int line = 0;             // where its block starts in the file, 1-based
  std::string bannerStamp;  // when its block started
  std::string startStamp;   // when the transfer started; empty when it never did
  Verdict verdict = Verdict::kUnfinished;
  bool reported = false;  // its report lines were read
  int localPort = 0;
  int remotePort = 0;
  double connectSeconds = 0;        // to the microsecond
  double preTransferSeconds = 0;    // to the microsecond
  double startTransferSeconds = 0;  // to 0.1 s
  double totalSeconds = 0;          // to 0.1 s
  std::string speed;
  std::string size;
  long long bytes = 0;
  // The received body's SHA-256, lowercase hex; empty where the log has no such line (or its
  // value is no such digest).
  std::string bodyDigest;
  int httpStatus = -1;
  std::string errorText;
  int errorCode = -1;
  int tries = -1;
  long long elapsedMs = -1;
  // libcurl's account ("== Info:" texts), in order: shown as it stands, read only by the check's
  // facts (check_facts.h).
  std::vector<std::string> info;
  // When its certificate did not verify: what the server sent, and why it was refused.
  std::vector<PresentedCertificate> chain;
  int failedDepth = -1;
  std::string verifyError;  // OpenSSL's reason
  // Whether the server's certificate is for the host asked for, as the checker logs it for every
  // chain of the server's it logs: one of these two, or neither in a log written before the line
  // was logged for a refused chain (its names then unknown).
  std::string coveredHost;       // a certificate for the host: the host asked for
  std::string wrongNameHost;     // a certificate for another name: the host asked for
  std::string certificateNames;  // and the names the certificate is for
  // The same of the HTTPS proxy the check went through, never taken for the server's.
  std::vector<PresentedCertificate> proxyChain;
  int proxyFailedDepth = -1;
  std::string proxyVerifyError;
};

// The machine the run was on, as its log names it; empty where the log has no such line.
struct Machine {
  std::string program;  // this program's and libcurl's versions
  std::string system;
  std::string dnsServers;
  std::string defaultRoute;  // "yes", "no", "unknown"; empty: no network line
  // Per address family, from the default-route line: "yes", "no", "unknown" (also for a value
  // the checker never writes); empty: not logged.
  std::string defaultRouteV4, defaultRouteV6;
  int adaptersUp = -1;  // up, loopback aside
  std::string adapters;
  // The network's facts as one text, as the views show them; empty without a network line.
  std::string NetworkText() const;
  std::vector<std::pair<std::string, std::string>> proxyVariables;  // name, value
  std::string systemProxy;  // Windows: the user's settings, not used by the program
  // The CA bundle line; `file` empty when the log has none.
  struct CaBundle {
    std::string file;
    bool read = false;  // false: the program could not read it
    long long bytes = -1;
    int certificates = -1;
    std::string newestFrom, sha256, shippedSha256;
    double loadMs = -1;  // the one load the line timed, or the one parse (parsedOnce)
    // The line says the program parsed the bundle once for the run, before its first check: its
    // TLS phases hold no load of it. An older program's line timed a load every check made.
    bool parsedOnce = false;
    bool Shipped() const { return read && !sha256.empty() && sha256 == shippedSha256; }
  } caBundle;
};

struct Run {
  int line = 0;  // where it starts in the file, 1-based
  std::string startStamp;
  std::vector<Check> checks;
  bool tileTestReached = false;
  std::size_t firstTileCheck = 0;  // the index of the tile test's first check, once reached
  std::string stoppedEarly;        // the program's own reason, when it stopped early
  Machine machine;
};

struct LogFile {
  std::vector<Run> runs;        // at most kMaxRuns
  std::size_t runsLeftOut = 0;  // the runs after those, counted
  std::string error;            // why the file is refused; empty when it was read
  int errorLine = 0;
};

LogFile ReadLog(std::string_view bytes);

// Whether the bytes start as a conncheck log does (what ReadLog reads of the first line that is
// not blank, in any of its encodings): how a folder's logs are told from its other files,
// whatever their names. Reads at most the first 64 KiB.
bool StartsLikeLog(std::string_view bytes);

// The text of UTF-16 bytes that start with a byte-order mark (FF FE little-endian, FE FF
// big-endian) as UTF-8, a lone surrogate as U+FFFD and an odd last byte left out; none for bytes
// without that mark. Linear in the bytes.
std::optional<std::string> FromUtf16(std::string_view bytes);

// Seconds since 1970 of a stamp that starts "YYYY-MM-DD HH:MM:SS" (local or UTC alike, read as
// written); false, `seconds` untouched, when it does not start so.
bool SecondsOf(const std::string& stamp, long long* seconds);

// Seconds from `from` to `to`, both "YYYY-MM-DD HH:MM:SS" local times; 0 when unreadable.
double SecondsBetween(const std::string& from, const std::string& to);

}  // namespace report
