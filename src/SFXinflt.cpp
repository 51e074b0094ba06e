// The Deflate decoder (RFC 1951) for method-8 entries. It reads compressed
// bytes from its stream in chunks of up to 32768, decodes the blocks into a
// window of four 32768-byte chunks that doubles as the output buffer, and
// hands every full chunk (and the last partial one) back to the stream.
//
// It knows nothing of ZIP: the stream decides how many bytes the entry has,
// decrypts them and checks the output. Between entries the workspace keeps
// its memory and the fixed tables, no data; the state of one entry is one
// Inflater, passed down as puff does. Any
// damage ends the entry with a sticky failure flag that every loop checks on
// its way back up to InflateEntry; there are no exceptions and no longjmp.
//
// Layout, in the order of the format: input and bit buffer, output window,
// block decoders, driver. The Huffman tables are built by SFXinflt_tables.
#include "SFXinflt.h"

#include <string.h>

#include "SFXinflt_tables.h"
#include "misc.h"
#include "platform.h"

// ============================================================================
// State
// ============================================================================

constexpr uint32_t ChunkSize = 32768;       // input read size; output write size
constexpr uint32_t BufferBlock = 32776;     // the input buffer's share of the workspace
// The window holds four chunks of output, in order: each chunk is handed
// to the stream once it is full, and when the last one is, it moves to the
// front with what was written past it, as the 32 KiB of history of what
// follows. A match's source is therefore always the bytes dist behind it,
// in one piece, and the move costs a copy of a quarter of the output.
// Matches and literal runs may write up to WindowSlack bytes past the
// window's end, and whole words past a match's end.
constexpr uint32_t WindowSize = 4 * ChunkSize;
constexpr uint32_t WindowSlack = 512;
constexpr uint32_t FixedLiteralTableSize = 1u << LiteralRootBits;  // the fixed codes need no sub-tables
constexpr uint32_t FixedDistanceTableSize = 1u << DistanceRootBits;
constexpr uint32_t TableBytes =
    (LiteralTableSize + DistanceTableSize + CodeLengthTableSize + FixedLiteralTableSize + FixedDistanceTableSize) *
    sizeof(TableEntry);
constexpr uint32_t WorkspaceSize = BufferBlock + WindowSize + WindowSlack + TableBytes;
static_assert(WorkspaceSize == 218120, "the figure SFXinflt.h gives");
static_assert(WorkspaceSize < 256 * 1024, "an entry's memory stays under 256 KiB");

#define NOINLINE __attribute__((noinline))
// The stub is built for size; its fast section alone is built for speed
// (at -O2 it costs the stub one 512-byte step of code and runs 4-9% faster
// on i686). Other builds keep their own level. Nowhere is its loop
// vectorised: the set-up of a vector copy costs more than a short match.
#ifdef __OPTIMIZE_SIZE__
#define SFX_HOT __attribute__((optimize("O2", "no-tree-loop-vectorize")))
#else
#define SFX_HOT __attribute__((optimize("no-tree-loop-vectorize")))
#endif

InflateWorkspace::InflateWorkspace() : block_(WorkspaceSize) {}

namespace {

// Where the workspace's parts lie in its block.
struct WorkspaceLayout {
  uint8_t* inBuf;
  uint8_t* window;
  TableEntry* literals;
  TableEntry* distances;
  TableEntry* codeLengths;
  TableEntry* fixedLiterals;
  TableEntry* fixedDistances;
  explicit WorkspaceLayout(uint8_t* block)
      : inBuf(block),
        window(block + BufferBlock),
        literals(reinterpret_cast<TableEntry*>(window + WindowSize + WindowSlack)),
        distances(literals + LiteralTableSize),
        codeLengths(distances + DistanceTableSize),
        fixedLiterals(codeLengths + CodeLengthTableSize),
        fixedDistances(fixedLiterals + FixedLiteralTableSize) {}
};

// The decoder's whole state for one entry.
//
// Invariants: inPos <= inCount <= ChunkSize; between symbols windowPos <
// flushAt, the end of the chunk being written (a multiple of ChunkSize);
// pastEndBits <= bitCount + 8.
struct Inflater {
  InflateStream* stream = nullptr;  // where input comes from and output goes
  uint8_t* inBuf = nullptr;         // compressed input read ahead (ChunkSize bytes used)
  uint32_t inPos = 0;               // next byte of inBuf to use
  uint32_t inCount = 0;             // bytes inBuf holds
  bool inputEnded = false;          // a read delivered nothing: no more input
  uint32_t bytesRead = 0;           // all that the reads delivered
  uint32_t bitBuf = 0;              // unused input bits, the next one in bit 0
  unsigned bitCount = 0;            // valid bits in bitBuf
  uint32_t pastEndBits = 0;         // 1-bits put into the bit buffer after the input ran out
  uint8_t* window = nullptr;        // output in four chunks, the history before the one being written
  uint32_t windowPos = 0;           // next write position in window
  uint32_t flushAt = ChunkSize;     // the end of the chunk being written
  bool windowWrapped = false;       // a chunk has been flushed: 32 KiB of history are there
  bool failure = false;             // sticky: set by any decoding failure of the entry
  TableEntry* literals = nullptr;   // the workspace's tables
  TableEntry* distances = nullptr;
  TableEntry* codeLengths = nullptr;
  TableEntry* fixedLiterals = nullptr;
  TableEntry* fixedDistances = nullptr;
  // The fixed tables as the workspace has them, taken from it and given
  // back by InflateEntry.
  bool fixedBuilt = false;
  unsigned fixedLiteralBits = 0;
  unsigned fixedDistanceBits = 0;
};

void Fail(Inflater& s) { s.failure = true; }

}  // namespace

// ============================================================================
// Input and bit buffer
// ============================================================================
//
// The stream never delivers more than the entry holds, so the bytes in
// inBuf always belong to the entry and no read reaches the next one.
//
// Once the input is used up the stream reads as 1-bits (NextInputByte
// gives -1, all bits set). Decoders may look at such bits, since a lookup
// indexes with more bits than a short final code needs, but consuming one is
// a decoding failure: a valid stream ends within its own bytes. pastEndBits
// counts the 1-bits at the top of the buffer; the stream has been overrun
// when fewer bits than that remain.

namespace {

// Refills inBuf once it is used up. Returns the next byte, or -1 when the
// read delivered nothing (the entry's end, the file's end or a failed read).
// Reads the next chunk into inBuf once it is used up; false at the end.
bool Refill(Inflater& s) {
  if (s.inputEnded) return false;
  s.inCount = s.stream->Read(s.inBuf, ChunkSize);
  s.inPos = 0;
  s.bytesRead += s.inCount;
  if (s.inCount == 0) s.inputEnded = true;
  return s.inCount != 0;
}

NOINLINE int ReadInputByte(Inflater& s) { return Refill(s) ? s.inBuf[s.inPos++] : -1; }

inline int NextInputByte(Inflater& s) { return s.inPos < s.inCount ? s.inBuf[s.inPos++] : ReadInputByte(s); }

inline void NeedBits(Inflater& s, unsigned n, uint32_t& b, unsigned& k) {
  while (k < n) {
    int c = NextInputByte(s);
    if (c < 0) s.pastEndBits += 8;
    b |= uint32_t(c) << k;
    k += 8;
  }
}

inline void DumpBits(unsigned n, uint32_t& b, unsigned& k) {
  b >>= n;
  k -= n;
}

// True (and the failure raised) when bits past the input have been consumed.
inline bool Overran(Inflater& s, unsigned k) {
  if (k >= s.pastEndBits) return false;
  Fail(s);
  return true;
}

// ============================================================================
// Output window
// ============================================================================

// Hands the full chunk to the stream once the output reaches its end; after
// the last chunk, moves it and what was written past the window's end to
// the front. A write that falls short is a decoding failure: the CRC would
// otherwise vouch for bytes the file does not hold.
NOINLINE unsigned FlushChunk(Inflater& s, unsigned w) {
  if (!s.stream->Write(s.window + s.flushAt - ChunkSize, ChunkSize)) Fail(s);
  if (s.flushAt == WindowSize) {
    memcpy(s.window, s.window + WindowSize - ChunkSize, w - (WindowSize - ChunkSize));
    w -= WindowSize - ChunkSize;
    s.flushAt = 2 * ChunkSize;
  } else {
    s.flushAt += ChunkSize;
  }
  s.windowWrapped = true;
  return w;
}

// The write position after flushing a full chunk (failure raised when the
// write fell short).
inline unsigned FlushIfFull(Inflater& s, unsigned w) { return w >= s.flushAt ? FlushChunk(s, w) : w; }

// The fast section holds its bits in the widest cheap register (64 bits on
// a 64-bit host, 32 on i686) and copies in words of that width.
// SFX_FAST_WORD lets the host tests build the 32-bit variant of the stub.
#ifndef SFX_FAST_WORD
#define SFX_FAST_WORD size_t
#endif
using FastWord = SFX_FAST_WORD;
constexpr unsigned FastWidth = sizeof(FastWord) * 8;
constexpr unsigned WordBytes = sizeof(FastWord);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word loads assume little-endian bytes");

inline FastWord LoadWord(const uint8_t* p) {
  FastWord v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreWord(uint8_t* p, FastWord v) { memcpy(p, &v, sizeof v); }

// Places a match of len bytes from dist bytes back at to, which may end up
// to WindowSlack bytes past the window; the source lies in one piece behind
// it. Whole words are stored where the source is at least a word behind
// (each load then reads only bytes written before it, so an overlapping
// copy repeats as byte by byte); they may run up to four words past the
// match, over output still to come or the slack.
inline void CopyMatch(uint8_t* to, unsigned dist, unsigned len) {
  uint8_t* const end = to + len;
  const uint8_t* from = to - dist;
  if (dist == 1) {
    FastWord v = FastWord(*from) * (~FastWord(0) / 0xFF);
    do {
      StoreWord(to, v);
      StoreWord(to + WordBytes, v);
      to += 2 * WordBytes;
    } while (to < end);
    return;
  }
  if (dist < WordBytes) {
    do *to++ = *from++;
    while (to < end);
    return;
  }
  // Two words a step where the source is at least two words behind (or
  // ahead): both are loaded before either is stored.
  if (uintptr_t(to) - uintptr_t(from) >= 2 * WordBytes) {
    for (;;) {
      FastWord first = LoadWord(from);
      FastWord second = LoadWord(from + WordBytes);
      StoreWord(to, first);
      StoreWord(to + WordBytes, second);
      first = LoadWord(from + 2 * WordBytes);
      second = LoadWord(from + 3 * WordBytes);
      StoreWord(to + 2 * WordBytes, first);
      StoreWord(to + 3 * WordBytes, second);
      to += 4 * WordBytes;
      from += 4 * WordBytes;
      if (to >= end) return;
    }
  }
  do {
    StoreWord(to, LoadWord(from));
    to += WordBytes;
    from += WordBytes;
  } while (to < end);
}

}  // namespace

// ============================================================================
// Block decoders
// ============================================================================

namespace {

// Decodes one code with the careful rules: input is taken a byte at a time
// while the entry found needs more code bits than are in hand, so no byte
// beyond the code's own is fetched. Returns the code's entry with its code
// bits dumped (the extra bits of a length or distance not), or an invalid
// entry, nothing dumped.
inline TableEntry DecodeCareful(Inflater& s, const TableEntry* table, unsigned bits, uint32_t& b, unsigned& k) {
  for (;;) {
    TableEntry e = table[b & ((1u << bits) - 1)];
    unsigned need = e & EntryLink ? bits : EntryCodeBits(e);
    if (need > k) {
      NeedBits(s, k + 1, b, k);
      continue;
    }
    if (e & EntryInvalid) return e;
    DumpBits(need, b, k);
    if (!(e & EntryLink)) return e;
    table += EntryValue(e);
    bits = EntryCodeBits(e);
  }
}

// The largest number of bits one table entry takes: a distance at the
// root, 8 code bits and 13 extra.
constexpr unsigned EntryMostBits = DistanceRootBits + 13;

// Input the fast section needs in hand per round: a round takes at most 70
// bits (two literals of up to 11 bits, a 20-bit length and a 28-bit
// distance), so it advances at most 10 bytes, and its last word load reads
// 8 bytes beyond that.
constexpr uint32_t FastInput = 24;
// The fast section is entered with a word more than that: its first top-up
// may advance by up to a word, and a round must follow, or it would return
// having made no progress.
constexpr uint32_t FastEntry = FastInput + WordBytes;

// Damaged: an invalid code or a distance too far back, inside FastCodes
// only; it returns Failed for it.
enum class FastResult { InputLow, EndOfBlock, Failed, Damaged };

// The fast section of InflateCodes: decodes while at least FastInput bytes
// remain in inBuf, reading them through a local pointer. Every bit it takes
// is a real one, so it needs neither the end-of-input rules nor the
// per-byte counters; inPos is settled once on the way out.
//
// The bits are held in the widest cheap register (64 bits on a 64-bit host,
// 32 on i686) and topped up with one unaligned word load, libdeflate's way:
// the word's bytes beyond those counted land where the next load puts them
// again, so ORing them in early changes nothing, and all the word's bits
// are real input even where fewer are counted. Each round starts with the
// literal/length entry of its first code already looked up, and looks up
// the next round's before it copies its match, so that the table load
// overlaps the copy.
//
// With a 64-bit word a top-up leaves at least 56 bits counted: two
// literals and the look-up of a third, or a literal and a whole match,
// without another check. A 32-bit word holds at least 24, enough for any
// one entry (EntryMostBits), and is topped up before every entry: a top-up
// costs less than the branch that would skip it, which the varying code
// lengths make unpredictable. Kept out of line so that its loop has the
// registers to itself.
NOINLINE SFX_HOT FastResult FastCodes(Inflater& s, const TableEntry* literals, const TableEntry* distances,
                                      uint32_t& bits, unsigned& count, unsigned& position) {
  FastWord b = bits;
  unsigned k = count;
  // The output goes through a pointer: on i686 an index and a base would
  // take one register more than the loop has.
  uint8_t* const window = s.window;  // byte stores may alias the state
  uint8_t* out = window + position;
  const uint8_t* const start = s.inBuf + s.inPos;
  const uint8_t* in = start;
  const uint8_t* const limit = s.inBuf + s.inCount - FastInput;
  // The roots' widths are constants, as are their masks: no register.
  constexpr FastWord literalMask = (FastWord(1) << LiteralRootBits) - 1;
  constexpr FastWord distanceMask = (FastWord(1) << DistanceRootBits) - 1;
  unsigned flushAt = s.flushAt;
  const uint8_t* flushEnd = window + flushAt;
  bool wrapped = s.windowWrapped;
  FastResult result = FastResult::InputLow;
  constexpr bool WideWord = FastWidth >= 64;
#define SFX_TOP_UP()              \
  b |= LoadWord(in) << k;         \
  in += (FastWidth - 1 - k) >> 3; \
  k |= FastWidth - 8;
#define SFX_FILL_32() \
  if (!WideWord) {    \
    SFX_TOP_UP();     \
  }
#define SFX_TAKE(e)        \
  b >>= EntryTakes(e);     \
  k -= EntryTakes(e);
  // The extra bits of a length or distance entry, from the bits as they
  // were before the entry was taken.
  // (A length or distance entry has no flags, so the whole second byte is
  // its code bits.)
#define SFX_EXTRA(e, before) ((uint32_t(before) & ((1u << EntryTakes(e)) - 1)) >> uint8_t((e) >> 8))
  SFX_TOP_UP();
  TableEntry e = literals[b & literalMask];
  while (in <= limit) {
    if (out >= flushEnd) {
      s.flushAt = flushAt;
      out = window + FlushChunk(s, unsigned(out - window));
      flushAt = s.flushAt;
      flushEnd = window + flushAt;
      wrapped = true;
      if (s.failure) {
        result = FastResult::Failed;
        break;
      }
    }
    FastWord before = b;
    SFX_TAKE(e);
    if (e & EntryLiteral) {  // the most common case first
      if (WideWord) {
        // Two more literals from the same top-up where they follow.
        *out++ = uint8_t(e >> 16);
        e = literals[b & literalMask];
        before = b;
        SFX_TAKE(e);
        if (e & EntryLiteral) {
          *out++ = uint8_t(e >> 16);
          e = literals[b & literalMask];
          before = b;
          SFX_TAKE(e);
          if (e & EntryLiteral) {
            *out++ = uint8_t(e >> 16);
            e = literals[b & literalMask];
            SFX_TOP_UP();
            continue;
          }
        }
      } else {
        // The next look-up first (the bits for it are there), then a top-up
        // without a branch, as libdeflate does with a 32-bit word.
        *out++ = uint8_t(e >> 16);
        e = literals[b & literalMask];
        SFX_TOP_UP();
        continue;
      }
    }
    if (e & EntrySpecial) {
      if (e & EntryLink) {
        SFX_FILL_32();
        e = literals[EntryValue(e) + (b & ((FastWord(1) << EntryCodeBits(e)) - 1))];
        before = b;
        SFX_TAKE(e);
        if (e & EntryLiteral) {
          *out++ = uint8_t(e >> 16);
          SFX_TOP_UP();
          e = literals[b & literalMask];
          continue;
        }
      }
      if (e & EntryEndOfBlock) {
        result = FastResult::EndOfBlock;
        break;
      }
      if (e & EntryInvalid) {
        result = FastResult::Damaged;
        break;
      }
    }
    unsigned len = EntryValue(e) + SFX_EXTRA(e, before);
    // Up to 28 distance bits, and the next look-up after them.
    if (!WideWord || k < 28 + LiteralRootBits) {
      SFX_TOP_UP();
    }
    e = distances[b & distanceMask];
    if (e & EntrySpecial) {
      if (e & EntryLink) {
        SFX_TAKE(e);
        SFX_FILL_32();
        e = distances[EntryValue(e) + (b & ((FastWord(1) << EntryCodeBits(e)) - 1))];
      }
      if (e & EntryInvalid) {
        result = FastResult::Damaged;
        break;
      }
    }
    before = b;
    SFX_TAKE(e);
    unsigned dist = EntryValue(e) + SFX_EXTRA(e, before);
    // The window is not cleared between entries: a distance reaching
    // before this entry's first byte would copy another entry's data.
    if (!wrapped && dist > unsigned(out - window)) {
      result = FastResult::Damaged;
      break;
    }
    if (!WideWord) {
      SFX_FILL_32();
    }
    e = literals[b & literalMask];
    if (WideWord) {
      SFX_TOP_UP();
    }
    CopyMatch(out, dist, len);
    out += len;
  }
#undef SFX_EXTRA
#undef SFX_TAKE
#undef SFX_FILL_32
#undef SFX_TOP_UP
  s.flushAt = flushAt;
  unsigned w = unsigned(out - window);
  // A chunk that filled before a damaged code is written before the entry
  // fails, as the careful path writes it, unless a write already failed.
  if (!s.failure) {
    w = FlushIfFull(s, w);
    if (s.failure) result = FastResult::Failed;
  }
  if (result == FastResult::Damaged) {
    Fail(s);
    result = FastResult::Failed;
  }
  // Give whole unused bytes back to inBuf (those read here), so that the
  // 32-bit buffer of the careful path holds what is left, with nothing
  // above the count.
  uint32_t back = k >> 3;
  if (back > uint32_t(in - start)) back = uint32_t(in - start);
  in -= back;
  k -= back * 8;
  b &= (FastWord(1) << k) - 1;
  uint32_t used = uint32_t(in - start);
  s.inPos += used;
  bits = uint32_t(b);
  count = k;
  position = w;
  return result;
}

// Decodes literals and matches with the given codes until the end of block.
// The fast section takes all but the last few bytes of each input chunk;
// those, and the end of the entry, go through NeedBits and its rules.
void InflateCodes(Inflater& s, const TableEntry* literals, const TableEntry* distances, unsigned literalBits,
                  unsigned distanceBits) {
  if (literalBits == 0) {
    Fail(s);  // every literal/length length was 0
    return;
  }
  // With every distance length 0 the table is one invalid entry: a block
  // may hold literals only, and its first match fails.
  uint32_t b = s.bitBuf;
  unsigned k = s.bitCount;
  unsigned w = s.windowPos;
  for (;;) {
    if (s.inCount - s.inPos >= FastEntry) {
      FastResult r = FastCodes(s, literals, distances, b, k, w);
      if (r == FastResult::Failed) return;
      if (r == FastResult::EndOfBlock) break;
      continue;
    }

    TableEntry e = DecodeCareful(s, literals, literalBits, b, k);
    if (e & EntryInvalid) {
      Fail(s);
      return;
    }
    if (e & EntryLiteral) {
      if (Overran(s, k)) return;
      s.window[w++] = uint8_t(e >> 16);
      w = FlushIfFull(s, w);
      if (s.failure) return;
      continue;
    }
    if (e & EntryEndOfBlock) {
      if (Overran(s, k)) return;
      break;
    }
    unsigned extra = EntryTakes(e) - EntryCodeBits(e);
    NeedBits(s, extra, b, k);
    unsigned len = EntryValue(e) + (b & ((1u << extra) - 1));
    DumpBits(extra, b, k);

    e = DecodeCareful(s, distances, distanceBits, b, k);
    if (e & EntryInvalid) {
      Fail(s);
      return;
    }
    extra = EntryTakes(e) - EntryCodeBits(e);
    NeedBits(s, extra, b, k);
    unsigned dist = EntryValue(e) + (b & ((1u << extra) - 1));
    DumpBits(extra, b, k);
    if (Overran(s, k)) return;
    if (!s.windowWrapped && dist > w) {
      Fail(s);
      return;
    }
    CopyMatch(s.window + w, dist, len);
    w += len;
    w = FlushIfFull(s, w);
    if (s.failure) return;
  }
  s.bitBuf = b;
  s.bitCount = k;
  s.windowPos = w;
}

// Stored block (RFC 1951 3.2.4): LEN, NLEN, then LEN bytes from the next
// byte boundary. Bytes still held in the bit buffer are used first; the
// rest is copied from the input buffer as far as it and the chunk go.
void InflateStored(Inflater& s) {
  uint32_t b = s.bitBuf;
  unsigned k = s.bitCount;
  unsigned w = s.windowPos;
  DumpBits(k & 7, b, k);
  NeedBits(s, 16, b, k);
  unsigned len = b & 0xFFFF;
  DumpBits(16, b, k);
  NeedBits(s, 16, b, k);
  unsigned nlen = b & 0xFFFF;
  DumpBits(16, b, k);
  if (Overran(s, k)) return;
  if (nlen != (~len & 0xFFFF)) {
    Fail(s);
    return;
  }
  while (len) {
    if (k == 0 && s.inPos < s.inCount) {
      uint32_t n = s.inCount - s.inPos;
      if (n > len) n = len;
      if (n > s.flushAt - w) n = s.flushAt - w;
      memcpy(s.window + w, s.inBuf + s.inPos, n);
      s.inPos += n;
      w += n;
      len -= n;
    } else {
      NeedBits(s, 8, b, k);
      uint8_t byte = uint8_t(b);
      DumpBits(8, b, k);
      if (Overran(s, k)) return;
      s.window[w++] = byte;
      --len;
    }
    w = FlushIfFull(s, w);
    if (s.failure) return;
  }
  s.bitBuf = b;
  s.bitCount = k;
  s.windowPos = w;
}

// Fixed-code block (RFC 1951 3.2.6). The tables are built by the first
// such block a workspace meets and kept with it.
void InflateFixed(Inflater& s) {
  if (!s.fixedBuilt) {
    uint16_t lengths[288];
    unsigned i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < 288; ++i) lengths[i] = 8;
    if (BuildDecodeTable(lengths, 288, CodeKind::LiteralLength, s.fixedLiterals, &s.fixedLiteralBits) !=
        BuildComplete) {
      Fail(s);
      return;
    }
    for (i = 0; i < 30; ++i) lengths[i] = 5;
    // Incomplete by design: 2 of the 32 five-bit patterns have no code.
    if (BuildDecodeTable(lengths, 30, CodeKind::Distance, s.fixedDistances, &s.fixedDistanceBits) >
        BuildIncomplete) {
      Fail(s);
      return;
    }
    s.fixedBuilt = true;
  }
  InflateCodes(s, s.fixedLiterals, s.fixedDistances, s.fixedLiteralBits, s.fixedDistanceBits);
}

// Dynamic-code block (RFC 1951 3.2.7): the code-length code, then the
// literal/length and distance code lengths, then the data.
void InflateDynamic(Inflater& s) {
  uint32_t b = s.bitBuf;
  unsigned k = s.bitCount;
  NeedBits(s, 14, b, k);
  unsigned nl = 257 + (b & 31);
  unsigned nd = 1 + ((b >> 5) & 31);
  unsigned nb = 4 + ((b >> 10) & 15);
  DumpBits(14, b, k);

  uint16_t lengths[321];
  for (unsigned j = 0; j < 19; ++j) {
    unsigned len = 0;
    if (j < nb) {
      NeedBits(s, 3, b, k);
      len = b & 7;
      DumpBits(3, b, k);
    }
    lengths[CodeLengthOrder[j]] = uint16_t(len);
  }
  if (Overran(s, k)) return;

  unsigned lengthBits = 0;
  if (BuildDecodeTable(lengths, 19, CodeKind::CodeLength, s.codeLengths, &lengthBits) != BuildComplete ||
      lengthBits == 0) {
    Fail(s);
    return;
  }
  unsigned total = nl + nd;
  unsigned i = 0;
  unsigned previous = 0;
  while (i < total) {
    TableEntry e = DecodeCareful(s, s.codeLengths, lengthBits, b, k);
    if (e & EntryInvalid) break;  // the unused pattern of a single 1-bit code
    unsigned sym = EntryValue(e);
    if (sym < 16) {
      if (Overran(s, k)) break;
      lengths[i++] = uint16_t(sym);
      previous = sym;
      continue;
    }
    // 16: 3-6 copies of the previous length (2 extra bits); 17: 3-10
    // zeros (3 bits); 18: 11-138 zeros (7 bits). RFC 1951 3.2.7.
    static const uint8_t RepeatBits[3] = {2, 3, 7};
    static const uint8_t RepeatBase[3] = {3, 3, 11};
    unsigned extraBits = RepeatBits[sym - 16];
    NeedBits(s, extraBits, b, k);
    unsigned repeat = RepeatBase[sym - 16] + (b & ((1u << extraBits) - 1));
    DumpBits(extraBits, b, k);
    // A 16 before any length repeats 0, the previous length's start value.
    unsigned value = sym == 16 ? previous : 0;
    previous = value;
    if (Overran(s, k) || repeat > total - i) break;
    while (repeat--) lengths[i++] = uint16_t(value);
  }
  if (i < total) {
    Fail(s);
    return;
  }
  s.bitBuf = b;
  s.bitCount = k;

  unsigned literalBits = 0;
  if (BuildDecodeTable(lengths, nl, CodeKind::LiteralLength, s.literals, &literalBits) != BuildComplete) {
    Fail(s);
    return;
  }
  unsigned distanceBits = 0;
  // An incomplete distance code is allowed (a single used distance code is
  // common); its missing patterns are invalid codes.
  if (BuildDecodeTable(lengths + nl, nd, CodeKind::Distance, s.distances, &distanceBits) > BuildIncomplete) {
    Fail(s);
    return;
  }
  InflateCodes(s, s.literals, s.distances, literalBits, distanceBits);
}

// One block: the last-block bit, the type, and the block's decoder. Type 3
// is reserved (RFC 1951 3.2.3) and decodes to nothing; its last-block bit
// counts. The entry's CRC-32 and declared size judge what the stream gave,
// so failing the entry here would protect nothing.
void InflateBlock(Inflater& s, bool& last) {
  uint32_t b = s.bitBuf;
  unsigned k = s.bitCount;
  NeedBits(s, 3, b, k);
  last = b & 1;
  unsigned type = (b >> 1) & 3;
  DumpBits(3, b, k);
  s.bitBuf = b;
  s.bitCount = k;
  if (Overran(s, k)) return;
  if (type == 0) InflateStored(s);
  else if (type == 1) InflateFixed(s);
  else if (type == 2) InflateDynamic(s);
}

// ============================================================================
// Driver
// ============================================================================

// True between blocks when the input is used up: nothing is left to read,
// and the bit buffer holds no more than the unused bits of the last byte.
// The stream then ends there as if that block had been the last: what was
// decoded is kept and the CRC judges it. (A compressed size of 0 is such a
// stream, with nothing in it.)
bool InputUsedUp(Inflater& s) {
  if (s.bitCount - s.pastEndBits >= 8 || s.inPos < s.inCount) return false;
  return !Refill(s);
}

// Input bytes the decoder used up to the end of its last block: all that
// was read, less what inBuf and the bit buffer still hold whole.
uint32_t BytesUsed(const Inflater& s) {
  return s.bytesRead - (s.inCount - s.inPos) - (s.bitCount - s.pastEndBits) / 8;
}

}  // namespace

bool InflateEntry(InflateStream& stream, InflateWorkspace& workspace, uint32_t* used) {
  if (!workspace.Ready()) return false;
  WorkspaceLayout parts(workspace.block_.Get());
  Inflater s;
  s.stream = &stream;
  s.fixedBuilt = workspace.fixedBuilt_;
  s.fixedLiteralBits = workspace.fixedLiteralBits_;
  s.fixedDistanceBits = workspace.fixedDistanceBits_;
  s.inBuf = parts.inBuf;
  s.window = parts.window;
  s.literals = parts.literals;
  s.distances = parts.distances;
  s.codeLengths = parts.codeLengths;
  s.fixedLiterals = parts.fixedLiterals;
  s.fixedDistances = parts.fixedDistances;

  bool last = false;
  while (!s.failure && !last && !InputUsedUp(s)) InflateBlock(s, last);
  unsigned chunk = s.flushAt - ChunkSize;
  if (!s.failure && s.windowPos > chunk && !s.stream->Write(s.window + chunk, s.windowPos - chunk)) Fail(s);
  workspace.fixedBuilt_ = s.fixedBuilt;
  workspace.fixedLiteralBits_ = s.fixedLiteralBits;
  workspace.fixedDistanceBits_ = s.fixedDistanceBits;
  if (used) *used = BytesUsed(s);
  return !s.failure;
}

bool InflateEntry(InflateStream& stream, uint32_t* used) {
  InflateWorkspace workspace;
  return InflateEntry(stream, workspace, used);
}
