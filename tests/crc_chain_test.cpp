// The table-driven CRC-32 loop of the 32-bit stub (one chain, 24 bytes a
// turn), checked on the host: this program compiles the archive code itself
// with that loop and without the folding path, so its definitions take the
// place of the library's.
#define SFX_CRC_PORTABLE
#define SFX_CRC_ONE_CHAIN
#include "../src/archive.cpp"

#include "crc_support.h"

namespace {

#if defined(SFX_CRC_FOLD) || defined(SFX_CRC_LANES)
#error "this program must build the 32-bit table-driven loop alone"
#endif

TEST(CrcChain, MatchesZlibAtEveryLengthAndAlignment) { CrcSupport::ExpectMatchesZlib(CrcUpdateTable); }

}  // namespace
