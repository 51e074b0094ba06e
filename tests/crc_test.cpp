// CRC-32 of the ZIP application note: the table, the byte step, the buffer
// update and the table-driven loop alone, checked against zlib's crc32 and
// the standard check value.
#include <gtest/gtest.h>
#include <zlib.h>

#include "archive.h"
#include "crc_support.h"
#include "deflate_support.h"
#include "state.h"

namespace {

class Crc : public testing::Test {
 protected:
  void SetUp() override { InitCrcTable(); }
};

TEST_F(Crc, TableMatchesZlib) {
  EXPECT_EQ(CrcTable[0], 0u);
  EXPECT_EQ(CrcTable[128], 0xEDB88320u);
  const z_crc_t* zt = get_crc_table();
  for (int n = 0; n < 256; ++n) ASSERT_EQ(CrcTable[n], zt[n]) << n;
}

TEST_F(Crc, CheckValue) {
  uint32_t crc = 0xFFFFFFFFu;
  CrcUpdateBuffer(reinterpret_cast<const uint8_t*>("123456789"), 9, crc);
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST_F(Crc, NothingLeavesTheRegister) {
  for (int32_t length : {0, -1, -100000}) {
    uint32_t crc = 0x12345678u;
    CrcUpdateBuffer(reinterpret_cast<const uint8_t*>("abc"), length, crc);
    EXPECT_EQ(crc, 0x12345678u) << length;
  }
  // So an entry without data verifies against a header CRC of 0.
  uint32_t crc = 0xFFFFFFFFu;
  CrcUpdateBuffer(nullptr, 0, crc);
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0u);
}

// Buffer and byte steps agree with zlib on inputs of many sizes and
// alignments, and any split into consecutive pieces gives the whole CRC.
TEST_F(Crc, BufferMatchesZlibAndSplits) {
  DeflateFix::Bytes data = DeflateFix::RandomBytes(70001, 42);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t offset : {0, 1, 3, 7}) {
    for (size_t size : {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 1000, 8191, 8192, 8193, 16400, 32768, 70000 - 7}) {
      uint32_t whole = 0xFFFFFFFFu;
      CrcUpdateBuffer(p + offset, int32_t(size), whole);
      uint32_t want = uint32_t(crc32(0, p + offset, uInt(size)));
      ASSERT_EQ(whole ^ 0xFFFFFFFFu, want) << offset << "+" << size;
      uint32_t bytewise = 0xFFFFFFFFu;
      for (size_t i = 0; i < size; ++i) bytewise = CrcUpdateByte(p[offset + i], bytewise);
      ASSERT_EQ(bytewise, whole);
      for (size_t cut : {size_t(0), size / 3, size - 1}) {
        uint32_t split = 0xFFFFFFFFu;
        CrcUpdateBuffer(p + offset, int32_t(cut), split);
        CrcUpdateBuffer(p + offset + cut, int32_t(size - cut), split);
        ASSERT_EQ(split, whole) << offset << "+" << size << " cut " << cut;
      }
    }
  }
}

// The table-driven loop alone, as a CPU without PCLMULQDQ runs it (on a
// 64-bit host: the four braided lanes).
TEST(CrcTable, MatchesZlibAtEveryLengthAndAlignment) { CrcSupport::ExpectMatchesZlib(CrcUpdateTable); }

}  // namespace
