// Decoding speed of the extraction engine's Deflate decoder against zlib and
// libdeflate, each including its CRC-32 as extraction needs it. The inputs
// come from the seeded generators of tests/support/corpus.h (text, programs,
// logs, runs of zeros and other bytes, already-compressed data, an archive of
// them all) and a seeded random (incompressible) input, so every machine
// measures the same bytes; each is compressed with zlib level 6. zlib-ng
// gets a column where the build found it.
// Our output goes through the entry stream, which folds in the CRC, to the
// host seam's discarding sink (as `tarvex-build verify` has it): the figures
// are of decoding and CRC, as libdeflate's and zlib's are, with no system
// call in them.
// Prints MB/s of output and the ratios ours/zlib and ours/libdeflate.
//
//   inflate_bench [repetitions [input name [ours]]]
//
// With "ours" only our decoder runs (for profilers); the other columns and
// the ratios then mean nothing.
#include <libdeflate.h>
#ifdef SFX_BENCH_ZLIBNG
#include <zlib-ng.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SFXinflt.h"
#include "archive.h"
#include "corpus.h"
#include "handles.h"
#include "platform_host.h"
#include "raw_deflate.h"
#include "state.h"

namespace fs = std::filesystem;
using Bytes = std::string;

namespace {

constexpr size_t InputSize = 8u << 20;
constexpr uint32_t InputSeed = 1;

// Incompressible bytes from a fixed xorshift generator.
Bytes Random(size_t size, uint32_t seed) {
  Bytes out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x >> 24);
  }
  return out;
}

// Best of n runs, in seconds.
double Best(int n, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < n; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = argc > 1 ? atoi(argv[1]) : 5;
  std::string root = (fs::temp_directory_path() / "tarvex-inflate-bench").string();
  InitCrcTable();

  struct Input {
    const char* name;
    Bytes data;
  };
  std::vector<Input> inputs;
  const struct {
    const char* name;
    Bytes (*make)(size_t size, uint32_t seed);
  } kinds[] = {{"text", Corpus::Text},   {"binary", Corpus::Binary},         {"logs", Corpus::Logs},
               {"zeros", Corpus::Zeros}, {"compressed", Corpus::Compressed}, {"random", Random},
               {"mixed", Corpus::Mixed}};
  // Only the input asked for is made: generating them all takes seconds.
  for (const auto& k : kinds)
    if (argc <= 2 || strcmp(argv[2], k.name) == 0) inputs.push_back({k.name, k.make(InputSize, InputSeed)});

  printf("%-11s %9s %7s %10s %10s %10s", "input", "size", "ratio", "ours MB/s", "zlib MB/s", "ldfl MB/s");
#ifdef SFX_BENCH_ZLIBNG
  printf(" %10s", "zng MB/s");
#endif
  printf(" %9s %9s\n", "ours/zlib", "ours/ldfl");
  libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
  for (auto& in : inputs) {
    if (in.data.empty() || (argc > 2 && strcmp(argv[2], in.name) != 0)) continue;
    Bytes z = RawDeflate(in.data);
    uint32_t want = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(in.data.data()), uInt(in.data.size())));
    Bytes out(in.data.size(), '\0');
    bool good = true;

    // The compressed data is put into the seam's memory file once; each run
    // reads it from the start, as extraction reads the archive.
    HostSeam::Reset(root);
    OpenArchive(HostSeam::MemoryFile(z.data(), z.size()), false);
    // One workspace for all runs, as the extraction pass keeps one.
    InflateWorkspace workspace;
    Platform::File output = HostSeam::DiscardingSink();
    double ours = Best(reps, [&] {
      uint32_t error;
      Platform::SeekFile(ArchiveHandle, 0, &error);
      BytesLeft = int32_t(z.size());
      EntryStream stream(output, false);
      good &= InflateEntry(stream, workspace) && stream.Crc() == want;
    });
    Platform::CloseFile(ArchiveHandle);
    bool others = !(argc > 3 && strcmp(argv[3], "ours") == 0);
    double zl = !others ? 1e30 : Best(reps, [&] {
      z_stream s{};
      inflateInit2(&s, -15);
      s.next_in = reinterpret_cast<Bytef*>(z.data());
      s.avail_in = uInt(z.size());
      s.next_out = reinterpret_cast<Bytef*>(out.data());
      s.avail_out = uInt(out.size());
      good &= inflate(&s, Z_FINISH) == Z_STREAM_END;
      inflateEnd(&s);
      good &= uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size()))) == want;
    });
    double lb = !others ? 1e30 : Best(reps, [&] {
      size_t n = 0;
      good &= libdeflate_deflate_decompress(ld, z.data(), z.size(), out.data(), out.size(), &n) == LIBDEFLATE_SUCCESS;
      good &= libdeflate_crc32(0, out.data(), n) == want;
    });
    double mb = double(in.data.size()) / 1e6;
    printf("%-11s %9zu %7.3f %10.1f %10.1f %10.1f", in.name, in.data.size(), double(z.size()) / double(in.data.size()),
           mb / ours, mb / zl, mb / lb);
#ifdef SFX_BENCH_ZLIBNG
    double ng = !others ? 1e30 : Best(reps, [&] {
      zng_stream s{};
      zng_inflateInit2(&s, -15);
      s.next_in = reinterpret_cast<const uint8_t*>(z.data());
      s.avail_in = uint32_t(z.size());
      s.next_out = reinterpret_cast<uint8_t*>(out.data());
      s.avail_out = uint32_t(out.size());
      good &= zng_inflate(&s, Z_FINISH) == Z_STREAM_END;
      zng_inflateEnd(&s);
      good &= uint32_t(zng_crc32(0, reinterpret_cast<const uint8_t*>(out.data()), uint32_t(out.size()))) == want;
    });
    printf(" %10.1f", mb / ng);
#endif
    printf(" %9.2f %9.2f%s\n", zl / ours, lb / ours, good ? "" : "  MISMATCH");
  }
  libdeflate_free_decompressor(ld);
  return 0;
}
