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

// Slice-by-16 tables for long buffers: entry k * 256 + n is the CRC step of
// byte n followed by k zero bytes, so sixteen bytes take sixteen independent
// look-ups instead of a serial chain. 16 KB, made from CrcTable on first use
// into a heap block that lives as long as the table (static data would cost
// the stub its size).
constexpr uint32_t CrcSliceCount = 16;
uint32_t* CrcSlices;
bool CrcSlicesTried;

void BuildCrcSlices() {
  CrcSlicesTried = true;
  uint32_t* t = static_cast<uint32_t*>(Platform::Alloc(CrcSliceCount * 256 * sizeof(uint32_t)));
  if (!t) return;
  for (uint32_t n = 0; n < 256; ++n) t[n] = CrcTable[n];
  for (uint32_t n = 256; n < CrcSliceCount * 256; ++n) t[n] = (t[n - 256] >> 8) ^ CrcTable[t[n - 256] & 0xFF];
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

uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The four bytes of word, the first at slice `first` and the others below it.
inline uint32_t Slice4(const uint32_t* t, uint32_t first, uint32_t word) {
  return t[first * 256 + (word & 0xFF)] ^ t[(first - 1) * 256 + ((word >> 8) & 0xFF)] ^
         t[(first - 2) * 256 + ((word >> 16) & 0xFF)] ^ t[(first - 3) * 256 + (word >> 24)];
}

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
  uint32_t c = crc;
#ifdef SFX_CRC_FOLD
  if (length >= 64) {
    if (!CrcFoldTried) {
      CrcFoldTried = true;
      CrcFoldUsable = CpuHasClmul();
    }
    if (CrcFoldUsable) {
      int32_t whole = length & ~15;
      c = CrcFold(data, whole, c);
      data += whole;
      length -= whole;
    }
  }
#endif
  if (length >= 64 && !CrcSlicesTried) BuildCrcSlices();
  if (CrcSlices) {
    const uint32_t* t = CrcSlices;
    for (; length >= 16; data += 16, length -= 16)
      c = Slice4(t, 15, c ^ Load32(data)) ^ Slice4(t, 11, Load32(data + 4)) ^ Slice4(t, 7, Load32(data + 8)) ^
          Slice4(t, 3, Load32(data + 12));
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
  for (uint8_t i = 0; i < headerLength; ++i) {
    uint8_t p = block[12 + i] ^ DecryptByte();
    UpdateKeys(p);
    block[i] = p;
  }
  uint8_t check = block[headerLength - 1];
  // With a data descriptor (bit 3) the CRC is not known when the header is
  // written, so writers use the high byte of the modification time.
  if (flags & 0x08) return check == static_cast<uint8_t>(timeAndDate >> 8);
  return check == static_cast<uint8_t>(crc >> 24);
}

void DecryptBuffer(uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t p = data[i] ^ DecryptByte();
    UpdateKeys(p);
    data[i] = p;
  }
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
constexpr size_t NameBufferSize = 258;
// The local header (APPNOTE 4.3.7) is 30 bytes, the signed data descriptor
// (APPNOTE 4.3.9) 16.
constexpr int32_t LocalHeaderSize = sizeof(LocalHeaderRecord);
constexpr int32_t SignedDescriptorSize = 16;
// The walk uses signed 32-bit offsets, as SetFilePointer does.
constexpr int64_t MaxOffset = 0x7FFFFFFF;

}  // namespace

void SeekArchive(int32_t position) {
  uint32_t error = 0;
  uint32_t result = Platform::SeekFile(ArchiveHandle, position, &error);
  FilePos = (result == 0xFFFFFFFFu && error != 0) ? -1 : static_cast<int32_t>(result);
}

bool ReadLocalHeader() {
  for (;;) {
    LocalHeader.Signature = 0;
    uint32_t got = Platform::ReadBytes(ArchiveHandle, &LocalHeader, sizeof LocalHeader);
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
    SeekArchive(FilePos + SignedDescriptorSize);
    if (FilePos == -1) return false;
  }
  BytesLeft = 0;
  return false;
}

ArchiveWalker::ArchiveWalker() : names_(NameBufferSize) {}

bool ArchiveWalker::Start() {
  SeekArchive(ArchiveStart);
  return FilePos != -1 && names_.Get();
}

WalkStep ArchiveWalker::Step(WalkEntry& entry) {
  if (!ReadLocalHeader()) return WalkStep::End;
  entry.headerPos = FilePos;
  entry.header = LocalHeader;
  const LocalHeaderRecord& header = entry.header;

  // Names longer than the buffer are read whole into a block of their own,
  // so that a long name is neither overflowed nor cut into another name.
  bool longName = header.NameLength > NameBufferSize;
  HeapBlock ownBlock(longName ? header.NameLength + 1u : 1u);
  uint8_t* nameBytes = longName ? ownBlock.Get() : names_.Get();
  if (!nameBytes) return WalkStep::Broken;
  uint32_t got = header.NameLength ? Platform::ReadBytes(ArchiveHandle, nameBytes, header.NameLength) : 0;
  if (got < header.NameLength) return WalkStep::Broken;  // the archive ends inside the record
  entry.name = TextFromBuffer(reinterpret_cast<const char*>(nameBytes), header.NameLength);
  if (entry.name.Failed()) return WalkStep::Broken;

  // The next header follows the name, the extra field and the data. Sizes
  // near 2^32 could wrap the position or not move it forward: that ends the
  // walk rather than looping or seeking backwards.
  int64_t dataPos = int64_t(entry.headerPos) + LocalHeaderSize + header.NameLength + header.ExtraLength;
  entry.nextPos = dataPos + header.CompressedSize;
  if (dataPos > MaxOffset) return WalkStep::Broken;
  entry.dataPos = static_cast<int32_t>(dataPos);
  SeekArchive(entry.dataPos);
  if (FilePos == -1) return WalkStep::Broken;
  return entry.name.Empty() ? WalkStep::EmptyName : WalkStep::Entry;
}

bool ArchiveWalker::Advance(const WalkEntry& entry) {
  if (entry.nextPos > MaxOffset) return false;
  SeekArchive(static_cast<int32_t>(entry.nextPos));
  return FilePos != -1;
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
  uint32_t written = count ? Platform::WriteBytes(output_, data, count) : 0;
  CrcUpdateBuffer(data, static_cast<int32_t>(written), crcValue_);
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

constexpr uint32_t EncryptionHeaderSize = 12;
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
// take a digit 1-9 or one of the superscripts 1, 2, 3 of code page 1252.
bool IsDeviceName(const char* begin, const char* end) {
  const char* stem = begin;
  while (stem < end && *stem != '.') ++stem;
  while (stem > begin && stem[-1] == ' ') --stem;
  for (const char* word : PlainDeviceNames)
    if (SpellsWord(begin, stem, word)) return true;
  if (stem - begin != 4) return false;
  if (!SpellsWord(begin, begin + 3, "COM") && !SpellsWord(begin, begin + 3, "LPT")) return false;
  unsigned char digit = static_cast<unsigned char>(begin[3]);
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
// with nothing written.
bool IsForbiddenNameChar(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  if (byte >= 0x01 && byte <= 0x1F) return true;
  return byte != 0 && strchr("<>\"|?*", c) != nullptr;
}

// An entry name may only name a place below the extraction directory: no
// root or UNC start, no drive or stream colon, no parent component, no
// device in any component (path traversal and device opens through names),
// and no character that a Windows file name cannot hold.
bool IsSafeEntryName(const String& name) {
  const char* text = name.Text();
  size_t length = name.Length();
  if (length == 0 || IsNameSeparator(text[0])) return false;
  const char* start = text;
  for (size_t i = 0; i <= length; ++i) {
    const char* p = text + i;
    if (i < length && (*p == ':' || IsForbiddenNameChar(*p))) return false;
    if (i < length && !IsNameSeparator(*p)) continue;
    if (IsParentName(start, p) || IsDeviceName(start, p)) return false;
    start = p + 1;
  }
  return true;
}

bool IsDirectoryEntry(const String& name) { return IsNameSeparator(name[name.Length() - 1]); }

bool IsEncrypted(const LocalHeaderRecord& header) { return (header.Flags & 0x01) != 0; }

// A record that cannot be extracted as it stands. With flag bit 3 a writer
// may leave the sizes 0 in the local header and put them in a descriptor
// after the data; such an entry is really empty only when the descriptor or
// the next header follows at once. An encrypted entry holds at least its
// 12-byte encryption header. Sizes past 2^31 - 1 do not fit BytesLeft.
bool IsUnreadableEntry(const WalkEntry& entry) {
  const LocalHeaderRecord& header = entry.header;
  if (header.CompressedSize > 0x7FFFFFFFu) return true;
  if (IsEncrypted(header) && header.CompressedSize < EncryptionHeaderSize) return true;
  if (!(header.Flags & 0x08) || header.CompressedSize != 0) return false;
  uint32_t next = 0;
  uint32_t got = Platform::ReadBytes(ArchiveHandle, &next, sizeof next);
  SeekArchive(entry.dataPos);
  if (got < sizeof next || FilePos == -1) return true;
  return next != HeaderSignature && next != AlternateSignature && next != DescriptorSignature;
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
// it decoded whole and its CRC-32 matches the local header.
EntryVerdict WriteAndVerifyStage(const LocalHeaderRecord& header, Platform::File output) {
  bool encrypted = IsEncrypted(header);
  BytesLeft = static_cast<int32_t>(header.CompressedSize) - (encrypted ? int32_t(EncryptionHeaderSize) : 0);
  if (header.Method != 0 && header.Method != 8) {
    Platform::ShowMessage("Unknown compression type", "Error in extraction ..", Platform::BoxOk);
    return EntryVerdict::UnknownMethod;
  }
  EntryStream stream(output, encrypted);
  bool decoded = header.Method == 0 ? CopyStored(stream) : InflateEntry(stream);
  if (!decoded) return EntryVerdict::Undecodable;
  return stream.Crc() == header.Crc32 ? EntryVerdict::Verified : EntryVerdict::CrcMismatch;
}

// Some writers give directories an empty Deflate stream, so data bytes are
// ignored when the header declares no content; an entry that claims content
// under a directory name fails.
bool DirectoryClaimsContent(const WalkEntry& entry) {
  if (entry.header.UncompressedSize == 0) return false;
  Platform::ShowMessage(entry.name.Text(), "Error in extraction ..", Platform::BoxOk);
  return true;
}

// PathExists for a string, through a path buffer of its own.
bool StringPathExists(const String& path, bool asDirectory) {
  char buffer[MaxPathLength + 3];
  if (path.Length() > MaxPathLength) return false;
  CopyText(buffer, path.Text(), sizeof buffer);
  if (asDirectory) AddBackslash(buffer);
  return PathExists(buffer);
}

// A free name for a temporary file in the directory of outputPath (which
// holds at least one backslash); false when none fits the path limit.
bool MakeTempPath(const char* outputPath, char* target) {
  size_t prefix = 0;
  for (size_t i = 0; outputPath[i]; ++i)
    if (outputPath[i] == '\\') prefix = i + 1;
  const size_t nameLength = 12;  // ~tvxNNNN.tmp, an 8.3 name
  if (prefix + nameLength > MaxPathLength) return false;
  static const char Hex[] = "0123456789abcdef";
  for (unsigned n = 0; n < 256; ++n) {
    memcpy(target, outputPath, prefix);
    char* name = target + prefix;
    memcpy(name, "~tvx0000.tmp", nameLength + 1);
    name[6] = Hex[(n >> 4) & 15];
    name[7] = Hex[n & 15];
    if (!PathExists(target)) return true;
  }
  return false;
}

void Deselect(Platform::Window dialog, int listId) { Platform::ListSetSel(dialog, listId, false, LastFoundIndex); }

// Creates directory (the directory part of an output path) with its missing
// parents. false after the "Error in directory .." message.
bool MakeOutputDirectory(const String& directory, bool asDirectory) {
  if (CreateDirectoryPath(directory) && StringPathExists(directory, asDirectory)) return true;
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
  if (!MakeOutputDirectory(directory, true)) return EntryOutcome::StopWalk;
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
  // PathExists turns "/" into "\" in outputPath for every later use.
  bool exists = PathExists(target.outputPath);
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
  } else if (!MakeOutputDirectory(directory, false)) {
    return TargetResult::StopWalk;
  }
  LastExtractDir = directory.Copy();

  target.replacing = exists;
  if (!exists) {
    CopyText(target.writePath, target.outputPath, sizeof target.writePath);
  } else if (!MakeTempPath(target.outputPath, target.writePath)) {
    Platform::ShowMessage(target.outputPath, "Can't open the file ..", Platform::BoxOk);
    return TargetResult::Done;
  }
  return TargetResult::Ready;
}

// Stages 4 and 5: writes and verifies into the target, then commits (the
// item is deselected; a temporary file takes the old file's place) or
// discards (a temporary file is deleted).
EntryOutcome WriteStage(Platform::Window dialog, int listId, const WalkEntry& entry, const Target& target) {
  FileGuard output(Platform::CreateForWriting(target.writePath));
  if (!output.Valid()) {
    Platform::ShowMessage(target.outputPath, "Can't open the file ..", Platform::BoxOk);
    return EntryOutcome::Next;
  }

  String status("Extracting: ");
  status.Append(target.outputPath);
  Platform::SetStatusText(dialog, status.Text());
  Platform::PumpOneMessage();

  EntryVerdict verdict = WriteAndVerifyStage(entry.header, output.Get());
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
EntryOutcome ExtractEntry(Platform::Window dialog, int listId, const WalkEntry& entry) {
  const String& name = entry.name;
  if (!IsEntrySelected(dialog, listId, name.Text())) return EntryOutcome::Skipped;
  if (RefuseStage(entry)) return EntryOutcome::Next;

  bool directoryEntry = IsDirectoryEntry(name);
  if (!directoryEntry && IsEncrypted(entry.header)) {
    PasswordResult result = PasswordStage(entry);
    if (result == PasswordResult::Refused) return EntryOutcome::EndPass;
    if (result == PasswordResult::Unreadable) return EntryOutcome::Next;
  }

  // The output path: the extraction directory, one backslash, the entry name.
  String joined = TextFromBuffer(ExtractDir, TextLength(ExtractDir));
  joined.Append('\\').Append(name);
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
  EntryOutcome outcome = WriteStage(dialog, listId, entry, target);
  // The item is deselected exactly when its file was written whole and
  // verified: only such a page may be shown after the run.
  if (Platform::ListGetSel(dialog, listId, LastFoundIndex) == 0) NoteExtractedFile(String(target.outputPath));
  return outcome;
}

void EndOfPassSummary(Platform::Window dialog, int listId) {
  if (Platform::ListSelCount(dialog, listId) == 0) {
    Platform::ShowMessage("All files have been extracted.", "Success", Platform::BoxOk);
    AllExtracted = true;
    return;
  }
  Platform::ShowMessage("The selected file(s) couldn't get extracted.", "Error", Platform::BoxOk);
  Platform::SetStatusText(dialog, "The selected file(s) couldn't get extracted");
}

// Items of the extraction list already matched by an entry of the running
// pass, one byte each; null outside an extraction pass (or without memory,
// when the plain search applies).
uint8_t* PassMatched;
int PassMatchedCount;

// Points PassMatched at a zeroed block for the length of one pass.
class MatchedItems {
 public:
  explicit MatchedItems(int count) : block_(static_cast<size_t>(count > 0 ? count : 1)) {
    if (!block_.Get()) return;
    memset(block_.Get(), 0, static_cast<size_t>(count > 0 ? count : 1));
    PassMatched = block_.Get();
    PassMatchedCount = count;
  }
  ~MatchedItems() {
    PassMatched = nullptr;
    PassMatchedCount = 0;
  }
  MatchedItems(const MatchedItems&) = delete;
  MatchedItems& operator=(const MatchedItems&) = delete;

 private:
  HeapBlock block_;
};

}  // namespace

EntryVerdict TestEntry(const WalkEntry& entry, Platform::File output) {
  if (RefuseStage(entry)) return EntryVerdict::Refused;
  if (IsDirectoryEntry(entry.name))
    return DirectoryClaimsContent(entry) ? EntryVerdict::DirectoryWithContent : EntryVerdict::Verified;
  if (IsEncrypted(entry.header)) {
    PasswordResult result = PasswordStage(entry);
    if (result == PasswordResult::Refused) return EntryVerdict::WrongPassword;
    if (result == PasswordResult::Unreadable) return EntryVerdict::Refused;
  }
  return WriteAndVerifyStage(entry.header, output);
}

void RunArchivePass(Platform::Window dialog, int listId, bool listOnly) {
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
  MatchedItems matched(listOnly ? 0 : Platform::ListCount(dialog, listId));

  // A summary is due once a selected entry has been met.
  bool summaryDue = false;
  for (;;) {
    WalkEntry entry;
    WalkStep step = walker.Step(entry);
    if (step == WalkStep::EmptyName) {
      Platform::ShowMessage("Invalid filename.", "Error in archive ..", Platform::BoxOk);
      return;
    }
    if (step != WalkStep::Entry) break;
    if (listOnly) {
      Platform::ListAdd(dialog, listId, entry.name.Text());
    } else {
      EntryOutcome outcome = ExtractEntry(dialog, listId, entry);
      if (outcome == EntryOutcome::EndPass) return;
      if (outcome != EntryOutcome::Skipped) summaryDue = true;
      if (outcome == EntryOutcome::StopWalk) break;
    }
    if (!walker.Advance(entry)) break;
  }

  if (listOnly) {
    if (Platform::ListCount(dialog, listId) == 0)
      Platform::ShowMessage("Can't read archive-header", "Error ..", Platform::BoxOk);
  } else if (summaryDue) {
    EndOfPassSummary(dialog, listId);
  }
}

// Equal names are adjacent items of the sorted list, and the search starts
// after the item found for the previous entry, so equal names in a row map
// to successive items. An item that an earlier entry of the same pass took
// is passed over for the next one of that name: with other entries between
// two equal names, the search would otherwise wrap back to the first item,
// leave the second item selected for good, and no pass could ever finish.
bool IsEntrySelected(Platform::Window dialog, int listId, const char* name) {
  int first = Platform::ListFindExact(dialog, listId, LastFoundIndex, name);
  int found = first;
  if (PassMatched) {
    while (found >= 0 && found < PassMatchedCount && PassMatched[found]) {
      int next = Platform::ListFindExact(dialog, listId, found, name);
      if (next == first) {
        found = first;  // every item of this name is taken: as without the record
        break;
      }
      found = next;
    }
    if (found >= 0 && found < PassMatchedCount) PassMatched[found] = 1;
  }
  LastFoundIndex = found;
  return Platform::ListGetSel(dialog, listId, LastFoundIndex) > 0;
}
