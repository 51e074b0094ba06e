// Chunks of a big entry as pieces of one Deflate stream (see chunks.h).
#include "chunks.h"

#include <libdeflate.h>

namespace {

// The walk's output goes nowhere; zlib keeps its own 32 KiB window.
constexpr size_t SinkSize = size_t(64) << 10;

// An empty stored block after the header bits: LEN 0, NLEN 0xFFFF
// (RFC 1951 section 3.2.4), byte-aligned.
const uint8_t EmptyStoredLengths[4] = {0x00, 0x00, 0xFF, 0xFF};
constexpr unsigned StoredHeaderBits = 3;  // BFINAL 0, BTYPE 00
// What a piece adds at most: a byte for those bits, and the lengths.
constexpr size_t TailRoom = 1 + sizeof EmptyStoredLengths;

}  // namespace

ChunkCompressor::ChunkCompressor(libdeflate_compressor* compressor)
    : compressor_(compressor), packed_(libdeflate_deflate_compress_bound(compressor, ChunkSize)), sink_(SinkSize) {
  walkerLive_ = inflateInit2(&walker_, -15) == Z_OK;
}

ChunkCompressor::~ChunkCompressor() {
  if (walkerLive_) inflateEnd(&walker_);
}

// Walks the blocks of a complete raw Deflate stream with zlib's Z_BLOCK,
// which returns after each end-of-block code with data_type holding the
// bits of the last byte taken that are left (+64 while in the final
// block, +128 at a block's end). *finalHeader: the bit where the final
// block's header (its BFINAL bit) starts; *end: the bit just after its
// end-of-block code. Bits count from the stream's first byte, least
// significant bit first, as Deflate packs them.
bool ChunkCompressor::EndBits(const uint8_t* packed, size_t size, uint64_t& finalHeader, uint64_t& end) {
  if (inflateReset(&walker_) != Z_OK) return false;
  walker_.next_in = const_cast<Bytef*>(packed);
  walker_.avail_in = uInt(size);
  finalHeader = 0;  // the first block's header opens the stream
  for (;;) {
    walker_.next_out = sink_.data();
    walker_.avail_out = uInt(sink_.size());
    if (inflate(&walker_, Z_BLOCK) != Z_OK) return false;
    if (!(walker_.data_type & 128)) continue;
    uint64_t at = uint64_t(walker_.next_in - packed) * 8 - uint64_t(walker_.data_type & 7);
    if (walker_.data_type & 64) {
      end = at;
      return true;
    }
    finalHeader = at;  // a block begins here; the last one so found is the final block
  }
}

bool ChunkCompressor::Compress(const uint8_t* plain, size_t size, bool last, std::vector<uint8_t>& out,
                               std::string& error) {
  size_t n = libdeflate_deflate_compress(compressor_, plain, size, packed_.data(), packed_.size());
  if (n == 0) {
    error = "libdeflate could not compress a chunk";
    return false;
  }
  out.clear();
  out.reserve(n + TailRoom);  // exactly: the piece waits for the writer in this block
  out.assign(packed_.begin(), packed_.begin() + ptrdiff_t(n));
  if (last) return true;

  uint64_t finalHeader = 0, end = 0;
  if (!EndBits(out.data(), n, finalHeader, end) || (end + 7) / 8 != n) {
    error = "a compressed chunk does not end where its stream says";
    return false;
  }
  out[finalHeader / 8] &= uint8_t(~(1u << (finalHeader % 8)));
  // The bits after the end-of-block code become the stored block's header
  // and its padding to the byte boundary: zeros, in the last byte as far
  // as they fit there, else in one more.
  unsigned used = unsigned(end % 8);
  if (used) out.back() &= uint8_t((1u << used) - 1);
  if (used == 0 || 8 - used < StoredHeaderBits) out.push_back(0);
  out.insert(out.end(), EmptyStoredLengths, EmptyStoredLengths + sizeof EmptyStoredLengths);
  return true;
}
