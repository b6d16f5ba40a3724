#include "download/server_authorities.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>
#include <mutex>
#include <utility>

namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct InfoStackDeleter {
  void operator()(STACK_OF(X509_INFO) * infos) const {
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
  }
};

std::mutex runMutex;
// Guarded by runMutex. Set before the first transfer; tests set it again between transfers.
std::shared_ptr<const ServerAuthorities> runAuthorities;

}  // namespace

std::shared_ptr<const ServerAuthorities> ServerAuthorities::FromPem(std::string_view pem) {
  if (pem.size() > static_cast<std::size_t>(INT_MAX)) {
    return nullptr;
  }
  const std::unique_ptr<BIO, BioDeleter> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    return nullptr;
  }
  // As OpenSSL 3.0 loads a bundle file (X509_load_cert_crl_file_ex, which libcurl's
  // X509_STORE_load_file came to): one read of every block, the passphrase empty; a certificate
  // block that does not parse fails the whole read.
  const std::unique_ptr<STACK_OF(X509_INFO), InfoStackDeleter> infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, const_cast<char*>("")));
  std::shared_ptr<ServerAuthorities> made(new ServerAuthorities);
  made->store_ = X509_STORE_new();
  made->certificates_ = sk_X509_new_null();
  if (!infos || made->store_ == nullptr || made->certificates_ == nullptr) {
    ERR_clear_error();
    return nullptr;
  }
  int loaded = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    if (info->x509 != nullptr) {
      // Its extensions are worked out now, once: a verification later only reads them.
      (void)X509_check_purpose(info->x509, -1, 0);
      if (X509_STORE_add_cert(made->store_, info->x509) != 1 ||
          !sk_X509_push(made->certificates_, info->x509)) {
        ERR_clear_error();
        return nullptr;
      }
      X509_up_ref(info->x509);
      ++loaded;
    }
    if (info->crl != nullptr) {
      if (X509_STORE_add_crl(made->store_, info->crl) != 1) {
        ERR_clear_error();
        return nullptr;
      }
      ++loaded;
    }
  }
  ERR_clear_error();
  if (loaded == 0) {
    return nullptr;  // OpenSSL: "no certificate or crl found"
  }
  // The flags libcurl 7.88 sets on the store it fills for a verifying handshake.
  X509_STORE_set_flags(made->store_, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  // Sorted now, so that no handshake sorts it (OpenSSL sorts a store's objects at its first
  // lookup), and the time stays out of every check's TLS phase.
  sk_X509_OBJECT_sort(X509_STORE_get0_objects(made->store_));
  return made;
}

ServerAuthorities::~ServerAuthorities() {
  X509_STORE_free(store_);
  sk_X509_pop_free(certificates_, X509_free);
}

int ServerAuthorities::CertificateCount() const {
  return sk_X509_num(certificates_);
}

const X509* ServerAuthorities::Certificate(int index) const {
  return sk_X509_value(certificates_, index);
}

void SetServerAuthorities(std::shared_ptr<const ServerAuthorities> authorities) {
  const std::lock_guard<std::mutex> lock(runMutex);
  runAuthorities = std::move(authorities);
}

std::shared_ptr<const ServerAuthorities> RunServerAuthorities() {
  const std::lock_guard<std::mutex> lock(runMutex);
  return runAuthorities;
}
