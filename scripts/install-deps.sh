#!/usr/bin/env bash
# Installs everything the builds and tests need on Debian 12 (run as root).
# Quick when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 openssl
  libgtest-dev libgmock-dev zlib1g-dev libdeflate-dev
  gcc-multilib g++-multilib zlib1g-dev:i386 libdeflate-dev:i386 valgrind
  clang-14 libclang-rt-14-dev llvm-14
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  libtoml11-dev nlohmann-json3-dev libssl-dev libpng-dev dpkg-dev file lintian
  zip unzip p7zip-full advancecomp zopfli libarchive-tools osslsigncode icoutils golang-go
  xvfb imagemagick wine wine32:i386 wine64 locales
)

# The locales whose code pages (932, 936, 949) the end-to-end tests give the
# stub under Wine, which takes a process's ANSI code page from its locale.
locales=(ja_JP zh_CN ko_KR)
make_locales() {
  for l in "${locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "$l.utf8" || localedef -i "$l" -f UTF-8 "$l.UTF-8"
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  make_locales
  exit 0
fi

echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${packages[@]}"
make_locales
