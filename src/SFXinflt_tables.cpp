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

// ============================================================================
// Huffman tables
// ============================================================================
//
// Codes up to the root width fill every root entry whose low bits are the
// code, reversed. A longer code goes into the sub-table of its first
// rootBits bits, which is as wide as the longer codes with that prefix
// need (zlib's rule: the smallest width they fill, up to the longest
// length). Patterns that no code reaches, in an incomplete code, keep the
// invalid entries every table starts with; those take all of their level's
// bits, so a decoder with fewer bits in hand fetches more before it judges
// the pattern.

namespace {

constexpr unsigned MaxCodeBits = 15;
constexpr uint16_t DistanceCodes = 30;  // RFC 1951: codes 30 and 31 never occur

TableEntry MakeEntry(unsigned takes, unsigned codeBits, TableEntry flags, unsigned value) {
  return TableEntry(takes) | TableEntry(codeBits) << 8 | flags | TableEntry(value) << 16;
}

// The entry of symbol sym with codeBits bits at its level.
TableEntry SymbolEntry(unsigned sym, unsigned codeBits, CodeKind kind) {
  if (kind == CodeKind::CodeLength || (kind == CodeKind::LiteralLength && sym < 256))
    return MakeEntry(codeBits, codeBits, EntryLiteral, sym);
  if (kind == CodeKind::LiteralLength) {
    if (sym == 256) return MakeEntry(codeBits, codeBits, EntryEndOfBlock, 0);
    unsigned extra = LengthExtra[sym - 257];
    if (extra > 5) return MakeEntry(codeBits, codeBits, EntryInvalid, 0);
    return MakeEntry(codeBits + extra, codeBits, 0, LengthBase[sym - 257]);
  }
  if (sym >= DistanceCodes) return MakeEntry(codeBits, codeBits, EntryInvalid, 0);
  return MakeEntry(codeBits + DistExtra[sym], codeBits, 0, DistBase[sym]);
}

void FillInvalid(TableEntry* table, unsigned bits) {
  TableEntry invalid = MakeEntry(bits, bits, EntryInvalid, 0);
  for (unsigned i = 0; i < 1u << bits; ++i) table[i] = invalid;
}

}  // namespace

int BuildDecodeTable(const uint16_t* lengths, unsigned n, CodeKind kind, TableEntry* table, unsigned* rootBits) {
  unsigned count[MaxCodeBits + 1] = {};
  for (unsigned i = 0; i < n; ++i) {
    if (lengths[i] > MaxCodeBits) return BuildOversubscribed;
    ++count[lengths[i]];
  }
  unsigned root = kind == CodeKind::LiteralLength ? LiteralRootBits
                  : kind == CodeKind::Distance    ? DistanceRootBits
                                                  : CodeLengthRootBits;
  FillInvalid(table, root);
  if (count[0] == n) {
    *rootBits = 0;
    return BuildComplete;
  }
  unsigned longest = MaxCodeBits;
  while (count[longest] == 0) --longest;

  // Unused patterns at each length; negative means over-subscribed.
  int32_t spare = 1;
  for (unsigned len = 1; len <= longest; ++len) {
    spare = (spare << 1) - int32_t(count[len]);
    if (spare < 0) return BuildOversubscribed;
  }

  // Symbols in canonical order: by length, then by value.
  unsigned offset[MaxCodeBits + 2];
  offset[1] = 0;
  for (unsigned len = 1; len <= longest; ++len) offset[len + 1] = offset[len] + count[len];
  uint16_t symbols[288];
  for (unsigned i = 0; i < n; ++i)
    if (lengths[i]) symbols[offset[lengths[i]]++] = uint16_t(i);

  *rootBits = root;

  unsigned code = 0;            // current code, bit-reversed (first bit in bit 0)
  unsigned next = 1u << root;   // where the next sub-table goes
  unsigned prefix = ~0u;        // root index of the current sub-table
  TableEntry* sub = nullptr;    // the current sub-table
  unsigned subBits = 0;
  unsigned sym = 0;
  for (unsigned len = 1; len <= longest; ++len) {
    for (unsigned a = count[len]; a-- > 0; ++sym) {  // a: codes of length len after this one
      if (len <= root) {
        TableEntry e = SymbolEntry(symbols[sym], len, kind);
        for (unsigned i = code; i < 1u << root; i += 1u << len) table[i] = e;
      } else {
        unsigned low = code & ((1u << root) - 1);
        if (low != prefix) {
          // A new prefix: the sub-table takes the bits that the codes
          // still to come under it fill.
          prefix = low;
          subBits = len - root;
          int32_t left = int32_t(1) << subBits;
          left -= int32_t(a + 1);
          while (left > 0 && root + subBits < longest) {
            ++subBits;
            left = (left << 1) - int32_t(count[root + subBits]);
          }
          sub = table + next;
          FillInvalid(sub, subBits);
          table[low] = MakeEntry(root, subBits, EntryLink, next);
          next += 1u << subBits;
        }
        TableEntry e = SymbolEntry(symbols[sym], len - root, kind);
        for (unsigned i = code >> root; i < 1u << subBits; i += 1u << (len - root)) sub[i] = e;
      }
      // Next code in canonical order, counted in reversed bit order.
      unsigned bit = 1u << (len - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
    }
  }
  return spare != 0 && longest != 1 ? BuildIncomplete : BuildComplete;
}

TableEntry LookUpCode(const TableEntry* table, unsigned rootBits, uint64_t stream, unsigned* consumed) {
  TableEntry e = table[stream & ((uint64_t(1) << rootBits) - 1)];
  unsigned taken = 0;
  if (e & EntryLink) {
    taken = rootBits;
    stream >>= rootBits;
    e = table[EntryValue(e) + (stream & ((uint64_t(1) << EntryCodeBits(e)) - 1))];
  }
  *consumed = taken + EntryCodeBits(e);
  return e;
}
