// Internals of the Deflate decoder that its tests and tools look at: the
// table entry, the table builder and its chain, and the RFC 1951 base/extra
// tables. The extraction code needs none of this; it calls InflateEntry
// alone.
#pragma once

#include <stdint.h>

// One entry of a decoding table. Tables are indexed by the next bits of the
// stream in arrival order, i.e. by the bit-reversed Huffman code.
//   Op 0..13   length or distance: Value is the base, Op extra bits follow
//   Op 15      end of block
//   Op 16      literal (low byte of Value); code-length symbols 0..18 too
//   Op 17..32  link: Next is a sub-table indexed by Op - 16 bits
//   Op 99      invalid: a pattern no symbol uses, or an unusable symbol
struct DecodeEntry {
  uint8_t Op;
  uint8_t Bits;        // code bits this entry accounts for at its level
  uint16_t Value;
  DecodeEntry* Next;   // sub-table; in a table's hidden entry, the chain link
};

constexpr uint8_t OpEndOfBlock = 15;
constexpr uint8_t OpLiteral = 16;
constexpr uint8_t OpInvalid = 99;

// Results of BuildDecodeTable.
constexpr int BuildComplete = 0;      // complete, all lengths 0, or a single 1-bit code
constexpr int BuildIncomplete = 1;    // built; missing patterns are invalid entries
constexpr int BuildOversubscribed = 2;  // nothing allocated
constexpr int BuildNoMemory = 3;      // a table could not be allocated (a decoding failure)

// Builds the tables of the code given by lengths[0..n-1] (each 0..16).
// Symbols below s are literals (below 256) or the end of block; a symbol at
// or above s takes Op from extra[sym - s] and Value from base[sym - s].
// Distance symbols 30 and 31 (s == 0) have no base and become invalid
// entries. Every table built is put at the front of *chain; *root is the
// first one. bits: in, the lookup bits wanted; out, those of the root.
int BuildDecodeTable(const uint16_t* lengths, uint16_t n, uint16_t s, const uint16_t* base, const uint8_t* extra,
                     DecodeEntry** root, DecodeEntry** chain, int32_t* bits);
// Releases every table on a chain; an empty chain is allowed.
void FreeDecodeTables(DecodeEntry* chain);

// Owns a chain of tables and releases it on every way out of its scope.
// Head() is what BuildDecodeTable takes as its chain.
class TableChain {
 public:
  TableChain() = default;
  ~TableChain() { FreeDecodeTables(head_); }
  TableChain(const TableChain&) = delete;
  TableChain& operator=(const TableChain&) = delete;
  DecodeEntry** Head() { return &head_; }
  // Releases the tables now; the chain is empty again.
  void Free() {
    FreeDecodeTables(head_);
    head_ = nullptr;
  }

 private:
  DecodeEntry* head_ = nullptr;
};

// RFC 1951 section 3.2.5; LengthBase/LengthExtra cover symbols 257..287,
// with 286 and 287 unusable (extra 99).
extern const uint16_t LengthBase[31];
extern const uint8_t LengthExtra[31];
extern const uint16_t DistBase[30];
extern const uint8_t DistExtra[30];
// RFC 1951 section 3.2.7: the order of the code-length-code lengths.
extern const uint8_t CodeLengthOrder[19];
extern const uint16_t MaskBits[17];
