// The file search and the browser launch after extraction, on a drive tree of
// the host seam: which files count as hits and which directories the walk
// enters (hidden, system, dotted, links), the order that decides between two
// hits, the bound on path length, a link loop that must not trap the walk,
// and the launch decision with its command line and both messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Srch.h"
#include "archive.h"
#include "platform_host.h"
#include "state.h"
#include "zipfix.h"

namespace {

// Creates Windows paths on the host drive tree; a path ending in "\" is a
// directory.
void MakeTree(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::string host = HostSeam::HostPath(path.c_str());
    if (path.back() == '\\')
      ZipFix::Run("mkdir -p " + ZipFix::Quote(host));
    else
      ZipFix::WriteFile(host, "MZ");
  }
}

void SetAttributes(const std::map<std::string, uint32_t>& attributes) {
  for (const auto& [path, bits] : attributes) HostSeam::SetAttributes(path.c_str(), bits);
}

struct SearchCase {
  const char* name;
  std::vector<std::string> tree;
  std::map<std::string, uint32_t> attributes;
  const char* found;  // SearchFile("netscape.exe", "c:\"), "" for none
};
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class SearchTest : public ::testing::TestWithParam<SearchCase> {
 protected:
  void SetUp() override { HostSeam::Reset(ZipFix::ScratchDir("srch")); }
};

TEST_P(SearchTest, FindsTheFirstFileOfTheWalk) {
  const SearchCase& c = GetParam();
  MakeTree(c.tree);
  SetAttributes(c.attributes);
  String result = SearchFile("netscape.exe", "c:\\");
  EXPECT_STREQ(result.Text(), c.found);
  EXPECT_STREQ(FoundPath.Text(), c.found);
}

using namespace Platform;

const SearchCase SearchCases[] = {
    {"InTheRoot", {"C:\\netscape.exe"}, {}, "c:\\netscape.exe"},
    {"StartDirectoryBeforeItsSubdirectories", {"C:\\a\\netscape.exe", "C:\\netscape.exe"}, {}, "c:\\netscape.exe"},
    {"FirstSubdirectoryTreeWinsWhateverItsDepth",
     {"C:\\a\\b\\c\\d\\netscape.exe", "C:\\b\\netscape.exe"},
     {},
     "c:\\a\\b\\c\\d\\netscape.exe"},
    {"BlanksInDirectoryNames", {"C:\\Program Files\\Net Scape\\netscape.exe"}, {},
     "c:\\Program Files\\Net Scape\\netscape.exe"},
    {"HiddenFileCounts", {"C:\\bin\\netscape.exe"}, {{"C:\\bin\\netscape.exe", AttrHidden}},
     "c:\\bin\\netscape.exe"},
    {"SystemReadOnlyFileCounts", {"C:\\bin\\netscape.exe"}, {{"C:\\bin\\netscape.exe", AttrSystem | AttrReadOnly}},
     "c:\\bin\\netscape.exe"},
    {"HiddenDirectoryIsNotEntered", {"C:\\h\\netscape.exe"}, {{"C:\\h", AttrHidden}}, ""},
    {"SystemDirectoryIsNotEntered", {"C:\\s\\netscape.exe"}, {{"C:\\s", AttrSystem}}, ""},
    {"DottedDirectoryIsNotEntered", {"C:\\Net.Scape\\netscape.exe", "C:\\.hide\\netscape.exe"}, {}, ""},
    {"DirectoryOfThatNameIsNoHit", {"C:\\netscape.exe\\", "C:\\z\\netscape.exe"}, {}, "c:\\z\\netscape.exe"},
    {"VolumeLabelIsNoHit", {"C:\\netscape.exe", "C:\\z\\netscape.exe"}, {{"C:\\netscape.exe", AttrVolumeLabel}},
     "c:\\z\\netscape.exe"},
    {"LaterSiblingAfterADeadEnd", {"C:\\a\\b\\c\\readme.txt", "C:\\b\\netscape.exe"}, {}, "c:\\b\\netscape.exe"},
    {"NowhereOnTheDrive", {"C:\\a\\b\\iexplore.exe", "C:\\netscape.txt"}, {}, ""},
};

INSTANTIATE_TEST_SUITE_P(Trees, SearchTest, ::testing::ValuesIn(SearchCases),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

class SearchWalk : public ::testing::Test {
 protected:
  void SetUp() override { HostSeam::Reset(ZipFix::ScratchDir("srch-walk")); }
};

TEST_F(SearchWalk, StartsBelowTheGivenDirectoryOnly) {
  MakeTree({"C:\\netscape.exe", "C:\\tools\\sub\\netscape.exe"});
  EXPECT_STREQ(SearchFile("netscape.exe", "C:\\tools").Text(), "C:\\tools\\sub\\netscape.exe");
  EXPECT_STREQ(SearchFile("netscape.exe", "C:\\none").Text(), "");
}

// Links back into a parent (and to the directory itself) are reparse points
// and are not entered, so the walk ends and still reaches what lies after.
TEST_F(SearchWalk, LinkLoopsDoNotTrapTheWalk) {
  MakeTree({"C:\\a\\", "C:\\z\\netscape.exe"});
  std::string a = HostSeam::HostPath("C:\\a");
  ASSERT_EQ(symlink("..", (a + "/up").c_str()), 0);
  ASSERT_EQ(symlink(".", (a + "/self").c_str()), 0);
  ASSERT_EQ(symlink(HostSeam::HostPath("C:\\").c_str(), (a + "/root").c_str()), 0);
  EXPECT_STREQ(SearchFile("netscape.exe", "c:\\").Text(), "c:\\z\\netscape.exe");
  EXPECT_STREQ(SearchFile("iexplore.exe", "c:\\").Text(), "");
}

// FindFirstFileA takes at most 259 characters: a file whose full path is
// that long is found, one a character longer is not, and the walk does not
// go deeper than such paths.
TEST_F(SearchWalk, StopsWherePathsOutgrowFindFirstFile) {
  std::string dir = "c:\\";
  for (int i = 0; i < 4; ++i) dir += std::string(60, char('p' + i)) + "\\";
  ASSERT_EQ(dir.size() + 12, 259u);
  MakeTree({dir + "netscape.exe", dir + "x\\iexplore.exe"});
  EXPECT_EQ(std::string(SearchFile("netscape.exe", "c:\\").Text()), dir + "netscape.exe");
  EXPECT_STREQ(SearchFile("iexplore.exe", "c:\\").Text(), "");
}

// A chain of 200 one-letter directories ends at the same bound: in it, a
// file whose full path takes 259 characters is found; in a sibling branch,
// one a character longer is not, although the walk passes its directory.
TEST_F(SearchWalk, DeepChainsEndAtTheSameBound) {
  std::string chain = "c:\\";
  for (int i = 0; i < 122; ++i) chain += "d\\";
  std::string inside = chain + "netscape.exe";
  std::string outside = chain.substr(0, chain.size() - 2) + "dd\\iexplore.exe";
  ASSERT_EQ(inside.size(), 259u);
  ASSERT_EQ(outside.size(), 260u);
  std::string deep = chain;
  for (int i = 122; i < 200; ++i) deep += "d\\";
  MakeTree({deep, inside, outside});
  EXPECT_EQ(std::string(SearchFile("netscape.exe", "c:\\").Text()), inside);
  EXPECT_STREQ(SearchFile("iexplore.exe", "c:\\").Text(), "");
}

// ---- the browser launch -------------------------------------------------------

struct LaunchCase {
  const char* name;
  const char* directory;          // LastExtractDir
  std::vector<std::string> tree;
  uint32_t runResult;             // what WinExec returns
  const char* commandLine;        // "" when nothing is started
  const char* message;            // "" when no box is shown
};
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class LaunchTest : public ::testing::TestWithParam<LaunchCase> {
 protected:
  void SetUp() override { HostSeam::Reset(ZipFix::ScratchDir("launch")); }
};

TEST_P(LaunchTest, StartsTheBrowserOrSaysWhatToOpen) {
  const LaunchCase& c = GetParam();
  MakeTree(c.tree);
  HostSeam::SetRunProgramResult(c.runResult);
  ShowDocumentInBrowser(String(c.directory));

  const auto& run = HostSeam::ProgramsRun();
  if (*c.commandLine) {
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].file, c.commandLine);
    // The browser inherits the extraction directory as its current one.
    EXPECT_EQ(run[0].currentDirectory, c.directory);
  } else {
    EXPECT_TRUE(run.empty());
  }
  const auto& boxes = HostSeam::Messages();
  if (*c.message) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].style, Platform::BoxOk);
  } else {
    EXPECT_TRUE(boxes.empty());
  }
}

const LaunchCase LaunchCases[] = {
    {"NothingExtracted", "", {"C:\\index.html", "C:\\netscape.exe"}, 33, "", ""},
    {"NoHtmlFile", "C:\\out", {"C:\\out\\readme.txt", "C:\\out\\index.htm", "C:\\netscape.exe"}, 33, "", ""},
    {"OnlyADirectoryMatches", "C:\\out", {"C:\\out\\pages.html\\", "C:\\netscape.exe"}, 33, "", ""},
    {"FirstFileAfterAMatchingDirectory",
     "C:\\out",
     {"C:\\out\\a.html\\", "C:\\out\\b.html", "C:\\out\\c.html", "C:\\netscape.exe"},
     33,
     "\"c:\\netscape.exe\" \"C:\\out\\b.html\"",
     ""},
    {"BlanksInBothPathsAreQuoted",
     "C:\\My Files",
     {"C:\\My Files\\read me.html", "C:\\Program Files\\Net Scape\\netscape.exe"},
     33,
     "\"c:\\Program Files\\Net Scape\\netscape.exe\" \"C:\\My Files\\read me.html\"",
     ""},
    {"NetscapeBeforeAShallowerIexplore",
     "C:\\out",
     {"C:\\out\\index.html", "C:\\iexplore.exe", "C:\\x\\y\\z\\netscape.exe"},
     33,
     "\"c:\\x\\y\\z\\netscape.exe\" \"C:\\out\\index.html\"",
     ""},
    {"IexploreWithoutNetscape",
     "C:\\out",
     {"C:\\out\\index.html", "C:\\Program Files\\Internet Explorer\\iexplore.exe"},
     33,
     "\"c:\\Program Files\\Internet Explorer\\iexplore.exe\" \"C:\\out\\index.html\"",
     ""},
    {"NameAsTheFileSystemReportsIt",
     "C:\\out",
     {"C:\\out\\INDEX.HTML", "C:\\netscape.exe"},
     33,
     "\"c:\\netscape.exe\" \"C:\\out\\INDEX.HTML\"",
     ""},
    {"DriveRootGetsNoSecondBackslash",
     "D:\\",
     {"D:\\manual.html", "C:\\netscape.exe"},
     33,
     "\"c:\\netscape.exe\" \"D:\\manual.html\"",
     ""},
    {"NoBrowser",
     "C:\\out",
     {"C:\\out\\index.html", "C:\\Net.Scape\\netscape.exe"},
     33,
     "",
     "No browser found. Launch browser and view C:\\out\\index.html."},
    {"LaunchFails",
     "C:\\out",
     {"C:\\out\\index.html", "C:\\netscape.exe"},
     2,
     "\"c:\\netscape.exe\" \"C:\\out\\index.html\"",
     "Browser launch failed. Manually launch browser and view C:\\out\\index.html."},
    {"ThirtyTwoIsSuccess",
     "C:\\out",
     {"C:\\out\\index.html", "C:\\netscape.exe"},
     32,
     "\"c:\\netscape.exe\" \"C:\\out\\index.html\"",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Runs, LaunchTest, ::testing::ValuesIn(LaunchCases),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// The whole way from an archive: the extraction pass leaves the directory
// of the last file it created, and the launch shows the HTML file there.
TEST(LaunchAfterExtraction, ShowsTheExtractedPage) {
  std::string root = ZipFix::ScratchDir("launch-pass");
  std::string tree = root + "/src";
  ZipFix::WriteFile(tree + "/guide/index.html", "<html></html>");
  ZipFix::WriteFile(tree + "/guide/notes.txt", "notes");
  ZipFix::Run("cd " + ZipFix::Quote(tree) + " && zip -q -X ../a.zip guide/index.html guide/notes.txt");
  ZipFix::Session session(root + "/drives", ZipFix::ReadFile(root + "/a.zip"));
  MakeTree({"C:\\Program Files\\Net Scape\\netscape.exe", "C:\\out\\"});
  session.List();
  session.SelectAll();
  session.Extract("C:\\out");
  ASSERT_TRUE(AllExtracted);
  ASSERT_STREQ(LastExtractDir.Text(), "C:\\out\\guide");
  HostSeam::ClearMessages();

  ShowDocumentInBrowser(LastExtractDir);
  ASSERT_EQ(HostSeam::ProgramsRun().size(), 1u);
  EXPECT_EQ(HostSeam::ProgramsRun()[0].file,
            "\"c:\\Program Files\\Net Scape\\netscape.exe\" \"C:\\out\\guide\\index.html\"");
  EXPECT_STREQ(BrowserPath.Text(), "c:\\Program Files\\Net Scape\\netscape.exe");
  EXPECT_TRUE(HostSeam::Messages().empty());
}

}  // namespace
