// Huffman decoding tables for the Deflate decoder (see SFXinflt_tables.h):
// the RFC 1951 base and extra-bit tables and the table builder. Nothing
// here reads input or keeps state between calls.
#include "SFXinflt_tables.h"

#include "platform.h"

// RFC 1951 3.2.5. Symbol 285 is length 258 with no extra bits; 286 and 287
// never occur in valid data and decode as invalid codes.
const uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t DistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t DistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const uint16_t MaskBits[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                               0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// ============================================================================
// Huffman tables
// ============================================================================
//
// A code becomes a root table indexed by `bits` bits and, for longer codes,
// sub-tables reached through link entries. Each table is one heap block with
// a hidden entry in front whose Next links the code's chain (newest first),
// so FreeDecodeTables releases a whole code in one walk.

namespace {

constexpr unsigned MaxCodeBits = 16;
constexpr uint16_t DistanceCodes = 30;  // RFC 1951: codes 30 and 31 never occur

}  // namespace

int BuildDecodeTable(const uint16_t* lengths, uint16_t n, uint16_t s, const uint16_t* base, const uint8_t* extra,
                     DecodeEntry** root, DecodeEntry** chain, int32_t* bits) {
  unsigned count[MaxCodeBits + 1] = {};
  for (unsigned i = 0; i < n; ++i) {
    if (lengths[i] > MaxCodeBits) return BuildOversubscribed;
    ++count[lengths[i]];
  }
  if (count[0] == n) {
    *root = nullptr;
    *bits = 0;
    return BuildComplete;
  }
  // The table that ends the end-of-block code ends with it, so decoding
  // that code never needs bits beyond it.
  unsigned endLength = n > 256 ? lengths[256] : MaxCodeBits;

  unsigned shortest = 1;
  while (count[shortest] == 0) ++shortest;
  unsigned longest = MaxCodeBits;
  while (count[longest] == 0) --longest;
  int32_t want = *bits;
  if (want < int32_t(shortest)) want = int32_t(shortest);
  if (want > int32_t(longest)) want = int32_t(longest);

  // Unused patterns at each length; negative means over-subscribed. The
  // ones left at the longest length become invalid dummy codes.
  int32_t spare = int32_t(1) << shortest;
  for (unsigned len = shortest; len < longest; ++len) {
    spare -= int32_t(count[len]);
    if (spare < 0) return BuildOversubscribed;
    spare <<= 1;
  }
  spare -= int32_t(count[longest]);
  if (spare < 0) return BuildOversubscribed;
  count[longest] += unsigned(spare);

  // Symbols in canonical order: by length, then by value.
  unsigned offset[MaxCodeBits + 2];
  offset[1] = 0;
  for (unsigned len = 1; len < longest; ++len) offset[len + 1] = offset[len] + count[len];
  uint16_t values[288];
  for (unsigned i = 0; i < n; ++i)
    if (lengths[i]) values[offset[lengths[i]]++] = uint16_t(i);
  unsigned valueCount = offset[longest];

  // size[h + 1] is the index width of the table at level h; size[0] stands
  // for "above the root" and is 0.
  unsigned size[MaxCodeBits + 2] = {};
  unsigned pattern[MaxCodeBits + 1] = {};
  DecodeEntry* table[MaxCodeBits + 1] = {};
  int level = -1;
  unsigned w = 0;       // code bits resolved by the tables above the current one
  unsigned code = 0;    // current code, bit-reversed (first bit in bit 0)
  unsigned entries = 0; // entries in the current table
  unsigned next = 0;    // next value to take from values[]
  for (unsigned k = shortest; k <= longest; ++k) {
    for (unsigned a = count[k]; a-- > 0;) {  // a: codes of length k after this one
      while (k > w + size[level + 1]) {
        w += size[level + 1];
        ++level;
        unsigned limit = longest - w < unsigned(want) ? longest - w : unsigned(want);
        unsigned j = k - w;
        unsigned f = 1u << j;
        if (f > a + 1) {
          // Too few codes of this length to fill the table: widen it while
          // the longer codes below this prefix fill the extra bits.
          f -= a + 1;
          unsigned len = k;
          while (++j < limit) {
            f <<= 1;
            if (f <= count[++len]) break;
            f -= count[len];
          }
        }
        if (w + j > endLength && w < endLength) j = endLength - w;
        entries = 1u << j;
        size[level + 1] = j;
        DecodeEntry* block = static_cast<DecodeEntry*>(Platform::Alloc((entries + 1) * sizeof(DecodeEntry)));
        if (!block) return BuildNoMemory;
        block->Op = 0;
        block->Bits = 0;
        block->Value = 0;
        block->Next = *chain;
        *chain = block + 1;
        table[level] = block + 1;
        if (!*root) *root = block + 1;
        if (level > 0) {
          pattern[level] = code;
          unsigned above = size[level];
          DecodeEntry link;
          link.Op = uint8_t(OpLiteral + j);
          link.Bits = uint8_t(above);
          link.Value = 0;
          link.Next = block + 1;
          table[level - 1][(code & ((1u << w) - 1)) >> (w - above)] = link;
        }
      }

      DecodeEntry entry;
      entry.Bits = uint8_t(k - w);
      entry.Value = 0;
      entry.Next = nullptr;
      if (next >= valueCount) {
        entry.Op = OpInvalid;  // a dummy code filling an incomplete set
      } else {
        unsigned sym = values[next++];
        if (sym < s) {
          entry.Op = sym < 256 ? OpLiteral : OpEndOfBlock;
          entry.Value = uint16_t(sym);
        } else if (s == 0 && sym >= DistanceCodes) {
          entry.Op = OpInvalid;
        } else {
          entry.Op = extra[sym - s];
          entry.Value = base[sym - s];
        }
      }
      DecodeEntry* current = table[level];
      for (unsigned index = code >> w; index < entries; index += 1u << (k - w)) current[index] = entry;

      // Next code in canonical order, counted in reversed bit order.
      unsigned bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      // Back to the table whose prefix the new code has.
      while ((code & ((1u << w) - 1)) != pattern[level]) {
        --level;
        w -= size[level + 1];
      }
      entries = 1u << size[level + 1];
    }
  }
  *bits = int32_t(size[1]);
  return spare != 0 && longest != 1 ? BuildIncomplete : BuildComplete;
}

void FreeDecodeTables(DecodeEntry* chain) {
  while (chain) {
    DecodeEntry* block = chain - 1;
    chain = block->Next;
    Platform::Free(block);
  }
}
