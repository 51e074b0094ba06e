// Helpers for the inflate, CRC and decryption tests: a bit writer for
// hand-made Deflate streams, a runner that feeds a byte buffer to
// InflateEntry through the host seam as an entry's compressed data, raw
// Deflate from zlib, and deterministic test inputs.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "SFXinflt.h"

namespace DeflateFix {

using Bytes = std::string;

// Writes bits least significant first, as Deflate packs them.
class BitWriter {
 public:
  // The low count bits of value, first bit first (header fields, extras).
  BitWriter& Bits(uint32_t value, unsigned count);
  // A Huffman code of length bits, most significant bit first (RFC 1951 3.1.1).
  BitWriter& Code(uint32_t code, unsigned length);
  // Zero bits up to the next byte boundary.
  BitWriter& Align();
  BitWriter& Byte(uint8_t byte) { return Bits(byte, 8); }
  // The fixed literal/length code of a symbol 0..287 and a fixed distance code.
  BitWriter& FixedSymbol(unsigned symbol);
  BitWriter& FixedDistance(unsigned code) { return Code(code, 5); }
  Bytes Data() const;

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

// Canonical Huffman codes for a list of lengths (RFC 1951 3.2.2); 0 for
// unused symbols.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint16_t>& lengths);

// One symbol of the code-length alphabet with the value of its extra bits.
struct LengthSymbol {
  unsigned symbol;
  unsigned extra = 0;
};
// Writes the rest of a dynamic block header after BTYPE: HLIT = nl - 257,
// HDIST = nd - 1, HCLEN = nb - 4, the first nb code-length-code lengths
// (codeLengthCode is indexed by symbol 0..18), then the symbols.
void WriteDynamicHeader(BitWriter& out, unsigned nl, unsigned nd, unsigned nb,
                        const std::vector<uint16_t>& codeLengthCode, const std::vector<LengthSymbol>& symbols);
// A complete code-length code (every symbol 0..18 usable) for hand-made headers.
std::vector<uint16_t> PlainCodeLengthCode();
// Writes a whole dynamic block header (BFINAL, BTYPE 2, the lengths one
// symbol each) for the given literal/length and distance lengths.
void WriteDynamic(BitWriter& out, bool last, const std::vector<uint16_t>& literalLengths,
                  const std::vector<uint16_t>& distanceLengths);

struct Result {
  bool ok = false;          // InflateEntry's result
  Bytes output;             // what reached the output
  uint32_t crc = 0;         // the entry stream's CRC-32 of it
  int32_t bytesLeft = 0;    // BytesLeft afterwards: entry bytes the stream never read
  size_t consumed = 0;      // archive bytes read by the decoder
};

struct Options {
  bool encrypted = false;   // sets flag bit 0; the keys must be set by the caller
  size_t writeLimit = SIZE_MAX;  // writes deliver at most this many bytes in all
  int64_t bytesLeft = -1;   // BytesLeft to start with; -1: the compressed size
  InflateWorkspace* workspace = nullptr;  // the decoder's memory to reuse; none: its own
};

// Runs InflateEntry through the entry stream, with ArchiveHandle over
// compressed followed by trailing bytes that belong to "the next entry",
// BytesLeft = compressed.size(). The CRC table is made when missing.
Result Inflate(const Bytes& compressed, const Options& options = Options(), const Bytes& trailing = "NEXTPK");

// Raw Deflate (no zlib header) by zlib.
Bytes ZlibDeflate(const Bytes& data, int level, int strategy);
// zlib's verdict on a raw stream: true, with the output, when it ends
// cleanly within the input (output up to 4 MiB).
bool ZlibInflate(const Bytes& in, Bytes& out);
// A fixed-code match: length 3..258, distance 1..32768 (RFC 1951 3.2.5).
void FixedMatch(BitWriter& w, unsigned length, unsigned distance);
uint32_t ZlibCrc(const Bytes& data);

// Deterministic inputs.
Bytes TextCorpus(size_t size);      // prose and C headers (Corpus::Text), one fixed seed
Bytes BinaryCorpus(size_t size);    // ELF-like programs (Corpus::Binary), one fixed seed
Bytes RandomBytes(size_t size, uint32_t seed);
Bytes Runs(size_t size, uint32_t seed);  // runs of one byte, of many lengths

}  // namespace DeflateFix
