// ZIP record layouts and the small pieces of the format that both the writer
// and the readers of tarvex-build need: little-endian access, DOS time stamps,
// CRC-32 and the traditional PKWARE cipher (encryption side). Records follow
// APPNOTE 4.3; ZIP64 is deliberately absent, since the stub cannot read it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace Zip {

constexpr uint32_t LocalSignature = 0x04034B50;       // APPNOTE 4.3.7
constexpr uint32_t DescriptorSignature = 0x08074B50;  // APPNOTE 4.3.9.3
constexpr uint32_t CentralSignature = 0x02014B50;     // APPNOTE 4.3.12
constexpr uint32_t EndSignature = 0x06054B50;         // APPNOTE 4.3.16
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;

constexpr size_t LocalHeaderSize = 30;
constexpr size_t CentralHeaderSize = 46;
constexpr size_t EndRecordSize = 22;
constexpr size_t EncryptionHeaderSize = 12;
constexpr size_t MaxCommentSize = 0xFFFF;  // a 16-bit length

// General purpose flag bits (APPNOTE 4.4.4).
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDescriptor = 0x0008;   // sizes and CRC follow the data
constexpr uint16_t FlagStrongEncryption = 0x0040;
constexpr uint16_t FlagUtf8 = 0x0800;         // name and comment are UTF-8
constexpr uint16_t FlagMaskedHeaders = 0x2000;

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodAes = 99;

constexpr uint16_t ExtraZip64 = 0x0001;
constexpr uint16_t ExtraStrongEncryption = 0x0017;
constexpr uint16_t ExtraAes = 0x9901;
constexpr uint16_t ExtraUnicodePath = 0x7075;  // Info-ZIP Unicode Path (APPNOTE 4.6.9)

// The end record's entry count 0xFFFF says "see the ZIP64 record", which
// the stub cannot read: an archive holds one entry less at most.
constexpr uint16_t Zip64Count = 0xFFFF;
constexpr size_t MaxEntries = Zip64Count - 1;

// Positions in the stub are signed 32-bit; so are all offsets in the output.
constexpr int64_t MaxArchiveSize = 0x7FFFFFFF;

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// In place, over bytes that are there already.
inline void Set16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutBytes(std::vector<uint8_t>& out, const std::string& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The fields that a local header and a central directory record share.
struct EntryFields {
  uint16_t versionMadeBy = 20;    // host 0 (FAT), version 2.0
  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = MethodStored;
  uint32_t dosTime = 0;           // time in the low half, date in the high half
  uint32_t crc = 0;
  uint32_t compressedSize = 0;    // includes the 12-byte encryption header
  uint32_t uncompressedSize = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
};

void AppendLocalHeader(std::vector<uint8_t>& out, const EntryFields& e, const std::string& name, const std::string& extra);
void AppendCentralHeader(std::vector<uint8_t>& out, const EntryFields& e, const std::string& name, const std::string& extra,
                         const std::string& comment, uint32_t localOffset);
// comment: the archive's, at most MaxCommentSize bytes.
void AppendEndRecord(std::vector<uint8_t>& out, uint16_t entries, uint32_t directorySize, uint32_t directoryOffset,
                     const std::string& comment);
// The signed 16-byte data descriptor.
void AppendDescriptor(std::vector<uint8_t>& out, const EntryFields& e);

// DOS date and time of a moment; moments outside 1980..2107 are clamped to
// the nearest representable one. utc selects UTC over local time.
uint32_t DosTime(time_t when, bool utc);

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

// Traditional PKWARE encryption (APPNOTE 6.1), the writer's side: it encrypts
// in place and continues the key stream across calls.
class ZipCrypto {
 public:
  explicit ZipCrypto(const std::string& password);
  void Encrypt(uint8_t* data, size_t size);
  // The 12-byte header: eleven random bytes and the check byte, encrypted.
  // False when the system cannot supply random bytes.
  bool MakeHeader(uint8_t checkByte, uint8_t header[EncryptionHeaderSize]);

 private:
  void Update(uint8_t plain);
  uint8_t StreamByte() const;
  uint32_t key0_, key1_, key2_;
};

// The Unicode Path extra field for name (as stored) and its UTF-8 form.
std::string UnicodePathExtra(const std::string& storedName, const std::string& utf8Name);

}  // namespace Zip
