// The property every table-driven CRC-32 loop must have, shared by the
// programs that build the loop each way (crc_test: the library's loop;
// crc_chain_test: the stub's 32-bit loop compiled on the host): the register
// after any length from 0 to past several turns of the loop and its tails,
// at every alignment of a word, from any register, is zlib's. The lengths
// below 64 run once before any long buffer, while only the byte table
// exists, and again after, when the slices do.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include "archive.h"
#include "deflate_support.h"

namespace CrcSupport {

using Update = void (*)(const uint8_t* data, int32_t length, uint32_t& crc);

// Our register r is zlib's value r ^ 0xFFFFFFFF, before and after.
inline uint32_t ZlibRegister(uint32_t r, const uint8_t* p, size_t n) {
  return uint32_t(crc32(r ^ 0xFFFFFFFFu, p, uInt(n))) ^ 0xFFFFFFFFu;
}

inline void ExpectMatchesZlib(Update update) {
  FreeCrcTable();
  ASSERT_TRUE(InitCrcTable());
  DeflateFix::Bytes data = DeflateFix::RandomBytes(70001 + 8, 77);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(data.data());
  uint32_t r = 0xFFFFFFFFu;
  auto check = [&](size_t offset, size_t size) {
    uint32_t want = ZlibRegister(r, base + offset, size);
    update(base + offset, int32_t(size), r);
    ASSERT_EQ(r, want) << "offset " << offset << " length " << size;
  };
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t size = 0; size < 64; ++size) ASSERT_NO_FATAL_FAILURE(check(offset, size)) << "before the slices";
  for (size_t offset = 0; offset < 8; ++offset) {
    ASSERT_NO_FATAL_FAILURE(check(offset, 70001));
    for (size_t size = 0; size <= 1100; ++size) ASSERT_NO_FATAL_FAILURE(check(offset, size));
  }
}

}  // namespace CrcSupport
