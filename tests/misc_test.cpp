// Path and text helpers: the pure text rules as tables, and the file-system
// helpers (PathExists, CreateDirectoryPath) on the host seam's drive tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "misc.h"
#include "platform_host.h"
#include "seam_fidelity.h"
#include "zipfix.h"

namespace SeamFidelity {
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }
}  // namespace SeamFidelity

namespace {

// One path and the two parts expected from it. The separator at the cut belongs to neither part,
// except that a drive root keeps its backslash: "C:\file.txt" gives "C:\" and "file.txt".
struct PathCase {
  const char* path;
  const char* directory;
  const char* name;
};

class SplitTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SplitTest, DirectoryAndNameParts) {
  const PathCase& c = GetParam();
  EXPECT_STREQ(DirectoryPart(String(c.path)).Text(), c.directory);
  EXPECT_STREQ(NamePart(String(c.path)).Text(), c.name);
}

// The cut falls at the last separator of either kind, so "C:\dir/sub/file" gives "C:\dir/sub" and
// "file". A drive's colon also ends the directory but stays in it. "\file" and "file.txt" both
// give an empty directory, so the parts alone cannot tell whether a leading backslash was there.
INSTANTIATE_TEST_SUITE_P(Paths, SplitTest,
                         ::testing::Values(PathCase{"C:\\dir\\file.txt", "C:\\dir", "file.txt"},
                                           PathCase{"C:\\dir\\", "C:\\dir", ""},
                                           PathCase{"C:\\file.txt", "C:\\", "file.txt"},
                                           PathCase{"C:\\", "C:\\", ""},
                                           PathCase{"C:file.txt", "C:", "file.txt"},
                                           PathCase{"C:\\dir/sub/file", "C:\\dir/sub", "file"},
                                           PathCase{"ab\\c", "ab", "c"},
                                           PathCase{"\\file", "", "file"},
                                           PathCase{"\\\\server\\share", "\\\\server", "share"},
                                           PathCase{"file.txt", "", "file.txt"},
                                           PathCase{"dir/sub/name.txt", "dir/sub", "name.txt"},
                                           PathCase{"", "", ""}));

TEST(NamePart, CutsTo255Characters) {
  std::string longName(300, 'q');
  EXPECT_EQ(std::string(NamePart(String(longName.c_str())).Text()), std::string(255, 'q'));
  // The limit applies to the name alone: the two characters of "x\" take nothing from the 255.
  EXPECT_EQ(std::string(NamePart(String(("x\\" + longName).c_str())).Text()), std::string(255, 'q'));
}

struct EditCase {
  const char* before;
  const char* added;    // after AddBackslash
  const char* removed;  // after RemoveBackslash
};

class BackslashTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(BackslashTest, AddAndRemove) {
  char buffer[32];
  CopyText(buffer, GetParam().before, sizeof buffer);
  EXPECT_STREQ(AddBackslash(buffer), GetParam().added);
  // The row's text is loaded again so that RemoveBackslash does not start from what AddBackslash
  // left in the buffer.
  CopyText(buffer, GetParam().before, sizeof buffer);
  EXPECT_STREQ(RemoveBackslash(buffer), GetParam().removed);
}

// A backslash is added only where the text does not already end in one, and at most one is
// removed: "C:\dir\\" keeps one of its two. Empty text gains a backslash. RemoveBackslash does not
// spare a drive root, so "C:\" becomes "C:", which names a drive without its root.
INSTANTIATE_TEST_SUITE_P(Texts, BackslashTest,
                         ::testing::Values(EditCase{"C:\\dir", "C:\\dir\\", "C:\\dir"},
                                           EditCase{"C:\\dir\\", "C:\\dir\\", "C:\\dir"},
                                           EditCase{"C:\\dir\\\\", "C:\\dir\\\\", "C:\\dir\\"},
                                           EditCase{"", "\\", ""},
                                           EditCase{"C:\\", "C:\\", "C:"}));

TEST(TextHelpers, TextFromBufferCutsAtNul) {
  // The array has no NUL at its end, so the length argument must bound the read; 7 is its full
  // size.
  const char bytes[] = {'a', 'b', 'c', 0, 'd', 'e', 'f'};
  EXPECT_STREQ(TextFromBuffer(bytes, 7).Text(), "abc");
  EXPECT_EQ(TextFromBuffer(bytes, 7).Length(), 3u);
  EXPECT_STREQ(TextFromBuffer(bytes, 2).Text(), "ab");
  EXPECT_TRUE(TextFromBuffer(bytes, 0).Empty());
}

TEST(TextHelpers, ToBackslashesConvertsLongTextsWhole) {
  std::string text;
  // 100 rounds of three characters make 300, with a slash as the very last one, so a conversion
  // that stopped early would show.
  for (int i = 0; i < 100; ++i) text += "ab/";
  std::string expected = text;
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(std::string(ToBackslashes(text.data())), expected);
}

TEST(TextHelpers, MinIntAndTextLength) {
  EXPECT_EQ(MinInt(3, 7), 3);
  EXPECT_EQ(MinInt(-1, 32768), -1);
  // Both values exceed 32767, so a comparison in signed 16-bit numbers would fail here.
  EXPECT_EQ(MinInt(40000, 32768), 32768);
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength("abc"), 3);
  EXPECT_EQ(TextLength(std::string(300, 'x').c_str()), 300);
}

// Each test starts from a drive tree holding only C:\dir\file. IsDirectory asks the host through
// stat, so the results do not depend on the helpers under test.
class FileSystemHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSeam::Reset(ZipFix::ScratchDir("misc"));
    ZipFix::WriteFile(HostSeam::HostPath("C:\\dir\\file"), "f");
  }
  bool IsDirectory(const char* path) {
    struct stat st;
    // A missing path also gives false, as stat then fails.
    return stat(HostSeam::HostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

TEST_F(FileSystemHelpers, PathExistsConvertsTheCallersTextOnlyWithoutTrailingBackslash) {
  // A writable array, not a literal, because PathExists changes the caller's slashes in place.
  char path[64] = "C:\\dir/file";
  EXPECT_TRUE(PathExists(path));
  EXPECT_STREQ(path, "C:\\dir\\file");

  // The conversion stays in the caller's text even when nothing is found.
  char missing[64] = "C:\\dir/none";
  EXPECT_FALSE(PathExists(missing));
  EXPECT_STREQ(missing, "C:\\dir\\none");

  char directory[64] = "C:\\dir/\\";
  EXPECT_TRUE(PathExists(directory));
  EXPECT_STREQ(directory, "C:\\dir/\\");
}

TEST_F(FileSystemHelpers, PathExistsWithTrailingBackslashWantsADirectory) {
  char file[64] = "C:\\dir\\file\\";
  EXPECT_FALSE(PathExists(file));
  char empty[64] = "";
  EXPECT_FALSE(PathExists(empty));
  // A drive root with no entry at all lists nothing.
  HostSeam::Reset(ZipFix::ScratchDir("misc-empty"));
  char root[64] = "C:\\";
  EXPECT_FALSE(PathExists(root));
}

TEST_F(FileSystemHelpers, CreateDirectoryPathCreatesMissingParents) {
  EXPECT_TRUE(CreateDirectoryPath(String("C:\\a\\b\\c\\")));
  EXPECT_TRUE(IsDirectory("C:\\a\\b\\c"));
  // Existing directories, drive roots and drive specifiers: nothing to do.
  EXPECT_TRUE(CreateDirectoryPath(String("C:\\a\\b")));
  EXPECT_TRUE(CreateDirectoryPath(String("C:\\")));
  EXPECT_TRUE(CreateDirectoryPath(String("C:")));
  EXPECT_TRUE(CreateDirectoryPath(String("")));
  // A path that ends in a colon is its own directory part: the climb ends
  // there instead of going round for ever, and nothing is made.
  EXPECT_TRUE(CreateDirectoryPath(String("C:\\a\\x:")));
  EXPECT_FALSE(IsDirectory("C:\\a\\x:"));
}

TEST_F(FileSystemHelpers, CreateDirectoryPathStopsAtAFileAndKeepsWhatItMade) {
  // The last component names a file: success, nothing made (the caller's
  // later test finds a file, not a directory).
  EXPECT_TRUE(CreateDirectoryPath(String("C:\\dir\\file")));
  EXPECT_FALSE(IsDirectory("C:\\dir\\file"));

  // A component that cannot be created (here one longer than the file
  // system allows): failure with the system code, and the missing
  // directories above it have been made.
  uint32_t error = 0;
  // The 300-character component stands in the middle, so m1 and m2 come before the failure and
  // "sub" after it.
  std::string tooLong = "C:\\m1\\m2\\" + std::string(300, 'z') + "\\sub";
  EXPECT_FALSE(CreateDirectoryPath(String(tooLong.c_str()), &error));
  // The variable started at 0, so a nonzero value shows that the call stored a code.
  EXPECT_NE(error, 0u);
  EXPECT_TRUE(IsDirectory("C:\\m1\\m2"));
  // Below a file nothing can be created.
  EXPECT_FALSE(CreateDirectoryPath(String("C:\\dir\\file\\sub"), &error));
}

// The host model of the file system against the table that
// tests/win32/misc_win32_test runs on the real Win32 calls under Wine.
class SeamFidelityTest : public ::testing::TestWithParam<SeamFidelity::Case> {};

TEST_P(SeamFidelityTest, TheModelDoesWhatWin32Does) {
  HostSeam::Reset(ZipFix::ScratchDir(std::string("misc-fidelity-") + GetParam().label));
  uint32_t error = 0;
  ASSERT_TRUE(Platform::CreateDirectory("C:\\d", &error));
  ASSERT_TRUE(SeamFidelity::MakeFixture("C:\\d"));
  // What the host's file system holds and Win32 could not: a share where
  // the model would keep one, names with characters no Windows name holds.
  ZipFix::Run("mkdir -p " + ZipFix::Quote(HostSeam::HostPath("\\\\server\\share")) + " " +
              ZipFix::Quote(HostSeam::HostPath("C:\\d\\x*y")));
  for (const char* name : {"C:\\d\\a|b", "C:\\d\\ab?.txt", "C:\\d\\a|c.txt", "C:\\d\\s*\\in.txt"})
    ZipFix::WriteFile(HostSeam::HostPath(name), "x");
  char why[512] = "";
  EXPECT_TRUE(SeamFidelity::Run(GetParam(), "C:\\d", why, sizeof why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Win32Table, SeamFidelityTest, ::testing::ValuesIn(SeamFidelity::Cases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
