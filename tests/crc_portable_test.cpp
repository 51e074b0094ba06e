// The table-driven CRC-32 alone, as a CPU without PCLMULQDQ runs it: this
// program compiles the archive code itself without the folding path, so
// its definitions take the place of the library's. Lengths around every
// 16-byte step and the 64-byte threshold, at several alignments, must give
// zlib's CRC.
#define SFX_CRC_PORTABLE
#include "../src/archive.cpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "deflate_support.h"

namespace {

#ifdef SFX_CRC_FOLD
#error "this program must build the table-driven CRC alone"
#endif

TEST(CrcPortable, MatchesZlibAtEveryLengthUpTo300) {
  InitCrcTable();
  DeflateFix::Bytes data = DeflateFix::RandomBytes(40000, 5);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t offset : {0, 1, 2, 3}) {
    for (size_t size = 0; size <= 300; ++size) {
      uint32_t crc = 0xFFFFFFFFu;
      CrcUpdateBuffer(p + offset, int32_t(size), crc);
      ASSERT_EQ(crc ^ 0xFFFFFFFFu, uint32_t(crc32(0, p + offset, uInt(size)))) << offset << "+" << size;
    }
    uint32_t crc = 0xFFFFFFFFu;
    CrcUpdateBuffer(p + offset, int32_t(data.size() - offset), crc);
    ASSERT_EQ(crc ^ 0xFFFFFFFFu, uint32_t(crc32(0, p + offset, uInt(data.size() - offset)))) << offset;
  }
}

}  // namespace
