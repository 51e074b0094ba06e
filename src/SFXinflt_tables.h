// Internals of the Deflate decoder that its tests and tools look at: the
// table entry, the table builder and the RFC 1951 base/extra tables. The
// extraction code needs none of this; it calls InflateEntry alone.
#pragma once

#include <stdint.h>

// A decoding table is one array of 32-bit entries: a root table indexed by
// the next rootBits bits of the stream in arrival order (the bit-reversed
// Huffman code), followed by its sub-tables for the longer codes.
//
//   bits 0-7    bits the entry takes from the stream: its code bits at this
//               level, plus the extra bits of a length or distance
//   bits 8-11   code bits at this level; for a link, the sub-table's index bits
//   bits 12-14  EntryEndOfBlock, EntryLink, EntryInvalid (none: a length or
//               distance whose extra-bit count is bits 0-7 less bits 8-11)
//   bits 16-30  the value: literal or code-length symbol, length or
//               distance base, or for a link the sub-table's index in the array
//   bit 31      EntryLiteral: literals, and the code-length code's symbols
using TableEntry = uint32_t;

constexpr TableEntry EntryEndOfBlock = 0x1000;
constexpr TableEntry EntryLink = 0x2000;
constexpr TableEntry EntryInvalid = 0x4000;  // a pattern no symbol uses, or an unusable symbol
constexpr TableEntry EntrySpecial = EntryEndOfBlock | EntryLink | EntryInvalid;
constexpr TableEntry EntryLiteral = 0x80000000;

inline unsigned EntryTakes(TableEntry e) { return e & 0xFF; }
inline unsigned EntryCodeBits(TableEntry e) { return (e >> 8) & 0xF; }
inline unsigned EntryValue(TableEntry e) { return (e >> 16) & 0x7FFF; }

// The three codes of a stream, by their root widths: wide enough that most
// codes resolve in one lookup, narrow enough that a small entry's tables
// are quick to fill (a code shorter than its root fills it by repetition).
enum class CodeKind { LiteralLength, Distance, CodeLength };
constexpr unsigned LiteralRootBits = 11;
constexpr unsigned DistanceRootBits = 8;
constexpr unsigned CodeLengthRootBits = 7;  // the longest code-length code: one level

// Entries a table of each kind may need: the root, and at most one
// sub-table of 2^(15 - root) entries per code longer than the root (288
// literal/length and 32 distance symbols).
constexpr unsigned LiteralTableSize = (1u << LiteralRootBits) + 288 * (1u << (15 - LiteralRootBits));
constexpr unsigned DistanceTableSize = (1u << DistanceRootBits) + 32 * (1u << (15 - DistanceRootBits));
constexpr unsigned CodeLengthTableSize = 1u << CodeLengthRootBits;

// Results of BuildDecodeTable.
constexpr int BuildComplete = 0;        // complete, all lengths 0, or a single 1-bit code
constexpr int BuildIncomplete = 1;      // built; missing patterns are invalid entries
constexpr int BuildOversubscribed = 2;  // nothing usable built

// Builds into table (room for the kind's TableSize entries) the code given
// by lengths[0..n-1] (each 0..15). Literal/length symbols 0..255 are
// literals, 256 the end of block, 257.. lengths (286 and 287 unusable);
// distance symbols 30 and 31 are unusable; code-length symbols are taken
// as literals. The root always has the kind's root width, so that a decoder
// can index it with a constant mask; *rootBits receives that width, or 0
// when every length is 0 (every root entry is then invalid).
int BuildDecodeTable(const uint16_t* lengths, unsigned n, CodeKind kind, TableEntry* table, unsigned* rootBits);

// Follows the table with the stream bits given (the first in bit 0) down
// to the entry of a whole code; *consumed receives the code bits it takes,
// extra bits not included.
TableEntry LookUpCode(const TableEntry* table, unsigned rootBits, uint64_t stream, unsigned* consumed);

// RFC 1951 section 3.2.5; LengthBase/LengthExtra cover symbols 257..287,
// with 286 and 287 unusable (extra 99).
extern const uint16_t LengthBase[31];
extern const uint8_t LengthExtra[31];
extern const uint16_t DistBase[30];
extern const uint8_t DistExtra[30];
// RFC 1951 section 3.2.7: the order of the code-length-code lengths.
extern const uint8_t CodeLengthOrder[19];
