// Arbitrary bytes cut into chunks and compressed as a big entry's are
// (chunks.h): the first input byte picks the level, the second how many
// chunks, the rest is the data, cut into that many pieces of about equal
// length.
//
// Fails (abort) when a piece cannot be made, when the joined pieces do not
// inflate (zlib) to the data exactly, ending with the last piece's final
// block, and through the sanitizers on any memory or undefined-behaviour
// fault.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "chunks.h"

namespace {

constexpr int Levels = 12;
constexpr size_t MostChunks = 8;

// One compressor per level, made on first use and kept for the run.
libdeflate_compressor* CompressorFor(int level) {
  static libdeflate_compressor* made[Levels + 1] = {};
  if (!made[level]) made[level] = libdeflate_alloc_compressor(level);
  return made[level];
}

bool InflatesTo(const std::vector<uint8_t>& stream, const uint8_t* data, size_t size) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  std::vector<uint8_t> out(size + 1);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int r = inflate(&z, Z_FINISH);
  bool same = r == Z_STREAM_END && z.avail_in == 0 && z.total_out == size &&
              std::equal(data, data + size, out.begin());
  inflateEnd(&z);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  const int level = 1 + input[0] % Levels;
  const size_t chunks = 1 + input[1] % MostChunks;
  const uint8_t* data = input + 2;
  size = size - 2;
  libdeflate_compressor* compressor = CompressorFor(level);
  if (!compressor) return 0;
  ChunkCompressor chunker(compressor);
  if (!chunker.Ready()) return 0;
  std::vector<uint8_t> joined, piece;
  std::string error;
  for (size_t k = 0, at = 0; k < chunks; ++k) {
    size_t end = k + 1 == chunks ? size : size * (k + 1) / chunks;
    if (!chunker.Compress(data + at, end - at, k + 1 == chunks, piece, error)) abort();
    joined.insert(joined.end(), piece.begin(), piece.end());
    at = end;
  }
  if (!InflatesTo(joined, data, size)) abort();
  return 0;
}
