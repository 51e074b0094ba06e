// The configuration block behind the stub: which bytes make a block, what
// each flag and text sets, and what a file that ends inside the block reads.
#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "platform_host.h"
#include "state.h"
#include "zipfix.h"

namespace {

using ZipFix::Bytes;
using ZipFix::ConfigBlock;

struct ConfigCase {
  const char* name;
  Bytes appended;
  int32_t archiveStart;
  bool allowRun, allowFile, hideOverwrite;
  int32_t button;
  bool hasCaption;
  std::string caption;
  bool hasDir;
  std::string dir;
  bool hasCommand;
  std::string command;
};

constexpr int32_t WithBlock = 61952 + 256;

std::vector<ConfigCase> Cases() {
  return {
      {"NothingAppended", "", 61952, true, true, false, 503, false, "", false, "", false, ""},
      {"TooShort", "QJ", 61952, true, true, false, 503, false, "", false, "", false, ""},
      {"LowercaseMagic", ConfigBlock(0x07, "Cap", "", "").replace(0, 3, "qjx"), 61952, true, true, false, 503,
       false, "", false, "", false, ""},
      {"ZipRightBehind", Bytes("PK\x03\x04", 4) + Bytes(60, '\0'), 61952, true, true, false, 503, false, "", false,
       "", false, ""},
      {"AllLengthsZero", ConfigBlock(0x03, "", "", ""), WithBlock, true, true, false, 503, false, "", false, "",
       false, ""},
      {"FlagsZero", ConfigBlock(0x00, "", "", ""), WithBlock, false, false, false, 503, false, "", false, "", false,
       ""},
      {"Bit0RunChoiceOnly", ConfigBlock(0x01, "", "", ""), WithBlock, true, false, false, 503, false, "", false, "",
       false, ""},
      {"Bit1FileChoiceOnly", ConfigBlock(0x02, "", "", ""), WithBlock, false, true, false, 503, false, "", false,
       "", false, ""},
      {"Bit2HidesOverwrite", ConfigBlock(0x04, "", "", ""), WithBlock, false, false, true, 503, false, "", false,
       "", false, ""},
      {"Bits34One", ConfigBlock(0x08, "", "", ""), WithBlock, false, false, false, 501, false, "", false, "", false,
       ""},
      {"Bits34Two", ConfigBlock(0x10, "", "", ""), WithBlock, false, false, false, 502, false, "", false, "", false,
       ""},
      {"Bits34Three", ConfigBlock(0x18, "", "", ""), WithBlock, false, false, false, 503, false, "", false, "",
       false, ""},
      {"HighBitsIgnored", ConfigBlock(0xE3, "", "", ""), WithBlock, true, true, false, 503, false, "", false, "",
       false, ""},
      {"AllTexts", ConfigBlock(0x03, "My Setup", "C:\\Program Files\\Demo", "><setup.exe|/q ><log.txt"), WithBlock,
       true, true, false, 503, true, "My Setup", true, "C:\\Program Files\\Demo", true, "><setup.exe|/q ><log.txt"},
      {"TempDirectory", ConfigBlock(0x03, "", "><", ""), WithBlock, true, true, false, 503, false, "", true,
       "C:\\TEMP\\", false, ""},
      {"TextMerelyContainingMarker", ConfigBlock(0x03, "", "C:\\a><b", ""), WithBlock, true, true, false, 503,
       false, "", true, "C:\\a><b", false, ""},
      {"CommandWithoutRunChoice", ConfigBlock(0x02, "", "", "go.exe"), WithBlock, false, true, false, 503, false,
       "", false, "", true, "go.exe"},
      // Missing bytes read as 0: the flags, lengths and texts of a block cut
      // short are all defined.
      {"EndsAfterMagic", "QJX", WithBlock, false, false, false, 503, false, "", false, "", false, ""},
      {"EndsInsideLengths", Bytes("QJX\x0B\x05", 5), WithBlock, true, true, false, 501, true, "", false, "", false,
       ""},
      {"EndsInsideCaption", Bytes("QJX\x03\x06\x00\x00Tar", 10), WithBlock, true, true, false, 503, true, "Tar",
       false, "", false, ""},
  };
}

class ReadConfigBlockTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ReadConfigBlockTest, SetsEveryVariable) {
  const ConfigCase& c = GetParam();
  // Leftovers from a previous case must not leak into this one.
  CopyText(CaptionText, "stale", sizeof CaptionText);
  CopyText(CommandText, "stale", sizeof CommandText);
  ZipFix::Session session(ZipFix::ScratchDir("config"), c.appended);
  EXPECT_EQ(ArchiveStart, c.archiveStart);
  EXPECT_EQ(AllowRunChoice, c.allowRun);
  EXPECT_EQ(AllowFileChoice, c.allowFile);
  EXPECT_EQ(HideOverwriteChoice, c.hideOverwrite);
  EXPECT_EQ(DefaultOverwriteButton, c.button);
  EXPECT_EQ(HasCaption, c.hasCaption);
  EXPECT_EQ(HasDefaultDir, c.hasDir);
  EXPECT_EQ(HasCommand, c.hasCommand);
  if (c.archiveStart == WithBlock) {
    // With a block the two texts are always written, empty when absent.
    EXPECT_EQ(std::string(CaptionText), c.caption);
    EXPECT_EQ(std::string(CommandText), c.command);
  }
  if (c.hasDir) EXPECT_EQ(std::string(DefaultDirText), c.dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadConfigBlockTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer must keep the texts inside the block, but the reader does not
// check: lengths of 255 each read on into the archive and never past a
// 261-byte buffer.
TEST(ReadConfigBlock, LongLengthsReadAcrossTheBlockWithinTheBuffers) {
  Bytes block = "QJX";
  block += '\x03';
  block += '\xFF';
  block += '\xFF';
  block += '\xFF';
  Bytes texts(3 * 255, 'c');
  for (size_t i = 255; i < 510; ++i) texts[i] = 'd';
  for (size_t i = 510; i < 765; ++i) texts[i] = 'k';
  ZipFix::Session session(ZipFix::ScratchDir("config-long"), block + texts);
  EXPECT_EQ(ArchiveStart, WithBlock);
  EXPECT_EQ(std::string(CaptionText), std::string(255, 'c'));
  EXPECT_EQ(std::string(DefaultDirText), std::string(255, 'd'));
  EXPECT_EQ(std::string(CommandText), std::string(255, 'k'));
}

// A temporary directory that the system cannot report, or that would not
// fit the 255 characters of the extraction directory, is not used: the main
// dialog then starts in the current directory.
TEST(ReadConfigBlock, UnusableTemporaryDirectoryFallsBackToTheCurrentOne) {
  std::string longest = "C:\\" + std::string(250, 't') + "\\";  // 254 characters: still fits
  for (const auto& [temp, used] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {longest, true}, {"C:\\" + std::string(251, 't') + "\\", false}}) {
    ZipFix::Session session(ZipFix::ScratchDir("config-temp"), ConfigBlock(0x03, "", "><", ""));
    HostSeam::SetTempPath(temp);
    ReadConfigBlock();
    EXPECT_EQ(HasDefaultDir, used) << temp.size();
    if (used) EXPECT_EQ(std::string(DefaultDirText), temp);
  }
}

}  // namespace
