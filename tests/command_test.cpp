// The command run after extraction: how the program and parameters parts are
// cut at the first "|", how every "><" becomes the extraction directory with
// its backslash (and what that leaves in ExtractDir), and when RunCommand
// starts the command through the shell. The host seam records ShellOpen
// calls; it has no short names, so the short-path step is checked under
// Wine by the end-to-end suite.
#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "platform_host.h"
#include "state.h"
#include "zipfix.h"

namespace {

void SetCommand(const std::string& command) {
  HasCommand = !command.empty();
  CopyText(CommandText, command.c_str(), sizeof CommandText);
}

void SetExtractDir(const std::string& directory) {
  ASSERT_LT(directory.size(), sizeof ExtractDir);
  CopyText(ExtractDir, directory.c_str(), sizeof ExtractDir);
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { HostSeam::Reset(ZipFix::ScratchDir("command")); }
};

struct PartCase {
  const char* name;
  const char* command;
  const char* extractDir;
  const char* program;        // BuildCommandPart(1)
  const char* parameters;     // BuildCommandPart(2)
  const char* extractDirAfter;
  uint32_t codePage = 1252;   // the ANSI code page the command is in
};

class CommandPartTest : public CommandTest, public ::testing::WithParamInterface<PartCase> {};

TEST_P(CommandPartTest, BuildsBothParts) {
  const PartCase& c = GetParam();
  HostSeam::SetCodePage(c.codePage);
  SetCommand(c.command);
  SetExtractDir(c.extractDir);
  EXPECT_STREQ(BuildCommandPart(1).Text(), c.program);
  EXPECT_STREQ(BuildCommandPart(2).Text(), c.parameters);
  EXPECT_STREQ(ExtractDir, c.extractDirAfter);
}

const PartCase PartCases[] = {
    {"NoBarIsAllProgram", "><setup.exe", "C:\\out", "C:\\out\\setup.exe", "", "C:\\out\\"},
    {"SecondBarBelongsToParameters", "prog.exe|a|b", "C:\\out", "prog.exe", "a|b", "C:\\out\\"},
    {"LeadingBarLeavesProgramEmpty", "|><readme.txt", "C:\\out", "", "C:\\out\\readme.txt", "C:\\out\\"},
    {"TrailingBarLeavesParametersEmpty", "><run.exe|", "C:\\out", "C:\\out\\run.exe", "", "C:\\out\\"},
    {"MarkerTwiceInOnePart", "><a.exe|><x.txt ><y.txt", "C:\\out", "C:\\out\\a.exe",
     "C:\\out\\x.txt C:\\out\\y.txt", "C:\\out\\"},
    {"MarkersBackToBack", "><><|", "C:\\d", "C:\\d\\C:\\d\\", "", "C:\\d\\"},
    {"InsertedTextIsNotSearchedAgain", "><setup.exe|><", "C:\\a><b", "C:\\a><b\\setup.exe", "C:\\a><b\\",
     "C:\\a><b\\"},
    {"OverlappingMarkerCharacters", "<><>|>><<", "C:\\d", "<C:\\d\\>", ">C:\\d\\<", "C:\\d\\"},
    {"DriveRootKeepsOneBackslash", "><setup.exe|/s", "C:\\", "C:\\setup.exe", "/s", "C:\\"},
    {"DirectoryWithBackslashAlready", "><x.exe", "D:\\work\\", "D:\\work\\x.exe", "", "D:\\work\\"},
    {"NoMarkerLeavesTextAsItIs", "notepad.exe|readme.txt", "C:\\out", "notepad.exe", "readme.txt", "C:\\out\\"},
    {"EmptyCommand", "", "C:\\out", "", "", "C:\\out\\"},
    // 83 7C is one katakana in code page 932: its trail byte is no "|".
    {"BarAsTrailByteInCodePage932", "C:\\\x83\x7C.exe|-x", "C:\\out", "C:\\\x83\x7C.exe", "-x", "C:\\out\\",
     932},
    {"SameBytesInCodePage1252", "C:\\\x83\x7C.exe|-x", "C:\\out", "C:\\\x83", ".exe|-x", "C:\\out\\"},
};

INSTANTIATE_TEST_SUITE_P(Commands, CommandPartTest, ::testing::ValuesIn(PartCases),
                         [](const ::testing::TestParamInfo<PartCase>& info) { return std::string(info.param.name); });

// ExtractDir holds 255 characters and a NUL. A 254-character directory still
// takes its backslash in place; a 255-character one has no room for it, so
// the backslash goes into the built part only and ExtractDir is left alone.
TEST_F(CommandTest, LongestDirectoriesNeverOverflowExtractDir) {
  SetCommand("><setup.exe|><");
  for (size_t length : {254u, 255u}) {
    std::string directory = "C:\\" + std::string(length - 3, 'd');
    SetExtractDir(directory);
    std::string expectedDir = length == 254 ? directory + "\\" : directory;
    EXPECT_EQ(std::string(BuildCommandPart(1).Text()), directory + "\\setup.exe") << length;
    EXPECT_EQ(std::string(BuildCommandPart(2).Text()), directory + "\\") << length;
    EXPECT_EQ(std::string(ExtractDir), expectedDir) << length;
  }
}

struct RunCase {
  const char* name;
  int checkState;     // as BM_GETCHECK returns it
  bool hasCommand;
  bool started;
};

class RunCommandTest : public CommandTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunCommandTest, StartsOnlyWhenCheckedAndConfigured) {
  const RunCase& c = GetParam();
  SetCommand("><setup.exe|/q ><log.txt");
  HasCommand = c.hasCommand;
  SetExtractDir("C:\\out");
  RunCommand(c.checkState);
  const auto& opened = HostSeam::ShellOpens();
  if (!c.started) {
    EXPECT_TRUE(opened.empty());
    return;
  }
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].file, "C:\\out\\setup.exe");
  EXPECT_EQ(opened[0].parameters, "/q C:\\out\\log.txt");
  EXPECT_EQ(std::string(ExtractDir), "C:\\out\\");
}

const RunCase RunCases[] = {
    {"Checked", 1, true, true},
    {"ClearedByTheUser", 0, true, false},
    {"Indeterminate", 2, true, false},
    {"CheckedWithoutCommand", 1, false, false},
};

INSTANTIATE_TEST_SUITE_P(States, RunCommandTest, ::testing::ValuesIn(RunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// What reaches the shell for the unusual splits: an empty parameters text
// without "|", and an empty file text for a leading "|" (its result is not
// looked at, and nothing else happens).
TEST_F(CommandTest, ShellGetsEmptyTextsForMissingParts) {
  SetExtractDir("C:\\out");
  SetCommand("><setup.exe");
  RunCommand(1);
  SetCommand("|><readme.txt");
  RunCommand(1);
  const auto& opened = HostSeam::ShellOpens();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].file, "C:\\out\\setup.exe");
  EXPECT_EQ(opened[0].parameters, "");
  EXPECT_EQ(opened[1].file, "");
  EXPECT_EQ(opened[1].parameters, "C:\\out\\readme.txt");
  EXPECT_TRUE(HostSeam::Messages().empty());
}

}  // namespace
