// Speed of the two byte-level primitives of extraction: CRC-32 and the
// traditional PKWARE decryption.
//
// CRC-32: the table-driven update (CrcUpdateTable, what a CPU without
// PCLMULQDQ runs) against zlib's crc32() and libdeflate_crc32() (which
// folds with PCLMULQDQ itself where the CPU has it), and CrcUpdateBuffer as
// extraction calls it (folding too where it can). Each row runs a seeded
// 1 MiB buffer through in calls of the row's size, the register carried
// from call to call.
//
// Decryption: DecryptBuffer against the textbook loop (the three keys in
// locals, the CRC byte step written out), over the same 1 MiB in pieces of
// the row's size, the keys carried from piece to piece as EntryStream does.
//
// Prints MB/s (best of the repetitions) and the ratios; a row whose results
// disagree with the reference is marked MISMATCH.
//
//   primitives_bench [repetitions]   (default 9)
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "archive.h"
#include "corpus.h"
#include "misc.h"
#include "state.h"

namespace {

constexpr size_t BufferSize = 1u << 20;
constexpr uint32_t InputSeed = 1;
// Bytes per measurement of a CRC row and of a decryption row: enough for
// some tens of milliseconds at the speed of each.
constexpr size_t CrcVolume = 64u << 20;
constexpr size_t DecryptVolume = 8u << 20;

volatile uint32_t Sink;  // keeps every result alive

// Best of n runs of each of runs, in seconds. The runs take turns, so that
// a change in the machine's load or clock falls on all of them alike.
template <size_t Count>
std::array<double, Count> Best(int n, const std::array<std::function<void()>, Count>& runs) {
  std::array<double, Count> best;
  best.fill(1e30);
  for (int i = 0; i < n; ++i)
    for (size_t k = 0; k < Count; ++k) {
      auto t0 = std::chrono::steady_clock::now();
      runs[k]();
      best[k] = std::min(best[k], std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  return best;
}

// The bytes that Pieces puts through for a volume: whole passes over the
// buffer's whole pieces.
size_t Passed(size_t size, size_t volume) {
  size_t pass = BufferSize / size * size;
  return (volume + pass - 1) / pass * pass;
}

// Runs step(piece, size) over the buffer in pieces of size bytes until
// volume bytes have gone through.
template <typename Step>
void Pieces(const uint8_t* data, size_t size, size_t volume, Step step) {
  size_t per = BufferSize / size;
  for (size_t done = 0; done < volume; done += per * size)
    for (size_t i = 0; i < per; ++i) step(data + i * size, size);
}

// The textbook decryption loop (APPNOTE 6.1), in one function with the keys
// in locals: the reference that DecryptBuffer is measured against.
__attribute__((noinline)) void PlainDecrypt(uint8_t* data, size_t count) {
  uint32_t k0 = Key0, k1 = Key1, k2 = Key2;
  const uint32_t* table = CrcTable;
  for (size_t i = 0; i < count; ++i) {
    uint32_t t = (k2 & 0xFFFF) | 2;
    uint8_t p = data[i] ^ uint8_t((t * (t ^ 1)) >> 8);
    data[i] = p;
    k0 = table[(k0 ^ p) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
  Key0 = k0;
  Key1 = k1;
  Key2 = k2;
}

double Rate(size_t size, size_t volume, double seconds) { return double(Passed(size, volume)) / 1e6 / seconds; }

}  // namespace

int main(int argc, char** argv) {
  int reps = argc > 1 ? atoi(argv[1]) : 9;
  if (!InitCrcTable()) return 1;
  Corpus::Bytes input = Corpus::Compressed(BufferSize, InputSeed);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(input.data());
  const size_t sizes[] = {12, 64, 4096, BufferSize};
  printf("%zu-bit build\n\n", sizeof(void*) * 8);

  printf("CRC-32  %8s %11s %10s %10s %11s %11s %11s\n", "call", "table MB/s", "zlib MB/s", "ldfl MB/s",
         "buffer MB/s", "table/zlib", "table/ldfl");
  for (size_t size : sizes) {
    bool good = true;
    uint32_t table = 0, zl = 0, ld = 0, buffer = 0;
    auto [tTable, tZlib, tLdfl, tBuffer] = Best<4>(
        reps, {[&] {
                 uint32_t c = 0xFFFFFFFFu;
                 Pieces(data, size, CrcVolume, [&](const uint8_t* p, size_t n) { CrcUpdateTable(p, int32_t(n), c); });
                 table = c ^ 0xFFFFFFFFu;
               },
               [&] {
                 uLong c = 0;
                 Pieces(data, size, CrcVolume, [&](const uint8_t* p, size_t n) { c = crc32(c, p, uInt(n)); });
                 zl = uint32_t(c);
               },
               [&] {
                 uint32_t c = 0;
                 Pieces(data, size, CrcVolume, [&](const uint8_t* p, size_t n) { c = libdeflate_crc32(c, p, n); });
                 ld = c;
               },
               [&] {
                 uint32_t c = 0xFFFFFFFFu;
                 Pieces(data, size, CrcVolume, [&](const uint8_t* p, size_t n) { CrcUpdateBuffer(p, int32_t(n), c); });
                 buffer = c ^ 0xFFFFFFFFu;
               }});
    good = table == zl && ld == zl && buffer == zl;
    Sink = table;
    printf("        %8zu %11.1f %10.1f %10.1f %11.1f %11.2f %11.2f%s\n", size, Rate(size, CrcVolume, tTable),
           Rate(size, CrcVolume, tZlib), Rate(size, CrcVolume, tLdfl), Rate(size, CrcVolume, tBuffer), tZlib / tTable, tLdfl / tTable,
           good ? "" : "  MISMATCH");
  }

  printf("\nDecrypt %8s %11s %10s %11s\n", "piece", "ours MB/s", "loop MB/s", "ours/loop");
  std::string ours(input), plain(input);
  for (size_t size : sizes) {
    // One pass each from the password's keys, compared; then the timed
    // runs, which go on decrypting the same bytes in place.
    InitKeys(String("secret"));
    const uint32_t start[3] = {Key0, Key1, Key2};
    auto begin = [&] {
      Key0 = start[0];
      Key1 = start[1];
      Key2 = start[2];
    };
    ours = input;
    plain = input;
    uint8_t* o = reinterpret_cast<uint8_t*>(ours.data());
    uint8_t* q = reinterpret_cast<uint8_t*>(plain.data());
    Pieces(o, size, BufferSize, [](const uint8_t* p, size_t n) { DecryptBuffer(const_cast<uint8_t*>(p), uint32_t(n)); });
    const uint32_t oursKeys[3] = {Key0, Key1, Key2};
    begin();
    Pieces(q, size, BufferSize, [](const uint8_t* p, size_t n) { PlainDecrypt(const_cast<uint8_t*>(p), n); });
    bool good = ours == plain && oursKeys[0] == Key0 && oursKeys[1] == Key1 && oursKeys[2] == Key2;
    auto [tOurs, tPlain] = Best<2>(
        reps, {[&] {
                 begin();
                 Pieces(o, size, DecryptVolume,
                        [](const uint8_t* p, size_t n) { DecryptBuffer(const_cast<uint8_t*>(p), uint32_t(n)); });
               },
               [&] {
                 begin();
                 Pieces(q, size, DecryptVolume,
                        [](const uint8_t* p, size_t n) { PlainDecrypt(const_cast<uint8_t*>(p), n); });
               }});
    Sink = Key2;
    printf("        %8zu %11.1f %10.1f %11.2f%s\n", size, Rate(size, DecryptVolume, tOurs),
           Rate(size, DecryptVolume, tPlain),
           tPlain / tOurs, good ? "" : "  MISMATCH");
  }
  FreeCrcTable();
  return 0;
}
