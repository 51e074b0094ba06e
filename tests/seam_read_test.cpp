// The host seam's reads of a regular file, which serve the archive to every
// host test and to tarvex-build: sequential reads, seeks and positioned reads
// of any size in any order give the file's bytes, through the read cache of
// small reads as around it, up to and at the end of the file.
#include <gtest/gtest.h>

#include <stdint.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "handles.h"
#include "platform.h"
#include "platform_host.h"
#include "zipfix.h"

namespace {

TEST(SeamRead, ReadsInAnyOrderGiveTheFilesBytes) {
  HostSeam::Reset(ZipFix::ScratchDir("seam-read"));
  std::mt19937 random(20261224);
  // Past two cache lengths, and not a multiple of one.
  std::vector<uint8_t> bytes(150001);
  for (uint8_t& b : bytes) b = uint8_t(random());
  {
    std::ofstream out(HostSeam::HostPath("C:\\data.bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  FileGuard file(Platform::OpenForReading("C:\\data.bin"));
  ASSERT_TRUE(file.Valid());

  size_t position = 0;
  for (int step = 0; step < 4000; ++step) {
    uint32_t count = random() % 4 == 0 ? uint32_t(random() % 100000) : uint32_t(random() % 300);
    std::vector<uint8_t> got(count + 1);
    uint32_t n;
    switch (random() % 4) {
      case 0: {  // a seek anywhere, the end and past it included
        position = random() % (bytes.size() + 100);
        uint32_t error = 0;
        ASSERT_EQ(Platform::SeekFile(file.Get(), int32_t(position), &error), position);
        continue;
      }
      case 1:
        position = random() % (bytes.size() + 10);
        n = Platform::ReadAt(file.Get(), uint32_t(position), got.data(), count);
        break;
      default:
        n = Platform::ReadBytes(file.Get(), got.data(), count);
        break;
    }
    size_t expected = position < bytes.size() ? std::min<size_t>(count, bytes.size() - position) : 0;
    ASSERT_EQ(n, expected) << "step " << step << " at " << position << " for " << count;
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, bytes.begin() + std::min(position, bytes.size())))
        << "step " << step << " at " << position;
    position += n;
  }
}

}  // namespace
