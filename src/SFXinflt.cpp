// The Deflate decoder (RFC 1951) for method-8 entries. It reads compressed
// bytes from its stream in chunks of up to 32768, decodes the blocks into a
// 32768-byte window that doubles as the output buffer, and hands every full
// window (and the last partial one) back to the stream.
//
// It knows nothing of ZIP: the stream decides how many bytes the entry has,
// decrypts them and checks the output. The decoder keeps no memory between
// entries; its whole state is one Inflater, passed down as puff does. Any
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

constexpr uint32_t ChunkSize = 32768;    // input read size and window size
constexpr uint32_t BufferBlock = 32770;  // heap block of the input buffer and of the window

#define NOINLINE __attribute__((noinline))

namespace {

// The decoder's whole state for one entry.
//
// Invariants: inPos <= inCount <= ChunkSize; windowPos < ChunkSize between
// symbols (a full window is flushed at once); pastEndBits <= bitCount + 8.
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
  uint8_t* window = nullptr;        // the last ChunkSize bytes of output; also the output buffer
  uint32_t windowPos = 0;           // next write position in window
  bool windowWrapped = false;       // a full window has been flushed: all positions hold output
  bool failure = false;             // sticky: set by any decoding failure of the entry
  // The fixed codes (RFC 1951 3.2.6): built by the entry's first fixed-code
  // block, kept for its later ones, released with the Inflater.
  const DecodeEntry* fixedLiterals = nullptr;
  const DecodeEntry* fixedDistances = nullptr;
  int32_t fixedLiteralBits = 0;
  int32_t fixedDistanceBits = 0;
  TableChain fixedLiteralChain;
  TableChain fixedDistanceChain;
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

// Hands the first count bytes of the window to the stream. A write that
// falls short is a decoding failure: the CRC would otherwise vouch for
// bytes the file does not hold.
NOINLINE void FlushWindow(Inflater& s, uint32_t count) {
  if (!s.stream->Write(s.window, count)) Fail(s);
  s.windowWrapped = true;
}

}  // namespace

// ============================================================================
// Block decoders
// ============================================================================

namespace {

// Follows link entries from e down to the entry of a whole code. False when
// the code is invalid (failure raised).
inline bool Resolve(Inflater& s, const DecodeEntry*& e, uint32_t& b, unsigned& k) {
  while (e->Op > OpLiteral) {
    if (e->Op == OpInvalid) {
      Fail(s);
      return false;
    }
    DumpBits(e->Bits, b, k);
    unsigned x = e->Op - OpLiteral;
    NeedBits(s, x, b, k);
    e = e->Next + (b & MaskBits[x]);
  }
  DumpBits(e->Bits, b, k);
  return true;
}

// Copies a match of length len from dist bytes back. A chunk never runs
// past the end of the window at either end, so a wrapping copy is split
// there and the window flushed between the pieces. Overlapping copies
// (dist < len) repeat the bytes this same copy writes, as RFC 1951 intends.
NOINLINE unsigned CopyMatch(Inflater& s, unsigned w, unsigned dist, unsigned len) {
  unsigned src = (w - dist) & (ChunkSize - 1);
  while (len) {
    unsigned far = src > w ? src : w;
    unsigned chunk = ChunkSize - far;
    if (chunk > len) chunk = len;
    len -= chunk;
    uint8_t* to = s.window + w;
    const uint8_t* from = s.window + src;
    w += chunk;
    src = (src + chunk) & (ChunkSize - 1);
    if (dist >= chunk || from > to) {
      memmove(to, from, chunk);
    } else if (dist >= 8) {
      // Each 8-byte step reads only bytes written before it.
      for (; chunk >= 8; chunk -= 8, to += 8, from += 8) memcpy(to, from, 8);
      while (chunk--) *to++ = *from++;
    } else {
      while (chunk--) *to++ = *from++;
    }
    if (w == ChunkSize) {
      FlushWindow(s, ChunkSize);
      w = 0;
      if (s.failure) return w;
    }
  }
  return w;
}

// Places a match whose source and destination both lie whole inside the
// window, in 8-byte steps where it can. The source is either behind the
// destination (overlapping when dist < len) or, for a source from the
// previous pass through the window, at least len bytes ahead of it.
//
// A step at offset i reads source bytes i .. i + 7; with the source 8 or
// more bytes behind, those were written before the step, so overlapping
// copies repeat exactly as byte by byte. The last step is placed to end
// with the match, never past it: the bytes after it are history still in
// use. A source less than 8 bytes behind repeats a period of dist bytes;
// once the first period - dist bytes are placed (period the smallest
// multiple of dist that is at least 8), every later byte equals the one
// period back, so the rest goes in 8-byte steps too.
inline void CopyNear(uint8_t* to, const uint8_t* from, unsigned len) {
  uint8_t* const end = to + len;
  uintptr_t dist = uintptr_t(to) - uintptr_t(from);  // huge for a source ahead
  if (dist < 8) {
    unsigned period = unsigned(dist);
    while (period < 8) period += unsigned(dist);
    if (len < period - dist + 8) {
      for (; to < end; ++to) *to = to[-intptr_t(dist)];
      return;
    }
    for (uint8_t* const lead = to + (period - dist); to < lead; ++to) *to = to[-intptr_t(dist)];
    from = to - period;
  } else if (len < 8) {
    // 3 to 7 bytes that do not overlap their source.
    if (len >= 4) {
      memcpy(to, from, 4);
      memcpy(end - 4, from + len - 4, 4);
    } else {
      for (; to < end; ++to) *to = *from++;
    }
    return;
  }
  do {
    memcpy(to, from, 8);
    to += 8;
    from += 8;
  } while (end - to >= 8);
  if (to < end) memcpy(end - 8, from - (to - (end - 8)), 8);
}

// The fast section holds its bits in the widest cheap register (64 bits on
// a 64-bit host, 32 on i686) and tops it up with one unaligned word load,
// libdeflate's way: the word's bytes beyond those counted land where the
// next load puts them again, so ORing them in early changes nothing.
// SFX_FAST_WORD lets the host tests build the 32-bit variant of the stub.
#ifndef SFX_FAST_WORD
#define SFX_FAST_WORD size_t
#endif
using FastWord = SFX_FAST_WORD;
constexpr unsigned FastWidth = sizeof(FastWord) * 8;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word loads assume little-endian bytes");

inline FastWord LoadWord(const uint8_t* p) {
  FastWord v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Input the fast section needs in hand per symbol: a symbol takes at most
// 48 bits (15-bit code, 5 extra, 15-bit distance code, 13 extra), so with
// at most FastWidth - 1 bits held it advances at most 13 bytes, and its last
// word load reads 8 bytes beyond that.
constexpr uint32_t FastInput = 24;

enum class FastResult { InputLow, EndOfBlock, Failed };

// The fast section of InflateCodes: decodes while at least FastInput bytes
// remain in inBuf, reading them through a local pointer. Every bit it takes
// is a real one, so it needs neither the end-of-input rules nor the
// per-byte counters; inPos is settled once on the way out.
// Kept out of line so that its loop has the registers to itself.
NOINLINE FastResult FastCodes(Inflater& s, const DecodeEntry* literals, const DecodeEntry* distances, unsigned literalMask,
                              unsigned distanceMask, uint32_t& bits, unsigned& count, unsigned& position) {
  FastWord b = bits;
  unsigned k = count;
  unsigned w = position;
  uint8_t* const window = s.window;  // byte stores may alias the state
  const uint8_t* const start = s.inBuf + s.inPos;
  const uint8_t* in = start;
  const uint8_t* const limit = s.inBuf + s.inCount - FastInput;
  FastResult result = FastResult::InputLow;
  // Tops up to at least FastWidth - 8 bits counted; bits above the count
  // are the following input bytes. With a 64-bit word that is 56 bits, more
  // than a whole match takes (48), so the word is topped up once per symbol,
  // without a branch, and the fields of a match need no further checks
  // (SFX_FILL_32). A 32-bit word holds 24, enough for any one field, and is
  // topped up before each field when it runs below 16.
  constexpr bool WideWord = FastWidth >= 64;
#define SFX_TOP_UP()                  \
  b |= LoadWord(in) << k;             \
  in += (FastWidth - 1 - k) >> 3;     \
  k |= FastWidth - 8;
#define SFX_FILL()   \
  if (k < 16) {      \
    SFX_TOP_UP();    \
  }
#define SFX_FILL_32()       \
  if (!WideWord) {          \
    SFX_FILL();             \
  }
  while (in <= limit) {
    if (WideWord) {
      SFX_TOP_UP();
    } else {
      SFX_FILL();
    }
    const DecodeEntry* e = literals + (b & literalMask);
    unsigned op = e->Op;
    if (op == OpLiteral) {  // the most common case first
      // A run of literals from one top-up: a root entry takes at most 15
      // bits, so while 15 are counted the next one can be looked up and
      // taken at once. A literal that ends the window ends the run.
      for (;;) {
        b >>= e->Bits;
        k -= e->Bits;
        window[w++] = uint8_t(e->Value);
        if (w == ChunkSize || k < 15) break;
        e = literals + (b & literalMask);
        op = e->Op;
        if (op != OpLiteral) break;
      }
      if (w == ChunkSize) {
        FlushWindow(s, ChunkSize);
        w = 0;
        if (s.failure) {
          result = FastResult::Failed;
          break;
        }
        continue;
      }
      if (op == OpLiteral) continue;  // too few bits left for the next one
      // The entry just looked up starts a match: top up for it. The bits
      // it was looked up with stay where they are.
      if (in > limit) break;
      if (WideWord) {
        SFX_TOP_UP();
      }
    }
    while (op > OpLiteral && op != OpInvalid) {
      b >>= e->Bits;
      k -= e->Bits;
      SFX_FILL_32();
      e = e->Next + (b & MaskBits[op - OpLiteral]);
      op = e->Op;
    }
    if (op == OpInvalid) {
      Fail(s);
      result = FastResult::Failed;
      break;
    }
    b >>= e->Bits;
    k -= e->Bits;
    if (op == OpLiteral) {
      window[w++] = uint8_t(e->Value);
      if (w == ChunkSize) {
        FlushWindow(s, ChunkSize);
        w = 0;
        if (s.failure) {
          result = FastResult::Failed;
          break;
        }
      }
      continue;
    }
    if (op == OpEndOfBlock) {
      result = FastResult::EndOfBlock;
      break;
    }
    SFX_FILL_32();
    unsigned len = e->Value + (b & MaskBits[op]);
    b >>= op;
    k -= op;
    SFX_FILL_32();
    e = distances + (b & distanceMask);
    op = e->Op;
    while (op > OpLiteral && op != OpInvalid) {
      b >>= e->Bits;
      k -= e->Bits;
      SFX_FILL_32();
      e = e->Next + (b & MaskBits[op - OpLiteral]);
      op = e->Op;
    }
    if (op == OpInvalid) {
      Fail(s);
      result = FastResult::Failed;
      break;
    }
    b >>= e->Bits;
    k -= e->Bits;
    SFX_FILL_32();
    unsigned dist = e->Value + (b & MaskBits[op]);
    b >>= op;
    k -= op;
    if (!s.windowWrapped && dist > w) {
      Fail(s);
      result = FastResult::Failed;
      break;
    }
    // A source from the previous pass is at ChunkSize + w - dist; it is
    // copied here too when it neither crosses the window's end nor reaches
    // the destination's end.
    if (len < ChunkSize - w && (dist <= w || (dist - w >= len && len <= ChunkSize - dist))) {
      CopyNear(window + w, window + ((w - dist) & (ChunkSize - 1)), len);
      w += len;
    } else {
      w = CopyMatch(s, w, dist, len);
      if (s.failure) {
        result = FastResult::Failed;
        break;
      }
    }
  }
#undef SFX_FILL_32
#undef SFX_FILL
#undef SFX_TOP_UP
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
void InflateCodes(Inflater& s, const DecodeEntry* literals, const DecodeEntry* distances, int32_t literalBits,
                  int32_t distanceBits) {
  if (!literals) {
    Fail(s);  // every literal/length length was 0
    return;
  }
  // With every distance length 0 a block may hold literals only; its first
  // match finds this one invalid entry.
  static const DecodeEntry NoDistances[1] = {{OpInvalid, 0, 0, nullptr}};
  if (!distances) {
    distances = NoDistances;
    distanceBits = 0;
  }
  uint32_t b = s.bitBuf;
  unsigned k = s.bitCount;
  unsigned w = s.windowPos;
  const unsigned literalMask = MaskBits[literalBits];
  const unsigned distanceMask = MaskBits[distanceBits];
  for (;;) {
    if (s.inCount - s.inPos >= FastInput) {
      FastResult r = FastCodes(s, literals, distances, literalMask, distanceMask, b, k, w);
      if (r == FastResult::Failed) return;
      if (r == FastResult::EndOfBlock) break;
      continue;
    }

    NeedBits(s, unsigned(literalBits), b, k);
    const DecodeEntry* e = literals + (b & literalMask);
    if (!Resolve(s, e, b, k)) return;
    unsigned op = e->Op;
    if (op == OpLiteral) {
      if (Overran(s, k)) return;
      s.window[w++] = uint8_t(e->Value);
      if (w == ChunkSize) {
        FlushWindow(s, ChunkSize);
        w = 0;
        if (s.failure) return;
      }
      continue;
    }
    if (op == OpEndOfBlock) {
      if (Overran(s, k)) return;
      break;
    }
    NeedBits(s, op, b, k);
    unsigned len = e->Value + (b & MaskBits[op]);
    DumpBits(op, b, k);

    NeedBits(s, unsigned(distanceBits), b, k);
    e = distances + (b & distanceMask);
    if (!Resolve(s, e, b, k)) return;
    op = e->Op;
    NeedBits(s, op, b, k);
    unsigned dist = e->Value + (b & MaskBits[op]);
    DumpBits(op, b, k);
    if (Overran(s, k)) return;
    // The window is not cleared between entries: a distance reaching
    // before this entry's first byte would copy another entry's data.
    if (!s.windowWrapped && dist > w) {
      Fail(s);
      return;
    }
    w = CopyMatch(s, w, dist, len);
    if (s.failure) return;
  }
  s.bitBuf = b;
  s.bitCount = k;
  s.windowPos = w;
}

// Stored block (RFC 1951 3.2.4): LEN, NLEN, then LEN bytes from the next
// byte boundary. Bytes still held in the bit buffer are used first.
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
      if (n > ChunkSize - w) n = ChunkSize - w;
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
    if (w == ChunkSize) {
      FlushWindow(s, ChunkSize);
      w = 0;
      if (s.failure) return;
    }
  }
  s.bitBuf = b;
  s.bitCount = k;
  s.windowPos = w;
}

// Fixed-code block (RFC 1951 3.2.6). The tables are built by the entry's
// first such block and kept until the entry ends.
void InflateFixed(Inflater& s) {
  if (!s.fixedLiterals) {
    uint16_t lengths[288];
    unsigned i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < 288; ++i) lengths[i] = 8;
    DecodeEntry* literals = nullptr;
    DecodeEntry* distances = nullptr;
    s.fixedLiteralBits = 7;
    s.fixedDistanceBits = 5;
    if (BuildDecodeTable(lengths, 288, 257, LengthBase, LengthExtra, &literals, s.fixedLiteralChain.Head(),
                         &s.fixedLiteralBits) != BuildComplete) {
      Fail(s);
      return;
    }
    for (i = 0; i < 30; ++i) lengths[i] = 5;
    // Incomplete by design: 2 of the 32 five-bit patterns have no code.
    if (BuildDecodeTable(lengths, 30, 0, DistBase, DistExtra, &distances, s.fixedDistanceChain.Head(),
                         &s.fixedDistanceBits) > BuildIncomplete) {
      Fail(s);
      return;
    }
    s.fixedLiterals = literals;
    s.fixedDistances = distances;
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

  DecodeEntry* lengthTable = nullptr;
  TableChain lengthChain;
  int32_t lengthBits = 7;
  if (BuildDecodeTable(lengths, 19, 19, nullptr, nullptr, &lengthTable, lengthChain.Head(), &lengthBits) !=
          BuildComplete ||
      !lengthTable) {
    Fail(s);
    return;
  }
  // The code-length code is at most 7 bits long, so its table has one level.
  const unsigned mask = MaskBits[lengthBits];
  unsigned total = nl + nd;
  unsigned i = 0;
  unsigned previous = 0;
  while (i < total) {
    NeedBits(s, unsigned(lengthBits), b, k);
    const DecodeEntry& e = lengthTable[b & mask];
    DumpBits(e.Bits, b, k);
    if (e.Op == OpInvalid) break;  // the unused pattern of a single 1-bit code
    unsigned sym = e.Value;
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
    unsigned repeat = RepeatBase[sym - 16] + (b & MaskBits[extraBits]);
    DumpBits(extraBits, b, k);
    // A 16 before any length repeats 0, the previous length's start value.
    unsigned value = sym == 16 ? previous : 0;
    previous = value;
    if (Overran(s, k) || repeat > total - i) break;
    while (repeat--) lengths[i++] = uint16_t(value);
  }
  lengthChain.Free();
  if (i < total) {
    Fail(s);
    return;
  }
  s.bitBuf = b;
  s.bitCount = k;

  DecodeEntry* literalTable = nullptr;
  TableChain literalChain;
  int32_t literalBits = 9;
  if (BuildDecodeTable(lengths, uint16_t(nl), 257, LengthBase, LengthExtra, &literalTable, literalChain.Head(),
                       &literalBits) != BuildComplete) {
    Fail(s);
    return;
  }
  DecodeEntry* distanceTable = nullptr;
  TableChain distanceChain;
  int32_t distanceBits = 6;
  // An incomplete distance code is allowed (a single used distance code is
  // common); its missing patterns are invalid codes.
  if (BuildDecodeTable(lengths + nl, uint16_t(nd), 0, DistBase, DistExtra, &distanceTable, distanceChain.Head(),
                       &distanceBits) > BuildIncomplete) {
    Fail(s);
    return;
  }
  InflateCodes(s, literalTable, distanceTable, literalBits, distanceBits);
}

// One block: the last-block bit, the type, and the block's decoder. Type 3
// is reserved (RFC 1951 3.2.3: an error): a stream that holds one is
// damaged, whatever the blocks around it decode to.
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
  else Fail(s);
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

bool InflateEntry(InflateStream& stream, uint32_t* used) {
  HeapBlock input(BufferBlock);
  HeapBlock window(BufferBlock);
  if (!input.Get() || !window.Get()) return false;
  Inflater s;
  s.stream = &stream;
  s.inBuf = input.Get();
  s.window = window.Get();

  bool last = false;
  while (!s.failure && !last && !InputUsedUp(s)) InflateBlock(s, last);
  if (!s.failure && s.windowPos > 0) FlushWindow(s, s.windowPos);
  if (used) *used = BytesUsed(s);
  return !s.failure;
}
