// The configuration block behind the stub: which bytes make a block, what
// each flag and text sets, and what a file that ends inside the block reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config.h"
#include "platform_host.h"
#include "resource.h"
#include "state.h"
#include "zipfix.h"

namespace {

using ZipFix::Bytes;
using ZipFix::ConfigBlock;

// Where the archive starts behind a block: the block always takes 256 bytes.
constexpr int32_t WithBlock = StubSize + 256;

// What ReadConfigBlock leaves. A default-made one is the outcome without a
// block; the steps name what a row changes, so that each row reads as what
// the block does.
struct Outcome {
  int32_t archiveStart = StubSize;
  bool allowRun = true, allowFile = true, hideOverwrite = false;
  int32_t button = IDC_MAIN_CONFIRM;
  std::optional<std::string> caption, dir, command;  // nullopt: none configured

  // A block was found: the archive starts 256 bytes later, and the flags
  // byte decides both choices, so they start off.
  Outcome& BlockFound() { archiveStart = WithBlock; allowRun = allowFile = false; return *this; }
  Outcome& RunChoice() { allowRun = true; return *this; }
  Outcome& FileChoice() { allowFile = true; return *this; }
  Outcome& OverwriteHidden() { hideOverwrite = true; return *this; }
  Outcome& Default(int32_t id) { button = id; return *this; }
  Outcome& Caption(const std::string& text) { caption = text; return *this; }
  Outcome& Directory(const std::string& text) { dir = text; return *this; }
  Outcome& Command(const std::string& text) { command = text; return *this; }
};

Outcome NoBlock() { return Outcome(); }
Outcome Block() { return Outcome().BlockFound(); }

struct ConfigCase {
  const char* name;
  Bytes appended;
  Outcome expected;
};
void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

std::vector<ConfigCase> Cases() {
  return {
      {"NothingAppended", "", NoBlock()},
      {"TooShort", "QJ", NoBlock()},
      {"LowercaseMagic", ConfigBlock(0x07, "Cap", "", "").replace(0, 3, "qjx"), NoBlock()},
      {"ZipRightBehind", Bytes("PK\x03\x04", 4) + Bytes(60, '\0'), NoBlock()},
      {"AllLengthsZero", ConfigBlock(0x03, "", "", ""), Block().RunChoice().FileChoice()},
      {"FlagsZero", ConfigBlock(0x00, "", "", ""), Block()},
      {"Bit0RunChoiceOnly", ConfigBlock(0x01, "", "", ""), Block().RunChoice()},
      {"Bit1FileChoiceOnly", ConfigBlock(0x02, "", "", ""), Block().FileChoice()},
      {"Bit2HidesOverwrite", ConfigBlock(0x04, "", "", ""), Block().OverwriteHidden()},
      {"Bits34One", ConfigBlock(0x08, "", "", ""), Block().Default(IDC_MAIN_OVERWRITE)},
      {"Bits34Two", ConfigBlock(0x10, "", "", ""), Block().Default(IDC_MAIN_KEEP)},
      {"Bits34Three", ConfigBlock(0x18, "", "", ""), Block().Default(IDC_MAIN_CONFIRM)},
      {"HighBitsIgnored", ConfigBlock(0xE3, "", "", ""), Block().RunChoice().FileChoice()},
      {"AllTexts", ConfigBlock(0x03, "My Setup", "C:\\Program Files\\Demo", "><setup.exe|/q ><log.txt"),
       Block().RunChoice().FileChoice().Caption("My Setup").Directory("C:\\Program Files\\Demo").Command(
           "><setup.exe|/q ><log.txt")},
      {"TempDirectory", ConfigBlock(0x03, "", "><", ""), Block().RunChoice().FileChoice().Directory("C:\\TEMP\\")},
      {"TextMerelyContainingMarker", ConfigBlock(0x03, "", "C:\\a><b", ""),
       Block().RunChoice().FileChoice().Directory("C:\\a><b")},
      {"CommandWithoutRunChoice", ConfigBlock(0x02, "", "", "go.exe"), Block().FileChoice().Command("go.exe")},
      // Missing bytes read as 0: the flags, lengths and texts of a block cut
      // short are all defined.
      {"EndsAfterMagic", "QJX", Block()},
      {"EndsInsideLengths", Bytes("QJX\x0B\x05", 5),
       Block().RunChoice().FileChoice().Default(IDC_MAIN_OVERWRITE).Caption("")},
      {"EndsInsideCaption", Bytes("QJX\x03\x06\x00\x00Tar", 10), Block().RunChoice().FileChoice().Caption("Tar")},
  };
}

class ReadConfigBlockTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ReadConfigBlockTest, SetsEveryVariable) {
  const ConfigCase& c = GetParam();
  // Leftovers from a previous case must not leak into this one.
  CopyText(CaptionText, "stale", sizeof CaptionText);
  CopyText(CommandText, "stale", sizeof CommandText);
  ZipFix::Session session(ZipFix::ScratchDir("config"), c.appended);
  const Outcome& want = c.expected;
  EXPECT_EQ(ArchiveStart, want.archiveStart);
  EXPECT_EQ(AllowRunChoice, want.allowRun);
  EXPECT_EQ(AllowFileChoice, want.allowFile);
  EXPECT_EQ(HideOverwriteChoice, want.hideOverwrite);
  EXPECT_EQ(DefaultOverwriteButton, want.button);
  EXPECT_EQ(HasCaption, want.caption.has_value());
  EXPECT_EQ(HasDefaultDir, want.dir.has_value());
  EXPECT_EQ(HasCommand, want.command.has_value());
  if (want.archiveStart == WithBlock) {
    // With a block the two texts are always written, empty when absent.
    EXPECT_EQ(std::string(CaptionText), want.caption.value_or(""));
    EXPECT_EQ(std::string(CommandText), want.command.value_or(""));
  }
  if (want.dir) EXPECT_EQ(std::string(DefaultDirText), *want.dir);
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
