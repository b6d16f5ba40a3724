/*
 * Makes keys and certificates in memory with OpenSSL and hands them over as PEM text. An authority
 * signs itself; a server certificate is signed with a key parsed back from its authority's PEM, so
 * the two calls share nothing but those strings and a serial number counter. WriteTestPki combines
 * them into one trusted authority, one unknown one and server certificates that are good, expired
 * or for another name, and writes these as files. A step that goes through Check throws
 * std::runtime_error when it fails, and the smart pointers free what was made until then.
 */
#include "pki.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "files.h"

namespace {

// The free function is part of the type, so the pointer carries no extra state. It must return
// void, which BIO_free_all below does and BIO_free does not.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void Check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("test PKI: ") + what);
  }
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  return key;
}

// The key is written without encryption, as no cipher is given. The data belongs to the BIO, so it
// is copied into the string before the BIO is freed.
std::string KeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string CertPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The BIO reads pem's own bytes without copying them, so pem must outlive it.
KeyPtr ParseKey(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  Check(key != nullptr, "key parse");
  return key;
}

CertPtr ParseCert(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  Check(cert != nullptr, "certificate parse");
  return cert;
}

// The context gives OpenSSL both certificates, from which it works out values such as "hash" (from
// the subject's public key) and "keyid" (from the issuer's key identifier). The public key must
// therefore be set before, and the issuer must already have its identifier.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  Check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext put a copy into the certificate, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// The result is unfinished: the caller sets the issuer, adds the extensions and signs. The times
// are seconds from now.
CertPtr NewCert(EVP_PKEY* key, const std::string& commonName, long notBefore, long notAfter,
                const std::string& organisation = "") {
  // Shared by all authorities of the process, so that no two certificates of one issuer get the
  // same number.
  static long serial = 1;
  CertPtr cert(X509_new());
  // Versions count from zero, so 2 means X.509 version 3, the one that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // As a UTF-8 string taken whole: a test may want a name no real authority would sign.
  X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_UTF8STRING,
                             reinterpret_cast<const unsigned char*>(commonName.data()),
                             static_cast<int>(commonName.size()), -1, 0);
  if (!organisation.empty()) {
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(organisation.data()),
                               static_cast<int>(organisation.size()), -1, 0);
  }
  return cert;
}

}  // namespace

// Valid from an hour ago, which allows for small clock differences, to two days ahead, a day
// longer than a server certificate with the default times. The signature comes last because it
// covers the names, times and extensions set before it.
KeyAndCertificate MakeCertificateAuthority(const std::string& commonName,
                                           const std::string& organisation) {
  KeyPtr key = NewKey();
  CertPtr cert = NewCert(key.get(), commonName, -3600, 2 * 86400, organisation);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "CA signature");
  return {KeyPem(key.get()), CertPem(cert.get())};
}

KeyAndCertificate MakeServerCertificate(const KeyAndCertificate& authority,
                                        const std::vector<std::string>& names,
                                        long notBeforeSeconds, long notAfterSeconds,
                                        const std::string& commonName) {
  KeyPtr caKey = ParseKey(authority.keyPem);
  CertPtr caCert = ParseCert(authority.certificatePem);
  KeyPtr key = NewKey();
  CertPtr cert = NewCert(key.get(),
                         !commonName.empty() ? commonName
                         : names.empty()     ? "server"
                                             : names.front(),
                         notBeforeSeconds, notAfterSeconds);
  // Clients find the authority by this name, so it must equal the authority's subject.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
  std::string altNames;
  for (const std::string& name : names) {
    in_addr address{};
    altNames += altNames.empty() ? "" : ",";
    altNames += (inet_pton(AF_INET, name.c_str(), &address) == 1 ? "IP:" : "DNS:") + name;
  }
  if (!altNames.empty()) {
    AddExtension(cert.get(), caCert.get(), NID_subject_alt_name, altNames);
  }
  AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid");
  Check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "server signature");
  return {KeyPem(key.get()), CertPem(cert.get())};
}

TestPki WriteTestPki(const std::string& directory, const std::vector<std::string>& extraNames) {
  std::vector<std::string> names = {"localhost", "127.0.0.1"};
  names.insert(names.end(), extraNames.begin(), extraNames.end());
  TestPki pki;
  pki.directory = directory;
  pki.caFile = directory + "/ca.pem";
  pki.caKeyFile = directory + "/ca.key";
  pki.serverCertFile = directory + "/server.pem";
  pki.serverKeyFile = directory + "/server.key";
  pki.otherCaFile = directory + "/other-ca.pem";
  pki.otherServerCertFile = directory + "/other-server.pem";
  pki.otherServerKeyFile = directory + "/other-server.key";
  pki.expiredServerCertFile = directory + "/expired-server.pem";
  pki.expiredServerKeyFile = directory + "/expired-server.key";
  pki.wrongNameServerCertFile = directory + "/wrong-name-server.pem";
  pki.wrongNameServerKeyFile = directory + "/wrong-name-server.key";

  const KeyAndCertificate ca = MakeCertificateAuthority("conncheck test CA");
  const KeyAndCertificate server = MakeServerCertificate(ca, names);
  const KeyAndCertificate otherCa = MakeCertificateAuthority("unknown test CA");
  const KeyAndCertificate otherServer = MakeServerCertificate(otherCa, names);
  // Its day of validity ended a day ago: it ran from -172800 s to -86400 s.
  const KeyAndCertificate expired = MakeServerCertificate(ca, names, -2 * 86400, -86400);
  const KeyAndCertificate wrongName = MakeServerCertificate(ca, {"other.example"});
  WriteFile(pki.expiredServerCertFile, expired.certificatePem);
  WriteFile(pki.expiredServerKeyFile, expired.keyPem);
  WriteFile(pki.wrongNameServerCertFile, wrongName.certificatePem);
  WriteFile(pki.wrongNameServerKeyFile, wrongName.keyPem);
  WriteFile(pki.caFile, ca.certificatePem);
  WriteFile(pki.caKeyFile, ca.keyPem);
  WriteFile(pki.serverCertFile, server.certificatePem);
  WriteFile(pki.serverKeyFile, server.keyPem);
  WriteFile(pki.otherCaFile, otherCa.certificatePem);
  WriteFile(pki.otherServerCertFile, otherServer.certificatePem);
  WriteFile(pki.otherServerKeyFile, otherServer.keyPem);
  return pki;
}

// A failure gives a text that cannot equal a digest, so a comparison with one fails. SHA-256 gives
// 32 bytes, hence 64 digits.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return "no digest";
  }
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}
