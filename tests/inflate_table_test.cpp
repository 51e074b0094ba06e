// Tests of the Huffman table builder: the fixed codes decode every symbol
// from its RFC 1951 code with that code's length, the corner cases (single
// 1-bit code, over-subscribed sets, roots narrowed to the end-of-block code
// or widened past the bits wanted), and that every code of random complete
// and incomplete code sets decodes to its symbol with exactly its own length
// consumed.
#include <gtest/gtest.h>

#include <random>

#include "SFXinflt_tables.h"
#include "deflate_support.h"

namespace {

struct Built {
  int result = -1;
  DecodeEntry* root = nullptr;
  DecodeEntry* chain = nullptr;
  int32_t bits = 0;
  Built() = default;
  Built(const Built&) = delete;
  ~Built() { FreeDecodeTables(chain); }
};

void Build(Built& t, const std::vector<uint16_t>& lengths, uint16_t s, int32_t bits, bool distance = false) {
  t.bits = bits;
  t.result = BuildDecodeTable(lengths.data(), uint16_t(lengths.size()), s, distance ? DistBase : LengthBase,
                              distance ? DistExtra : LengthExtra, &t.root, &t.chain, &t.bits);
}

struct Decoded {
  const DecodeEntry* entry;
  unsigned consumed;
};

// Walks the tables with the stream bits in `stream` (first bit in bit 0).
Decoded Decode(const Built& t, uint64_t stream) {
  const DecodeEntry* e = t.root + (stream & MaskBits[t.bits]);
  unsigned consumed = 0;
  while (e->Op > OpLiteral && e->Op != OpInvalid) {
    consumed += e->Bits;
    stream >>= e->Bits;
    unsigned x = e->Op - OpLiteral;
    e = e->Next + (stream & MaskBits[x]);
  }
  return {e, consumed + e->Bits};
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
  Build(t, FixedLiteralLengths(), 257, 7);
  EXPECT_EQ(t.result, BuildComplete);
  EXPECT_EQ(t.bits, 7);
  // The root is the first table built, so the last one on the chain, and
  // freeing the chain frees it too.
  DecodeEntry* last = t.chain;
  while ((last - 1)->Next) last = (last - 1)->Next;
  EXPECT_EQ(last, t.root);

  std::mt19937 gen(286);
  for (const FixedRange& r : FixedRanges) {
    for (unsigned sym = r.first; sym <= r.last; ++sym) {
      SCOPED_TRACE(sym);
      for (uint64_t following : {uint64_t(0), ~uint64_t(0) >> r.length, uint64_t(gen()), uint64_t(gen())}) {
        Decoded d = Decode(t, Reverse(r.firstCode + sym - r.first, r.length) | following << r.length);
        if (sym >= 286) {
          EXPECT_EQ(d.entry->Op, OpInvalid);
          continue;
        }
        EXPECT_EQ(d.consumed, r.length);
        if (sym < 256) {
          EXPECT_EQ(d.entry->Op, OpLiteral);
          EXPECT_EQ(d.entry->Value, sym);
        } else if (sym == 256) {
          EXPECT_EQ(d.entry->Op, OpEndOfBlock);
        } else {
          EXPECT_EQ(d.entry->Op, LengthExtra[sym - 257]);
          EXPECT_EQ(d.entry->Value, LengthBase[sym - 257]);
        }
      }
    }
  }
}

// The fixed distance code: every five-bit pattern is its own symbol; 30
// and 31 have no distance and decode as invalid, which leaves the code
// incomplete.
TEST(BuildDecodeTable, FixedDistanceCodeIsIncomplete) {
  Built t;
  Build(t, std::vector<uint16_t>(30, 5), 0, 5, true);
  EXPECT_EQ(t.result, BuildIncomplete);
  EXPECT_EQ(t.bits, 5);
  for (unsigned sym = 0; sym < 32; ++sym) {
    SCOPED_TRACE(sym);
    for (uint64_t following : {uint64_t(0), ~uint64_t(0) >> 5, uint64_t(0x5A5A5A)}) {
      Decoded d = Decode(t, Reverse(sym, 5) | following << 5);
      if (sym >= 30) {
        EXPECT_EQ(d.entry->Op, OpInvalid);
        continue;
      }
      EXPECT_EQ(d.consumed, 5u);
      EXPECT_EQ(d.entry->Op, DistExtra[sym]);
      EXPECT_EQ(d.entry->Value, DistBase[sym]);
    }
  }
  EXPECT_EQ(Decode(t, Reverse(29, 5)).entry->Value, 24577);
}

// Distance codes 30 and 31 may be given lengths (they count towards the
// code's completeness) but have no base: they decode as invalid.
TEST(BuildDecodeTable, DistanceCodes30And31AreInvalid) {
  Built t;
  Build(t, std::vector<uint16_t>(32, 5), 0, 6, true);
  EXPECT_EQ(t.result, BuildComplete);
  EXPECT_EQ(Decode(t, Reverse(30, 5)).entry->Op, OpInvalid);
  EXPECT_EQ(Decode(t, Reverse(31, 5)).entry->Op, OpInvalid);
  EXPECT_EQ(Decode(t, Reverse(0, 5)).entry->Value, 1);
}

TEST(BuildDecodeTable, SingleOneBitCode) {
  Built t;
  std::vector<uint16_t> lengths(19, 0);
  lengths[8] = 1;
  Build(t, lengths, 19, 7);
  EXPECT_EQ(t.result, BuildComplete);
  EXPECT_EQ(t.bits, 1);
  EXPECT_EQ(t.root[0].Op, OpLiteral);
  EXPECT_EQ(t.root[0].Value, 8);
  EXPECT_EQ(t.root[1].Op, OpInvalid);
}

TEST(BuildDecodeTable, OversubscribedAllocatesNothing) {
  DecodeEntry sentinel[2] = {};
  DecodeEntry* root = &sentinel[0];
  DecodeEntry* chain = &sentinel[1];
  int32_t bits = 7;
  const uint16_t lengths[3] = {1, 1, 1};
  EXPECT_EQ(BuildDecodeTable(lengths, 3, 19, nullptr, nullptr, &root, &chain, &bits), BuildOversubscribed);
  EXPECT_EQ(root, &sentinel[0]);
  EXPECT_EQ(chain, &sentinel[1]);
}

TEST(BuildDecodeTable, AllLengthsZero) {
  Built t;
  Build(t, std::vector<uint16_t>(30, 0), 0, 6, true);
  EXPECT_EQ(t.result, BuildComplete);
  EXPECT_EQ(t.root, nullptr);
  EXPECT_EQ(t.chain, nullptr);
  EXPECT_EQ(t.bits, 0);
}

// End of block with a 7-bit code and 9 bits wanted: the root ends with the
// end-of-block code, so it has 7 index bits; the 8-bit codes go below it.
TEST(BuildDecodeTable, RootNarrowedToEndOfBlock) {
  std::vector<uint16_t> lengths(257, 0);
  for (unsigned i = 0; i < 126; ++i) lengths[i] = 7;
  lengths[126] = lengths[127] = 8;
  lengths[256] = 7;
  Built t;
  Build(t, lengths, 257, 9);
  EXPECT_EQ(t.result, BuildComplete);
  EXPECT_EQ(t.bits, 7);
  auto codes = DeflateFix::CanonicalCodes(lengths);
  for (unsigned sym : {0u, 125u, 126u, 127u, 256u}) {
    Decoded d = Decode(t, Reverse(codes[sym], lengths[sym]) | (uint64_t(0x2A5) << lengths[sym]));
    EXPECT_EQ(d.consumed, lengths[sym]) << sym;
    EXPECT_EQ(d.entry->Value, sym) << sym;
  }
}

// One 6-bit and one 7-bit distance code, 6 bits wanted: the shortest length
// equals the bits wanted but does not fill the table, so it grows by a bit.
TEST(BuildDecodeTable, RootWidenedPastBitsWanted) {
  std::vector<uint16_t> lengths = {6, 7};
  Built t;
  Build(t, lengths, 0, 6, true);
  EXPECT_EQ(t.result, BuildIncomplete);
  EXPECT_EQ(t.bits, 7);
  EXPECT_EQ(Decode(t, Reverse(0, 6)).entry->Value, 1);
  EXPECT_EQ(Decode(t, Reverse(0, 6)).consumed, 6u);
  EXPECT_EQ(Decode(t, Reverse(2, 7)).entry->Value, 2);
  EXPECT_EQ(Decode(t, Reverse(3, 7)).entry->Op, OpInvalid);
}

TEST(BuildDecodeTable, LengthAboveSixteenIsRefused) {
  Built t;
  Build(t, {17, 1}, 0, 6, true);
  EXPECT_EQ(t.result, BuildOversubscribed);
}

// Random code sets made by splitting leaves of a code tree: complete ones,
// and incomplete ones with one leaf removed. Every used symbol must decode
// with exactly its length, whatever follows it in the stream.
struct RandomCase {
  const char* name;
  uint16_t n, s;
  int32_t bits;
  unsigned maxLength;
  bool incomplete;
};
const RandomCase RandomCases[] = {
    {"Literal9", 288, 257, 9, 15, false},      {"Literal7", 288, 257, 7, 15, false},
    {"LiteralNarrow", 270, 257, 9, 15, false}, {"Distance6", 30, 0, 6, 15, false},
    {"DistanceIncomplete", 30, 0, 6, 15, true}, {"CodeLength", 19, 19, 7, 7, false},
    {"LiteralDeep", 288, 257, 3, 15, false},   {"LiteralWide", 288, 257, 12, 15, false},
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
    Build(t, lengths, c.s, c.bits, c.s == 0);
    ASSERT_EQ(t.result, removed ? BuildIncomplete : BuildComplete) << "round " << round;
    auto codes = DeflateFix::CanonicalCodes(lengths);
    for (unsigned sym = 0; sym < c.n; ++sym) {
      if (!lengths[sym]) continue;
      uint64_t stream = Reverse(codes[sym], lengths[sym]) | (uint64_t(gen()) << lengths[sym]);
      Decoded d = Decode(t, stream);
      ASSERT_EQ(d.consumed, lengths[sym]) << "round " << round << " symbol " << sym;
      if (c.s == 0 && sym >= 30) {
        ASSERT_EQ(d.entry->Op, OpInvalid);
      } else if (sym < c.s) {
        ASSERT_EQ(d.entry->Value, sym);
        ASSERT_EQ(d.entry->Op, sym < 256 ? OpLiteral : OpEndOfBlock);
      } else {
        const uint16_t* base = c.s == 0 ? DistBase : LengthBase;
        const uint8_t* extra = c.s == 0 ? DistExtra : LengthExtra;
        ASSERT_EQ(d.entry->Op, extra[sym - c.s]);
        ASSERT_EQ(d.entry->Value, base[sym - c.s]);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, RandomCodes, testing::ValuesIn(RandomCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
