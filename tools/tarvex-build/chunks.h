// Big entries compressed in chunks, so that neither the file nor its
// compressed form is ever held whole, and so that the chunks of one entry
// are compressed on several threads at once.
//
// Each chunk of ChunkSize bytes is compressed by libdeflate on its own, as a
// complete Deflate stream. Every chunk but an entry's last is then made a
// piece of one stream for the entry: the final-block bit of its last block
// is cleared (found by walking its blocks with zlib, which tells where each
// block ends) and an empty stored block follows it, the "sync flush" of
// RFC 1951 section 3.2.4, which ends on a byte boundary where the next
// chunk's first block begins. A chunk cannot refer back into the one before
// (libdeflate takes no preset dictionary), so the first 32 KiB of each find
// no matches behind them: at 4 MiB chunks this costs about 0.1% of the
// compressed size on text and less on mixed data; the empty stored block 4
// or 5 bytes a chunk.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <zlib.h>

struct libdeflate_compressor;

// The length of a chunk: big enough that the lost history is a small part
// of it, small enough that one on each thread stays a modest amount of
// memory and that one chunk at the slowest level takes well under a second.
constexpr size_t ChunkSize = size_t(4) << 20;
// Entries of this size or more (files of a folder) are compressed in chunks;
// smaller ones whole, as one call of libdeflate, which keeps their bytes
// what they always were.
constexpr uint64_t ChunkedFrom = uint64_t(2) * ChunkSize;

// One thread's compressor of chunks: the zlib stream that walks libdeflate's
// result, and the buffers, made once and reused.
class ChunkCompressor {
 public:
  // compressor: libdeflate's, of the level wanted, borrowed (the thread's
  // own, which also compresses whole entries).
  explicit ChunkCompressor(libdeflate_compressor* compressor);
  ~ChunkCompressor();
  ChunkCompressor(const ChunkCompressor&) = delete;
  ChunkCompressor& operator=(const ChunkCompressor&) = delete;

  // False when memory for the walk was lacking.
  bool Ready() const { return walkerLive_; }
  // Compresses plain[0, size) (at most ChunkSize bytes) into *out. last:
  // the entry's last chunk, whose stream ends the entry's; otherwise *out
  // is a piece that the next chunk's output continues. False with *error
  // when the walk does not find the stream libdeflate made (never expected).
  bool Compress(const uint8_t* plain, size_t size, bool last, std::vector<uint8_t>& out, std::string& error);

 private:
  bool EndBits(const uint8_t* packed, size_t size, uint64_t& finalHeader, uint64_t& end);

  libdeflate_compressor* const compressor_;
  z_stream walker_{};
  bool walkerLive_ = false;
  std::vector<uint8_t> packed_;  // libdeflate's output, of the bound's size
  std::vector<uint8_t> sink_;    // the walk's output, thrown away
};
