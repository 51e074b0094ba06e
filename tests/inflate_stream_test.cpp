// Hand-made Deflate streams for the corners of the format and of the
// decoder's own rules: stored blocks (LEN 0, mid-byte start, NLEN), type-3
// blocks, long and far matches across the window end, the code-length
// alphabet's repeats, invalid symbols and distances, bits past the end of
// the entry, and short writes. Every verdict that concerns valid data is
// cross-checked with zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "SFXinflt.h"
#include "SFXinflt_tables.h"
#include "deflate_support.h"
#include "state.h"

using DeflateFix::BitWriter;
using DeflateFix::Bytes;
using DeflateFix::LengthSymbol;

namespace {

// Fixed-code pieces.
void Literal(BitWriter& w, uint8_t byte) { w.FixedSymbol(byte); }
void EndOfBlock(BitWriter& w) { w.FixedSymbol(256); }
void Stored(BitWriter& w, bool last, const Bytes& data) {
  w.Bits(last, 1).Bits(0, 2).Align().Bits(uint32_t(data.size()), 16).Bits(~uint32_t(data.size()) & 0xFFFF, 16);
  for (char c : data) w.Byte(uint8_t(c));
}
void FixedHeader(BitWriter& w, bool last) { w.Bits(last, 1).Bits(1, 2); }

struct StreamCase {
  const char* name;
  std::function<Bytes()> stream;
  bool ok;
  std::function<Bytes()> output;  // expected when ok
  bool zlibAgrees = true;         // zlib gives the same verdict
};

Bytes Repeat(char c, size_t n) { return Bytes(n, c); }

const StreamCase Cases[] = {
    {"StoredLenZero", [] { BitWriter w; Stored(w, true, ""); return w.Data(); }, true, [] { return Bytes(); }},
    // The input ends right after a block that is not the last (within the
    // unused bits of its last byte): the stream ends there, and the CRC
    // judges what was decoded. zlib waits for more.
    {"EndsBetweenBlocksWithoutFinal",
     [] {
       BitWriter w;
       FixedHeader(w, false);
       Literal(w, 'a');
       EndOfBlock(w);
       Stored(w, false, "bc");
       return w.Data();
     },
     true, [] { return Bytes("abc"); }, false},
    {"StoredAfterMidByteHeader",
     [] {
       BitWriter w;
       FixedHeader(w, false);
       Literal(w, 'a');
       EndOfBlock(w);
       Stored(w, true, "bc");  // starts 3 bits into a byte: the rest is skipped
       return w.Data();
     },
     true, [] { return Bytes("abc"); }},
    {"StoredNlenMismatch",
     [] {
       BitWriter w;
       w.Bits(1, 1).Bits(0, 2).Align().Bits(3, 16).Bits(0xFFFD, 16).Byte('x').Byte('y').Byte('z');
       return w.Data();
     },
     false, nullptr},
    {"StoredLargerThanWindow",
     [] {
       BitWriter w;
       Stored(w, false, Repeat('s', 40000));
       Stored(w, true, Repeat('t', 30000));
       return w.Data();
     },
     true, [] { return Repeat('s', 40000) + Repeat('t', 30000); }},
    // A block of the reserved type 3 decodes to nothing and its last-block
    // bit counts, wherever it stands: the CRC and the declared size judge
    // the entry. zlib calls it an error.
    {"Type3Last", [] { BitWriter w; w.Bits(1, 1).Bits(3, 2); return w.Data(); }, true, [] { return Bytes(); }, false},
    {"Type3ThenStored",
     [] {
       BitWriter w;
       w.Bits(0, 1).Bits(3, 2);
       Stored(w, true, "after");
       return w.Data();
     },
     true, [] { return Bytes("after"); }, false},
    {"StoredThenType3Last",
     [] {
       BitWriter w;
       Stored(w, false, "before");
       w.Bits(1, 1).Bits(3, 2);
       return w.Data();
     },
     true, [] { return Bytes("before"); }, false},
    {"Length258AtDistance1",
     [] {
       BitWriter w;
       FixedHeader(w, true);
       Literal(w, 'q');
       DeflateFix::FixedMatch(w, 258, 1);
       EndOfBlock(w);
       return w.Data();
     },
     true, [] { return Repeat('q', 259); }},
    {"OverlappingDistance5",
     [] {
       BitWriter w;
       FixedHeader(w, true);
       for (char c : Bytes("abcde")) Literal(w, uint8_t(c));
       DeflateFix::FixedMatch(w, 23, 5);
       EndOfBlock(w);
       return w.Data();
     },
     true, [] { return Bytes("abcdeabcdeabcdeabcdeabcdeabc"); }},
    {"OverlappingDistance9",
     [] {
       BitWriter w;
       FixedHeader(w, true);
       for (char c : Bytes("123456789")) Literal(w, uint8_t(c));
       DeflateFix::FixedMatch(w, 100, 9);
       EndOfBlock(w);
       return w.Data();
     },
     true,
     [] {
       Bytes out = "123456789";
       for (int i = 0; i < 100; ++i) out += out[out.size() - 9];
       return out;
     }},
    {"CopyAcrossWindowEnd",
     [] {
       BitWriter w;
       Stored(w, false, DeflateFix::RandomBytes(32760, 1));
       FixedHeader(w, true);
       DeflateFix::FixedMatch(w, 200, 300);
       DeflateFix::FixedMatch(w, 100, 32768);
       EndOfBlock(w);
       return w.Data();
     },
     true,
     [] {
       Bytes out = DeflateFix::RandomBytes(32760, 1);
       for (int i = 0; i < 200; ++i) out += out[out.size() - 300];
       for (int i = 0; i < 100; ++i) out += out[out.size() - 32768];
       return out;
     }},
    {"Distance32768",
     [] {
       BitWriter w;
       Stored(w, false, DeflateFix::RandomBytes(40000, 2));
       FixedHeader(w, true);
       DeflateFix::FixedMatch(w, 258, 32768);
       DeflateFix::FixedMatch(w, 258, 32768);
       EndOfBlock(w);
       return w.Data();
     },
     true,
     [] {
       Bytes out = DeflateFix::RandomBytes(40000, 2);
       for (int i = 0; i < 516; ++i) out += out[out.size() - 32768];
       return out;
     }},
    {"DistanceBeforeFirstByte",
     [] {
       BitWriter w;
       FixedHeader(w, true);
       Literal(w, 'a');
       DeflateFix::FixedMatch(w, 3, 2);
       EndOfBlock(w);
       return w.Data();
     },
     false, nullptr},
    {"DistanceCode30", [] {
       BitWriter w;
       FixedHeader(w, true);
       Literal(w, 'a');
       w.FixedSymbol(257).FixedDistance(30);
       EndOfBlock(w);
       return w.Data();
     },
     false, nullptr},
    {"FixedSymbol286",
     [] {
       BitWriter w;
       FixedHeader(w, true);
       Literal(w, 'a');
       w.FixedSymbol(286).FixedDistance(0);
       EndOfBlock(w);
       return w.Data();
     },
     false, nullptr},
    {"TwoFixedBlocks",
     [] {
       BitWriter w;
       FixedHeader(w, false);
       for (char c : Bytes("first ")) Literal(w, uint8_t(c));
       EndOfBlock(w);
       FixedHeader(w, true);
       for (char c : Bytes("second")) Literal(w, uint8_t(c));
       DeflateFix::FixedMatch(w, 6, 12);
       EndOfBlock(w);
       return w.Data();
     },
     true, [] { return Bytes("first secondfirst "); }},
    {"DynamicLiteralsOnlyNoDistances",
     [] {
       BitWriter w;
       std::vector<uint16_t> lit(257, 0);
       lit['x'] = 1;
       lit[256] = 1;
       DeflateFix::WriteDynamic(w, true, lit, {0});
       w.Code(0, 1).Code(0, 1).Code(1, 1);  // x x end
       return w.Data();
     },
     true, [] { return Bytes("xx"); }},
    {"DynamicMatchWithoutDistances",
     [] {
       BitWriter w;
       std::vector<uint16_t> lit(258, 0);
       lit['x'] = 1;
       lit[256] = 2;
       lit[257] = 2;
       DeflateFix::WriteDynamic(w, true, lit, {0});
       w.Code(0, 1).Code(3, 2).Code(0, 1).Code(2, 2);  // x, length 3, ...
       return w.Data();
     },
     false, nullptr},
    {"DynamicSingleDistanceCode",
     [] {
       BitWriter w;
       std::vector<uint16_t> lit(258, 0);
       lit['x'] = 1;
       lit[256] = 2;
       lit[257] = 2;
       DeflateFix::WriteDynamic(w, true, lit, {1});  // one 1-bit distance code: distance 1
       w.Code(0, 1).Code(3, 2).Code(0, 1).Code(3, 2).Code(0, 1).Code(2, 2);
       return w.Data();
     },
     true, [] { return Bytes("xxxxxxx"); }},
    {"DynamicIncompleteLiteralCode",
     [] {
       BitWriter w;
       std::vector<uint16_t> lit(257, 0);
       lit['x'] = 2;
       lit[256] = 2;
       DeflateFix::WriteDynamic(w, true, lit, {1});
       w.Code(0, 2).Code(1, 2);
       return w.Data();
     },
     false, nullptr},
    {"DynamicOversubscribedDistanceCode",
     [] {
       BitWriter w;
       std::vector<uint16_t> lit(257, 0);
       lit['x'] = 1;
       lit[256] = 1;
       DeflateFix::WriteDynamic(w, true, lit, {1, 1, 1});
       w.Code(0, 1).Code(1, 1);
       return w.Data();
     },
     false, nullptr},
    {"DynamicHlit31Symbol286",
     [] {
       BitWriter w;
       std::vector<uint16_t> lit(288, 0);
       lit['x'] = 2;
       lit[256] = 2;
       lit[286] = 2;
       lit[287] = 2;
       DeflateFix::WriteDynamic(w, true, lit, {1});
       w.Code(0, 2).Code(2, 2).Code(0, 1).Code(1, 2);  // x, 286 + a distance, end
       return w.Data();
     },
     false, nullptr},
    {"DynamicHlit31Unused286",
     [] {
       BitWriter w;
       std::vector<uint16_t> lit(288, 0);
       lit['x'] = 2;
       lit[256] = 2;
       lit[286] = 2;
       lit[287] = 2;
       DeflateFix::WriteDynamic(w, true, lit, {1});
       w.Code(0, 2).Code(0, 2).Code(1, 2);
       return w.Data();
     },
     true, [] { return Bytes("xx"); }, false},
    {"RepeatPastEnd",
     [] {
       BitWriter w;
       w.Bits(1, 1).Bits(2, 2);
       // 257 + 1 lengths wanted: 'x' and end of block get 1 bit, then a zero
       // run of 138 from index 258 - 20 runs far past the end.
       std::vector<LengthSymbol> s;
       for (int i = 0; i < 120; ++i) s.push_back({0});
       s.push_back({1});  // 'x' = 120
       s.push_back({18, 127});
       s.push_back({1});  // 256
       s.push_back({18, 127});
       DeflateFix::WriteDynamicHeader(w, 257, 1, 19, DeflateFix::PlainCodeLengthCode(), s);
       return w.Data();
     },
     false, nullptr},
    {"RepeatSixteenFirst",
     [] {
       BitWriter w;
       w.Bits(1, 1).Bits(2, 2);
       // Before any length there is nothing to repeat: the previous length
       // counts as 0, so this sets lengths 0-2 to 0.
       std::vector<LengthSymbol> s = {{16, 0}};
       for (int i = 3; i < 257 + 1; ++i) s.push_back({i == 'x' || i == 256 ? 1u : 0u});
       DeflateFix::WriteDynamicHeader(w, 257, 1, 19, DeflateFix::PlainCodeLengthCode(), s);
       w.Code(0, 1).Code(1, 1);
       return w.Data();
     },
     true, [] { return Bytes("x"); }, false},
    {"SingleBitCodeLengthCodeInvalidPattern",
     [] {
       BitWriter w;
       w.Bits(1, 1).Bits(2, 2);
       std::vector<uint16_t> cl(19, 0);
       cl[1] = 1;  // only symbol 1, code "0"; pattern "1" is unused
       DeflateFix::WriteDynamicHeader(w, 257, 1, 19, cl, {{1}});  // length 1 (code "0")
       w.Bits(1, 1);                                             // then the unused pattern
       for (int i = 0; i < 300; ++i) w.Bits(0, 1);
       return w.Data();
     },
     false, nullptr},
    {"EmptyCodeLengthCode",
     [] {
       BitWriter w;
       w.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4).Bits(0, 12);
       for (int i = 0; i < 64; ++i) w.Byte(0);
       return w.Data();
     },
     false, nullptr},
    {"EndlessLiteral255",
     [] {
       BitWriter w;
       FixedHeader(w, true);
       for (int i = 0; i < 1000; ++i) w.FixedSymbol(255);  // then the input ends, mid-block
       return w.Data();
     },
     false, nullptr},
    {"EndOfBlockInLastBits",
     [] {
       BitWriter w;
       FixedHeader(w, true);
       Literal(w, 'e');
       EndOfBlock(w);  // 3 + 8 + 7 = 18 bits: the stream ends 6 bits into its third byte
       return w.Data();
     },
     true, [] { return Bytes("e"); }},
};

class Streams : public testing::TestWithParam<StreamCase> {};

TEST_P(Streams, Decode) {
  const StreamCase& c = GetParam();
  Bytes stream = c.stream();
  DeflateFix::Result r = DeflateFix::Inflate(stream);
  EXPECT_EQ(r.ok, c.ok);
  EXPECT_LE(r.consumed, stream.size());
  if (c.ok) {
    Bytes want = c.output();
    EXPECT_TRUE(r.output == want) << "got " << r.output.size() << " bytes, want " << want.size();
    EXPECT_EQ(r.crc, DeflateFix::ZlibCrc(want));
    EXPECT_EQ(r.bytesLeft, 0);
  }
  Bytes zout;
  bool zok = DeflateFix::ZlibInflate(stream, zout);
  if (c.zlibAgrees) {
    EXPECT_EQ(zok, c.ok) << "zlib's verdict differs";
    if (zok && c.ok) EXPECT_TRUE(zout == r.output);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Streams, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A deflated entry of 0 bytes holds no stream at all: its input is used up
// before the first block, so it ends there with nothing written, and a CRC
// of 0 accepts it as an empty file.
TEST(Entry, CompressedSizeZeroIsEmpty) {
  DeflateFix::Result r = DeflateFix::Inflate("");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(r.crc, 0u);
}

// Bits past the input used inside a block stay a decoding failure, however
// the stream began: a fixed block cut after its header.
TEST(Entry, InputEndingInsideABlockFails) {
  BitWriter w;
  FixedHeader(w, false);
  Literal(w, 'a');
  Literal(w, 'b');
  Bytes stream = w.Data();
  DeflateFix::Result r = DeflateFix::Inflate(stream.substr(0, stream.size() - 1));
  EXPECT_FALSE(r.ok);
}

TEST(Entry, EmptyBlockWritesNothing) {
  BitWriter w;
  FixedHeader(w, true);
  EndOfBlock(w);
  DeflateFix::Result r = DeflateFix::Inflate(w.Data());
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(r.crc, 0u);
}

// The archive ends before the entry's declared size: the read delivers
// nothing, the bytes the entry declares are never all read, and the entry
// fails.
TEST(Entry, ArchiveEndsEarly) {
  Bytes full = DeflateFix::ZlibDeflate(DeflateFix::TextCorpus(50000), 6, Z_DEFAULT_STRATEGY);
  DeflateFix::Options o;
  o.bytesLeft = int64_t(full.size()) + 100;
  DeflateFix::Result r = DeflateFix::Inflate(full.substr(0, full.size() / 2), o, "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.bytesLeft, 100 + int32_t(full.size() - full.size() / 2));
}

// A short write leaves the file without bytes the CRC covers: failure.
TEST(Entry, ShortWriteFails) {
  Bytes data = DeflateFix::TextCorpus(100000);
  Bytes z = DeflateFix::ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
  for (size_t limit : {size_t(0), size_t(32767), size_t(32768), size_t(99999)}) {
    DeflateFix::Options o;
    o.writeLimit = limit;
    EXPECT_FALSE(DeflateFix::Inflate(z, o).ok) << limit;
  }
  DeflateFix::Options o;
  o.writeLimit = data.size();
  EXPECT_TRUE(DeflateFix::Inflate(z, o).ok);
}

// The window is not cleared between entries: a second entry may not see
// the first one's bytes through a distance reaching before its own start,
// whether it has a workspace of its own or the first one's.
TEST(Entry, NoDistanceIntoPreviousEntry) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared workspace" : "own workspaces");
    InflateWorkspace workspace;
    DeflateFix::Options o;
    if (shared) o.workspace = &workspace;
    Bytes first = DeflateFix::ZlibDeflate(Bytes(1000, 'A'), 6, Z_DEFAULT_STRATEGY);
    ASSERT_TRUE(DeflateFix::Inflate(first, o).ok);
    BitWriter w;
    FixedHeader(w, true);
    Literal(w, 'b');
    DeflateFix::FixedMatch(w, 10, 500);
    EndOfBlock(w);
    DeflateFix::Result r = DeflateFix::Inflate(w.Data(), o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output.find('A'), std::string::npos);
  }
}

// One workspace for many entries, as the extraction pass and the builder's
// verify keep it: each entry decodes as it does alone, whatever came
// before it (a longer one, a fixed-code one, a failed one, one ending
// mid-window), and the fixed tables built by an earlier entry serve later ones.
TEST(Entry, WorkspaceReusedAcrossEntries) {
  const Bytes text = DeflateFix::TextCorpus(100000);
  const Bytes runs = DeflateFix::Runs(70000, 5);
  BitWriter cut;
  FixedHeader(cut, true);
  Literal(cut, 'x');
  const Bytes entries[] = {
      DeflateFix::ZlibDeflate(text, 6, Z_DEFAULT_STRATEGY),
      DeflateFix::ZlibDeflate(runs, 6, Z_FIXED),
      cut.Data(),  // ends inside its block: fails
      DeflateFix::ZlibDeflate(text.substr(0, 5000), 9, Z_DEFAULT_STRATEGY),
      DeflateFix::ZlibDeflate(runs, 1, Z_FIXED),
      DeflateFix::ZlibDeflate(text, 0, Z_DEFAULT_STRATEGY),
      DeflateFix::ZlibDeflate(runs.substr(0, 40000), 6, Z_RLE),
  };
  InflateWorkspace workspace;
  ASSERT_TRUE(workspace.Ready());
  DeflateFix::Options shared;
  shared.workspace = &workspace;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << " entry " << i);
      DeflateFix::Result alone = DeflateFix::Inflate(entries[i]);
      DeflateFix::Result reused = DeflateFix::Inflate(entries[i], shared);
      EXPECT_EQ(reused.ok, alone.ok);
      EXPECT_EQ(reused.ok, i != 2);
      EXPECT_TRUE(reused.output == alone.output);
      EXPECT_EQ(reused.crc, alone.crc);
      EXPECT_EQ(reused.consumed, alone.consumed);
    }
  }
}

// A window's worth of output is written as soon as it is complete, also
// when a damaged code follows it in the same block: the entry fails with
// exactly those 32768 bytes written. The damage is followed by more input,
// so that it is met by the decoder's fast section.
TEST(Entry, FullWindowWrittenBeforeDamage) {
  const struct {
    const char* name;
    bool endWithLiteral;  // the window's last byte is a literal, not a match's
    bool badDistance;     // the damage: distance code 30, or else length code 286
  } rows[] = {{"literal, then length code 286", true, false}, {"match, then distance code 30", false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    BitWriter w;
    FixedHeader(w, true);
    Literal(w, 'a');
    unsigned total = 1;
    while (32768 - total > 300) {
      DeflateFix::FixedMatch(w, 258, 1);
      total += 258;
    }
    unsigned rest = 32768 - total;  // 43 to 300
    if (row.endWithLiteral) {
      for (; rest; --rest) Literal(w, 'b');
    } else {
      DeflateFix::FixedMatch(w, rest / 2, 1);
      DeflateFix::FixedMatch(w, rest - rest / 2, 7);
    }
    if (row.badDistance) {
      w.FixedSymbol(257).FixedDistance(30);
    } else {
      w.FixedSymbol(286);
    }
    for (int i = 0; i < 64; ++i) Literal(w, 'c');
    EndOfBlock(w);
    DeflateFix::Result r = DeflateFix::Inflate(w.Data());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output.size(), 32768u);
  }
}

// Output of exactly one window is written by the flush inside the block;
// the final flush has nothing left.
TEST(Entry, ExactWindowOutput) {
  Bytes data = DeflateFix::RandomBytes(32768, 4);
  for (int level : {0, 6}) {
    DeflateFix::Result r = DeflateFix::Inflate(DeflateFix::ZlibDeflate(data, level, Z_DEFAULT_STRATEGY));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.output == data);
  }
}

}  // namespace
