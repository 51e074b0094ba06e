// The archive subsystem: CRC-32, the traditional PKWARE decryption, the walk
// over the ZIP local headers appended to the stub, and the listing and
// extraction passes. Only local headers are read, from the front; the
// central directory is where the walk normally ends.
#include "archive.h"

#include <string.h>

#include "SFXinflt.h"
#include "Srch.h"
#include "config.h"
#include "handles.h"
#include "state.h"

// SFX_CRC_PORTABLE leaves out the PCLMULQDQ path, so that the tests can
// check the table-driven one on a CPU that has the instruction.
#if (defined(__i386__) || defined(__x86_64__)) && !defined(SFX_CRC_PORTABLE)
#define SFX_CRC_FOLD 1
#include <cpuid.h>
#include <immintrin.h>
#endif

// ============================================================================
// CRC-32 (APPNOTE 4.4.7): reflected, polynomial 0xEDB88320, preset
// 0xFFFFFFFF, result complemented by the caller.
// ============================================================================

uint32_t CrcUpdateByte(uint8_t byte, uint32_t crc) { return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

namespace {

// The table-driven update of long buffers. Its speed is set by the chain
// from one register value to the next (xor, byte split, look-up, xor: some
// ten cycles whatever the step's length), so each turn carries the chain
// over as many bytes as it can. Only the first four bytes of a step meet the
// register; the others are looked up straight from memory, which keeps
// their work off the chain and leaves the few registers of 32-bit x86 to it.
// Their xor is made apart and joins the register's last: in one left-to-right
// xor of all the look-ups every xor after the register's would be on the chain.
//
// Slice m holds, for byte n, the register after n followed by m zero bytes
// (slice 0 is CrcTable), so the bytes of a step are looked up each with the
// slice of its distance to the step's end and the results xored.
//
// 32-bit: one chain, 24 bytes a step; slots 0..23 hold slices 0..23.
// 64-bit: four braided lanes of 8-byte words. Lane j takes the words j,
// j + 4, j + 8 ...; a word's register value goes not into the next byte
// but into the lane's next word, 32 bytes on, each of its bytes looked up
// with the slice of its distance to there (slices 24..31), so four chains
// run side by side. At the end one register takes the last four words with
// the lanes' values in them (slices 0..7). Slots 0..7 hold slices 0..7,
// slots 8..15 slices 24..31.
//
// The slots are a heap block made from CrcTable on first use; it lives as
// long as the table (static data would cost the stub its size).
// SFX_CRC_ONE_CHAIN builds the 32-bit loop on a 64-bit host, so that the
// tests check the stub's loop there too.
#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(SFX_CRC_ONE_CHAIN)
#define SFX_CRC_LANES 1
constexpr uint32_t CrcLaneBlock = 32;  // bytes from a lane's word to its next
constexpr uint32_t CrcSlots = 16;
bool CrcSliceKept(uint32_t m) { return m < 8 || m >= CrcLaneBlock - 8; }
#else
constexpr uint32_t CrcStep = 24;  // bytes a turn of the single chain takes
constexpr uint32_t CrcSlots = CrcStep;
bool CrcSliceKept(uint32_t) { return true; }
#endif
uint32_t* CrcSlices;
bool CrcSlicesTried;

void BuildCrcSlices() {
  CrcSlicesTried = true;
  uint32_t* t = static_cast<uint32_t*>(Platform::Alloc(CrcSlots * 256 * sizeof(uint32_t)));
  if (!t) return;
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = CrcTable[n];
    for (uint32_t m = 0, slot = 0; slot < CrcSlots; ++m) {
      if (CrcSliceKept(m)) t[slot++ * 256 + n] = c;
      c = (c >> 8) ^ CrcTable[c & 0xFF];
    }
  }
  CrcSlices = t;
}

// The table's heap block: 1028 bytes, as the stub has always allocated it.
// The 256 entries take the first 1024; the last four bytes are spare.
constexpr size_t CrcTableBlock = 1028;

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    CrcTable[n] = c;
  }
}

// Little-endian 32-bit load, one instruction on x86; inlined in the CRC
// loops, where -Oz would otherwise call Load32.
inline __attribute__((always_inline)) uint32_t Load32Inline(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Load32(const uint8_t* p) { return Load32Inline(p); }

// The look-ups of the four bytes of word (the first in its low byte), the
// first with slot `first` and the others with the three below it.
inline __attribute__((always_inline)) uint32_t SliceWord(const uint32_t* t, uint32_t first, uint32_t word) {
  return ((t + first * 256)[word & 0xFF] ^ (t + (first - 1) * 256)[(word >> 8) & 0xFF]) ^
         ((t + (first - 2) * 256)[(word >> 16) & 0xFF] ^ (t + (first - 3) * 256)[word >> 24]);
}

// The same for four bytes read one by one from memory.
inline __attribute__((always_inline)) uint32_t SliceBytes(const uint32_t* t, uint32_t first, const uint8_t* p) {
  return ((t + first * 256)[p[0]] ^ (t + (first - 1) * 256)[p[1]]) ^
         ((t + (first - 2) * 256)[p[2]] ^ (t + (first - 3) * 256)[p[3]]);
}

#ifdef SFX_CRC_LANES
// The look-ups of the 8-byte word at p with value folded into its first
// four bytes, the first byte with slot `first`.
inline __attribute__((always_inline)) uint32_t LaneWord(const uint32_t* t, uint32_t first, const uint8_t* p,
                                                        uint32_t value) {
  return SliceWord(t, first, Load32Inline(p) ^ value) ^ SliceBytes(t, first - 4, p + 4);
}
#endif

#ifdef SFX_CRC_FOLD
// Carry-less multiplication folding (Intel, "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ", 2009), for CPUs that have the
// instruction; CPUID decides at run time, so the stub still runs on any
// x86. Four 128-bit lanes are folded 64 bytes ahead, then into one lane,
// then reduced to 32 bits with a Barrett step. The constants are
// x^(32*k) mod P for the reflected polynomial (k1..k5), P itself and
// floor(x^64 / P), all bit-reflected.
bool CrcFoldTried;
bool CrcFoldUsable;

bool CpuHasClmul() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_PCLMUL) && (d & bit_SSE2);
}

inline __attribute__((target("sse2,pclmul"))) __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// CRC register after length bytes, length a multiple of 16 and at least
// 64. The 32-bit stub's stack is only 4-byte aligned, hence the realign.
__attribute__((target("sse2,pclmul"), force_align_arg_pointer, noinline)) uint32_t
CrcFold(const uint8_t* data, int32_t length, uint32_t crc) {
  const __m128i* p = reinterpret_cast<const __m128i*>(data);
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = _mm_loadu_si128(p + 1);
  __m128i x2 = _mm_loadu_si128(p + 2);
  __m128i x3 = _mm_loadu_si128(p + 3);
  p += 4;
  length -= 64;
  const __m128i k12 = _mm_set_epi32(0x00000001, int(0xc6e41596), 0x00000001, 0x54442bd4);
  for (; length >= 64; length -= 64, p += 4) {
    x0 = Fold(x0, k12, _mm_loadu_si128(p));
    x1 = Fold(x1, k12, _mm_loadu_si128(p + 1));
    x2 = Fold(x2, k12, _mm_loadu_si128(p + 2));
    x3 = Fold(x3, k12, _mm_loadu_si128(p + 3));
  }
  const __m128i k34 = _mm_set_epi32(0x00000000, int(0xccaa009e), 0x00000001, 0x751997d0);
  x0 = Fold(x0, k34, x1);
  x0 = Fold(x0, k34, x2);
  x0 = Fold(x0, k34, x3);
  for (; length >= 16; length -= 16, ++p) x0 = Fold(x0, k34, _mm_loadu_si128(p));
  // 128 -> 64 bits, then 64 -> 32 bits as if 32 zero bits followed.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(x0, k34, 0x10), _mm_srli_si128(x0, 8));
  const __m128i k5 = _mm_set_epi32(0, 0, 0x00000001, 0x63cd6124);
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, mask32), k5, 0x00), _mm_srli_si128(x0, 4));
  // Barrett reduction: low = P, high = floor(x^64 / P).
  const __m128i pu = _mm_set_epi32(0x00000001, int(0xf7011641), 0x00000001, int(0xdb710641));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), pu, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), pu, 0x00);
  return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(t, x0), 4)));
}
#endif

}  // namespace

bool InitCrcTable() {
  if (CrcTable) return true;
  CrcTable = static_cast<uint32_t*>(Platform::Alloc(CrcTableBlock));
  if (!CrcTable) return false;
  BuildCrcTable();
  return true;
}

// The slices are made from the table, so they go with it.
void FreeCrcTable() {
  Platform::Free(CrcSlices);
  CrcSlices = nullptr;
  CrcSlicesTried = false;
  Platform::Free(CrcTable);
  CrcTable = nullptr;
}

void CrcUpdateBuffer(const uint8_t* data, int32_t length, uint32_t& crc) {
#ifdef SFX_CRC_FOLD
  if (length >= 64) {
    if (!CrcFoldTried) {
      CrcFoldTried = true;
      CrcFoldUsable = CpuHasClmul();
    }
    if (CrcFoldUsable) {
      int32_t whole = length & ~15;
      crc = CrcFold(data, whole, crc);
      data += whole;
      length -= whole;
    }
  }
#endif
  CrcUpdateTable(data, length, crc);
}

void CrcUpdateTable(const uint8_t* data, int32_t length, uint32_t& crc) {
  uint32_t c = crc;
  if (length >= 64 && !CrcSlicesTried) BuildCrcSlices();
  if (const uint32_t* t = CrcSlices) {
#ifdef SFX_CRC_LANES
    constexpr uint32_t far = 15, near = 7;  // slots of slices 31 and 7
    if (length >= int32_t(2 * CrcLaneBlock)) {
      uint32_t a0 = c, a1 = 0, a2 = 0, a3 = 0;  // what lane j's next word takes
      do {
        a0 = LaneWord(t, far, data, a0);
        a1 = LaneWord(t, far, data + 8, a1);
        a2 = LaneWord(t, far, data + 16, a2);
        a3 = LaneWord(t, far, data + 24, a3);
        data += CrcLaneBlock;
        length -= CrcLaneBlock;
      } while (length >= int32_t(2 * CrcLaneBlock));
      // The last block under one register, each word with its lane's value.
      c = LaneWord(t, near, data, a0);
      c = LaneWord(t, near, data + 8, a1 ^ c);
      c = LaneWord(t, near, data + 16, a2 ^ c);
      c = LaneWord(t, near, data + 24, a3 ^ c);
      data += CrcLaneBlock;
      length -= CrcLaneBlock;
    }
    for (; length >= 8; data += 8, length -= 8) c = LaneWord(t, near, data, c);
#else
    // The byte at offset k of a step takes slot CrcStep - 1 - k.
    for (; length >= int32_t(CrcStep); data += CrcStep, length -= CrcStep) {
      uint32_t rest = ((SliceBytes(t, 19, data + 4) ^ SliceBytes(t, 15, data + 8)) ^
                       (SliceBytes(t, 11, data + 12) ^ SliceBytes(t, 7, data + 16))) ^
                      SliceBytes(t, 3, data + 20);
      c = SliceWord(t, CrcStep - 1, c ^ Load32Inline(data)) ^ rest;
    }
    for (; length >= 4; data += 4, length -= 4) c = SliceWord(t, 3, c ^ Load32Inline(data));
#endif
  }
  for (int32_t i = 0; i < length; ++i) c = CrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  crc = c;
}

// ============================================================================
// Traditional PKWARE encryption (APPNOTE 6.1): three keys driven by the plain
// text; a 12-byte header whose last byte checks the password.
// ============================================================================

void UpdateKeys(uint8_t c) {
  Key0 = CrcUpdateByte(c, Key0);
  Key1 = (Key1 + (Key0 & 0xFF)) * 134775813u + 1;
  Key2 = CrcUpdateByte(static_cast<uint8_t>(Key1 >> 24), Key2);
}

uint8_t DecryptByte() {
  uint32_t t = (Key2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void InitKeys(const String& password) {
  Key0 = 0x12345678u;
  Key1 = 0x23456789u;
  Key2 = 0x34567890u;
  for (size_t i = 0; i < password.Length(); ++i) UpdateKeys(static_cast<uint8_t>(password[i]));
}

bool CheckPassword(uint8_t* block, uint8_t headerLength, uint16_t flags, const String& password,
                   uint32_t timeAndDate, uint32_t crc) {
  if (password.Empty()) return false;
  InitKeys(password);
  memcpy(block, block + 12, headerLength);
  DecryptBuffer(block, headerLength);
  uint8_t check = block[headerLength - 1];
  // With a data descriptor (bit 3) the CRC is not known when the header is
  // written, so writers use the high byte of the modification time.
  if (flags & 0x08) return check == static_cast<uint8_t>(timeAndDate >> 8);
  return check == static_cast<uint8_t>(crc >> 24);
}

// UpdateKeys(DecryptByte() ^ byte) for each byte, with the keys in locals
// for the buffer and stored back after it. Every step waits on the one
// before (Key2 gives the key-stream byte, the plain byte Key0, Key0 Key1 and
// Key1 Key2), so the step is written for a short chain: the CRC steps mask
// after the xor with a byte below 256, Key1's product of the old key is made
// while Key0 is looked up, and the key-stream byte takes Key2's low 16 bits
// unmasked (bits 8..15 of the product depend on no others).
void DecryptBuffer(uint8_t* data, uint32_t count) {
  const uint32_t* t = CrcTable;
  uint32_t k0 = Key0, k1 = Key1, k2 = Key2;
  for (uint8_t* end = data + count; data != end; ++data) {
    uint32_t s = k2 | 2;
    uint32_t p = (*data ^ ((s * (s ^ 1)) >> 8)) & 0xFF;
    *data = uint8_t(p);
    k0 = t[(k0 ^ p) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 * 134775813u + 1) + (k0 & 0xFF) * 134775813u;
    k2 = t[(k2 & 0xFF) ^ (k1 >> 24)] ^ (k2 >> 8);
  }
  Key0 = k0;
  Key1 = k1;
  Key2 = k2;
}

// ============================================================================
// Opening
// ============================================================================

namespace {

// Forms the local-header signature without the stub ever holding its bytes
// 50 4B 03 04: the walker would otherwise find the stub's own copy.
void StoreHeaderSignature() {
  volatile uint32_t signature = 0x04034B51u;
  signature = signature - 1;
  HeaderSignature = signature;
}

}  // namespace

bool OpenArchive(Platform::File file, bool behindStub) {
  FileGuard guard(file);
  if (!InitCrcTable()) return false;
  ArchiveHandle = guard.Release();
  StoreHeaderSignature();
  if (behindStub) {
    ReadConfigBlock();
  } else {
    ArchiveStart = 0;
  }
  return true;
}

bool CloseArchive() {
  FileGuard archive(ArchiveHandle);
  ArchiveHandle = Platform::InvalidFile;
  FreeCrcTable();
  return archive.Close();
}

// ============================================================================
// Walker
// ============================================================================

namespace {

constexpr uint32_t DescriptorSignature = 0x08074B50u;  // 50 4B 07 08
constexpr uint32_t AlternateSignature = 0x50000000u;   // 00 00 00 50, also taken as a header
// The walker's buffer for a record's name and extra field together; a
// record whose two are longer gets a block of its own.
constexpr size_t RecordBufferSize = 1024;

// The local header (APPNOTE 4.3.7) is 30 bytes, the signed data descriptor
// (APPNOTE 4.3.9) 16.
constexpr int32_t LocalHeaderSize = sizeof(LocalHeaderRecord);
constexpr int32_t SignedDescriptorSize = 16;
// The traditional encryption header (APPNOTE 6.1.3) in front of the data.
constexpr uint32_t EncryptionHeaderSize = 12;
// The walk uses signed 32-bit offsets, as SetFilePointer does.
constexpr int64_t MaxOffset = 0x7FFFFFFF;

}  // namespace

void SeekArchive(int32_t position) {
  uint32_t error = 0;
  uint32_t result = Platform::SeekFile(ArchiveHandle, position, &error);
  FilePos = (result == 0xFFFFFFFFu && error != 0) ? -1 : static_cast<int32_t>(result);
}

// ---- data descriptors ---------------------------------------------------------
//
// A writer that streams cannot seek back to its local header, so it sets
// flag bit 3, leaves CRC and sizes 0 there (or 0xFFFFFFFF with a Zip64
// field of zero sizes) and writes them after the data: CRC, compressed and
// uncompressed size, with or without the signature 50 4B 07 08 in front,
// with 32-bit sizes or (Zip64) 64-bit ones. The form is told by what
// follows it: the next local header, a central directory header, an end
// record, or the end of the file.

namespace {

constexpr uint32_t CentralSignature = 0x02014B50u;    // 50 4B 01 02
constexpr uint32_t EndSignature = 0x06054B50u;        // 50 4B 05 06
constexpr uint32_t Zip64EndSignature = 0x06064B50u;   // 50 4B 06 06
constexpr uint16_t Zip64ExtraId = 0x0001;             // APPNOTE 4.5.3
constexpr uint32_t SizeUnknown = 0xFFFFFFFFu;         // the Zip64 marker in a 32-bit size
constexpr uint32_t DescriptorMaxBytes = 24 + 4;       // the longest form and the signature after it
constexpr uint32_t ScanChunk = 32768;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads up to count bytes at an absolute offset, with one positioned read;
// 0 when it cannot be reached. FilePos and the file pointer are left as a
// seek there and the read would leave them.
uint32_t ReadAt(int64_t position, void* buffer, uint32_t count) {
  if (position < 0 || position > MaxOffset) return 0;
  FilePos = static_cast<int32_t>(position);
  return Platform::ReadAt(ArchiveHandle, uint32_t(position), buffer, count);
}

bool IsRecordStart(uint32_t signature) {
  return signature == HeaderSignature || signature == AlternateSignature || signature == CentralSignature ||
         signature == EndSignature || signature == Zip64EndSignature;
}

// The descriptor forms: signed or not, 32- or 64-bit sizes.
struct DescriptorForm {
  bool signed_;
  bool wide;
  uint32_t Length() const { return (signed_ ? 4 : 0) + 4 + (wide ? 16 : 8); }
};
constexpr DescriptorForm DescriptorForms[] = {{true, false}, {true, true}, {false, false}, {false, true}};

// Whether bytes[0, available) hold a descriptor of this form whose
// compressed size is expected and after which a record starts or the file
// ends (atEnd: nothing follows what is available).
bool MatchDescriptor(const uint8_t* bytes, uint32_t available, bool atEnd, DescriptorForm form, uint32_t expected,
                     DataDescriptor& out) {
  uint32_t length = form.Length();
  if (available < length) return false;
  if (form.signed_ && Load32(bytes) != DescriptorSignature) return false;
  const uint8_t* p = bytes + (form.signed_ ? 4 : 0);
  DataDescriptor d;
  d.found = true;
  d.crc = Load32(p);
  d.compressedSize = Load32(p + 4);
  if (form.wide) {
    if (Load32(p + 8) != 0 || Load32(p + 16) != 0) return false;  // sizes past 4 GiB
    d.uncompressedSize = Load32(p + 12);
  } else {
    d.uncompressedSize = Load32(p + 8);
  }
  if (d.compressedSize != expected) return false;
  bool followed = available >= length + 4 ? IsRecordStart(Load32(bytes + length)) : atEnd && available == length;
  if (!followed) return false;
  out = d;
  return true;
}

// Finds the descriptor that starts at an absolute offset and sets the
// entry's descriptor and next position; false when none of the forms fits.
bool FindDescriptorAt(int64_t position, uint32_t expected, WalkEntry& entry) {
  uint8_t bytes[DescriptorMaxBytes];
  uint32_t got = ReadAt(position, bytes, sizeof bytes);
  for (const DescriptorForm& form : DescriptorForms) {
    if (MatchDescriptor(bytes, got, got < sizeof bytes, form, expected, entry.descriptor)) {
      entry.nextPos = position + form.Length();
      return true;
    }
  }
  return false;
}

// Scans the data of a streamed entry for a signed descriptor whose
// compressed size is the number of bytes before it and after which a
// record starts. For a stored entry that is not encrypted, its CRC must be
// the CRC of those bytes too and its uncompressed size their number: then a
// false match needs a CRC collision at exactly the right length. (The
// stored bytes of an encrypted entry, and Deflate data, cannot be checked
// this way without decoding; their descriptor is checked once they are.)
enum class ScanCheck {
  StoredPlain,      // CRC and uncompressed size checked against the bytes before it
  StoredEncrypted,  // uncompressed size: the bytes before it less the encryption header
  SizeOnly,         // Deflate data: only the compressed size and what follows
};

bool ScanForDescriptor(WalkEntry& entry, ScanCheck check) {
  const bool storedPlain = check == ScanCheck::StoredPlain;
  HeapBlock block(ScanChunk + DescriptorMaxBytes);
  uint8_t* buffer = block.Get();
  if (!buffer) return false;
  int64_t bufferPos = entry.dataPos;  // file offset of buffer[0]
  uint32_t held = 0;                  // bytes in buffer
  uint32_t crc = 0xFFFFFFFFu;         // of the bytes before the one examined
  SeekArchive(entry.dataPos);
  if (FilePos == -1) return false;
  for (;;) {
    uint32_t got = Platform::ReadBytes(ArchiveHandle, buffer + held, ScanChunk);
    held += got;
    bool atEnd = got == 0;
    // Examined here: every offset whose longest descriptor and the
    // signature after it lie in the buffer (all of them at the end).
    uint32_t limit = atEnd ? held : (held > DescriptorMaxBytes ? held - DescriptorMaxBytes : 0);
    for (uint32_t j = 0; j < limit; ++j) {
      int64_t offset = bufferPos + j - entry.dataPos;
      if (offset > MaxOffset) return false;
      if (buffer[j] == 0x50) {
        for (const DescriptorForm& form : DescriptorForms) {
          if (!form.signed_) continue;
          DataDescriptor d;
          if (!MatchDescriptor(buffer + j, held - j, atEnd, form, uint32_t(offset), d)) continue;
          if (storedPlain && (d.uncompressedSize != uint32_t(offset) || d.crc != (crc ^ 0xFFFFFFFFu))) continue;
          if (check == ScanCheck::StoredEncrypted && d.uncompressedSize + EncryptionHeaderSize != uint32_t(offset))
            continue;
          entry.descriptor = d;
          entry.nextPos = bufferPos + j + form.Length();
          return true;
        }
      }
      if (storedPlain) crc = CrcUpdateByte(buffer[j], crc);
    }
    if (atEnd) return false;
    memmove(buffer, buffer + limit, held - limit);
    bufferPos += limit;
    held -= limit;
  }
}

constexpr uint16_t UnicodePathExtraId = 0x7075;  // Info-ZIP Unicode Path field (APPNOTE 4.6.9)
constexpr uint16_t FlagUtf8Name = 0x0800;        // flag bit 11: the name is UTF-8 (APPNOTE 4.4.4)

// The data of the field id in an extra field, and its size; null when the
// extra field has no such field.
const uint8_t* FindExtraField(const uint8_t* extra, uint32_t length, uint16_t id, uint16_t& size) {
  for (uint32_t i = 0; i + 4 <= length;) {
    uint16_t fieldId = Get16(extra + i), fieldSize = Get16(extra + i + 2);
    if (i + 4 + fieldSize > length) break;
    if (fieldId == id) {
      size = fieldSize;
      return extra + i + 4;
    }
    i += 4 + fieldSize;
  }
  return nullptr;
}

// Takes the sizes from the header, or from its Zip64 field where the header
// says so: a local header holds both sizes there (uncompressed, then
// compressed) whenever one of its 32-bit sizes is 0xFFFFFFFF. Sizes past
// 4 GiB stay 0xFFFFFFFF, which no entry can be read with.
void ReadHeaderSizes(WalkEntry& entry, const uint8_t* extra, uint32_t extraLength) {
  entry.headerCompressedSize = entry.header.CompressedSize;
  entry.headerUncompressedSize = entry.header.UncompressedSize;
  if (entry.headerCompressedSize != SizeUnknown && entry.headerUncompressedSize != SizeUnknown) return;
  uint16_t size = 0;
  const uint8_t* p = FindExtraField(extra, extraLength, Zip64ExtraId, size);
  if (!p || size < 16) return;
  if (Load32(p + 12) == 0 && Load32(p + 8) != SizeUnknown) entry.headerCompressedSize = Load32(p + 8);
  if (Load32(p + 4) == 0 && Load32(p) != SizeUnknown) entry.headerUncompressedSize = Load32(p);
}

// The name as its writer meant it. A name flagged UTF-8 (bit 11), or one
// with a Unicode Path field (version 1) made from this very name (its CRC-32
// matches), is converted to the ANSI code page, but only where the
// conversion is exact: no best-fit, which would turn fullwidth slashes and
// dots into real ones and a harmless-looking name into "..\..\x".
// Otherwise the name keeps its bytes.
String NameAsMeant(const LocalHeaderRecord& header, const uint8_t* raw, const uint8_t* extra, uint32_t extraLength) {
  String bytes = TextFromBuffer(reinterpret_cast<const char*>(raw), header.NameLength);
  const uint8_t* utf8 = raw;
  uint32_t utf8Length = header.NameLength;
  if (!(header.Flags & FlagUtf8Name)) {
    uint16_t size = 0;
    const uint8_t* field = FindExtraField(extra, extraLength, UnicodePathExtraId, size);
    if (!field || size < 5 || field[0] != 1) return bytes;
    uint32_t crc = 0xFFFFFFFFu;
    CrcUpdateBuffer(raw, header.NameLength, crc);
    if (Load32(field + 1) != (crc ^ 0xFFFFFFFFu)) return bytes;
    utf8 = field + 5;
    utf8Length = size - 5u;
  }
  bool ascii = true;
  for (uint32_t i = 0; i < utf8Length; ++i) ascii = ascii && utf8[i] < 0x80;
  if (ascii && utf8 == raw) return bytes;
  // An ANSI form never takes more bytes than the UTF-8 one.
  HeapBlock converted(utf8Length + 1u);
  if (!converted.Get()) return bytes;
  uint32_t length = Platform::Utf8ToAnsi(reinterpret_cast<const char*>(utf8), utf8Length, converted.Text(), utf8Length + 1);
  if (length == 0 || length > 0xFFFF) return bytes;
  return TextFromBuffer(converted.Text(), static_cast<uint16_t>(length));
}

// Where the data of an entry ends. Without flag bit 3, after its compressed
// size. With it, a descriptor may follow (and is stepped over when the next
// record starts right after it). A streamed entry's stored data ends at the
// descriptor the scan finds; its Deflate data ends where the stream stops,
// which only decoding tells: nextPos stays -1 until then.
void LocateEntryEnd(WalkEntry& entry) {
  const LocalHeaderRecord& header = entry.header;
  bool encrypted = (header.Flags & 0x01) != 0;
  entry.streamed = entry.HasDescriptorBit() && entry.headerCompressedSize == 0;
  entry.descriptor = DataDescriptor();
  if (!entry.streamed) {
    entry.nextPos = int64_t(entry.dataPos) + entry.headerCompressedSize;
    if (entry.HasDescriptorBit()) FindDescriptorAt(entry.nextPos, entry.headerCompressedSize, entry);
    return;
  }
  entry.nextPos = -1;
  if (header.Method != 0) return;
  if (ScanForDescriptor(entry, encrypted ? ScanCheck::StoredEncrypted : ScanCheck::StoredPlain)) return;
  // Some writers give an empty entry no descriptor at all: the next local
  // header follows at once.
  uint32_t next = 0;
  if (!encrypted && ReadAt(entry.dataPos, &next, sizeof next) == sizeof next && next == HeaderSignature) {
    entry.descriptor.found = true;
    entry.nextPos = entry.dataPos;
  }
}

// Finds the end of a streamed Deflate entry that no stage has decoded: its
// stream is decoded into nothing (the window is all the memory it takes).
// An encrypted one cannot be decoded without its password, so its data is
// scanned for its signed descriptor instead.
void FindStreamedEnd(WalkEntry& entry) {
  if (entry.header.Method != 8) return;
  if (entry.header.Flags & 0x01) {
    ScanForDescriptor(entry, ScanCheck::SizeOnly);
    return;
  }
  SeekArchive(entry.dataPos);
  if (FilePos == -1) return;
  BytesLeft = static_cast<int32_t>(MaxOffset - entry.dataPos);
  EntryStream measured(Platform::InvalidFile, false);
  uint32_t used = 0;
  if (InflateEntry(measured, &used)) FindDescriptorAt(int64_t(entry.dataPos) + used, used, entry);
}

constexpr uint32_t Zip64LocatorSignature = 0x07064B50u;  // 50 4B 06 07
constexpr uint32_t SpanningSignature = 0x30304B50u;      // 50 4B 30 30, a split archive's marker

// Where no local header was read: whether the walk ended where an archive
// may end (a central directory header, an end record, a spanning marker, or
// the end of the file right behind the last entry's data), or on damage (a
// record cut short, data that runs past the end of the file, or bytes that
// are no ZIP record).
// descriptorDue: the entry before has flag bit 3, and its descriptor was
// not found behind its data; the file may not end there.
bool IsCleanEnd(bool descriptorDue) {
  int64_t at = FilePos;
  uint8_t bytes[LocalHeaderSize];
  uint32_t got = ReadAt(at, bytes, sizeof bytes);
  if (got == 0) {
    // The end of the file: at the end of the last entry, or before it.
    uint8_t last;
    return at == ArchiveStart || (!descriptorDue && ReadAt(at - 1, &last, 1) == 1);
  }
  if (got < 4) return false;
  uint32_t signature = Load32(bytes);
  return signature == CentralSignature || signature == EndSignature || signature == Zip64EndSignature ||
         signature == Zip64LocatorSignature || signature == SpanningSignature;
}

}  // namespace

ArchiveWalker::ArchiveWalker() : names_(RecordBufferSize), window_(WalkerWindowSize) {}

// What a positioned read of count bytes at position would deliver, from the
// window where it holds them. A window shorter than WalkerWindowSize reaches the
// end of the file, so a request that runs past it gets what a read would.
uint32_t ArchiveWalker::ReadThrough(uint32_t position, uint8_t* buffer, uint32_t count) {
  uint8_t* window = window_.Get();
  if (!window || count > WalkerWindowSize) return Platform::ReadAt(ArchiveHandle, position, buffer, count);
  bool inside = windowPos_ >= 0 && position >= windowPos_ && position - windowPos_ <= windowHeld_ &&
                (position - windowPos_ + count <= windowHeld_ || windowHeld_ < WalkerWindowSize);
  if (!inside) {
    windowPos_ = position;
    windowHeld_ = Platform::ReadAt(ArchiveHandle, position, window, WalkerWindowSize);
  }
  uint32_t offset = uint32_t(position - windowPos_);
  uint32_t delivered = count < windowHeld_ - offset ? count : windowHeld_ - offset;
  memcpy(buffer, window + offset, delivered);
  return delivered;
}

// Reads the record at FilePos into LocalHeader, stepping over any number of
// signed data descriptors (FilePos follows); true when a local header was
// read. Sets BytesLeft to its compressed size (0 otherwise).
bool ArchiveWalker::ReadHeader() {
  for (;;) {
    LocalHeader.Signature = 0;
    uint32_t got = FilePos < 0 ? 0 : ReadThrough(uint32_t(FilePos), reinterpret_cast<uint8_t*>(&LocalHeader), sizeof LocalHeader);
    if (LocalHeader.Signature == HeaderSignature || LocalHeader.Signature == AlternateSignature) {
      // A record cut short by the end of the file is no header.
      if (got < sizeof LocalHeader) break;
      BytesLeft = static_cast<int32_t>(LocalHeader.CompressedSize);
      return true;
    }
    BytesLeft = 0;
    if (LocalHeader.Signature != DescriptorSignature || got < 4) return false;
    // FilePos still holds the position of the descriptor just read.
    if (FilePos < 0 || FilePos > MaxOffset - SignedDescriptorSize) return false;
    FilePos += SignedDescriptorSize;
  }
  BytesLeft = 0;
  return false;
}

bool ArchiveWalker::Start() {
  SeekArchive(ArchiveStart);
  return FilePos != -1 && names_.Get();
}

// The header, name and extra field come through the window; a seek then
// puts the file pointer at the data, where the stages read it.
WalkStep ArchiveWalker::Step(WalkEntry& entry) {
  stepName_ = nullptr;
  if (!ReadHeader()) {
    entry.headerPos = FilePos;
    return FilePos != -1 && IsCleanEnd(descriptorDue_) ? WalkStep::End : WalkStep::Broken;
  }
  entry.headerPos = FilePos;
  entry.header = LocalHeader;
  const LocalHeaderRecord& header = entry.header;

  // Names and extra fields longer than the buffer are read whole into a
  // block of their own, so that a long name is neither overflowed nor cut
  // into another name.
  const uint32_t recordLength = uint32_t(header.NameLength) + header.ExtraLength;
  if (recordLength <= RecordBufferSize) {
    WalkStep step = ReadRecord(entry, names_.Get());
    if (step != WalkStep::Broken) stepName_ = names_.Get();
    return step;
  }
  HeapBlock ownBlock(recordLength + 1u);
  if (!ownBlock.Get()) return WalkStep::Broken;
  return ReadRecord(entry, ownBlock.Get());
}

// The name and extra field of the header just read, into nameBytes, and the
// positions of the data and of the next record.
WalkStep ArchiveWalker::ReadRecord(WalkEntry& entry, uint8_t* nameBytes) {
  const LocalHeaderRecord& header = entry.header;
  const uint32_t recordLength = uint32_t(header.NameLength) + header.ExtraLength;
  uint32_t got = recordLength ? ReadThrough(uint32_t(FilePos) + LocalHeaderSize, nameBytes, recordLength) : 0;
  if (got < header.NameLength) return WalkStep::Broken;  // the archive ends inside the record
  // The extra field follows the name; what the file holds of it is used
  // (a cut one is found cut with the data).
  const uint8_t* extra = nameBytes + header.NameLength;
  uint32_t extraLength = got - header.NameLength;
  entry.name = NameAsMeant(header, nameBytes, extra, extraLength);
  if (entry.name.Failed()) return WalkStep::Broken;
  ReadHeaderSizes(entry, extra, extraLength);

  // The next header follows the name, the extra field and the data. Sizes
  // near 2^32 could wrap the position or not move it forward: that ends the
  // walk rather than looping or seeking backwards.
  int64_t dataPos = int64_t(entry.headerPos) + LocalHeaderSize + header.NameLength + header.ExtraLength;
  if (dataPos > MaxOffset) return WalkStep::Broken;
  entry.dataPos = static_cast<int32_t>(dataPos);
  LocateEntryEnd(entry);
  SeekArchive(entry.dataPos);
  if (FilePos == -1) return WalkStep::Broken;
  return entry.name.Empty() ? WalkStep::EmptyName : WalkStep::Entry;
}

// The next Step reads at FilePos with a positioned read: no seek is due.
bool ArchiveWalker::Advance(WalkEntry& entry) {
  if (entry.nextPos < 0 && entry.streamed) FindStreamedEnd(entry);
  descriptorDue_ = entry.HasDescriptorBit() && !entry.descriptor.found;
  if (entry.nextPos < 0 || entry.nextPos > MaxOffset) return false;
  FilePos = static_cast<int32_t>(entry.nextPos);
  return true;
}

// ============================================================================
// Entry stream
// ============================================================================

uint32_t EntryStream::Read(uint8_t* buffer, uint32_t count) {
  if (BytesLeft <= 0) return 0;
  uint32_t want = count < uint32_t(BytesLeft) ? count : uint32_t(BytesLeft);
  uint32_t got = Platform::ReadBytes(ArchiveHandle, buffer, want);
  BytesLeft -= static_cast<int32_t>(got);
  if (encrypted_) DecryptBuffer(buffer, got);
  return got;
}

// Only what the output took is folded in, so the CRC never vouches for
// bytes the file does not hold.
bool EntryStream::Write(const uint8_t* data, uint32_t count) {
  if (output_ == Platform::InvalidFile) return true;
  Platform::KeepAnswering();
  if (count > limit_ - written_) {
    passedLimit_ = true;
    return false;
  }
  uint32_t written = Platform::WriteBytes(output_, data, count);
  CrcUpdateBuffer(data, static_cast<int32_t>(written), crcValue_);
  written_ += written;
  return written == count;
}

namespace {

constexpr int32_t CopyBlockSize = 32768;

}  // namespace

// The stored copy reads at most 32768 bytes at a time. A read that delivers
// nothing while bytes are still due means the archive was cut short, and a
// short write means the disk took less: both end the copy as a failure.
bool CopyStored(EntryStream& stream) {
  if (BytesLeft <= 0) return BytesLeft == 0;
  HeapBlock block(static_cast<size_t>(MinInt(BytesLeft, CopyBlockSize)) + 2);
  uint8_t* buffer = block.Get();
  if (!buffer) return false;
  while (BytesLeft > 0) {
    uint32_t got = stream.Read(buffer, CopyBlockSize);
    if (got == 0 || !stream.Write(buffer, got)) return false;
  }
  return true;
}

// ============================================================================
// Extraction
// ============================================================================
//
// Per selected entry, in stages: refuse names that would leave the
// extraction directory or open a device, and records that cannot be read;
// check the password; choose the target (the overwrite policy, the
// directories, a temporary file); write the data and verify its CRC-32;
// commit or discard. The list selection records what is left to do: an item
// is deselected only when its entry is done (verified, created as a
// directory, or passed over by the policy).
//
// An existing file is never truncated before its replacement has verified:
// the entry goes to a temporary file beside it, which takes the old file's
// place only after a matching CRC. A file that did not exist before keeps
// whatever was written, even when the entry failed.

namespace {

// MAX_PATH less its NUL: the longest path that CreateFileA takes.
constexpr size_t MaxPathLength = 259;

enum class PasswordResult { Accepted, Refused, Unreadable };

bool IsNameSeparator(char c) { return c == '/' || c == '\\'; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Whether the bytes [begin, end) spell word (upper case) without regard to case.
bool SpellsWord(const char* begin, const char* end, const char* word) {
  for (; begin < end && *word; ++begin, ++word)
    if (UpperAscii(*begin) != *word) return false;
  return begin == end && *word == 0;
}

const char* const PlainDeviceNames[] = {"CON", "NUL", "AUX", "PRN", "CONIN$", "CONOUT$"};

}  // namespace

// Win32 opens a device for these names in every directory, also with an
// extension ("con.txt") and with blanks before the extension. COM and LPT
// take a digit 1-9 or a superscript 1, 2 or 3 (U+00B9, U+00B2, U+00B3),
// which Win32 looks for in the name's UTF-16 form: so the byte that follows
// COM decides by the code page (B9 is a superscript in 1252, a half-width
// katakana in 932), and in a double-byte code page it may be a character of
// two bytes (A9 F7 is the superscript 2 in 949).
bool IsDeviceName(const char* begin, const char* end) {
  const char* stem = begin;
  while (stem < end && *stem != '.') ++stem;
  while (stem > begin && stem[-1] == ' ') --stem;
  for (const char* word : PlainDeviceNames)
    if (SpellsWord(begin, stem, word)) return true;
  if (stem - begin < 4) return false;
  if (!SpellsWord(begin, begin + 3, "COM") && !SpellsWord(begin, begin + 3, "LPT")) return false;
  uint16_t digit = 0;
  if (Platform::AnsiToWide(begin + 3, uint32_t(stem - begin - 3), &digit, 1) != 1) return false;
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

namespace {

// Win32 drops trailing dots and blanks from a component, so "...", ".. "
// and ". ." may reach the parent as surely as "..".
bool IsParentName(const char* begin, const char* end) {
  int dots = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p == '.') ++dots;
    else if (*p != ' ') return false;
  }
  return dots >= 2;
}

// Characters that Windows allows in no file name. "*" and "?" are worse than
// refused by CreateFileA: the existence test searches with the name, so they
// match whatever lies in the directory and the entry would count as done
// with nothing written. Checked at character starts only: in a double-byte
// code page a trail byte 0x7C is part of its character, not "|".
bool IsForbiddenNameChar(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  if (byte >= 0x01 && byte <= 0x1F) return true;
  return byte != 0 && strchr("<>\"|?*", c) != nullptr;
}

// An entry name may only name a place below the extraction directory: no
// UNC start, no drive or stream colon, no parent component, no device in
// any component (path traversal and device opens through names), and no
// character that a Windows file name cannot hold.
//
// Leading separators are harmless: the name is joined behind the directory
// and a backslash, where Win32 reads a run of separators as one, so "//x"
// lands where "x" does. A "\\server\share" start, and the "\\.\" and
// "\\?\" namespaces, name something else on their own and stay refused.
//
// The name must be valid text in the ANSI code page: Win32 drops a lead
// byte that has no trail byte, so "CON\x81" in 932 would open the console
// and "x\x81" write over x. It is walked by whole characters, as Win32
// reads it: a trail byte 0x5C is no separator.
bool IsSafeEntryName(const String& name) {
  const char* text = name.Text();
  const char* end = text + name.Length();
  if (Platform::AnsiToWide(text, uint32_t(name.Length()), nullptr, 0) == 0) return false;  // also for an empty name
  const char* start = text;
  while (start < end && IsNameSeparator(*start)) ++start;
  bool uncStart = start - text >= 2;
  for (const char* p = start;; p = NextChar(p)) {
    bool atEnd = p >= end;
    if (!atEnd && (*p == ':' || IsForbiddenNameChar(*p))) return false;
    if (!atEnd && !IsNameSeparator(*p)) continue;
    if (IsParentName(start, p) || IsDeviceName(start, p)) return false;
    // A file name that ends in "." names its folder, not a file.
    if (atEnd) return !(p - start == 1 && *start == '.');
    if (uncStart) return false;
    start = p + 1;
  }
}

}  // namespace

// Empty and "." components go ("//x", "./a.txt" and "sub/./" as bsdtar and
// others write them), so that no directory is named twice and
// CreateDirectoryA is never asked for "x\.", which fails once x exists.
void AppendBelow(String& path, const String& name) {
  const char* start = name.Text();
  const char* end = start + name.Length();
  for (const char* p = start;; p = NextChar(p)) {
    bool atEnd = p >= end;
    if (!atEnd && !IsNameSeparator(*p)) continue;
    size_t length = size_t(p - start);
    if (length != 0 && !(length == 1 && *start == '.')) path.Append(start, length + !atEnd);
    if (atEnd) return;
    start = p + 1;
  }
}

namespace {

// A name that ends in a separator character.
bool IsDirectoryEntry(const String& name) {
  const char* last = name.Text();
  for (const char* p = last; *p; p = NextChar(p)) last = p;
  return IsNameSeparator(*last) && last + 1 == name.Text() + name.Length();
}

bool IsEncrypted(const LocalHeaderRecord& header) { return (header.Flags & 0x01) != 0; }

// A record that cannot be extracted as it stands: a streamed stored entry
// whose descriptor was not found (its end is unknown), a size past 2^31 - 1
// (which BytesLeft cannot hold), or an encrypted entry shorter than its
// 12-byte encryption header.
bool IsUnreadableEntry(const WalkEntry& entry) {
  if (entry.streamed) return entry.header.Method == 0 && !entry.descriptor.found;
  uint32_t size = entry.CompressedSize();
  if (size > 0x7FFFFFFFu) return true;
  return IsEncrypted(entry.header) && size < EncryptionHeaderSize;
}

// Stage 1: names and records that are never extracted. True (after the
// message) when the entry is refused.
bool RefuseStage(const WalkEntry& entry) {
  if (!IsSafeEntryName(entry.name)) {
    Platform::ShowMessage(entry.name.Text(), "Unsafe file name ..", Platform::BoxOk);
    return true;
  }
  if (IsUnreadableEntry(entry)) {
    Platform::ShowMessage(entry.name.Text(), "Can't read the archive ..", Platform::BoxOk);
    return true;
  }
  return false;
}

// Stage 2: reads the encryption header and tries the remembered password,
// then up to three typed ones. Password keeps the latest text typed, right
// or wrong. Unreadable (after the message) when the header cannot be read.
PasswordResult PasswordStage(const WalkEntry& entry) {
  const LocalHeaderRecord& header = entry.header;
  HeapBlock block(2 * EncryptionHeaderSize);
  uint8_t* bytes = block.Get();
  if (!bytes) return PasswordResult::Refused;
  if (Platform::ReadBytes(ArchiveHandle, bytes, EncryptionHeaderSize) < EncryptionHeaderSize) {
    Platform::ShowMessage(entry.name.Text(), "Can't read the archive ..", Platform::BoxOk);
    return PasswordResult::Unreadable;
  }
  memcpy(bytes + EncryptionHeaderSize, bytes, EncryptionHeaderSize);

  uint32_t timeAndDate = header.ModTime | (uint32_t(header.ModDate) << 16);
  bool accepted = !Password.Empty() &&
                  CheckPassword(bytes, EncryptionHeaderSize, header.Flags, Password, timeAndDate, header.Crc32);
  for (int prompt = 0; prompt < 3 && !accepted; ++prompt) {
    Platform::PasswordReply reply = Platform::RunPasswordPrompt();
    int32_t length = reply.length;
    if (length < 0) length = 0;
    if (length > int32_t(Platform::PasswordCapacity) - 1) length = Platform::PasswordCapacity - 1;
    Password = TextFromBuffer(reply.text, static_cast<uint16_t>(length));
    accepted = CheckPassword(bytes, EncryptionHeaderSize, header.Flags, Password, timeAndDate, header.Crc32);
  }
  return accepted ? PasswordResult::Accepted : PasswordResult::Refused;
}

// Stage 4: writes the entry's data to output and checks it: Verified when
// it decoded whole and its CRC-32 matches the local header. The decoder
// works in the pass's workspace.
EntryVerdict WriteAndVerifyStage(WalkEntry& entry, Platform::File output, InflateWorkspace& workspace) {
  const LocalHeaderRecord& header = entry.header;
  bool encrypted = IsEncrypted(header);
  const uint32_t lead = encrypted ? EncryptionHeaderSize : 0;
  if (header.Method != 0 && header.Method != 8) {
    Platform::ShowMessage("Unknown compression type", "Error in extraction ..", Platform::BoxOk);
    return EntryVerdict::UnknownMethod;
  }
  bool streamedDeflate = entry.streamed && header.Method == 8;
  // The output may not pass the size the archive declares: that bounds
  // what an entry can write. A streamed Deflate entry declares it only in
  // the descriptor behind its data, so it is compared at the end.
  EntryStream stream(output, encrypted, streamedDeflate ? 0xFFFFFFFFu : entry.UncompressedSize());
  if (streamedDeflate) {
    // The stream ends by itself; the descriptor right behind it must
    // count the bytes it took.
    BytesLeft = static_cast<int32_t>(MaxOffset - entry.dataPos - lead);
    uint32_t used = 0;
    if (!InflateEntry(stream, workspace, &used)) return EntryVerdict::Undecodable;
    if (!FindDescriptorAt(int64_t(entry.dataPos) + lead + used, lead + used, entry)) return EntryVerdict::Undecodable;
  } else {
    BytesLeft = static_cast<int32_t>(entry.CompressedSize() - lead);
    bool decoded = header.Method == 0 ? CopyStored(stream) : InflateEntry(stream, workspace);
    if (!decoded) return stream.PassedLimit() ? EntryVerdict::SizeMismatch : EntryVerdict::Undecodable;
  }
  if (stream.Written() != entry.UncompressedSize()) return EntryVerdict::SizeMismatch;
  return stream.Crc() == entry.Crc() ? EntryVerdict::Verified : EntryVerdict::CrcMismatch;
}

// Some writers give directories an empty Deflate stream, so data bytes are
// ignored when the header declares no content; an entry that claims content
// under a directory name fails.
bool DirectoryClaimsContent(const WalkEntry& entry) {
  if (entry.UncompressedSize() == 0) return false;
  Platform::ShowMessage(entry.name.Text(), "Error in extraction ..", Platform::BoxOk);
  return true;
}

enum class TempName { Made, NoRoom, AllTaken };

// A free name for a temporary file in the directory of outputPath (which
// holds at least one backslash): an 8.3 name, or a 4-character one where
// that does not fit the path limit. NoRoom when neither fits.
TempName MakeTempPath(const char* outputPath, char* target) {
  struct Form {
    const char* pattern;
    size_t digits;  // where its two hex digits go
  };
  static const Form Forms[] = {{"~tvx0000.tmp", 6}, {"~t00", 2}};
  static const char Hex[] = "0123456789abcdef";
  size_t prefix = 0;
  for (const char* p = outputPath; *p; p = NextChar(p))
    if (*p == '\\') prefix = size_t(p - outputPath) + 1;
  for (const Form& form : Forms) {
    size_t nameLength = TextLength(form.pattern);
    if (prefix + nameLength > MaxPathLength) continue;
    for (unsigned n = 0; n < 256; ++n) {
      memcpy(target, outputPath, prefix);
      char* name = target + prefix;
      memcpy(name, form.pattern, nameLength + 1);
      name[form.digits] = Hex[(n >> 4) & 15];
      name[form.digits + 1] = Hex[n & 15];
      if (Platform::GetAttributes(target) == Platform::NoAttributes) return TempName::Made;
    }
    return TempName::AllTaken;
  }
  return TempName::NoRoom;
}

void Deselect(Platform::Window dialog, int listId) { Platform::ListSetSel(dialog, listId, false, LastFoundIndex); }

// Creates directory (the directory part of an output path) with its missing
// parents; true when something then stands there, a directory where
// asDirectory. false after the "Error in directory .." message.
bool MakeOutputDirectory(const String& directory, bool asDirectory) {
  if (CreateDirectoryPath(directory)) {
    uint32_t found = Platform::GetAttributes(directory.Text());
    if (found != Platform::NoAttributes && (!asDirectory || (found & Platform::AttrDirectory))) return true;
  }
  Platform::ShowMessage(directory.Text(), "Error in directory ..", Platform::BoxOk);
  return false;
}

enum class EntryOutcome {
  Skipped,   // not selected: nothing was done or shown for it
  Next,      // go on with the next header
  StopWalk,  // stop walking; the end-of-pass summary follows
  EndPass,   // end the pass at once, without a summary
};

// A name ending in a separator is a directory: it is created (after the same
// checks as a file) and no file is written.
EntryOutcome ExtractDirectoryEntry(Platform::Window dialog, int listId, const WalkEntry& entry,
                                   const char* outputPath) {
  String directory = DirectoryPart(String(outputPath));
  if (directory.Failed()) return EntryOutcome::Next;
  // A file in the directory's place fails this entry alone, as a file that
  // cannot be created does.
  uint32_t found = Platform::GetAttributes(directory.Text());
  if (found != Platform::NoAttributes && !(found & Platform::AttrDirectory)) {
    Platform::ShowMessage(outputPath, "Can't open the file ..", Platform::BoxOk);
    return EntryOutcome::Next;
  }
  if (found == Platform::NoAttributes && !MakeOutputDirectory(directory, true)) return EntryOutcome::StopWalk;
  // The directory is the latest one extracted into, as a file's is: the
  // page the launch shows is looked for in it.
  LastExtractDir = directory.Copy();
  if (!DirectoryClaimsContent(entry)) Deselect(dialog, listId);
  return EntryOutcome::Next;
}

// Where the data of an entry goes: its own path, or a temporary file beside
// an existing file that it replaces once verified.
struct Target {
  char outputPath[MaxPathLength + 1];
  char writePath[MaxPathLength + 1];
  bool replacing;
};

enum class TargetResult {
  Ready,     // write to target.writePath
  Done,      // nothing to write: passed over by the policy, or refused (message shown)
  StopWalk,  // a directory could not be made
};

// Stage 3: the output path from ExtractDir and the name, the overwrite
// policy for an existing file, the missing directories, and a temporary
// file when an existing one is replaced.
TargetResult TargetStage(Platform::Window dialog, int listId, Target& target) {
  // Attribute lookups, no searches: the name holds no wildcard (the refusal
  // stage saw to that), and a search costs Wine four requests to its
  // server per call where a lookup costs none. A lookup also finds an empty
  // drive root, where a search of "D:\*.*" finds nothing, so extracting into
  // one works. "/" becomes "\" in outputPath for every later use.
  bool exists = Platform::GetAttributes(ToBackslashes(target.outputPath)) != Platform::NoAttributes;
  String path(target.outputPath);
  String directory = DirectoryPart(path);
  if (path.Failed() || directory.Failed()) return TargetResult::Done;
  if (exists) {
    bool keep = OverwriteMode == OverwriteNever;
    if (OverwriteMode == OverwriteConfirm) {
      String shown = NamePart(path);
      Platform::OverwriteReply reply = Platform::RunOverwritePrompt(dialog, shown.Text());
      if (reply.dontAskAgain) OverwriteMode = reply.overwrite ? OverwriteAlways : OverwriteNever;
      keep = !reply.overwrite;
    }
    if (keep) {
      Deselect(dialog, listId);
      return TargetResult::Done;
    }
  } else if (Platform::GetAttributes(directory.Text()) == Platform::NoAttributes &&
             !MakeOutputDirectory(directory, false)) {
    // Whatever stands there already is taken as it is, as before: a file in
    // the way is for CreateFileA to refuse.
    return TargetResult::StopWalk;
  }
  LastExtractDir = directory.Copy();

  target.replacing = exists;
  TempName temp = exists ? MakeTempPath(target.outputPath, target.writePath) : TempName::NoRoom;
  if (temp == TempName::AllTaken) {
    Platform::ShowMessage(target.outputPath, "Can't open the file ..", Platform::BoxOk);
    return TargetResult::Done;
  }
  if (temp == TempName::NoRoom) {
    // No temporary name fits beside a file at the path limit: it is
    // overwritten in place, and a failed entry leaves it damaged.
    target.replacing = false;
    CopyText(target.writePath, target.outputPath, sizeof target.writePath);
  }
  return TargetResult::Ready;
}

// Stages 4 and 5: writes and verifies into the target, then commits (the
// item is deselected; a temporary file takes the old file's place) or
// discards (a temporary file is deleted).
EntryOutcome WriteStage(Platform::Window dialog, int listId, WalkEntry& entry, const Target& target,
                        InflateWorkspace& workspace) {
  FileGuard output(Platform::CreateForWriting(target.writePath));
  if (!output.Valid()) {
    Platform::ShowMessage(target.outputPath, "Can't open the file ..", Platform::BoxOk);
    return EntryOutcome::Next;
  }

  static const char ProgressPrefix[] = "Extracting: ";
  static_assert(sizeof ProgressPrefix + MaxPathLength <= Platform::ProgressTextCapacity, "the status text fits");
  String status(ProgressPrefix);
  status.Append(target.outputPath);
  Platform::SetProgressText(dialog, status.Text());
  Platform::PumpOneMessage();

  EntryVerdict verdict = WriteAndVerifyStage(entry, output.Get(), workspace);
  bool verified = verdict == EntryVerdict::Verified;
  if (verified && !target.replacing) Deselect(dialog, listId);

  bool closed = output.Close();
  if (!closed) Platform::ShowMessage(target.outputPath, "Cannot close the file ..", Platform::BoxOk);
  if (target.replacing) {
    if (verified && closed && Platform::ReplaceFile(target.writePath, target.outputPath)) {
      Deselect(dialog, listId);
    } else {
      Platform::DeleteFile(target.writePath);
      if (verified && closed) Platform::ShowMessage(target.outputPath, "Can't open the file ..", Platform::BoxOk);
    }
  }
  return verdict == EntryVerdict::UnknownMethod ? EntryOutcome::EndPass : EntryOutcome::Next;
}

// One entry of an extraction pass. ExtractDir holds no trailing backslash.
EntryOutcome ExtractEntry(Platform::Window dialog, int listId, WalkEntry& entry, InflateWorkspace& workspace) {
  const String& name = entry.name;
  if (!IsEntrySelected(dialog, listId, name.Text())) return EntryOutcome::Skipped;
  if (RefuseStage(entry)) return EntryOutcome::Next;

  bool directoryEntry = IsDirectoryEntry(name);
  if (IsEncrypted(entry.header)) {
    PasswordResult result = PasswordStage(entry);
    if (result == PasswordResult::Refused) return EntryOutcome::EndPass;
    if (result == PasswordResult::Unreadable) return EntryOutcome::Next;
  }

  // The output path: the extraction directory, one backslash, the entry name.
  String joined = TextFromBuffer(ExtractDir, TextLength(ExtractDir));
  AppendBelow(joined.Append('\\'), name);
  if (joined.Failed()) return EntryOutcome::Next;
  if (joined.Length() > MaxPathLength) {
    Platform::ShowMessage(ToBackslashes(joined.Data()), "Can't open the file ..", Platform::BoxOk);
    return EntryOutcome::Next;
  }
  Target target;
  CopyText(target.outputPath, joined.Text(), sizeof target.outputPath);
  if (directoryEntry) {
    ToBackslashes(target.outputPath);
    return ExtractDirectoryEntry(dialog, listId, entry, target.outputPath);
  }

  switch (TargetStage(dialog, listId, target)) {
    case TargetResult::Done: return EntryOutcome::Next;
    case TargetResult::StopWalk: return EntryOutcome::StopWalk;
    case TargetResult::Ready: break;
  }
  EntryOutcome outcome = WriteStage(dialog, listId, entry, target, workspace);
  // The item is deselected exactly when its file was written whole and
  // verified: only such a page may be shown after the run.
  if (Platform::ListGetSel(dialog, listId, LastFoundIndex) == 0) NoteExtractedFile(String(target.outputPath));
  return outcome;
}

void EndOfPassSummary(Platform::Window dialog, int listId, bool damaged) {
  if (!damaged && Platform::ListSelCount(dialog, listId) == 0) {
    Platform::ShowMessage("All files have been extracted.", "Success", Platform::BoxOk);
    AllExtracted = true;
    return;
  }
  Platform::ShowMessage("The selected file(s) couldn't get extracted.", "Error", Platform::BoxOk);
  Platform::SetStatusText(dialog, "The selected file(s) couldn't get extracted");
}

}  // namespace

EntryVerdict TestEntry(WalkEntry& entry, Platform::File output, InflateWorkspace* workspace) {
  if (RefuseStage(entry)) return EntryVerdict::Refused;
  if (IsEncrypted(entry.header)) {
    PasswordResult result = PasswordStage(entry);
    if (result == PasswordResult::Refused) return EntryVerdict::WrongPassword;
    if (result == PasswordResult::Unreadable) return EntryVerdict::Refused;
  }
  if (IsDirectoryEntry(entry.name))
    return DirectoryClaimsContent(entry) ? EntryVerdict::DirectoryWithContent : EntryVerdict::Verified;
  if (workspace) return WriteAndVerifyStage(entry, output, *workspace);
  InflateWorkspace own;
  return WriteAndVerifyStage(entry, output, own);
}

namespace {

void RunPass(Platform::Window dialog, int listId, bool listOnly) {
  AllExtracted = false;
  StoreHeaderSignature();

  ArchiveWalker walker;
  if (!walker.Start()) {
    if (!walker.Started())
      Platform::ShowMessage("Error reading archive.", "Error in archive ..", Platform::BoxOk);
    return;
  }
  LastFoundIndex = -1;
  if (listOnly) {
    Platform::ListReset(dialog, listId);
  } else {
    RemoveBackslash(ExtractDir);
  }
  PassSearch search(dialog, listId, !listOnly);
  InflateWorkspace workspace;  // the decoder's memory, for every entry of the pass

  // A summary is due once a selected entry has been met. A walk that ends
  // on damage never reports success: the entries behind it were never seen.
  bool summaryDue = false;
  bool damaged = false;
  for (;;) {
    WalkEntry entry;
    WalkStep step = walker.Step(entry);
    if (step == WalkStep::EmptyName) {
      Platform::ShowMessage("Invalid filename.", "Error in archive ..", Platform::BoxOk);
      return;
    }
    if (step != WalkStep::Entry) {
      damaged = step == WalkStep::Broken;
      break;
    }
    if (listOnly) {
      Platform::ListAdd(dialog, listId, entry.name.Text());
    } else {
      EntryOutcome outcome = ExtractEntry(dialog, listId, entry, workspace);
      if (outcome == EntryOutcome::EndPass) return;
      if (outcome != EntryOutcome::Skipped) summaryDue = true;
      if (outcome == EntryOutcome::StopWalk) break;
    }
    if (!walker.Advance(entry)) {
      damaged = true;
      break;
    }
  }

  if (listOnly) {
    if (Platform::ListCount(dialog, listId) == 0)
      Platform::ShowMessage("Can't read archive-header", "Error ..", Platform::BoxOk);
    else if (damaged)
      Platform::ShowMessage("The archive is damaged or incomplete.", "Error in archive ..", Platform::BoxOk);
  } else if (summaryDue) {
    EndOfPassSummary(dialog, listId, damaged);
  }
}

}  // namespace

void RunArchivePass(Platform::Window dialog, int listId, bool listOnly) {
  RunPass(dialog, listId, listOnly);
  // However the pass ended, the status line shows its last text.
  Platform::ShowProgressText(dialog);
}

// ============================================================================
// The list search
// ============================================================================
//
// Each entry of an extraction pass is given the list item that
// LB_FINDSTRINGEXACT finds for its name from the item after the one the
// previous entry was given, wrapping around: so equal names in a row map to
// successive items. An item that an earlier entry of the same pass took is
// passed over, in the same wrapping order, for the next entry of that name
// (with other entries between two equal names, the search would otherwise
// wrap back to the first item, leave the second one selected for good, and
// no pass could ever finish); when every item of the name is taken, the one
// found first is given again.
//
// The list sorts by the comparison it finds with, so the items it takes as
// equal to a name are one run [low, high]. From start s the search finds
// s + 1 when that lies in the run, else low. The run is found by binary
// search with the list's comparison, and the next untaken item by a record
// of forward links with path halving, so that an entry costs O(log n) in any
// order and one comparison when the entries come in the list's order.

namespace {

// For an item i of the running pass: i itself while no entry took it, a
// later item otherwise, so that following the links from i reaches the
// first untaken item at or after i (or the end, PassItemCount, which is
// never taken). Null outside an extraction pass, or without memory: then
// the plain search applies and nothing is passed over.
int32_t* PassLinks;
int32_t PassItemCount;

bool IsTaken(int32_t item) { return PassLinks[item] != item; }

// The first untaken item at or after item; PassItemCount when none.
int32_t FirstUntaken(int32_t item) {
  while (PassLinks[item] != item) {
    PassLinks[item] = PassLinks[PassLinks[item]];
    item = PassLinks[item];
  }
  return item;
}

void Take(int32_t item) {
  if (!IsTaken(item)) PassLinks[item] = item + 1;
}

// The list's comparison of one name with its items; failed once the list
// could not compare, after which the bounds mean nothing.
struct NameOrder {
  Platform::Window dialog;
  int listId;
  const char* name;
  bool failed;

  int Compare(int32_t item) {
    int order = Platform::ListCompare(dialog, listId, item, name);
    if (order == Platform::ListCompareFailed) failed = true;
    return order;
  }
  // The first item in [from, to) that the name does not sort after (equal:
  // false) or sorts before (equal: true); to when there is none.
  int32_t Bound(int32_t from, int32_t to, bool equal) {
    while (from < to && !failed) {
      int32_t middle = from + (to - from) / 2;
      int order = Compare(middle);
      if (order < 0 || (order == 0 && !equal)) to = middle;
      else from = middle + 1;
    }
    return from;
  }
};

// The search as LB_FINDSTRINGEXACT makes it, one call per item passed over:
// for a list that cannot compare on its own.
int32_t FindByList(Platform::Window dialog, int listId, const char* name) {
  int32_t first = Platform::ListFindExact(dialog, listId, LastFoundIndex, name);
  int32_t found = first;
  while (found >= 0 && found < PassItemCount && IsTaken(found)) {
    int32_t next = Platform::ListFindExact(dialog, listId, found, name);
    if (next == first) return first;
    found = next;
  }
  return found;
}

// The item the search gives name, or -1 when the list holds no such item.
int32_t FindItem(Platform::Window dialog, int listId, const char* name) {
  if (!PassLinks) return Platform::ListFindExact(dialog, listId, LastFoundIndex, name);
  const int32_t count = PassItemCount;
  const int32_t after = LastFoundIndex + 1;  // LastFoundIndex is -1 or an item
  NameOrder order{dialog, listId, name, false};
  // The list's own order: the item after the last one found.
  bool nextEqual = after < count && order.Compare(after) == 0;
  if (nextEqual && !IsTaken(after)) return after;
  int32_t low = order.Bound(0, nextEqual ? after : count, false);
  bool held = nextEqual || (low < count && order.Compare(low) == 0);
  int32_t first = nextEqual ? after : low;
  int32_t high = held ? order.Bound(first + 1, count, true) - 1 : -1;
  if (order.failed) return FindByList(dialog, listId, name);
  if (!held) return -1;
  int32_t untaken = FirstUntaken(first);
  if (untaken <= high) return untaken;
  untaken = FirstUntaken(low);
  return untaken < first ? untaken : first;
}

}  // namespace

PassSearch::PassSearch(Platform::Window dialog, int listId, bool active)
    : links_(active ? (static_cast<size_t>(ListItems(dialog, listId)) + 1) * sizeof(int32_t) : 1) {
  if (!active || !links_.Get()) return;
  PassItemCount = ListItems(dialog, listId);
  PassLinks = reinterpret_cast<int32_t*>(links_.Get());
  for (int32_t i = 0; i <= PassItemCount; ++i) PassLinks[i] = i;
}

PassSearch::~PassSearch() {
  if (PassLinks != reinterpret_cast<int32_t*>(links_.Get())) return;
  PassLinks = nullptr;
  PassItemCount = 0;
}

int32_t PassSearch::ListItems(Platform::Window dialog, int listId) {
  int count = Platform::ListCount(dialog, listId);
  return count > 0 ? count : 0;
}

bool IsEntrySelected(Platform::Window dialog, int listId, const char* name) {
  int32_t found = FindItem(dialog, listId, name);
  if (PassLinks && found >= 0 && found < PassItemCount) Take(found);
  LastFoundIndex = found;
  return Platform::ListGetSel(dialog, listId, LastFoundIndex) > 0;
}
