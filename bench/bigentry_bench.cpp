// The helpers of bench/bigentry_bench.sh, which measures `tarvex-build make`
// on one entry of some GiB:
//
//   bigentry_bench generate FILE SIZE SEED
//     writes SIZE seeded bytes: pieces of the tests' tar-like corpus
//     (Corpus::Mixed: text, programs, logs, gzip members, zero runs), each
//     of PieceSize bytes with a seed of its own, made on every processor;
//   bigentry_bench libdeflate FILE LEVEL
//     the file read whole and compressed in one call, on one thread, into
//     a buffer of the bound's size: what the builder did with any entry;
//   bigentry_bench zlib FILE LEVEL
//     the file through zlib's streaming deflate (raw, level at most 9) in
//     buffers of StreamBuffer bytes: the memory a streaming encoder needs.
//
// The last two print "SECONDS BYTES_OUT" (the compression alone, reading
// included); the script runs each under /usr/bin/time -v for its peak.
#include <fcntl.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"

namespace {

constexpr size_t PieceSize = size_t(64) << 20;
constexpr size_t StreamBuffer = size_t(1) << 20;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool WriteAt(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, offset);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

int Generate(const char* path, uint64_t size, uint32_t seed) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    perror(path);
    return 1;
  }
  const uint64_t pieces = (size + PieceSize - 1) / PieceSize;
  std::atomic<uint64_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (uint64_t i; (i = next++) < pieces;) {
      uint64_t offset = i * PieceSize;
      size_t length = size_t(std::min<uint64_t>(PieceSize, size - offset));
      Corpus::Bytes piece = Corpus::Mixed(length, seed * 100003u + uint32_t(i));
      if (!WriteAt(fd, piece.data(), piece.size(), off_t(offset))) failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  if (close(fd) != 0 || failed) {
    fprintf(stderr, "%s: write failed\n", path);
    return 1;
  }
  return 0;
}

int Libdeflate(const char* path, int level) {
  auto start = std::chrono::steady_clock::now();
  FILE* f = fopen(path, "rb");
  if (!f) {
    perror(path);
    return 1;
  }
  struct stat st;
  fstat(fileno(f), &st);
  std::vector<uint8_t> in(size_t(st.st_size));
  size_t got = fread(in.data(), 1, in.size(), f);
  fclose(f);
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (got != in.size() || !c) return 1;
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, in.size()));
  size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  printf("%.3f %zu\n", Since(start), n);
  return n ? 0 : 1;
}

int Zlib(const char* path, int level) {
  auto start = std::chrono::steady_clock::now();
  FILE* f = fopen(path, "rb");
  z_stream z{};
  if (!f || deflateInit2(&z, std::min(level, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  std::vector<uint8_t> in(StreamBuffer), out(StreamBuffer);
  uint64_t total = 0;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    size_t n = fread(in.data(), 1, in.size(), f);
    flush = n < in.size() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = in.data();
    z.avail_in = uInt(n);
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      total += out.size() - z.avail_out;
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  fclose(f);
  printf("%.3f %llu\n", Since(start), (unsigned long long)total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 5) return Generate(argv[2], strtoull(argv[3], nullptr, 10), uint32_t(atoi(argv[4])));
  if (mode == "libdeflate" && argc == 4) return Libdeflate(argv[2], atoi(argv[3]));
  if (mode == "zlib" && argc == 4) return Zlib(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: bigentry_bench generate FILE SIZE SEED | libdeflate FILE LEVEL | zlib FILE LEVEL\n");
  return 2;
}
