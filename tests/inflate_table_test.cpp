// Tests of the Huffman table builder, by decoding: the fixed codes decode
// every symbol from its RFC 1951 code with that code's length, the corner
// cases (single 1-bit code, over-subscribed sets, all lengths 0, the
// patterns an incomplete code leaves), and every code of random complete
// and incomplete code sets decodes to its symbol with exactly its own
// length consumed, its tables within the kind's size.
#include <gtest/gtest.h>

#include <random>

#include "SFXinflt_tables.h"
#include "deflate_support.h"

namespace {

// Room for the largest table of any kind, with a guard after it that no
// build may touch.
constexpr unsigned Room = LiteralTableSize > DistanceTableSize ? LiteralTableSize : DistanceTableSize;
constexpr TableEntry Guard = 0xA5A5A5A5;

struct Built {
  int result = -1;
  unsigned bits = 0;
  std::vector<TableEntry> table = std::vector<TableEntry>(Room + 64, Guard);
  bool GuardIntact(unsigned size) const {
    for (size_t i = size; i < table.size(); ++i)
      if (table[i] != Guard) return false;
    return true;
  }
};

CodeKind KindOf(uint16_t s) {
  return s == 0 ? CodeKind::Distance : s == 19 ? CodeKind::CodeLength : CodeKind::LiteralLength;
}

unsigned SizeOf(CodeKind kind) {
  return kind == CodeKind::Distance ? DistanceTableSize
         : kind == CodeKind::CodeLength ? CodeLengthTableSize
                                        : LiteralTableSize;
}

// s as the tests have always named the kinds: 257 literal/length, 0
// distance, 19 code length.
void Build(Built& t, const std::vector<uint16_t>& lengths, uint16_t s) {
  t.result = BuildDecodeTable(lengths.data(), unsigned(lengths.size()), KindOf(s), t.table.data(), &t.bits);
  EXPECT_TRUE(t.GuardIntact(SizeOf(KindOf(s))));
}

// What a code decodes to, as the decoder reads it off the entry.
enum class Kind { Literal, EndOfBlock, Base, Invalid };
struct Decoded {
  Kind kind;
  unsigned value;     // literal, or length or distance base
  unsigned extra;     // extra bits of a length or distance
  unsigned consumed;  // code bits
};

Decoded Decode(const Built& t, uint64_t stream) {
  unsigned consumed = 0;
  TableEntry e = LookUpCode(t.table.data(), t.bits, stream, &consumed);
  Decoded d{Kind::Base, EntryValue(e), EntryTakes(e) - EntryCodeBits(e), consumed};
  if (e & EntryInvalid) d.kind = Kind::Invalid;
  else if (e & EntryEndOfBlock) d.kind = Kind::EndOfBlock;
  else if (e & EntryLiteral) d.kind = Kind::Literal;
  return d;
}

// The symbol sym of a code of kind s, as it must decode.
void ExpectSymbol(const Decoded& d, unsigned sym, uint16_t s) {
  if (s == 0 && sym >= 30) {
    EXPECT_EQ(d.kind, Kind::Invalid) << sym;
  } else if (s == 0) {
    EXPECT_EQ(d.kind, Kind::Base) << sym;
    EXPECT_EQ(d.value, DistBase[sym]) << sym;
    EXPECT_EQ(d.extra, DistExtra[sym]) << sym;
  } else if (sym < 256 && sym < s) {
    EXPECT_EQ(d.kind, Kind::Literal) << sym;
    EXPECT_EQ(d.value, sym);
  } else if (sym == 256) {
    EXPECT_EQ(d.kind, Kind::EndOfBlock);
  } else if (sym >= 286) {
    EXPECT_EQ(d.kind, Kind::Invalid) << sym;
  } else {
    EXPECT_EQ(d.kind, Kind::Base) << sym;
    EXPECT_EQ(d.value, LengthBase[sym - 257]) << sym;
    EXPECT_EQ(d.extra, LengthExtra[sym - 257]) << sym;
  }
}

uint64_t Reverse(uint32_t code, unsigned length) {
  uint64_t r = 0;
  for (unsigned i = 0; i < length; ++i) r |= uint64_t((code >> (length - 1 - i)) & 1) << i;
  return r;
}

// RFC 1951 3.2.6: the fixed literal/length code as its table gives it, a
// range of symbols with their bit length and the code of the first one.
struct FixedRange {
  unsigned first, last, length;
  uint32_t firstCode;
};
const FixedRange FixedRanges[] = {
    {0, 143, 8, 0x30}, {144, 255, 9, 0x190}, {256, 279, 7, 0x00}, {280, 287, 8, 0xC0}};

std::vector<uint16_t> FixedLiteralLengths() {
  std::vector<uint16_t> l(288);
  for (const FixedRange& r : FixedRanges)
    for (unsigned sym = r.first; sym <= r.last; ++sym) l[sym] = uint16_t(r.length);
  return l;
}

// Every symbol of the fixed literal/length code decodes from its code with
// exactly its length consumed, whatever bits follow; 286 and 287 take their
// patterns but are unusable.
TEST(BuildDecodeTable, FixedLiteralCode) {
  Built t;
  Build(t, FixedLiteralLengths(), 257);
  EXPECT_EQ(t.result, BuildComplete);
  std::mt19937 gen(286);
  for (const FixedRange& r : FixedRanges) {
    for (unsigned sym = r.first; sym <= r.last; ++sym) {
      SCOPED_TRACE(sym);
      for (uint64_t following : {uint64_t(0), ~uint64_t(0) >> r.length, uint64_t(gen()), uint64_t(gen())}) {
        Decoded d = Decode(t, Reverse(r.firstCode + sym - r.first, r.length) | following << r.length);
        ExpectSymbol(d, sym, 257);
        if (sym < 286) EXPECT_EQ(d.consumed, r.length);
      }
    }
  }
}

// The fixed distance code: every five-bit pattern is its own symbol; 30
// and 31 have no distance and decode as invalid, which leaves the code
// incomplete.
TEST(BuildDecodeTable, FixedDistanceCodeIsIncomplete) {
  Built t;
  Build(t, std::vector<uint16_t>(30, 5), 0);
  EXPECT_EQ(t.result, BuildIncomplete);
  for (unsigned sym = 0; sym < 32; ++sym) {
    SCOPED_TRACE(sym);
    for (uint64_t following : {uint64_t(0), ~uint64_t(0) >> 5, uint64_t(0x5A5A5A)}) {
      Decoded d = Decode(t, Reverse(sym, 5) | following << 5);
      ExpectSymbol(d, sym, 0);
      if (sym < 30) EXPECT_EQ(d.consumed, 5u);
    }
  }
  EXPECT_EQ(Decode(t, Reverse(29, 5)).value, 24577u);
}

// Distance codes 30 and 31 may be given lengths (they count towards the
// code's completeness) but have no base: they decode as invalid.
TEST(BuildDecodeTable, DistanceCodes30And31AreInvalid) {
  Built t;
  Build(t, std::vector<uint16_t>(32, 5), 0);
  EXPECT_EQ(t.result, BuildComplete);
  EXPECT_EQ(Decode(t, Reverse(30, 5)).kind, Kind::Invalid);
  EXPECT_EQ(Decode(t, Reverse(31, 5)).kind, Kind::Invalid);
  EXPECT_EQ(Decode(t, Reverse(0, 5)).value, 1u);
}

// A single 1-bit code counts as complete; its other pattern is invalid.
TEST(BuildDecodeTable, SingleOneBitCode) {
  Built t;
  std::vector<uint16_t> lengths(19, 0);
  lengths[8] = 1;
  Build(t, lengths, 19);
  EXPECT_EQ(t.result, BuildComplete);
  Decoded d = Decode(t, 0b10);
  EXPECT_EQ(d.kind, Kind::Literal);
  EXPECT_EQ(d.value, 8u);
  EXPECT_EQ(d.consumed, 1u);
  EXPECT_EQ(Decode(t, 0b01).kind, Kind::Invalid);
}

TEST(BuildDecodeTable, Oversubscribed) {
  Built t;
  Build(t, {1, 1, 1}, 19);
  EXPECT_EQ(t.result, BuildOversubscribed);
  Build(t, {2, 2, 2, 2, 3}, 0);
  EXPECT_EQ(t.result, BuildOversubscribed);
}

// Every length 0: no root bits, and whatever the stream holds decodes as
// invalid.
TEST(BuildDecodeTable, AllLengthsZero) {
  Built t;
  Build(t, std::vector<uint16_t>(30, 0), 0);
  EXPECT_EQ(t.result, BuildComplete);
  EXPECT_EQ(t.bits, 0u);
  EXPECT_EQ(Decode(t, 0).kind, Kind::Invalid);
  EXPECT_EQ(Decode(t, ~uint64_t(0)).kind, Kind::Invalid);
}

// One 6-bit and one 7-bit distance code: the pattern after them has no code.
TEST(BuildDecodeTable, IncompleteCodeLeavesPatternsInvalid) {
  Built t;
  Build(t, {6, 7}, 0);
  EXPECT_EQ(t.result, BuildIncomplete);
  EXPECT_EQ(Decode(t, Reverse(0, 6)).value, 1u);
  EXPECT_EQ(Decode(t, Reverse(0, 6)).consumed, 6u);
  EXPECT_EQ(Decode(t, Reverse(2, 7)).value, 2u);
  EXPECT_EQ(Decode(t, Reverse(2, 7)).consumed, 7u);
  EXPECT_EQ(Decode(t, Reverse(3, 7)).kind, Kind::Invalid);
  EXPECT_EQ(Decode(t, Reverse(1, 2)).kind, Kind::Invalid);
}

TEST(BuildDecodeTable, LengthAboveFifteenIsRefused) {
  Built t;
  Build(t, {16, 1}, 0);
  EXPECT_EQ(t.result, BuildOversubscribed);
}

// Random code sets made by splitting leaves of a code tree: complete ones,
// and incomplete ones with one leaf removed. Every used symbol must decode
// with exactly its length, whatever follows it in the stream.
struct RandomCase {
  const char* name;
  uint16_t n, s;
  unsigned maxLength;
  bool incomplete;
};
const RandomCase RandomCases[] = {
    {"Literal", 288, 257, 15, false},          {"LiteralWithinRoot", 288, 257, 11, false},
    {"LiteralNarrow", 270, 257, 15, false},    {"LiteralIncomplete", 288, 257, 15, true},
    {"Distance", 30, 0, 15, false},            {"DistanceWithinRoot", 32, 0, 8, false},
    {"DistanceIncomplete", 30, 0, 15, true},   {"CodeLength", 19, 19, 7, false},
};

class RandomCodes : public testing::TestWithParam<RandomCase> {};

TEST_P(RandomCodes, EveryCodeDecodes) {
  const RandomCase& c = GetParam();
  std::mt19937 gen(1234);
  for (int round = 0; round < 300; ++round) {
    unsigned leaves = 2 + gen() % (c.n - 1);
    std::vector<unsigned> tree = {1, 1};
    while (tree.size() < leaves) {
      size_t i = gen() % tree.size();
      if (tree[i] >= c.maxLength) {
        bool any = false;
        for (auto l : tree) any |= l < c.maxLength;
        if (!any) break;
        continue;
      }
      tree[i]++;
      tree.push_back(tree[i]);
    }
    bool removed = c.incomplete && tree.size() > 2;
    if (removed) tree.erase(tree.begin() + gen() % tree.size());
    std::vector<uint16_t> lengths(c.n, 0);
    std::vector<unsigned> symbols(c.n);
    for (unsigned i = 0; i < c.n; ++i) symbols[i] = i;
    std::shuffle(symbols.begin(), symbols.end(), gen);
    for (size_t i = 0; i < tree.size(); ++i) lengths[symbols[i]] = uint16_t(tree[i]);

    Built t;
    Build(t, lengths, c.s);
    ASSERT_EQ(t.result, removed ? BuildIncomplete : BuildComplete) << "round " << round;
    auto codes = DeflateFix::CanonicalCodes(lengths);
    for (unsigned sym = 0; sym < c.n; ++sym) {
      if (!lengths[sym]) continue;
      SCOPED_TRACE(testing::Message() << "round " << round << " symbol " << sym);
      uint64_t stream = Reverse(codes[sym], lengths[sym]) | (uint64_t(gen()) << lengths[sym]);
      Decoded d = Decode(t, stream);
      ExpectSymbol(d, sym, c.s);
      if (d.kind != Kind::Invalid) ASSERT_EQ(d.consumed, lengths[sym]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, RandomCodes, testing::ValuesIn(RandomCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
