// Writers for the ZIP records, DOS time stamps, CRC-32 and the encrypting
// side of the traditional PKWARE cipher.
#include "zipformat.h"

#include <errno.h>
#include <sys/random.h>

#include <zlib.h>

namespace Zip {

// The 16-bit length fields are cast down while both strings are appended whole, so name and extra
// must each stay within 65535 bytes for a reader to find the data behind them.
void AppendLocalHeader(std::vector<uint8_t>& out, const EntryFields& e, const std::string& name, const std::string& extra) {
  Put32(out, LocalSignature);
  Put16(out, e.versionNeeded);
  Put16(out, e.flags);
  Put16(out, e.method);
  Put32(out, e.dosTime);
  Put32(out, e.crc);
  Put32(out, e.compressedSize);
  Put32(out, e.uncompressedSize);
  Put16(out, uint16_t(name.size()));
  Put16(out, uint16_t(extra.size()));
  PutBytes(out, name);
  PutBytes(out, extra);
}

// From versionNeeded to the extra length the fields run in the local header's order. localOffset
// leads back to that header.
void AppendCentralHeader(std::vector<uint8_t>& out, const EntryFields& e, const std::string& name, const std::string& extra,
                         const std::string& comment, uint32_t localOffset) {
  Put32(out, CentralSignature);
  Put16(out, e.versionMadeBy);
  Put16(out, e.versionNeeded);
  Put16(out, e.flags);
  Put16(out, e.method);
  Put32(out, e.dosTime);
  Put32(out, e.crc);
  Put32(out, e.compressedSize);
  Put32(out, e.uncompressedSize);
  Put16(out, uint16_t(name.size()));
  Put16(out, uint16_t(extra.size()));
  Put16(out, uint16_t(comment.size()));
  Put16(out, 0);  // disk number start
  Put16(out, e.internalAttributes);
  Put32(out, e.externalAttributes);
  Put32(out, localOffset);
  PutBytes(out, name);
  PutBytes(out, extra);
  PutBytes(out, comment);
}

void AppendEndRecord(std::vector<uint8_t>& out, uint16_t entries, uint32_t directorySize, uint32_t directoryOffset,
                     const std::string& comment) {
  Put32(out, EndSignature);
  Put16(out, 0);  // this disk
  Put16(out, 0);  // disk with the central directory
  // The count goes out twice, for this disk and for the whole archive, which are equal in a
  // single-disk archive.
  Put16(out, entries);
  Put16(out, entries);
  Put32(out, directorySize);
  Put32(out, directoryOffset);
  Put16(out, uint16_t(comment.size()));
  PutBytes(out, comment);
}

void AppendDescriptor(std::vector<uint8_t>& out, const EntryFields& e) {
  Put32(out, DescriptorSignature);
  Put32(out, e.crc);
  Put32(out, e.compressedSize);
  Put32(out, e.uncompressedSize);
}

uint32_t DosTime(time_t when, bool utc) {
  struct tm t {};
  if (!(utc ? gmtime_r(&when, &t) : localtime_r(&when, &t))) return (0u << 25 | 1u << 21 | 1u << 16);
  if (t.tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  // tm_year counts from 1900, so 207 is 2107, the last year seven bits can hold; the final 29
  // means 58 seconds.
  if (t.tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 0x586F; tm_mon starts at 0, hence the + 1.
  uint32_t date = uint32_t((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  // Seconds are halved to fit five bits: 13:45:31 becomes 0x6DAF and reads back as 13:45:30.
  uint32_t clock = uint32_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
  return date << 16 | clock;
}

// Pass 0 to start and the previous result to continue over further data.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) { return uint32_t(crc32_z(crc, data, size)); }

// ---- traditional encryption ------------------------------------------------

namespace {

// One byte of CRC-32 with zlib's table; the key schedule works byte by byte
// on running values that are not finished CRCs (no pre/post inversion).
uint32_t CrcStep(uint32_t crc, uint8_t byte) {
  static const z_crc_t* const table = get_crc_table();
  return uint32_t(table[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
}

}  // namespace

ZipCrypto::ZipCrypto(const std::string& password) : key0_(0x12345678u), key1_(0x23456789u), key2_(0x34567890u) {
  for (unsigned char c : password) Update(c);
}

// The order matters: each key takes in a byte of the one just updated. The arithmetic relies on
// unsigned wraparound at 32 bits.
void ZipCrypto::Update(uint8_t plain) {
  key0_ = CrcStep(key0_, plain);
  key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
  key2_ = CrcStep(key2_, uint8_t(key1_ >> 24));
}

uint8_t ZipCrypto::StreamByte() const {
  // Only the low half of key2_ counts: 0x7890 becomes t = 0x7892, and 0x7892 * 0x7893 yields the
  // byte 0xAB.
  uint32_t t = (key2_ & 0xFFFF) | 2;
  return uint8_t((t * (t ^ 1)) >> 8);
}

void ZipCrypto::Encrypt(uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // Kept because the keys advance on the plain byte, after the stream byte for this position is
    // taken.
    uint8_t plain = data[i];
    data[i] = plain ^ StreamByte();
    Update(plain);
  }
}

// Call this on a freshly keyed object before encrypting the entry's data, since the header
// advances the same keys.
bool ZipCrypto::MakeHeader(uint8_t checkByte, uint8_t header[EncryptionHeaderSize]) {
  // The random bytes make the key state of every entry different even with
  // one password; a predictable header would weaken the cipher further.
  size_t got = 0;
  while (got < EncryptionHeaderSize - 1) {
    // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
    // received.
    ssize_t n = getrandom(header + got, EncryptionHeaderSize - 1 - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  // A reader compares this last byte after decryption to notice most wrong passwords early.
  header[EncryptionHeaderSize - 1] = checkByte;
  Encrypt(header, EncryptionHeaderSize);
  return true;
}

// ---- extra fields -----------------------------------------------------------

std::string UnicodePathExtra(const std::string& storedName, const std::string& utf8Name) {
  std::vector<uint8_t> out;
  Put16(out, ExtraUnicodePath);
  // The 5 covers the version byte and the CRC; a 7-byte name gives 12.
  Put16(out, uint16_t(5 + utf8Name.size()));
  out.push_back(1);  // version
  // The CRC ties the field to the stored name, so readers can ignore it after a rename.
  Put32(out, Crc32(0, reinterpret_cast<const uint8_t*>(storedName.data()), storedName.size()));
  PutBytes(out, utf8Name);
  return std::string(out.begin(), out.end());
}

}  // namespace Zip
