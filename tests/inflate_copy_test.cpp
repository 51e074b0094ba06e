// Match copies of every short distance against a byte-by-byte model. The
// decoder copies matches in 8-byte steps, with a lead-in for distances
// below 8 and a last step placed to end with the match; these streams walk
// the distances 1..40 with lengths around each step boundary, so a step
// that reads a byte not yet written, or writes past a match's end, shows
// as a wrong byte. Each stream is checked against zlib as a control.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "deflate_support.h"

namespace {

using DeflateFix::BitWriter;
using DeflateFix::Bytes;

struct CopyCase {
  const char* name;
  unsigned firstLength, lastLength;  // lengths tried at each distance
};

// Short lengths take the small-copy paths; 15..26 straddle the first
// 8-byte steps after a lead-in of up to 7 bytes; the long ones run the loop.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

const CopyCase Cases[] = {
    {"Short", 3, 14},
    {"StepBoundaries", 15, 26},
    {"Long", 250, 258},
};

class Copy : public testing::TestWithParam<CopyCase> {};

TEST_P(Copy, EveryShortDistanceMatchesTheModel) {
  const CopyCase& c = GetParam();
  std::mt19937 gen(7);
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);  // last block, fixed codes
  Bytes model;
  auto literal = [&](uint8_t byte) {
    w.FixedSymbol(byte);
    model += char(byte);
  };
  for (int i = 0; i < 64; ++i) literal(uint8_t(gen()));
  for (unsigned dist = 1; dist <= 40; ++dist) {
    for (unsigned len = c.firstLength; len <= c.lastLength; ++len) {
      DeflateFix::FixedMatch(w, len, dist);
      for (unsigned i = 0; i < len; ++i) model += model[model.size() - dist];
      // Fresh bytes between matches, so each match repeats a new pattern.
      for (unsigned i = 0; i < dist % 5 + 1; ++i) literal(uint8_t(gen()));
    }
  }
  w.FixedSymbol(256);
  Bytes stream = w.Data();

  Bytes control;
  ASSERT_TRUE(DeflateFix::ZlibInflate(stream, control));
  ASSERT_TRUE(control == model) << "the hand-made stream is not what the model says";

  DeflateFix::Result r = DeflateFix::Inflate(stream);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.output.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(r.output[i], model[i]) << "first wrong byte at " << i;
  EXPECT_EQ(r.crc, DeflateFix::ZlibCrc(model));
}

INSTANTIATE_TEST_SUITE_P(All, Copy, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

}  // namespace
