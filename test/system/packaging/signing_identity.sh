#!/usr/bin/env bash
# Makes a throwaway code-signing identity for the tests, in folder $1 (made, or emptied):
#   ca.pem        a certificate authority made for this run alone
#   signer.pfx    a code-signing certificate it issued ("conncheck test signer") and its key,
#                 as a desk receives them (PKCS#12, encrypted)
#   password      the PKCS#12 password, random, readable by its owner alone
# The authority's key is deleted: nothing else can ever be signed with it.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"
umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/O=conncheck tests/CN=conncheck test signing CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -subj "/O=conncheck tests/CN=conncheck test signer" -keyout signer.key -out signer.csr 2>/dev/null
cat >signer.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
EXT
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
  -days 2 -extfile signer.ext -out signer.pem 2>/dev/null
openssl rand -base64 24 >password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -name "conncheck test signer" \
  -passout file:password -out signer.pfx
rm -f ca.key signer.key signer.csr signer.ext signer.pem ca.srl
chmod 644 ca.pem
