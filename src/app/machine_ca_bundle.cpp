// The CA bundle's machine line: the one source that knows the shipped bundle's hash
// (CONNCHECK_SHIPPED_CA_BUNDLE_SHA256, set by CMake from the cacert.pem the build made).
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/machine.h"
#include "download/certificate_log.h"
#include "download/download.h"
#include "download/server_authorities.h"
#include "shared/files.h"
#include "shared/text.h"

namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// Counts the PEM certificates that parse and finds the newest one's start of validity, block by
// block: for a bundle OpenSSL refuses whole (a damaged block), what in it still parses. Text
// between blocks is skipped, as OpenSSL skips it; a block that does not parse is passed over.
// Each round consumes at least one line, so the loop ends.
void CountCertificates(const std::string& bytes, CaBundleFacts* facts) {
  const std::unique_ptr<BIO, BioDeleter> bio(
      BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  std::unique_ptr<X509, X509Deleter> newest;
  for (std::size_t left = bio ? BIO_ctrl_pending(bio.get()) : 0; left > 0;) {
    std::unique_ptr<X509, X509Deleter> certificate(
        PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr));
    if (certificate) {
      ++facts->certificates;
      if (!newest || ASN1_TIME_compare(X509_get0_notBefore(certificate.get()),
                                       X509_get0_notBefore(newest.get())) > 0) {
        newest = std::move(certificate);
      }
    }
    const std::size_t now = BIO_ctrl_pending(bio.get());
    if (now >= left) {
      break;
    }
    left = now;
  }
  ERR_clear_error();  // the end of the file, or a damaged block: nothing for a later caller
  if (newest) {
    facts->newestFrom = ShownText(CertificateTimeText(X509_get0_notBefore(newest.get())));
  }
}

// The certificates of a store the transfers use, as the line counts them: the same ones.
void DescribeAuthorities(const ServerAuthorities& authorities, CaBundleFacts* facts) {
  const X509* newest = nullptr;
  facts->certificates = authorities.CertificateCount();
  for (int i = 0; i < facts->certificates; ++i) {
    const X509* certificate = authorities.Certificate(i);
    if (newest == nullptr ||
        ASN1_TIME_compare(X509_get0_notBefore(certificate), X509_get0_notBefore(newest)) > 0) {
      newest = certificate;
    }
  }
  if (newest != nullptr) {
    facts->newestFrom = ShownText(CertificateTimeText(X509_get0_notBefore(newest)));
  }
}

}  // namespace

std::string ShippedCaBundleSha256() {
  return CONNCHECK_SHIPPED_CA_BUNDLE_SHA256;
}

CaBundleFacts ReadCaBundle(const std::string& file, const std::string& shippedSha256) {
  // libcurl sets OpenSSL up first, as for a transfer: whoever first uses OpenSSL decides whether
  // it reads a configuration, and that is libcurl's to decide (the Windows build reads none).
  // Here on the main thread before any transfer, as libcurl's global init must be.
  InitLibcurl();
  CaBundleFacts facts;
  facts.file = ShownText(file, kMaxMachineValueBytes);
  facts.shippedSha256 = ShownText(shippedSha256, kMaxMachineValueBytes);
  std::string bytes;
  // The shared reader takes only a regular file, never through a link and never waiting on a
  // FIFO or a device: a bundle is read as the report reads a returned log.
  const std::filesystem::path path(std::u8string(file.begin(), file.end()));
  if (ReadFileAsOpened(path, static_cast<std::size_t>(kMaxCaBundleBytes), &bytes).result !=
      FileRead::kRead) {
    return facts;
  }
  facts.read = true;
  facts.bytes = static_cast<long long>(bytes.size());
  facts.sha256 = OSM::Sha256Hex(bytes);
  if (facts.sha256.empty()) {
    // Appended: assigning the literal makes GCC 12 warn falsely (-Wrestrict) at -O2.
    facts.sha256.push_back('?');
  }
  const auto start = std::chrono::steady_clock::now();
  facts.authorities = ServerAuthorities::FromPem(bytes);
  const auto end = std::chrono::steady_clock::now();
  facts.parseMs = std::chrono::duration<double, std::milli>(end - start).count();
  if (facts.authorities) {
    DescribeAuthorities(*facts.authorities, &facts);
  } else {
    CountCertificates(bytes, &facts);
  }
  return facts;
}
