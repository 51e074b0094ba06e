#!/usr/bin/env bash
# The test command: installs what is missing, builds the host and target
# builds, and runs every suite: unit tests (CTest, plain and under ASan and
# UBSan), the stub checks (size, signature, imports, reproducible build),
# the .deb (lintian, and installed into a clean directory) and the README's
# quick start with the installation and the .deb made from its build,
# the fuzzers for a bounded time, and the end-to-end tests of the real stub
# under Wine.
#
# Environment: FUZZ_SECONDS (per fuzzer, default 60), JOBS (default nproc).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
jobs=${JOBS:-$(nproc)}
failed=()

step() { echo; echo "==== $*"; }

"$root/scripts/install-deps.sh" || exit 1

step "host build"
cmake -S "$root" -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null &&
  cmake --build "$build/host" -j "$jobs" || exit 1

step "stub build"
toolchain=$root/cmake/i686-w64-mingw32.cmake
cmake -S "$root" -B "$build/stub" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_TESTING=ON >/dev/null &&
  cmake --build "$build/stub" -j "$jobs" || exit 1

step "sanitizer build"
cmake -S "$root" -B "$build/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null &&
  cmake --build "$build/asan" -j "$jobs" || exit 1

step "fuzz build"
cmake -S "$root" -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSFX_FUZZ=ON >/dev/null &&
  cmake --build "$build/fuzz" -j "$jobs" || exit 1

step "stub checks"
if "$root/scripts/check-stub.sh" "$build/stub/sfx32.exe"; then
  # A second clean build must give the same bytes (no link timestamp).
  rm -rf "$build/stub-repro"
  cmake -S "$root" -B "$build/stub-repro" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null &&
    cmake --build "$build/stub-repro" -j "$jobs" --target stub >/dev/null &&
    cmp "$build/stub/sfx32.exe" "$build/stub-repro/sfx32.exe" && echo "stub: reproducible" ||
    failed+=("reproducible stub")
else
  failed+=("stub checks")
fi

step "package"
# The README's minimal build (the tool alone, without tests) and its .deb:
# lintian, the fields and files, and the installed tool making and verifying
# the README's example with its installed stub (scripts/check-package.sh).
# Then, the stub it ships gone, cmake --install must stop before it copies
# anything.
pkg=$build/package
rm -rf "$pkg" && mkdir -p "$pkg" && cp "$build/stub/sfx32.exe" "$pkg/sfx32.exe"
if cmake -S "$root" -B "$pkg" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
     -DSFX_STUB_FILE="$pkg/sfx32.exe" >/dev/null &&
   cmake --build "$pkg" -j "$jobs" >/dev/null &&
   (cd "$pkg" && cpack -G DEB >/dev/null); then
  "$root/scripts/check-package.sh" "$(ls "$pkg"/tarvex-sfx32_*.deb)" "$build/package-check" ||
    failed+=("package checks")
  rm "$pkg/sfx32.exe"
  if cmake --install "$pkg" --prefix "$pkg/partial" >/dev/null 2>&1 || [ -e "$pkg/partial" ]; then
    echo "package: cmake --install without its stub installed something"
    failed+=("install without a stub")
  else
    echo "package: cmake --install without its stub installed nothing"
  fi
else
  failed+=("package build")
fi

step "README quick start in a fresh clone, then cmake --install and cpack -G DEB from its build"
"$root/scripts/quickstart.sh" || failed+=("README quick start")

step "unit tests"
(cd "$build/host" && ctest --output-on-failure -j "$jobs") || failed+=("unit tests")

step "unit tests under ASan and UBSan"
(cd "$build/asan" && ctest --output-on-failure -j "$jobs") || failed+=("unit tests under sanitizers")

step "fuzzers"
"$root/scripts/run-fuzzers.sh" "$build/fuzz" || failed+=("fuzzers")

step "end-to-end tests under Wine"
"$root/scripts/e2e.sh" "$build/stub" || failed+=("end-to-end tests")

echo
if [ ${#failed[@]} -ne 0 ]; then
  # What a fuzzer found comes last, where a log's tail still shows it.
  [ -s "$build/fuzz/fuzz-work/findings" ] && cat "$build/fuzz/fuzz-work/findings"
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
