// Differential tests of the Deflate decoder against real encoders: zlib at
// every level and strategy, libdeflate, 7-Zip, zopfli and advzip. Each
// stream must decode byte for byte to its input, with the right CRC-32, and
// read exactly its own compressed bytes.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <functional>

#include "deflate_support.h"
#include "zipfix.h"

using DeflateFix::Bytes;

namespace {

struct Input {
  const char* name;
  std::function<Bytes()> make;
};

const Input Inputs[] = {
    {"Empty", [] { return Bytes(); }},
    {"OneByte", [] { return Bytes("x"); }},
    {"Text", [] { return DeflateFix::TextCorpus(200000); }},
    {"Binary", [] { return DeflateFix::BinaryCorpus(300000); }},
    {"Runs", [] { return DeflateFix::Runs(150000, 7); }},
    {"Random", [] { return DeflateFix::RandomBytes(100000, 11); }},
    {"Zeros", [] { return Bytes(100000, '\0'); }},
    {"Window32767", [] { return DeflateFix::TextCorpus(32767); }},
    {"Window32768", [] { return DeflateFix::TextCorpus(32768); }},
    {"Window32769", [] { return DeflateFix::TextCorpus(32769); }},
    // A repeat of a 32768-byte random block: matches at the full distance.
    {"FarRepeat", [] { Bytes r = DeflateFix::RandomBytes(32768, 3); return r + r + r; }},
};

// Decodes compressed and checks it against the original.
void ExpectDecodes(const Bytes& compressed, const Bytes& original) {
  DeflateFix::Result r = DeflateFix::Inflate(compressed);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.output.size(), original.size());
  EXPECT_TRUE(r.output == original) << "output differs";
  EXPECT_EQ(r.crc, DeflateFix::ZlibCrc(original));
  EXPECT_EQ(r.consumed, compressed.size()) << "the decoder must read exactly the entry's bytes";
}

struct ZlibCase {
  const char* name;
  int strategy;
};
const ZlibCase ZlibStrategies[] = {{"Default", Z_DEFAULT_STRATEGY},
                                   {"Filtered", Z_FILTERED},
                                   {"HuffmanOnly", Z_HUFFMAN_ONLY},
                                   {"Rle", Z_RLE},
                                   {"Fixed", Z_FIXED}};

class ZlibDiff : public testing::TestWithParam<std::tuple<ZlibCase, int, Input>> {};

TEST_P(ZlibDiff, DecodesExactly) {
  const auto& [strategy, level, input] = GetParam();
  Bytes data = input.make();
  ExpectDecodes(DeflateFix::ZlibDeflate(data, level, strategy.strategy), data);
}

INSTANTIATE_TEST_SUITE_P(All, ZlibDiff,
                         testing::Combine(testing::ValuesIn(ZlibStrategies), testing::Range(0, 10),
                                          testing::ValuesIn(Inputs)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_L" +
                                  std::to_string(std::get<1>(info.param)) + "_" + std::get<2>(info.param).name;
                         });

class LibdeflateDiff : public testing::TestWithParam<std::tuple<int, Input>> {};

TEST_P(LibdeflateDiff, DecodesExactly) {
  const auto& [level, input] = GetParam();
  Bytes data = input.make();
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  ASSERT_NE(c, nullptr);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  ASSERT_FALSE(out.empty());
  ExpectDecodes(out, data);
}

INSTANTIATE_TEST_SUITE_P(All, LibdeflateDiff, testing::Combine(testing::Values(1, 6, 12), testing::ValuesIn(Inputs)),
                         [](const auto& info) {
                           return "L" + std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Data of the first local entry of a ZIP file: method 8 expected.
Bytes FirstEntryData(const Bytes& zip) {
  auto u16 = [&](size_t at) { return unsigned(uint8_t(zip[at])) | unsigned(uint8_t(zip[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(u32(0), 0x04034B50u);
  EXPECT_EQ(u16(8), 8u) << "not deflated";
  size_t start = 30 + u16(26) + u16(28);
  return zip.substr(start, u32(18));
}

// Streams from command-line encoders: 7-Zip's own Deflate encoder, zopfli
// and advzip (zopfli-based recompression of a zip).
struct ToolCase {
  const char* name;
  const char* command;  // %s: the input file; writes out.zip or out.deflate in the current directory
  bool zip;
};
const ToolCase Tools[] = {
    {"SevenZip", "7z a -bd -tzip -mm=Deflate -mx=9 out.zip in >/dev/null", true},
    {"SevenZipFast", "7z a -bd -tzip -mm=Deflate -mx=1 out.zip in >/dev/null", true},
    {"Zopfli", "zopfli --deflate -c in > out.deflate", false},
    {"Advzip", "zip -q -0 out.zip in && advzip -z -4 out.zip >/dev/null", true},
    {"InfoZip", "zip -q -9 out.zip in", true},
};
// Tools store what does not shrink, so every input here compresses.
const Input ToolInputs[] = {
    Inputs[2], Inputs[3], Inputs[4], Inputs[9],
    {"Mixed", [] {
       Bytes out;
       for (uint32_t i = 0; i < 8; ++i) out += DeflateFix::TextCorpus(9000 + i * 1000) + DeflateFix::RandomBytes(3000, i);
       return out;
     }},
};

class ToolDiff : public testing::TestWithParam<std::tuple<ToolCase, Input>> {};

TEST_P(ToolDiff, DecodesExactly) {
  const auto& [tool, input] = GetParam();
  Bytes data = input.make();
  if (std::string(tool.name) == "Zopfli" && data.size() > 100000) data.resize(100000);  // zopfli is slow
  std::string dir = ZipFix::ScratchDir(std::string("tool-") + tool.name + input.name);
  ZipFix::WriteFile(dir + "/in", data);
  ZipFix::Run("cd " + ZipFix::Quote(dir) + " && " + tool.command);
  Bytes compressed = tool.zip ? FirstEntryData(ZipFix::ReadFile(dir + "/out.zip")) : ZipFix::ReadFile(dir + "/out.deflate");
  ExpectDecodes(compressed, data);
}

INSTANTIATE_TEST_SUITE_P(All, ToolDiff, testing::Combine(testing::ValuesIn(Tools), testing::ValuesIn(ToolInputs)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Every prefix of a valid stream is a truncated entry, and none may pass as
// the whole: a prefix that ends between two blocks decodes to a prefix of
// the data, which the CRC then refuses; any other prefix fails to decode.
// None may read beyond its own bytes.
void ExpectNoPrefixPasses(const Bytes& data, const Bytes& full, const std::vector<size_t>& lengths) {
  uint32_t crc = DeflateFix::ZlibCrc(data);
  for (size_t n : lengths) {
    DeflateFix::Result r = DeflateFix::Inflate(full.substr(0, n));
    ASSERT_LE(r.consumed, n);
    if (!r.ok) continue;
    ASSERT_NE(r.crc, crc) << "prefix of " << n << " of " << full.size() << " bytes";
    ASSERT_EQ(data.compare(0, r.output.size(), r.output), 0) << "prefix of " << n << " bytes decoded wrongly";
  }
  EXPECT_TRUE(DeflateFix::Inflate(full).ok);
}

TEST(Truncation, NoPrefixPasses) {
  Bytes data = DeflateFix::TextCorpus(3000) + DeflateFix::RandomBytes(500, 5) + DeflateFix::Runs(2000, 9);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    Bytes full = DeflateFix::ZlibDeflate(data, 9, strategy);
    std::vector<size_t> lengths;
    for (size_t n = 0; n < full.size(); ++n) lengths.push_back(n);
    ExpectNoPrefixPasses(data, full, lengths);
  }
}

// Stored blocks of 65535 bytes: the cuts at 0 and after the first block end
// between blocks, the others inside one.
TEST(Truncation, StoredPrefixesDoNotPass) {
  Bytes data = DeflateFix::RandomBytes(70000, 1);
  Bytes full = DeflateFix::ZlibDeflate(data, 0, Z_DEFAULT_STRATEGY);
  ExpectNoPrefixPasses(data, full, {0, 1, 4, 5, 1000, 32773, 5 + 65535, 5 + 65535 + 3, full.size() - 1});
  EXPECT_TRUE(DeflateFix::Inflate(full.substr(0, 5 + 65535)).ok) << "a cut between blocks ends the stream there";
  EXPECT_FALSE(DeflateFix::Inflate(full.substr(0, 1000)).ok) << "a cut inside a stored block is a decoding failure";
}

}  // namespace
