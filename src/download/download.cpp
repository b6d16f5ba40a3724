#include "download/download.h"

#include <openssl/evp.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "download/certificate_log.h"
#include "download/server_authorities.h"
#include "log/log.h"
#include "log/log_lines.h"
#include "log/text_format.h"
#include "shared/text.h"

namespace {

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Redirects are followed up to this many times, so a redirect loop fails within seconds on
// every libcurl version (older ones treat an unset limit as no limit).
constexpr long kMaxRedirects = 30;

// Sets the job's options in order; the first one that fails ends the chain with its code.
CURLcode SetOptions(CURL* handle, const std::string& url, long timeoutSeconds, WriteSink* sink,
                    char* errorBuffer) {
  CURLcode rc = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) {
      rc = curl_easy_setopt(handle, option, value);
    }
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_VERBOSE, 1L);
  set(CURLOPT_DEBUGFUNCTION, &CurlDebugFunc);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  // A redirect leads to HTTP or HTTPS only: another scheme (ftp://) would test nothing the checks
  // are for, and libcurl would take its proxy from a variable the log neither states nor hides
  // (ftp_proxy). libcurl 7.85 and later; Debian 12 ships 7.88, the Windows build is made from
  // the same source.
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_WRITEFUNCTION, &CurlWriteFunc);
  set(CURLOPT_WRITEDATA, static_cast<void*>(sink));
  set(CURLOPT_HEADERFUNCTION, &CurlHeaderFunc);
  set(CURLOPT_TIMEOUT, timeoutSeconds);
  // The transfer's option table is extended here on purpose with two limits, the connection's and
  // the low speed's (its two options), while the 360 s limit above stays as it is: a check that a
  // firewall drops, or whose server connects and says nothing, then ends within seconds rather
  // than minutes (download.h says why each is what it is). libcurl's account names the limit that
  // ended a check.
  set(CURLOPT_CONNECTTIMEOUT, kConnectLimitSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  set(CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  set(CURLOPT_NOPROGRESS, 1L);
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  // The servers are verified against the run's authorities alone, parsed once from cacert.pem
  // before the first transfer (server_authorities.h), never against a file or folder libcurl
  // reads itself: left unset, these two would take the ones Debian's libcurl was built with, the
  // system's store, where an inspecting product puts its authority.
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  return rc;
}

// The run's authorities for the server's handshake, through the context function; none (the
// bundle could not be used): a bundle in memory that holds no certificate, which libcurl refuses
// for the server's handshake alone with CURLE_SSL_CACERT_BADFILE, as it refused a bundle file it
// could not load, and falls back to nothing. A proxy's own bundle is another option, untouched.
CURLcode SetServerAuthorityOptions(CURL* handle, const ServerAuthorities* authorities) {
  CURLcode rc = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &PrepareHandshake);
  if (rc == CURLE_OK) {
    rc = curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA,
                          static_cast<void*>(const_cast<ServerAuthorities*>(authorities)));
  }
  if (rc == CURLE_OK && authorities == nullptr) {
    static const char kNoCertificate[] = "";
    curl_blob none{const_cast<char*>(kNoCertificate), 0, CURL_BLOB_COPY};
    rc = curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &none);
  }
  return rc;
}

// An HTTPS proxy is the company's, signed by the authority its IT installs in the system's trust
// store, not in the shipped bundle: it is verified against the system's store, the servers still
// against cacert.pem alone. On Windows that is the Windows certificate store; elsewhere the bundle
// libcurl was built to use, named here so that it holds whatever the servers' settings are.
void TrustSystemStoreForProxy(CURL* handle) {
#ifdef _WIN32
  (void)curl_easy_setopt(handle, CURLOPT_PROXY_SSL_OPTIONS,
                         static_cast<long>(CURLSSLOPT_NATIVE_CA));
#else
  char* bundle = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr) {
    (void)curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, bundle);
  }
#endif
}

}  // namespace

void InitLibcurl() {
  static std::once_flag globalInit;
  std::call_once(globalInit, [] { (void)curl_global_init(CURL_GLOBAL_ALL); });
}

namespace OSM {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

void Download::Run() {
  LogToFile(log_lines::kStart, url);
  startTimeNs = SteadyNowNs();
  state.store(DownloadState::Running, std::memory_order_release);

  InitLibcurl();
  // Held to the transfer's end: the handshakes read its store.
  const std::shared_ptr<const ServerAuthorities> authorities = RunServerAuthorities();

  std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
  transferHandle = handle.get();
  std::unique_ptr<curl_slist, HeaderListDeleter> headerList;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  int tries = 0;

  CURLcode rc = CURLE_OK;
  std::string utf8Url;
  if (!Utf16ToUtf8(url, &utf8Url)) {
    // The address came from bytes that are not UTF-8; sending any other address in its place
    // would test the wrong thing.
    LogToFile(log_lines::kInvalidAddress, url);
    rc = CURLE_URL_MALFORMAT;
  } else {
    rc = SetOptions(handle.get(), utf8Url, timeoutSeconds, &sink, errorBuffer);
  }
  if (rc == CURLE_OK) {
    rc = SetServerAuthorityOptions(handle.get(), authorities.get());
  }
  if (rc == CURLE_OK) {
    // The results of these are deliberately not tested: the transfer goes ahead regardless.
    if (!headers.empty()) {
      curl_slist* list = nullptr;
      for (const std::string& line : headers) {
        if (curl_slist* longer = curl_slist_append(list, line.c_str())) {
          list = longer;
        }
      }
      headerList.reset(list);
      (void)curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, list);
    }
    if (!acceptEncoding.empty()) {
      (void)curl_easy_setopt(handle.get(), CURLOPT_ACCEPT_ENCODING, acceptEncoding.c_str());
    }
    TrustSystemStoreForProxy(handle.get());
    // One try; a status other than 200 would repeat it only while fewer than one try was made.
    do {
      ++tries;
      sink.byteCount = 0;
      sink.body = BodyStream();
      rc = curl_easy_perform(handle.get());
      long status = 0;
      (void)curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
      httpStatus = static_cast<std::int32_t>(status);
    } while (httpStatus != 200 && tries < 1);
  }

  // Read even when no try was made; a missing handle leaves the fields as they were.
  if (handle) {
    long local = localPort, remote = remotePort;
    (void)curl_easy_getinfo(handle.get(), CURLINFO_PRETRANSFER_TIME, &preTransferTime);
    (void)curl_easy_getinfo(handle.get(), CURLINFO_STARTTRANSFER_TIME, &startTransferTime);
// The double form keeps the fraction of the speed, which the report truncates itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    (void)curl_easy_getinfo(handle.get(), CURLINFO_SPEED_DOWNLOAD, &downloadSpeed);
#pragma GCC diagnostic pop
    (void)curl_easy_getinfo(handle.get(), CURLINFO_TOTAL_TIME, &totalTime);
    (void)curl_easy_getinfo(handle.get(), CURLINFO_CONNECT_TIME, &connectTime);
    (void)curl_easy_getinfo(handle.get(), CURLINFO_LOCAL_PORT, &local);
    (void)curl_easy_getinfo(handle.get(), CURLINFO_PRIMARY_PORT, &remote);
    localPort = static_cast<std::int32_t>(local);
    remotePort = static_cast<std::int32_t>(remote);
  }
  handle.reset();
  headerList.reset();
  if (rc == CURLE_SSL_CACERT_BADFILE && !authorities) {
    // libcurl's own line names a bundle in memory, which no reader of the log knows of.
    LogToFile(log_lines::kInfo, log_lines::kNoServerAuthorities);
  }
  resultCode = static_cast<std::int32_t>(rc);
  errorText = curl_easy_strerror(rc);
  const auto elapsedMs = static_cast<std::int32_t>((SteadyNowNs() - startTimeNs) / 1000000);
  // After every figure is read: taken in the write callback, the digest held up the transfer
  // itself wherever the body came faster than it is hashed (on loopback, a 1 GiB body's Total
  // Time half as long again, bench/). Of the bytes counted alone: a write that failed may have
  // left part of its piece in the stream.
  const std::string digest =
      digestBody ? Sha256Hex(sink.body.view().substr(0, sink.byteCount)) : std::string();

  const auto speed = static_cast<std::uint32_t>(static_cast<std::int64_t>(downloadSpeed));
  const auto size = static_cast<std::uint32_t>(sink.byteCount);
  LogToFile(log_lines::kPerformed, url);
  LogToFile(log_lines::kLocalPort, localPort);
  LogToFile(log_lines::kRemotePort, remotePort);
  LogToFile(log_lines::kConnectTime, connectTime);
  LogToFile(log_lines::kPreTransferTime, preTransferTime);
  LogToFile(log_lines::kStartTransferTime, startTransferTime);
  LogToFile(log_lines::kSpeed, ByteSizeText(speed));
  LogToFile(log_lines::kSize, ByteSizeText(size), static_cast<std::int32_t>(size));
  if (digestBody && !digest.empty()) {
    LogToFile(log_lines::kBodyDigest, digest);
  } else if (digestBody) {
    LogNotLogged("the body's SHA-256", "OpenSSL could not make one");
  }
  LogToFile(log_lines::kHttpStatus, httpStatus);
  LogToFile(log_lines::kErrorText, errorText);
  LogToFile(log_lines::kErrorCode, resultCode);
  LogToFile(log_lines::kTotalTime, totalTime);
  if (resultCode <= 0) {
    LogToFile(log_lines::kCompleted, tries, elapsedMs);
    state.store(DownloadState::Completed, std::memory_order_release);
  } else {
    LogToFile(log_lines::kFailed, tries, elapsedMs);
    state.store(DownloadState::Failed, std::memory_order_release);
  }
}

}  // namespace OSM

std::size_t CurlWriteFunc(char* data, std::size_t size, std::size_t count, void* sink) {
  auto* target = static_cast<WriteSink*>(sink);
  const std::size_t n = size * count;
  target->body.write(data, static_cast<std::streamsize>(n));
  if (!target->body) {
    return 0;
  }
  target->byteCount += n;
  return n;
}

std::size_t CurlHeaderFunc(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

int CurlDebugFunc(CURL*, curl_infotype kind, char* text, std::size_t length, void*) {
  if (kind == CURLINFO_TEXT) {
    if (length != 0) {
      // No exception may pass back into libcurl; a line that cannot be written is said so.
      try {
        // Each text of libcurl's ends in one line feed, the end of its line. Any other is part
        // of what it says (a proxy variable may hold one) and is shown escaped as every control
        // character is: deleting it would join the text around it into a form of a password the
        // log no longer knows.
        std::string line;
        line.reserve(length);  // before any use of `length`: a size no string holds throws here
        line.append(text, length);
        if (line.back() == '\n') {
          line.pop_back();
        }
        // libcurl's text carries what servers sent (a certificate's names among it) raw: shown,
        // never obeyed. It names the proxy it takes from the environment whole, password
        // included: the log hides it.
        LogToFile(log_lines::kInfo, ShownText(line));
      } catch (const std::exception& error) {
        LogNotLogged("libcurl's text", error.what());
      }
    }
    return 0;
  }
  return kind >= CURLINFO_HEADER_IN && kind <= CURLINFO_SSL_DATA_OUT ? 1 : 0;
}
