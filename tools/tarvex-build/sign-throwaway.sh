#!/usr/bin/env bash
# Signs a self-extractor with a throw-away certificate, for tests only:
# makes a self-signed key and certificate with openssl (valid two days),
# signs IN into OUT with osslsigncode, checks the signature and that the
# archive inside still verifies.
#
#   tools/tarvex-build/sign-throwaway.sh IN.exe OUT.exe [TARVEX_BUILD]
#
# TARVEX_BUILD defaults to build/host/tools/tarvex-build/tarvex-build.
# The result runs under Wine like the unsigned file, e.g.
#   WINEPREFIX=$PWD/build/wine wine OUT.exe
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
in=$1 out=$2
builder=${3:-$root/build/host/tools/tarvex-build/tarvex-build}

keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throwaway Test Signer" \
  -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null
rm -f "$out"
osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -n "Tarvex SFX32 test" -in "$in" -out "$out" >/dev/null
osslsigncode verify -CAfile "$keys/cert.pem" -in "$out" >/dev/null
"$builder" verify "$out"
echo "signed: $out ($(stat -c %s "$out") bytes, $(( $(stat -c %s "$out") - $(stat -c %s "$in") )) bytes of signature)"
