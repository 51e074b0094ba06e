// Helpers for the inflate, CRC and decryption tests (see deflate_support.h).
#include "deflate_support.h"

#include <zlib.h>

#include <filesystem>
#include <random>

#include "SFXinflt.h"
#include "SFXinflt_tables.h"
#include "archive.h"
#include "corpus.h"
#include "platform_host.h"
#include "state.h"

namespace fs = std::filesystem;

namespace DeflateFix {

// Packs the low count bits of value with the least significant first, filling each byte from bit 0
// up, as deflate does for everything but Huffman codes. A fresh zero byte is appended only when
// bitCount_ is a multiple of 8, so bytes_.back() is the byte being filled: Bits(5, 3) on an empty
// writer leaves 0x05.
BitWriter& BitWriter::Bits(uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i, ++bitCount_) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= uint8_t(1u << (bitCount_ % 8));
  }
  return *this;
}

// Huffman codes go in from their most significant bit, the reverse of Bits, so the bits are fed
// one at a time. Code(6, 3) writes 1, 1, 0.
BitWriter& BitWriter::Code(uint32_t code, unsigned length) {
  for (unsigned i = length; i-- > 0;) Bits((code >> i) & 1, 1);
  return *this;
}

BitWriter& BitWriter::Align() {
  while (bitCount_ % 8) Bits(0, 1);
  return *this;
}

// The ranges are deflate's fixed literal/length code. Symbol 256, end of block, becomes seven zero
// bits; symbol 144 becomes the 9-bit code 0x190.
BitWriter& BitWriter::FixedSymbol(unsigned symbol) {
  if (symbol < 144) return Code(0x30 + symbol, 8);
  if (symbol < 256) return Code(0x190 + symbol - 144, 9);
  if (symbol < 280) return Code(symbol - 256, 7);
  return Code(0xC0 + symbol - 280, 8);
}

Bytes BitWriter::Data() const { return Bytes(bytes_.begin(), bytes_.end()); }

// Assigns codes by length, then by symbol index. Lengths {2, 1, 3, 3} give first codes 0, 2 and 6
// for 1, 2 and 3 bits, hence codes 2, 0, 6, 7. Lengths must not exceed 16, the last index of both
// arrays.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint16_t>& lengths) {
  unsigned count[17] = {};
  for (auto l : lengths) ++count[l];
  // Unused symbols take no code space; counting them would shift the first code of each length.
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (unsigned bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

namespace {
const unsigned Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
}

// nl, nd and nb are the real counts, stored less 257, 1 and 4. A symbol's extra is the raw field,
// not the repeat count: symbol 16 with extra 0 repeats the previous length three times.
void WriteDynamicHeader(BitWriter& out, unsigned nl, unsigned nd, unsigned nb,
                        const std::vector<uint16_t>& codeLengthCode, const std::vector<LengthSymbol>& symbols) {
  out.Bits(nl - 257, 5).Bits(nd - 1, 5).Bits(nb - 4, 4);
  for (unsigned j = 0; j < nb; ++j) out.Bits(codeLengthCode[Order[j]], 3);
  std::vector<uint32_t> codes = CanonicalCodes(codeLengthCode);
  for (const auto& s : symbols) {
    out.Code(codes[s.symbol], codeLengthCode[s.symbol]);
    if (s.symbol == 16) out.Bits(s.extra, 2);
    if (s.symbol == 17) out.Bits(s.extra, 3);
    if (s.symbol == 18) out.Bits(s.extra, 7);
  }
}

std::vector<uint16_t> PlainCodeLengthCode() {
  // 13 codes of 4 bits and 6 of 5 bits: 13/16 + 6/32 = 1.
  std::vector<uint16_t> lengths(19, 4);
  for (unsigned s : {13u, 14u, 15u, 16u, 17u, 18u}) lengths[s] = 5;
  return lengths;
}

// Sends one symbol per length, without repeat codes, so lengths must be at most 15. The caller
// still has to write the block's data and its end-of-block code.
void WriteDynamic(BitWriter& out, bool last, const std::vector<uint16_t>& literalLengths,
                  const std::vector<uint16_t>& distanceLengths) {
  out.Bits(last, 1).Bits(2, 2);
  std::vector<LengthSymbol> symbols;
  for (auto l : literalLengths) symbols.push_back({l});
  for (auto l : distanceLengths) symbols.push_back({l});
  WriteDynamicHeader(out, unsigned(literalLengths.size()), unsigned(distanceLengths.size()), 19,
                     PlainCodeLengthCode(), symbols);
}

Result Inflate(const Bytes& compressed, const Options& options, const Bytes& trailing) {
  static const std::string root = (fs::temp_directory_path() / "tarvex-inflate-tests").string();
  HostSeam::Reset(root);
  Bytes file = compressed + trailing;
  OpenArchive(HostSeam::MemoryFile(file.data(), file.size()), false);
  Platform::File sink = HostSeam::MemorySink();
  HostSeam::LimitWrites(options.writeLimit);
  // A negative option means the compressed size alone, so trailing bytes lie in the file but
  // outside the entry's count.
  BytesLeft = options.bytesLeft < 0 ? int32_t(compressed.size()) : int32_t(options.bytesLeft);
  EntryStream stream(sink, options.encrypted);

  Result r;
  r.ok = options.workspace ? InflateEntry(stream, *options.workspace) : InflateEntry(stream);
  r.crc = stream.Crc();
  r.bytesLeft = BytesLeft;
  const auto& data = HostSeam::SinkData(sink);
  r.output.assign(data.begin(), data.end());
  // What the decoder left unread: the rest of the file from the position
  // the reads reached.
  char rest[1 << 16];
  size_t left = 0;
  // Draining the archive gives what was not read; subtracting that from the file size gives the
  // position reached.
  for (uint32_t n; (n = Platform::ReadBytes(ArchiveHandle, rest, sizeof rest)) > 0;) left += n;
  r.consumed = file.size() - left;
  HostSeam::LimitWrites(SIZE_MAX);
  // The keys of an encrypted run are the caller's; the CRC table they need
  // stays for the next run.
  Platform::CloseFile(ArchiveHandle);
  ArchiveHandle = Platform::InvalidFile;
  return r;
}

// Negative window bits select raw deflate. Output is capped at 4 MiB, so a longer stream returns
// false with out holding what was decoded.
bool ZlibInflate(const Bytes& in, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  out.assign(4 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// Picks the last base not above the value and sends the difference as extra bits: length 14 uses
// symbol 266, base 13, with extra 1.
void FixedMatch(BitWriter& w, unsigned length, unsigned distance) {
  unsigned sym = 0;
  while (sym < 28 && LengthBase[sym + 1] <= length) ++sym;
  if (length == 258) sym = 28;
  w.FixedSymbol(257 + sym).Bits(length - LengthBase[sym], LengthExtra[sym]);
  unsigned d = 0;
  while (d < 29 && DistBase[d + 1] <= distance) ++d;
  w.FixedDistance(d).Bits(distance - DistBase[d], DistExtra[d]);
}

Bytes ZlibDeflate(const Bytes& data, int level, int strategy) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return {};
  // The buffer exceeds zlib's worst case, so one Z_FINISH call can complete the stream.
  Bytes out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

uint32_t ZlibCrc(const Bytes& data) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// Fixed seeds: every test that takes these gets the same bytes.
Bytes TextCorpus(size_t size) { return Corpus::Text(size, 1); }

Bytes BinaryCorpus(size_t size) { return Corpus::Binary(size, 1); }

// Takes the generator's raw output, which the standard fixes, rather than a distribution, whose
// results differ between libraries.
Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(size, '\0');
  for (auto& c : out) c = char(gen() & 0xFF);
  return out;
}

Bytes Runs(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out;
  while (out.size() < size) {
    // Runs are 1 to 600 bytes long; the last is cut to fit size.
    size_t len = 1 + gen() % 600;
    out.append(len, char(gen() & 0xFF));
  }
  out.resize(size);
  return out;
}

}  // namespace DeflateFix
