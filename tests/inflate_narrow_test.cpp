// The decoder as the i686 stub builds it: with a 32-bit word in its fast
// section (the host build uses 64 bits). This program compiles the decoder
// itself with that word, so its definitions take the place of the library's,
// and runs real encoders' streams and truncations through it.
#define SFX_FAST_WORD uint32_t
#include "../src/SFXinflt.cpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "deflate_support.h"

namespace {

static_assert(sizeof(FastWord) == 4, "this program must build the 32-bit variant");

struct Case {
  const char* name;
  int level, strategy;
};
const Case Cases[] = {{"Default6", 6, Z_DEFAULT_STRATEGY}, {"Best9", 9, Z_DEFAULT_STRATEGY}, {"Fast1", 1, Z_DEFAULT_STRATEGY},
                      {"Fixed", 6, Z_FIXED},                {"Rle", 6, Z_RLE},                 {"Stored", 0, Z_DEFAULT_STRATEGY}};

class Narrow : public testing::TestWithParam<Case> {};

TEST_P(Narrow, DecodesRealStreams) {
  const Case& c = GetParam();
  const DeflateFix::Bytes inputs[] = {DeflateFix::TextCorpus(150000), DeflateFix::BinaryCorpus(150000),
                                      DeflateFix::Runs(100000, 3), DeflateFix::RandomBytes(40000, 8)};
  for (const auto& data : inputs) {
    DeflateFix::Bytes z = DeflateFix::ZlibDeflate(data, c.level, c.strategy);
    DeflateFix::Result r = DeflateFix::Inflate(z);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.output == data);
    EXPECT_EQ(r.crc, DeflateFix::ZlibCrc(data));
    EXPECT_EQ(r.consumed, z.size());
  }
}

INSTANTIATE_TEST_SUITE_P(All, Narrow, testing::ValuesIn(Cases), [](const auto& info) { return std::string(info.param.name); });

TEST(Narrow, NoTruncationSucceeds) {
  DeflateFix::Bytes data = DeflateFix::TextCorpus(2000) + DeflateFix::Runs(1500, 2);
  DeflateFix::Bytes z = DeflateFix::ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
  uint32_t crc = DeflateFix::ZlibCrc(data);
  for (size_t n = 0; n < z.size(); ++n) {
    DeflateFix::Result r = DeflateFix::Inflate(z.substr(0, n));
    ASSERT_FALSE(r.ok && r.crc == crc) << n;
  }
}

}  // namespace
