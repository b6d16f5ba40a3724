// The shapes of the lines the checker writes to its log, in one place: the driver and the
// transfer write with them, and conncheck-report reads returned logs with them. Each is a printf
// format for LogPrint, which adds the timestamp in front and the line end behind.
//
// Support desks read these lines and tools parse them: the tests hold every byte of the log, so a
// change here shows as a failing test, never as a silent change in the field.
#pragma once

namespace log_lines {

// The driver.
inline constexpr char kConnectionTestHeading[] = "Testing connections...";
// Once per run, to the log file only, right after the first heading: the machine it ran on.
inline constexpr char kMachineProgram[] = "+++Machine program: conncheck %s; %s";  // and libcurl's
// The version (major, minor) from which the log writes a backslash of outside text as "\\"
// (ShownText), so that "\x1b" from a server no longer reads as an escaped ESC; a reader tells a
// run's version by its program line.
struct ProgramVersion {
  int major, minor;
};
inline constexpr ProgramVersion kBackslashEscapedSince = {1, 1};
inline constexpr char kMachineSystem[] = "+++Machine system: %s";
inline constexpr char kMachineDns[] = "+++Machine DNS servers: %s";
// "yes", "no" or "unknown"; the adapters that are up, loopback aside (-1: unknown); then each
// adapter as "NAME (up, loopback, IPv4, IPv6)", no address or hardware identifier.
inline constexpr char kMachineNetwork[] =
    "+++Machine network: default route %s, adapters up beyond loopback %i: %s";
// The same default route per address family ("yes", "no" or "unknown" each), from the same
// routing tables: an IPv6 check that fails where only IPv4 has a way out reads differently from
// one on a machine with no way out at all. The network line above stays as it was for the
// readers of older logs.
inline constexpr char kMachineDefaultRoutes[] = "+++Machine default route: IPv4 %s, IPv6 %s";
inline constexpr char kMachineProxyVariable[] = "+++Machine proxy variable %s: %s";
inline constexpr char kMachineNoProxy[] = "+++Machine proxy variable: none set";
inline constexpr char kMachineSystemProxy[] =
    "+++Machine system proxy settings, not used by this program: %s";
// The CA bundle HTTPS is verified against, as the program opens it (no folder, which would hold
// the user's name): its size, the certificates in it that parse, the newest one's start of
// validity, its SHA-256 and that of the bundle the build made (lowercase hex), and how long one
// load of it takes as libcurl loads it inside every HTTPS check's TLS phase.
inline constexpr char kMachineCaBundle[] =
    "+++Machine CA bundle %s: %i bytes, %i certificates, newest valid from %s, SHA-256 %s, "
    "shipped SHA-256 %s, one load %.1f ms";
inline constexpr char kMachineCaBundleUnread[] = "+++Machine CA bundle %s: cannot be read";
// The machine line of a run that parses the bundle once, before its first check: its HTTPS
// checks' TLS phases hold no load of it. The older line ("one load") timed a load that each
// check made again.
inline constexpr char kMachineCaBundleParsedOnce[] =
    "+++Machine CA bundle %s: %i bytes, %i certificates, newest valid from %s, SHA-256 %s, "
    "shipped SHA-256 %s, parsed once for the run in %.1f ms";
inline constexpr char kTileTestHeading[] = "Testing connection Openstreetmap...";
inline constexpr char kBanner[] = "+++ %s ****************************************************";
inline constexpr char kVerdict[] = "%s - %s";       // address or the tile request's address
inline constexpr char kTileVerdict[] = "%ws - %s";  // the tile request's address, wide
inline constexpr char kSuccess[] = "success";
inline constexpr char kFailure[] = "failed";
inline constexpr char kNotStarted[] = "+++Download not started, no thread: %s";
inline constexpr char kStoppedEarly[] = "conncheck stopped early: %s";
// On the console alone, after the verdicts, when the log file beside the program could not be
// created or a line of it could not be written (the disk full, the folder read-only): the file's
// name and the system's reason. The log itself says nothing of it, as it cannot.
inline constexpr char kLogNotCreated[] = "The log file %s could not be created: %s";
inline constexpr char kLogNotWritten[] =
    "The log file %s is incomplete, a line could not be written: %s";

// A transfer: the start, libcurl's own account, the report in this order, the final line.
inline constexpr char kStart[] = "+++Download Start: %ls";
inline constexpr char kInvalidAddress[] =
    "+++Download Address is not valid UTF-8 text, not requested: %ls";
inline constexpr char kInfo[] = "== Info: %s";
// The transfer's own text in an info line, after libcurl's, where the run has no authorities to
// verify servers against: libcurl's text then names a bundle in memory.
inline constexpr char kNoServerAuthorities[] =
    "cacert.pem gave no certificate when the run started (the machine line says why); no other "
    "store is used, so no server can be verified";
inline constexpr char kPerformed[] = "+++Download Performed: %ls";
inline constexpr char kLocalPort[] = "+++Download HTTP Connect on local port: %i";
inline constexpr char kRemotePort[] = "+++Download HTTP Connect on destination port: %i";
inline constexpr char kConnectTime[] = "+++Download HTTP Connect time: %f seconds";
inline constexpr char kPreTransferTime[] = "+++Download Pre transfer time: %f seconds";
inline constexpr char kStartTransferTime[] = "+++Download Start transfer time: %.1f seconds";
inline constexpr char kSpeed[] = "+++Download Download speed: %s/sec";
inline constexpr char kSize[] = "+++Download Download size: %s - (%i)";
// The received body's SHA-256 (lowercase hex; that of no bytes where none came): which of two
// answers of one size a page was, a block page or the real one. Of the body alone, never of a
// header sent.
inline constexpr char kBodyDigest[] = "+++Download Body SHA-256: %s";
inline constexpr char kHttpStatus[] = "+++Download HTTP Response: %i";
inline constexpr char kErrorText[] = "+++Download CURL error: %s";
inline constexpr char kErrorCode[] = "+++Download CURL error code: %i";
inline constexpr char kTotalTime[] = "+++Download Total Time: %.1f seconds";
inline constexpr char kCompleted[] = "+++Download Completed with %i try(tries) in %i ms";
inline constexpr char kFailed[] = "+++Download failed! with %i try(tries) in %i ms";
// What a callback that only observes could not write (it failed inside libcurl or OpenSSL, where
// no exception may pass); the transfer goes on as it would have.
inline constexpr char kNotLogged[] = "+++Download %s could not be logged: %s";

// A certificate that failed verification, among its transfer's "== Info:" lines: each certificate
// the server sent, in its order (depth 0 is the server's own), then why OpenSSL refused it, or
// the names of a certificate for another host. Every chain of the server's that is logged ends
// with one line of its names: for the host asked for, or not, with the names it has. Values come
// from the server, bounded and with control characters shown; "-" where a certificate has no such
// entry.
inline constexpr char kCertificate[] =
    "+++Certificate depth %i: subject CN=%s O=%s; issuer CN=%s O=%s; valid %s to %s";
inline constexpr char kCertificatesLeftOut[] = "+++Certificate chain: %i more not logged";
inline constexpr char kCertificateFailure[] = "+++Certificate verification failed at depth %i: %s";
inline constexpr char kCertificateNames[] = "+++Certificate is not for %s: its names are %s";
inline constexpr char kCertificateForHost[] = "+++Certificate is for %s";
// The same of an HTTPS proxy's certificate, told apart from the server's by the name its
// handshake was made for; its name is libcurl's to check, so it has no "is not for" line.
inline constexpr char kProxyCertificate[] =
    "+++Proxy certificate depth %i: subject CN=%s O=%s; issuer CN=%s O=%s; valid %s to %s";
inline constexpr char kProxyCertificatesLeftOut[] =
    "+++Proxy certificate chain: %i more not logged";
inline constexpr char kProxyCertificateFailure[] =
    "+++Proxy certificate verification failed at depth %i: %s";

}  // namespace log_lines
