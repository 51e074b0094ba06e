// The archive subsystem: CRC-32, the traditional PKWARE decryption, the walk
// over the ZIP local headers appended to the stub, and the listing and
// extraction passes. Only local headers are read, from the front; the
// central directory is where the walk normally ends.
#include "archive.h"

#include <string.h>

#include "SFXinflt.h"
#include "state.h"

namespace {

// Frees a heap block on every way out of a scope.
class HeapBlock {
 public:
  explicit HeapBlock(size_t size) : block_(static_cast<uint8_t*>(Platform::Alloc(size))) {}
  ~HeapBlock() { Platform::Free(block_); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  uint8_t* Get() const { return block_; }

 private:
  uint8_t* block_;
};

}  // namespace

// ============================================================================
// CRC-32 (APPNOTE 4.4.7): reflected, polynomial 0xEDB88320, preset
// 0xFFFFFFFF, result complemented by the caller.
// ============================================================================

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    CrcTable[n] = c;
  }
}

uint32_t CrcUpdateByte(uint8_t byte, uint32_t crc) { return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

void CrcUpdateBuffer(const uint8_t* data, int32_t length, uint32_t& crc) {
  uint32_t c = crc;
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
// Walker
// ============================================================================

namespace {

constexpr uint32_t DescriptorSignature = 0x08074B50u;  // 50 4B 07 08
constexpr uint32_t AlternateSignature = 0x50000000u;   // 00 00 00 50, also taken as a header
constexpr size_t NameBufferSize = 258;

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
    if (FilePos < 0 || FilePos > 0x7FFFFFFF - 16) return false;
    SeekArchive(FilePos + 16);
    if (FilePos == -1) return false;
  }
  BytesLeft = 0;
  return false;
}

// ---- extraction mode hooks (see the extraction section below) -------------

namespace {

enum class EntryOutcome {
  Next,      // go on with the next header
  StopWalk,  // stop walking; the end-of-pass summary follows
  EndPass,   // end the pass at once, without a summary
};

EntryOutcome ExtractEntry(Platform::Window dialog, int listId, const String& name, bool& accepted);
void EndOfPassSummary(Platform::Window dialog, int listId, bool accepted);

// Forms the local-header signature without the stub ever holding its bytes
// 50 4B 03 04: the walker would otherwise find the stub's own copy.
void StoreHeaderSignature() {
  volatile uint32_t signature = 0x04034B51u;
  signature = signature - 1;
  HeaderSignature = signature;
}

}  // namespace

void RunArchivePass(Platform::Window dialog, int listId, bool listOnly) {
  AllExtracted = false;
  StoreHeaderSignature();
  bool accepted = false;

  SeekArchive(ArchiveStart);
  if (FilePos == -1) {
    Platform::ShowMessage("Error reading archive.", "Error in archive ..", Platform::BoxOk);
    return;
  }

  HeapBlock nameBuffer(NameBufferSize);
  if (!nameBuffer.Get()) return;
  LastFoundIndex = -1;
  if (listOnly) Platform::ListReset(dialog, listId);

  while (ReadLocalHeader()) {
    int32_t headerPos = FilePos;
    LocalHeaderRecord header = LocalHeader;

    // Names longer than the buffer are read whole into a block of their own,
    // so that a long name is neither overflowed nor cut into another name.
    uint8_t* nameBytes = nameBuffer.Get();
    HeapBlock longName(header.NameLength > NameBufferSize ? header.NameLength + 1u : 0u);
    if (header.NameLength > NameBufferSize) {
      if (!longName.Get()) break;
      nameBytes = longName.Get();
    }
    uint32_t got = header.NameLength ? Platform::ReadBytes(ArchiveHandle, nameBytes, header.NameLength) : 0;
    if (got < header.NameLength) break;  // the archive ends inside the record
    String name = TextFromBuffer(reinterpret_cast<const char*>(nameBytes), header.NameLength);
    if (name.Failed()) break;

    // The next header follows the name, the extra field and the data. Sizes
    // near 2^32 could wrap the position or not move it forward: that ends the
    // walk rather than looping or seeking backwards.
    int64_t dataPos = int64_t(headerPos) + 30 + header.NameLength + header.ExtraLength;
    int64_t nextPos = dataPos + header.CompressedSize;
    if (dataPos > 0x7FFFFFFF) break;
    SeekArchive(static_cast<int32_t>(dataPos));
    if (FilePos == -1) break;

    if (name.Empty()) {
      Platform::ShowMessage("Invalid filename.", "Error in archive ..", Platform::BoxOk);
      return;
    }

    if (listOnly) {
      Platform::ListAdd(dialog, listId, name.Text());
    } else {
      EntryOutcome outcome = ExtractEntry(dialog, listId, name, accepted);
      if (outcome == EntryOutcome::EndPass) return;
      if (outcome == EntryOutcome::StopWalk) break;
    }

    if (nextPos > 0x7FFFFFFF) break;
    SeekArchive(static_cast<int32_t>(nextPos));
    if (FilePos == -1) break;
  }

  if (listOnly) {
    if (Platform::ListCount(dialog, listId) == 0)
      Platform::ShowMessage("Can't read archive-header", "Error ..", Platform::BoxOk);
  } else {
    EndOfPassSummary(dialog, listId, accepted);
  }
}

// ============================================================================
// Extraction
// ============================================================================

bool IsEntrySelected(Platform::Window dialog, int listId, const char* name) {
  LastFoundIndex = Platform::ListFindExact(dialog, listId, LastFoundIndex, name);
  return Platform::ListGetSel(dialog, listId, LastFoundIndex) > 0;
}

bool CopyStored() { return false; }

namespace {

EntryOutcome ExtractEntry(Platform::Window dialog, int listId, const String& name, bool& accepted) {
  (void)dialog;
  (void)listId;
  (void)name;
  (void)accepted;
  return EntryOutcome::Next;
}

void EndOfPassSummary(Platform::Window dialog, int listId, bool accepted) {
  (void)dialog;
  (void)listId;
  (void)accepted;
}

}  // namespace
