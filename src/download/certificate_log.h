// Puts in the log what a server presented when its certificate fails verification: each
// certificate it sent (depth, subject, issuer, validity), OpenSSL's reason and the depth where it
// failed, and whether the server's certificate is for the host asked for (X509_check_host, or
// X509_check_ip_asc for an address), with the names it is for where it is not; a chain that holds
// is logged only when its certificate is for another name. A support desk
// reads from these lines who signed what the user's computer received: a security product or a
// proxy that inspects TLS names itself there. Through an HTTPS proxy, libcurl makes two
// handshakes, the proxy's and, inside it, the server's; the proxy's certificates go out on lines
// of their own ("+++Proxy certificate"), told apart by the name each handshake was made for.
//
// It watches (PrepareHandshake alone also chooses the server's store): installed on a transfer's
// OpenSSL context, it sees each certificate as OpenSSL verifies it and returns OpenSSL's own
// verdict unchanged, also when its own logging fails (no
// exception passes back into libcurl or OpenSSL); nothing else is verified or sent, and no second
// connection is made. Every value comes from a server: each goes out bounded
// (kMaxFieldBytes, "..." added where cut; at most kMaxCertificates certificates) and shown as
// ShownText shows outside text, with the separators of the lines (';', '=') as \x3b and \x3d, so
// that each line stays one whole line whose fields a reader splits where the checker did. Safe
// on any transfer thread.
#pragma once

#include <cstddef>
#include <string>

#include <curl/curl.h>
#include <openssl/asn1.h>

#include "download/server_authorities.h"

inline constexpr std::size_t kMaxFieldBytes = 256;
inline constexpr std::size_t kMaxCertificates = 10;

// For CURLOPT_SSL_CTX_FUNCTION: libcurl calls it with the transfer's SSL_CTX, after setting
// the verify mode, before the handshake.
CURLcode WatchCertificateVerification(CURL* handle, void* sslContext, void* user);

// For CURLOPT_SSL_CTX_FUNCTION, with the run's ServerAuthorities (server_authorities.h) as its
// data, which the transfer keeps alive: watches the handshake as WatchCertificateVerification
// does and, where the handshake is the server's (told apart from a proxy's as the certificate
// lines tell them, by the name it is made for), has the server verified against the
// authorities' store alone. A proxy's handshake is verified as libcurl sets it up. Null data:
// only watches. This is the one part of this unit that decides, not only watches.
CURLcode PrepareHandshake(CURL* handle, void* sslContext, void* authorities);

// A certificate's time as the certificate lines write it, "2026-12-14 07:06:12 UTC" (UTC, to the
// second); "?" when it cannot be read.
std::string CertificateTimeText(const ASN1_TIME* time);
