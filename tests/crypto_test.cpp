// Traditional PKWARE decryption against entries encrypted by Info-ZIP zip
// and 7-Zip (ZipCrypto), stored and deflated, with and without a data
// descriptor (flag bit 3, where the check byte is the time's high byte):
// the password check, decryption of stored data, and decryption inside the
// inflate input across 32768-byte chunks. Also the refusals: an empty
// password, a wrong one, and a wrong one whose check byte happens to match;
// and the buffer decryption against the byte steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "archive.h"
#include "deflate_support.h"
#include "state.h"
#include "zipfix.h"

using DeflateFix::Bytes;

namespace {

unsigned U16(const Bytes& b, size_t at) { return uint8_t(b[at]) | unsigned(uint8_t(b[at + 1])) << 8; }
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

// The first entry of a ZIP file: flags, time and CRC field from its local
// header, sizes and CRC from the central directory (the local header may
// leave them to a data descriptor).
struct ZipEntry {
  uint16_t flags, method;
  uint32_t timeAndDate, localCrc, crc, compressedSize;
  Bytes header;  // the 12-byte encryption header
  Bytes data;    // the compressed size less 12 bytes that follow it
};

ZipEntry FirstEntry(const Bytes& zip) {
  ZipEntry e{};
  EXPECT_EQ(U32(zip, 0), 0x04034B50u);
  e.flags = uint16_t(U16(zip, 6));
  e.method = uint16_t(U16(zip, 8));
  e.timeAndDate = U32(zip, 10);
  e.localCrc = U32(zip, 14);
  size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  size_t cd = U32(zip, eocd + 16);
  e.crc = U32(zip, cd + 16);
  e.compressedSize = U32(zip, cd + 20);
  size_t start = 30 + U16(zip, 26) + U16(zip, 28);
  e.header = zip.substr(start, 12);
  e.data = zip.substr(start + 12, e.compressedSize - 12);
  return e;
}

bool Check(const ZipEntry& e, const char* password) {
  uint8_t block[24] = {};
  memcpy(block + 12, e.header.data(), 12);
  return CheckPassword(block, 12, e.flags, String(password), e.timeAndDate, e.localCrc);
}

// The inverse of the decryption: encrypts plain under password, leaving the
// keys as the password check would.
Bytes EncryptHeader(const char* password, const uint8_t* plain, size_t count) {
  InitKeys(String(password));
  Bytes out;
  for (size_t i = 0; i < count; ++i) {
    out += char(plain[i] ^ DecryptByte());
    UpdateKeys(plain[i]);
  }
  return out;
}

struct Made {
  const char* name;
  const char* command;  // run in a scratch directory holding "in"; writes out.zip
  uint16_t method;
  bool descriptor;      // flag bit 3 expected
};
const Made Tools[] = {
    {"InfoZipDeflated", "zip -q -P secret out.zip in", 8, true},
    {"InfoZipStored", "zip -q -0 -P secret out.zip in", 0, true},
    {"InfoZipStreamed", "cat in | zip -q -fz- -P secret - - > out.zip", 8, true},
    {"SevenZipDeflated", "7z a -bd -tzip -psecret -mem=ZipCrypto -mm=Deflate -mx=9 out.zip in >/dev/null", 8, false},
    {"SevenZipStored", "7z a -bd -tzip -psecret -mem=ZipCrypto -mx=0 out.zip in >/dev/null", 0, false},
};
struct Content {
  const char* name;
  size_t size;
};
// The large one gives well over 32768 compressed bytes, so the key stream
// must run on across the decoder's input chunks.
const Content Contents[] = {{"Small", 3000}, {"Large", 400000}};

class Encrypted : public testing::TestWithParam<std::tuple<Made, Content>> {
 protected:
  void SetUp() override {
    InitCrcTable();
    const auto& [tool, content] = GetParam();
    original_ = DeflateFix::TextCorpus(content.size) + DeflateFix::RandomBytes(content.size / 4, 9);
    std::string dir = ZipFix::ScratchDir(std::string("crypto-") + tool.name + content.name);
    ZipFix::WriteFile(dir + "/in", original_);
    ZipFix::Run("cd " + ZipFix::Quote(dir) + " && " + tool.command);
    entry_ = FirstEntry(ZipFix::ReadFile(dir + "/out.zip"));
  }

  // Decrypts (and inflates) the data with the keys as the check left them.
  bool Extract(Bytes& out) {
    if (entry_.method == 0) {
      out = entry_.data;
      DecryptBuffer(reinterpret_cast<uint8_t*>(out.data()), uint32_t(out.size()));
      return true;
    }
    DeflateFix::Options o;
    o.encrypted = true;
    DeflateFix::Result r = DeflateFix::Inflate(entry_.data, o);
    EXPECT_LE(r.consumed, entry_.data.size());  // never into the next entry
    out = r.output;
    return r.ok && r.crc == entry_.crc;
  }

  Bytes original_;
  ZipEntry entry_;
};

TEST_P(Encrypted, RightPasswordExtracts) {
  const auto& tool = std::get<0>(GetParam());
  ASSERT_EQ(entry_.flags & 1, 1);
  ASSERT_EQ(entry_.method, tool.method);
  ASSERT_EQ((entry_.flags & 8) != 0, tool.descriptor);
  if (std::get<1>(GetParam()).size > 100000 && tool.method == 8) ASSERT_GT(entry_.data.size(), 32768u);
  ASSERT_TRUE(Check(entry_, "secret"));
  Bytes out;
  ASSERT_TRUE(Extract(out));
  EXPECT_TRUE(out == original_);
  EXPECT_EQ(DeflateFix::ZlibCrc(out), entry_.crc);
}

// The pass reads the encryption header once and checks the remembered
// password and up to three typed ones against the same block, so every
// check must leave the bytes as read in 12..23 and put the header as
// decrypted with its own password in 0..11. The encryption header is
// random, so a given wrong password passes one time in 256: a series of
// them holds at least one that is refused.
TEST_P(Encrypted, WrongThenRightPasswordOnOneBlock) {
  uint8_t block[24] = {};
  memcpy(block + 12, entry_.header.data(), 12);
  auto asRead = [&] { return Bytes(reinterpret_cast<char*>(block) + 12, 12); };
  int refused = 0;
  for (int i = 0; i < 8; ++i) {
    std::string wrong = "Secret" + std::to_string(i);
    refused += !CheckPassword(block, 12, entry_.flags, String(wrong.c_str()), entry_.timeAndDate, entry_.localCrc);
    ASSERT_EQ(asRead(), entry_.header) << wrong;
    EXPECT_EQ(EncryptHeader(wrong.c_str(), block, 12), entry_.header) << wrong;
  }
  EXPECT_GE(refused, 1);

  ASSERT_TRUE(CheckPassword(block, 12, entry_.flags, String("secret"), entry_.timeAndDate, entry_.localCrc));
  EXPECT_EQ(asRead(), entry_.header);
  // The keys are ready for the data: the entry extracts whole.
  Bytes out;
  ASSERT_TRUE(Extract(out));
  EXPECT_TRUE(out == original_);
  EXPECT_EQ(EncryptHeader("secret", block, 12), entry_.header);
}

// One wrong password in 256 passes the one-byte check. Find one and show
// that the data then decrypts to garbage that the CRC refuses.
TEST_P(Encrypted, WrongPasswordWithMatchingCheckByte) {
  std::string wrong;
  for (int i = 0; i < 100000 && wrong.empty(); ++i) {
    std::string candidate = "wrong" + std::to_string(i);
    if (Check(entry_, candidate.c_str())) wrong = candidate;
  }
  ASSERT_FALSE(wrong.empty());
  ASSERT_TRUE(Check(entry_, wrong.c_str()));
  Bytes out;
  bool ok = Extract(out);
  EXPECT_FALSE(ok && DeflateFix::ZlibCrc(out) == entry_.crc);
  EXPECT_FALSE(out == original_);
}

INSTANTIATE_TEST_SUITE_P(All, Encrypted, testing::Combine(testing::ValuesIn(Tools), testing::ValuesIn(Contents)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The check byte: with bit 3 the time's high byte, whatever the CRC field
// holds; without it the CRC's high byte. The header here is made by hand.
TEST(CheckPassword, CheckByteSource) {
  InitCrcTable();
  struct Row {
    const char* name;
    uint16_t flags;
    uint8_t checkByte;  // plain header byte 11
    bool passes;
  };
  const uint32_t timeAndDate = 0x5A21AB34;  // time high byte 0xAB
  const uint32_t crc = 0xCD001122;          // CRC high byte 0xCD
  const Row rows[] = {
      {"DescriptorTimeByte", 0x09, 0xAB, true}, {"DescriptorCrcByte", 0x09, 0xCD, false},
      {"HeaderCrcByte", 0x01, 0xCD, true},      {"HeaderTimeByte", 0x01, 0xAB, false},
  };
  for (const Row& r : rows) {
    uint8_t plain[12];
    for (int i = 0; i < 12; ++i) plain[i] = i == 11 ? r.checkByte : uint8_t(i * 37);
    Bytes encrypted = EncryptHeader("pw", plain, 12);
    uint8_t block[24];
    memset(block, 0xEE, 12);
    memcpy(block + 12, encrypted.data(), 12);
    EXPECT_EQ(CheckPassword(block, 12, r.flags, String("pw"), timeAndDate, crc), r.passes) << r.name;
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(block), 12), Bytes(reinterpret_cast<char*>(plain), 12)) << r.name;
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(block) + 12, 12), encrypted) << r.name;
  }
}

// DecryptBuffer against the byte steps it stands for (DecryptByte, then
// UpdateKeys with the plain byte) over a seeded buffer, whole and cut into
// pieces of seeded random sizes (zero among them): the same bytes, and the
// same keys after.
TEST(DecryptBuffer, PiecesMatchByteSteps) {
  InitCrcTable();
  const Bytes cipher = DeflateFix::RandomBytes(100000, 31);
  InitKeys(String("secret"));
  const uint32_t start[3] = {Key0, Key1, Key2};
  Bytes want = cipher;
  for (char& b : want) {
    uint8_t p = uint8_t(b) ^ DecryptByte();
    UpdateKeys(p);
    b = char(p);
  }
  const uint32_t after[3] = {Key0, Key1, Key2};
  struct Row {
    const char* name;
    uint32_t largestPiece;  // 0: the buffer in one call
  };
  const Row rows[] = {{"Whole", 0}, {"UpTo13", 13}, {"UpTo700", 700}};
  for (const Row& r : rows) {
    Key0 = start[0];
    Key1 = start[1];
    Key2 = start[2];
    Bytes got = cipher;
    uint8_t* p = reinterpret_cast<uint8_t*>(got.data());
    std::mt19937 pieces(5);
    for (size_t at = 0; at < got.size();) {
      size_t n = r.largestPiece ? std::min<size_t>(pieces() % (r.largestPiece + 1), got.size() - at) : got.size();
      DecryptBuffer(p + at, uint32_t(n));
      at += n;
    }
    EXPECT_TRUE(got == want) << r.name;
    EXPECT_EQ(Key0, after[0]) << r.name;
    EXPECT_EQ(Key1, after[1]) << r.name;
    EXPECT_EQ(Key2, after[2]) << r.name;
  }
}

TEST(CheckPassword, EmptyPasswordLeavesKeys) {
  InitCrcTable();
  Key0 = 1;
  Key1 = 2;
  Key2 = 3;
  uint8_t block[24] = {};
  EXPECT_FALSE(CheckPassword(block, 12, 1, String(""), 0, 0));
  EXPECT_EQ(Key0, 1u);
  EXPECT_EQ(Key1, 2u);
  EXPECT_EQ(Key2, 3u);
}

}  // namespace
