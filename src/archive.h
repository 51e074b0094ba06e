// The archive subsystem: walking the ZIP local headers appended to the stub,
// listing their names, extracting the selected entries, CRC-32 and the
// traditional PKWARE decryption. The central directory is never read.
#pragma once

#include <stdint.h>

#include "SFXinflt.h"
#include "misc.h"
#include "platform.h"
#include "state.h"

// ---- opening ----------------------------------------------------------------

// Allocates CrcTable and fills it (see archive.cpp for its size); false
// without memory. FreeCrcTable releases it (nothing when there is none).
bool InitCrcTable();
void FreeCrcTable();

// Makes file, open for reading, the archive: ArchiveHandle takes it over,
// the CRC table is built and HeaderSignature formed. behindStub: the ZIP
// data follows a stub of StubSize bytes and its optional configuration
// block, which is read; otherwise it starts at offset 0 (a plain ZIP, for
// tools). False without memory; the file is closed then.
bool OpenArchive(Platform::File file, bool behindStub);
// Closes ArchiveHandle and frees the table; false when the close fails.
bool CloseArchive();

// ---- walker -----------------------------------------------------------------

// Moves ArchiveHandle to an absolute offset and stores the result in
// FilePos; FilePos is -1 when the platform reports failure.
void SeekArchive(int32_t position);

// The data descriptor (APPNOTE 4.3.9) that follows the data of an entry
// with flag bit 3, in any of its forms: with or without the signature
// 50 4B 07 08, with 32- or 64-bit sizes (the latter only when they fit).
struct DataDescriptor {
  bool found = false;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;  // with the encryption header
  uint32_t uncompressedSize = 0;
};

// One local entry as the walker found it.
struct WalkEntry {
  int32_t headerPos = 0;          // offset of its local header
  LocalHeaderRecord header = {};  // the header as read
  String name;                    // the name bytes up to the first NUL
  int32_t dataPos = 0;            // first byte after the name and the extra field
  // Flag bit 3 without sizes in the header (0, or 0xFFFFFFFF with zero
  // sizes in the Zip64 field): a writer that streamed. The data's end is
  // found from the data: where its Deflate stream stops, or where a
  // descriptor that matches the stored bytes before it stands.
  bool streamed = false;
  // The sizes the local header gives: its own 32-bit fields, or those of
  // its Zip64 field (APPNOTE 4.5.3) where the fields hold 0xFFFFFFFF and
  // the Zip64 sizes fit in 32 bits.
  uint32_t headerCompressedSize = 0;
  uint32_t headerUncompressedSize = 0;
  DataDescriptor descriptor;      // for flag bit 3, once found
  int64_t nextPos = 0;            // where the next record starts; -1 while not known

  bool HasDescriptorBit() const { return (header.Flags & 0x08) != 0; }
  // The values that judge the entry: the descriptor's where flag bit 3 says
  // they follow the data and one was found, the header's otherwise.
  uint32_t Crc() const { return HasDescriptorBit() && descriptor.found ? descriptor.crc : header.Crc32; }
  uint32_t CompressedSize() const {
    return streamed || (HasDescriptorBit() && descriptor.found && headerCompressedSize == 0)
               ? descriptor.compressedSize
               : headerCompressedSize;
  }
  uint32_t UncompressedSize() const {
    return streamed || (HasDescriptorBit() && descriptor.found && headerUncompressedSize == 0)
               ? descriptor.uncompressedSize
               : headerUncompressedSize;
  }
};

enum class WalkStep {
  Entry,      // a header and its name; ArchiveHandle is at the entry's data
  End,        // no local header here: the central directory, an end record, or
              // the end of the file right behind the last entry
  EmptyName,  // a header with an empty name
  Broken,     // damaged or cut: a record cut short, data past the end of the
              // file or out of reach, or a record that is no ZIP record
};

// The walker reads the records through a window of this many bytes of the
// archive, so that one read serves the headers of many small entries.
constexpr uint32_t WalkerWindowSize = 8192;

// The walk over the local headers from ArchiveStart, shared by the listing
// and extraction passes and by tools that read or test an archive.
class ArchiveWalker {
 public:
  ArchiveWalker();
  ArchiveWalker(const ArchiveWalker&) = delete;
  ArchiveWalker& operator=(const ArchiveWalker&) = delete;
  // Seeks to ArchiveStart; false when that fails or no name buffer could
  // be had (Started() tells which). Without a window block, records are
  // read one by one.
  bool Start();
  bool Started() const { return FilePos != -1; }
  // Reads the record at FilePos.
  WalkStep Step(WalkEntry& entry);
  // The name bytes of the record the last Step read, all header.NameLength
  // of them (NULs included), until the next Step; null when there were none
  // or they did not fit the walker's buffer.
  const uint8_t* StepNameBytes() const { return stepName_; }
  // Makes FilePos the record after entry, first finding the end of a
  // streamed entry that no stage has decoded; false when the end cannot be
  // found or lies beyond 2^31 - 1.
  bool Advance(WalkEntry& entry);

 private:
  uint32_t ReadThrough(uint32_t position, uint8_t* buffer, uint32_t count);
  bool ReadHeader();
  WalkStep ReadRecord(WalkEntry& entry, uint8_t* nameBytes);

  HeapBlock names_;  // name and extra field of a record, up to RecordBufferSize bytes together
  const uint8_t* stepName_ = nullptr;
  // WalkerWindowSize bytes of the archive as read at windowPos_ (-1: none yet),
  // windowHeld_ of them delivered; the archive does not change under a walk.
  HeapBlock window_;
  int64_t windowPos_ = -1;
  uint32_t windowHeld_ = 0;
  bool descriptorDue_ = false;  // the entry before has flag bit 3 and no descriptor was found
};

// Walks the archive from ArchiveStart. listOnly: fill list listId with the
// entry names. Otherwise: extract the entries whose names are selected in
// list listId and leave the outcome in AllExtracted.
void RunArchivePass(Platform::Window dialog, int listId, bool listOnly);

// ---- extraction -------------------------------------------------------------

// Whether the path component [begin, end) names a DOS device (CON, NUL,
// COM1, LPT2.txt, ...), which Win32 opens in place of a file in any directory.
bool IsDeviceName(const char* begin, const char* end);

// Appends the entry name to path (which ends in a backslash) as the
// components Win32 makes of it there, each with the separator behind it;
// a trailing separator stays, and "/" is left for ToBackslashes. What the
// extraction pass joins behind its directory, and tools measure.
void AppendBelow(String& path, const String& name);

// The list search of one extraction pass over list listId: while it lasts
// (and active), IsEntrySelected passes over the items that entries of the
// pass took before. One heap block of a link per item; without it, the plain
// search applies.
class PassSearch {
 public:
  PassSearch(Platform::Window dialog, int listId, bool active);
  ~PassSearch();
  PassSearch(const PassSearch&) = delete;
  PassSearch& operator=(const PassSearch&) = delete;

 private:
  static int32_t ListItems(Platform::Window dialog, int listId);
  HeapBlock links_;
};

// Finds the list item for the entry name, as LB_FINDSTRINGEXACT does from
// the item after LastFoundIndex on (wrapping around), passing over the
// items of the running pass's PassSearch that earlier entries took; tells
// whether that item is selected. LastFoundIndex follows the search.
bool IsEntrySelected(Platform::Window dialog, int listId, const char* name);

// The data of the current entry as its stages see it. Reads deliver the
// compressed bytes from ArchiveHandle, at most BytesLeft in all (so never
// the next entry's), decrypted when the entry is encrypted; writes go to the
// output and are folded into the entry's CRC-32. A short write is a failure.
class EntryStream final : public InflateStream {
 public:
  // An invalid output makes a stream that is only measured: nothing is
  // written or checked. A write that would take the output past limit
  // bytes (the size the archive declares) fails, and writes nothing.
  EntryStream(Platform::File output, bool encrypted, uint32_t limit = 0xFFFFFFFFu)
      : output_(output), encrypted_(encrypted), limit_(limit) {}
  uint32_t Read(uint8_t* buffer, uint32_t count) override;
  bool Write(const uint8_t* data, uint32_t count) override;
  // The CRC-32 and the number of bytes of what was written so far.
  uint32_t Crc() const { return crcValue_ ^ 0xFFFFFFFFu; }
  uint32_t Written() const { return written_; }
  // A write was refused for passing the limit.
  bool PassedLimit() const { return passedLimit_; }

 private:
  Platform::File output_;
  bool encrypted_;
  uint32_t limit_;
  uint32_t written_ = 0;
  bool passedLimit_ = false;
  uint32_t crcValue_ = 0xFFFFFFFFu;  // running CRC-32 register (preset, not yet complemented)
};

// Copies the BytesLeft stored bytes of the entry through stream; false when
// the archive ended early, a write fell short or no buffer could be had.
bool CopyStored(EntryStream& stream);

// What the stages of an entry that leave the target alone made of it. The
// extraction pass runs these stages before it writes a file; tools that
// verify an archive run them alone, with an output that only counts.
enum class EntryVerdict {
  Verified,       // the data decoded whole and its CRC-32 matches
  Refused,        // an unsafe name or an unreadable record (message shown)
  WrongPassword,  // no password passed the check: the pass ends here
  UnknownMethod,  // neither stored nor deflated (message shown): the pass ends here
  Undecodable,    // the data is cut short, cannot be decoded or could not be written whole
  CrcMismatch,    // the data decoded, but its CRC-32 differs from the header's
  SizeMismatch,   // the data gives more or fewer bytes than the archive declares
  DirectoryWithContent,  // a directory name on an entry that declares content (message shown)
};
// Runs the stages that refuse, check the password and write and verify the
// data into output for the entry that the walker just read. workspace: the
// decoder's memory, kept by a caller that tests many entries (one of its
// own for this entry when none is given).
EntryVerdict TestEntry(WalkEntry& entry, Platform::File output, InflateWorkspace* workspace = nullptr);

// ---- CRC-32 (APPNOTE 4.4.7: reflected, polynomial 0xEDB88320) --------------

uint32_t CrcUpdateByte(uint8_t byte, uint32_t crc);
// Folds length bytes into the register crc (nothing when length <= 0).
void CrcUpdateBuffer(const uint8_t* data, int32_t length, uint32_t& crc);
// The same by table look-ups alone: what CrcUpdateBuffer does on a CPU
// without PCLMULQDQ, and for the bytes its folding leaves over.
void CrcUpdateTable(const uint8_t* data, int32_t length, uint32_t& crc);

// ---- traditional PKWARE decryption (APPNOTE 6.1) ---------------------------

void InitKeys(const String& password);
void UpdateKeys(uint8_t c);
uint8_t DecryptByte();
// block: 24 bytes, the 12 header bytes as read in 12..23; the decrypted
// header is written into 0..11. True when the check byte matches; the keys
// are then ready for the entry's data.
bool CheckPassword(uint8_t* block, uint8_t headerLength, uint16_t flags, const String& password,
                   uint32_t timeAndDate, uint32_t crc);
// Decrypts count bytes in place, continuing the key stream from Key0..Key2
// and leaving them as after the last byte: any split of a buffer into
// pieces gives the same bytes and keys.
void DecryptBuffer(uint8_t* data, uint32_t count);
