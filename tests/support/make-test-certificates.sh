#!/bin/sh
# Throwaway certificates for the TLS tests, made in DIR at test time and never kept:
#   ca.pem            a test certificate authority
#   server.pem/.key   signed by it, for localhost and 127.0.0.1
#   other.pem/.key    signed by it, for another name (other.invalid)
#   self.pem/.key     self-signed, for localhost and 127.0.0.1, trusted by no one
#   expired.pem/.key  signed by the CA, for localhost and 127.0.0.1, valid only on 1 January 2020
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

# A certificate whose days are over: only "openssl ca" takes dates in the past.
key expired.key
ossl req -new -key expired.key -subj "/CN=localhost" -out expired.csr
mkdir -p expired.ca
: > expired.ca/index.txt
echo 01 > expired.ca/serial
cat > expired.ca/ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = expired.ca/index.txt
new_certs_dir = expired.ca
serial = expired.ca/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[server]
subjectAltName = DNS:localhost,IP:127.0.0.1
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
CNF
ossl ca -batch -notext -config expired.ca/ca.cnf -extensions server -cert ca.pem -keyfile ca.key \
    -startdate 20200101000000Z -enddate 20200102000000Z -in expired.csr -out expired.pem
rm -rf expired.ca expired.csr
