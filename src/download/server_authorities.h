// The authorities HTTPS servers are verified against: the certificates of the CA bundle, parsed
// once per run, and the one store every server handshake of the run verifies against.
//
// This extends the transfer's settings on purpose: the transfers no longer hand libcurl the name
// "cacert.pem" for each handle to load again in each handshake (its parse took 20 ms and more of
// every HTTPS check's TLS phase, which a desk reads as the network's). The machine line's reader
// reads the bundle once, before any transfer; the run's shared state gains the parsed bundle,
// complete before any worker thread exists and only read after.
//
// ServerAuthorities::FromPem takes PEM text as OpenSSL's load of a bundle file takes it (what
// libcurl did with the file before): it refuses the whole text for one certificate block that
// does not parse, and text that holds no certificate or revocation list. A refused text gives no
// store; with no store set, every HTTPS check fails with CURLE_SSL_CACERT_BADFILE, as it did
// when libcurl could not load the file, and nothing falls back to another store.
//
// Threads: FromPem and the accessors of a ServerAuthorities are safe on any thread; the store is
// never changed once FromPem returns (OpenSSL's own lock guards its lookups, made for stores that
// several connections share). SetServerAuthorities is called by the main thread before any
// transfer starts (tests call it between transfers); a transfer takes the run's once, at its
// start, under a lock.
#pragma once

#include <memory>
#include <string_view>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

class ServerAuthorities {
 public:
  // The store of the text's certificates, or null where OpenSSL's load of the text as a bundle
  // file would fail. Memory is bounded by the text's size.
  static std::shared_ptr<const ServerAuthorities> FromPem(std::string_view pem);

  ~ServerAuthorities();
  ServerAuthorities(const ServerAuthorities&) = delete;
  ServerAuthorities& operator=(const ServerAuthorities&) = delete;

  // The certificates, in the text's order.
  int CertificateCount() const;
  const X509* Certificate(int index) const;

  // The store, set up as libcurl sets up the store it fills itself (trusted certificates first;
  // an intermediate in the bundle is an anchor of its own). For SSL_set1_verify_cert_store, which
  // takes a reference and only reads it.
  X509_STORE* Store() const { return store_; }

 private:
  ServerAuthorities() = default;
  X509_STORE* store_ = nullptr;
  STACK_OF(X509) * certificates_ = nullptr;
};

// The run's authorities; null: the bundle could not be used (every HTTPS check fails with 77).
void SetServerAuthorities(std::shared_ptr<const ServerAuthorities> authorities);
std::shared_ptr<const ServerAuthorities> RunServerAuthorities();
