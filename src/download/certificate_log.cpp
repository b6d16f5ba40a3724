#include "download/certificate_log.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "log/log.h"
#include "log/log_lines.h"
#include "shared/text.h"

namespace {

// A value from a certificate as the log takes it: shown (never obeyed) and bounded; the
// separators the lines put between values (';', '=') escaped inside them, so that a server cannot
// move a boundary (a common name "x O=y; issuer CN=Fake" would otherwise name another issuer).
std::string Field(std::string_view text) {
  return ShownText(text, kMaxFieldBytes, ";=");
}

// The host of the handshake under way on this thread: libcurl makes a new OpenSSL context for
// each connection and calls the context function first, on the transfer's own thread.
thread_local std::string handshakeHost;
// The authorities the server's handshake under way on this thread verifies against, set with the
// host; the transfer holds them until its end.
thread_local const ServerAuthorities* handshakeAuthorities = nullptr;

// One entry of a name, such as the common name or the organisation; "-" when it has none.
std::string NameEntry(const X509_NAME* name, int nid) {
  const int at = name == nullptr ? -1 : X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) {
    return "-";
  }
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) {
    return "?";
  }
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return Field(text);
}

// The names a certificate is for (its subject alternative names), as "DNS:a, IP:b".
std::string NamesOf(X509* certificate) {
  struct NamesDeleter {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
  };
  std::unique_ptr<GENERAL_NAMES, NamesDeleter> names(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
  std::string text;
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    std::string one;
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* dns = name->d.dNSName;
      one = "DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                 static_cast<std::size_t>(ASN1_STRING_length(dns)));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = name->d.iPAddress;
      const unsigned char* b = ASN1_STRING_get0_data(ip);
      char address[64] = "IP:?";
      if (ASN1_STRING_length(ip) == 4) {
        std::snprintf(address, sizeof address, "IP:%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
      } else if (ASN1_STRING_length(ip) == 16) {
        std::snprintf(address, sizeof address, "IP:%x:%x:%x:%x:%x:%x:%x:%x", b[0] << 8 | b[1],
                      b[2] << 8 | b[3], b[4] << 8 | b[5], b[6] << 8 | b[7], b[8] << 8 | b[9],
                      b[10] << 8 | b[11], b[12] << 8 | b[13], b[14] << 8 | b[15]);
      }
      one = address;
    } else {
      continue;
    }
    text += (text.empty() ? "" : ", ") + one;
  }
  return Field(text.empty() ? "none" : text);
}

// Whether the handshake of this store is a proxy's: the server's is made for the transfer's host
// (libcurl names it in the handshake, or, for a host given by its address, names none); one made
// for another name, or for none while the host is a name, is the proxy's the transfer goes
// through. Read from the handshake itself, never guessed from the proxy settings.
bool IsProxyHandshake(const SSL* ssl) {
  const char* name = ssl == nullptr ? nullptr : SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  std::string_view host = handshakeHost;
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);  // libcurl names "example.com." as "example.com"
  }
  if (name == nullptr) {
    struct AddressDeleter {
      void operator()(ASN1_OCTET_STRING* address) const { ASN1_OCTET_STRING_free(address); }
    };
    const std::unique_ptr<ASN1_OCTET_STRING, AddressDeleter> address(
        a2i_IPADDRESS(handshakeHost.c_str()));
    return address == nullptr;
  }
  const std::string_view named = name;
  return named.size() != host.size() ||
         !std::equal(named.begin(), named.end(), host.begin(), [](char a, char b) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

bool IsProxyHandshake(X509_STORE_CTX* store) {
  return IsProxyHandshake(static_cast<const SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx())));
}

// Whether the certificate's names cover the host of the handshake, as libcurl checks them once
// the chain holds: a name (wildcards as OpenSSL allows them) or an address.
bool CoversHandshakeHost(X509* leaf) {
  const char* host = handshakeHost.c_str();
  return X509_check_host(leaf, host, 0, 0, nullptr) == 1 || X509_check_ip_asc(leaf, host, 0) == 1;
}

// The line that says whether the server's certificate is for the host asked for, with its names
// where it is not.
void LogNameFact(X509* leaf) {
  if (leaf == nullptr) {
    return;
  }
  if (CoversHandshakeHost(leaf)) {
    LogToFile(log_lines::kCertificateForHost, Field(handshakeHost));
  } else {
    LogToFile(log_lines::kCertificateNames, Field(handshakeHost), NamesOf(leaf));
  }
}

// The certificates the server (or the proxy) sent, in the order it sent them.
void LogPresentedChain(X509_STORE_CTX* store, bool proxy) {
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store);
  const int count = sent == nullptr ? 0 : sk_X509_num(sent);
  for (int i = 0; i < count && static_cast<std::size_t>(i) < kMaxCertificates; ++i) {
    X509* certificate = sk_X509_value(sent, i);
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const X509_NAME* issuer = X509_get_issuer_name(certificate);
    LogToFile(proxy ? log_lines::kProxyCertificate : log_lines::kCertificate, i,
              NameEntry(subject, NID_commonName), NameEntry(subject, NID_organizationName),
              NameEntry(issuer, NID_commonName), NameEntry(issuer, NID_organizationName),
              CertificateTimeText(X509_get0_notBefore(certificate)),
              CertificateTimeText(X509_get0_notAfter(certificate)));
  }
  if (count > static_cast<int>(kMaxCertificates)) {
    LogToFile(proxy ? log_lines::kProxyCertificatesLeftOut : log_lines::kCertificatesLeftOut,
              count - static_cast<int>(kMaxCertificates));
  }
}

// What ObserveVerification logs; may throw (out of memory).
void LogVerification(int verified, X509_STORE_CTX* store) {
  const int depth = X509_STORE_CTX_get_error_depth(store);
  const bool proxy = IsProxyHandshake(store);
  if (verified == 0) {
    // OpenSSL stops at the first failure it is given back, so this runs once per handshake.
    const int error = X509_STORE_CTX_get_error(store);
    LogPresentedChain(store, proxy);
    LogToFile(proxy ? log_lines::kProxyCertificateFailure : log_lines::kCertificateFailure, depth,
              Field(X509_verify_cert_error_string(error)));
    // Whether the server's certificate was made for the host, which OpenSSL does not ask of a
    // chain that fails: a desk tells an inspecting product (the host's name, its own authority)
    // from a sign-in page's certificate (another name) by this line, never by the common name,
    // which inspecting products fill as they like.
    if (!proxy && !handshakeHost.empty()) {
      LogNameFact(X509_STORE_CTX_get0_cert(store));
    }
    return;
  }
  // A proxy's name is libcurl's to check, against the proxy's own name, which only libcurl
  // knows.
  if (depth == 0 && !proxy && !handshakeHost.empty()) {
    // The chain holds; libcurl checks the name after the handshake, and refuses a certificate
    // for another name. Such a certificate is logged here, where the handshake sees it.
    X509* leaf = X509_STORE_CTX_get_current_cert(store);
    if (leaf != nullptr && !CoversHandshakeHost(leaf)) {
      LogPresentedChain(store, false);
      LogNameFact(leaf);
    }
  }
}

// OpenSSL's verify callback: it only watches, so OpenSSL's verdict goes back unchanged, whatever
// the logging did; no exception may pass back into OpenSSL.
int ObserveVerification(int verified, X509_STORE_CTX* store) noexcept {
  try {
    LogVerification(verified, store);
  } catch (const std::exception& error) {
    LogNotLogged("the certificates", error.what());
  }
  return verified;
}

// The host the transfer is connecting to, as libcurl parses the address it is at (a redirect's
// too), without the brackets of an IPv6 address.
std::string EffectiveHostOf(CURL* handle) {
  char* url = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
    return {};
  }
  struct UrlDeleter {
    void operator()(CURLU* parts) const { curl_url_cleanup(parts); }
  };
  std::unique_ptr<CURLU, UrlDeleter> parts(curl_url());
  char* host = nullptr;
  if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url, 0) != CURLUE_OK ||
      curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return {};
  }
  std::string text(host);
  curl_free(host);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// OpenSSL's info callback, at the start of a handshake: the SSL object exists now, with the name
// the handshake is made for, and no certificate has arrived yet. The server's handshake verifies
// against the run's store alone; SSL_set1_verify_cert_store only takes a reference to it, and the
// SSL object verifies with it in place of its context's store (the one libcurl fills, from
// nothing for a server: its bundle and folder are set to none). A proxy's handshake keeps its
// context's store, which libcurl fills from the proxy's own settings.
void ChooseVerifyStore(const SSL* ssl, int where, int) noexcept {
  if ((where & SSL_CB_HANDSHAKE_START) == 0 || SSL_is_init_finished(ssl) ||
      handshakeAuthorities == nullptr || IsProxyHandshake(ssl)) {
    return;
  }
  // Without the store the server's chain meets no authority and fails: never a weaker check.
  // The callback is given the SSL object as const, though it is the handshake's own, not shared.
  (void)SSL_set1_verify_cert_store(const_cast<SSL*>(ssl), handshakeAuthorities->Store());
}

}  // namespace

std::string CertificateTimeText(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) {
    return "?";
  }
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

CURLcode WatchCertificateVerification(CURL* handle, void* sslContext, void*) {
  // Watching never fails the transfer: without the host, the handshake is watched all the same.
  try {
    handshakeHost = EffectiveHostOf(handle);
  } catch (const std::exception& error) {
    handshakeHost.clear();
    LogNotLogged("the host of the handshake", error.what());
  }
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_verify(context, SSL_CTX_get_verify_mode(context), &ObserveVerification);
  return CURLE_OK;
}

CURLcode PrepareHandshake(CURL* handle, void* sslContext, void* authorities) {
  handshakeAuthorities = static_cast<const ServerAuthorities*>(authorities);
  SSL_CTX_set_info_callback(static_cast<SSL_CTX*>(sslContext), &ChooseVerifyStore);
  return WatchCertificateVerification(handle, sslContext, nullptr);
}
