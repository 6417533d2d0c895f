#!/bin/sh
# Throwaway certificates for the TLS tests, made in DIR at test time and never kept:
#   ca.pem            a test certificate authority
#   server.pem/.key   signed by it, for localhost and 127.0.0.1
#   other.pem/.key    signed by it, for another name (other.invalid)
#   self.pem/.key     self-signed, for localhost and 127.0.0.1, trusted by no one
# Every openssl call is bounded in time.
set -eu
dir=${1:?usage: make-test-certificates.sh DIR}
cd "$dir"
ossl() { timeout 30 openssl "$@" 2>/dev/null; }
key() { ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1"; }

key ca.key
ossl req -x509 -new -key ca.key -sha256 -days 2 -subj "/CN=Tarnwick Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem

signed() { # name, subjectAltName
    key "$1.key"
    ossl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
    ossl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 2 \
        -extfile "$1.ext" -out "$1.pem"
    rm -f "$1.csr" "$1.ext"
}
signed server localhost "DNS:localhost,IP:127.0.0.1"
signed other other.invalid "DNS:other.invalid"

key self.key
ossl req -x509 -new -key self.key -sha256 -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -out self.pem
