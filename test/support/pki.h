// A throw-away public key infrastructure for tests: certificate authorities and server
// certificates made with OpenSSL at test time, never stored in the repository.
#pragma once

#include <string>
#include <vector>

struct KeyAndCertificate {
  std::string keyPem;
  std::string certificatePem;
};

// A self-signed certificate authority, with an organisation in its name when one is given.
KeyAndCertificate MakeCertificateAuthority(const std::string& commonName,
                                           const std::string& organisation = "");

// A server certificate signed by `authority` for `names` (host names, or IPv4 addresses), valid
// from now + notBeforeSeconds to now + notAfterSeconds (negative values lie in the past). Its
// common name is `commonName` (any bytes, taken as UTF-8), or else the first name.
KeyAndCertificate MakeServerCertificate(const KeyAndCertificate& authority,
                                        const std::vector<std::string>& names,
                                        long notBeforeSeconds = -3600, long notAfterSeconds = 86400,
                                        const std::string& commonName = "");

// Files of a test PKI in one directory: ca.pem and ca.key (the authority tests trust), server.pem
// and server.key (for localhost and 127.0.0.1, plus the extra names), other-ca.pem with
// other-server.pem and other-server.key (the same names under an authority nobody trusts),
// expired-server.pem/.key (trusted authority, the same names, expired yesterday) and
// wrong-name-server.pem/.key (trusted authority, only the name other.example).
struct TestPki {
  std::string directory;
  std::string caFile, caKeyFile, serverCertFile, serverKeyFile;
  std::string otherCaFile, otherServerCertFile, otherServerKeyFile;
  std::string expiredServerCertFile, expiredServerKeyFile;
  std::string wrongNameServerCertFile, wrongNameServerKeyFile;
};
TestPki WriteTestPki(const std::string& directory, const std::vector<std::string>& extraNames = {});

// The SHA-256 of bytes, lowercase hex, in one call of OpenSSL's: what the program's digests are
// checked against.
std::string Sha256Hex(const std::string& bytes);
