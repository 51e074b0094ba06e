// The file search and the browser launch after extraction, on a drive tree of
// the host seam: which files count as hits and which directories the walk
// enters (hidden, system, dotted, links), the order that decides between two
// hits, the bounds on path length and on the directories looked into, a link
// loop that must not trap the walk, and the launch decision: which page (one
// the extraction wrote), which browser (one in the Program Files folders),
// the command line and both messages.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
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

// One search looks into at most the directories it is allowed: here the
// start directory, `before` empty ones, then the one holding the file, with
// an allowance small enough to fill (the default, MaxSearchedDirectories,
// is shown to reach past thousands of folders by the launch table). The
// next search has the whole allowance again.
TEST_F(SearchWalk, LooksIntoABoundedNumberOfDirectories) {
  constexpr int allowed = 4096;
  MakeTree({"C:\\w\\zz\\netscape.exe"});
  const int mostBefore = allowed - 2;
  for (int before = 1; before <= mostBefore + 1; ++before) {
    char name[16];
    snprintf(name, sizeof name, "d%05d", before);
    ASSERT_EQ(mkdir(HostSeam::HostPath(("C:\\w\\" + std::string(name)).c_str()).c_str(), 0777), 0);
    if (before < mostBefore) continue;
    SCOPED_TRACE(before);
    EXPECT_STREQ(SearchFile("netscape.exe", "C:\\w", allowed).Text(),
                 before <= mostBefore ? "C:\\w\\zz\\netscape.exe" : "");
  }
  EXPECT_STREQ(SearchFile("netscape.exe", "C:\\w\\zz", allowed).Text(), "C:\\w\\zz\\netscape.exe");
}

// ---- the browser launch -------------------------------------------------------

struct LaunchCase {
  const char* name;
  const char* directory;               // LastExtractDir
  std::vector<std::string> extracted;  // the files the extraction pass wrote, in order
  std::vector<std::string> tree;       // everything on the drives
  uint32_t runResult;                  // what WinExec returns
  const char* commandLine;             // "" when nothing is started
  const char* message;                 // "" when no box is shown
  const char* programFiles = "C:\\Program Files";  // as the shell reports them; "" for none
  const char* programFilesX86 = "";
  int foldersBeforeBrowsers = 0;       // empty folders A00000... in programFiles, listed before the others
  uint32_t codePage = 1252;            // the ANSI code page of the names
};
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class LaunchTest : public ::testing::TestWithParam<LaunchCase> {
 protected:
  void SetUp() override {
    HostSeam::Reset(ZipFix::ScratchDir("launch"));
    ExtractedPages = String();
  }
};

TEST_P(LaunchTest, StartsTheBrowserOrSaysWhatToOpen) {
  const LaunchCase& c = GetParam();
  HostSeam::SetCodePage(c.codePage);
  MakeTree(c.tree);
  for (int i = 0; i < c.foldersBeforeBrowsers; ++i) {
    std::string folder = std::string(c.programFiles) + "\\A" + std::to_string(100000 + i).substr(1);
    ASSERT_TRUE(std::filesystem::create_directories(HostSeam::HostPath(folder.c_str())));
  }
  HostSeam::SetShellFolder(Platform::FolderProgramFiles, c.programFiles);
  HostSeam::SetShellFolder(Platform::FolderProgramFilesX86, c.programFilesX86);
  for (const std::string& path : c.extracted) NoteExtractedFile(String(path.c_str()));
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

#define PF "C:\\Program Files"
#define PF86 "C:\\Program Files (x86)"

const LaunchCase LaunchCases[] = {
    // Which page.
    {"NothingExtracted", "", {}, {"C:\\index.html", PF "\\netscape.exe"}, 33, "", ""},
    {"NoPageExtracted",
     "C:\\out",
     {"C:\\out\\readme.txt", "C:\\out\\index.htm", "C:\\out\\index.html.txt"},
     {"C:\\out\\readme.txt", "C:\\out\\index.htm", "C:\\out\\index.html.txt", PF "\\netscape.exe"},
     33,
     "",
     ""},
    {"PagePresentButNotExtracted",
     "C:\\out",
     {"C:\\out\\notes.txt"},
     {"C:\\out\\notes.txt", "C:\\out\\index.html", PF "\\netscape.exe"},
     33,
     "",
     ""},
    {"OnlyADirectoryHasThePageName", "C:\\out", {"C:\\out\\pages.html"}, {"C:\\out\\pages.html\\", PF "\\netscape.exe"},
     33, "", ""},
    {"FirstExtractedPageInListingOrder",
     "C:\\out",
     {"C:\\out\\c.html", "C:\\out\\b.html", "C:\\out\\d.html"},
     {"C:\\out\\a.html", "C:\\out\\b.html", "C:\\out\\c.html", "C:\\out\\d.html", PF "\\netscape.exe"},
     33,
     "\"" PF "\\netscape.exe\" \"C:\\out\\b.html\"",
     ""},
    {"ListingOrderOfUpperCaseNames",
     "C:\\out",
     {"C:\\out\\_intro.html", "C:\\out\\b.html", "C:\\out\\A.html"},
     {"C:\\out\\_intro.html", "C:\\out\\b.html", "C:\\out\\A.html", PF "\\netscape.exe"},
     33,
     "\"" PF "\\netscape.exe\" \"C:\\out\\A.html\"",
     ""},
    {"PageOfAnotherDirectory",
     "C:\\out",
     {"C:\\out\\guide\\index.html", "C:\\out\\readme.txt"},
     {"C:\\out\\guide\\index.html", "C:\\out\\readme.txt", PF "\\netscape.exe"},
     33,
     "",
     ""},
    // Pages of every directory are kept: the last directory may have got
    // its page before a page went into another one.
    {"PageOfTheLastDirectoryBeforeAnother",
     "C:\\out\\d1",
     {"C:\\out\\d1\\a.html", "C:\\out\\d2\\b.html", "C:\\out\\d1\\c.txt"},
     {"C:\\out\\d1\\a.html", "C:\\out\\d2\\b.html", "C:\\out\\d1\\c.txt", PF "\\netscape.exe"},
     33,
     "\"" PF "\\netscape.exe\" \"C:\\out\\d1\\a.html\"",
     ""},
    // 83 41 and 83 61 are two katakana in code page 932, not one in two
    // cases: the page listed first is not the one extracted.
    {"TrailByteLettersKeepTheirCase",
     "C:\\out",
     {"C:\\out\\\x83\x61.html"},
     {"C:\\out\\\x83\x41.html", "C:\\out\\\x83\x61.html", PF "\\netscape.exe"},
     33,
     "\"" PF "\\netscape.exe\" \"C:\\out\\\x83\x61.html\"",
     "",
     PF,
     "",
     0,
     932},
    {"PageOfTheLaterDirectory",
     "C:\\out\\sub",
     {"C:\\out\\a.html", "C:\\out\\sub\\z.html"},
     {"C:\\out\\a.html", "C:\\out\\sub\\z.html", PF "\\netscape.exe"},
     33,
     "\"" PF "\\netscape.exe\" \"C:\\out\\sub\\z.html\"",
     ""},
    {"NameAsTheFileSystemReportsIt",
     "C:\\out",
     {"C:\\Out\\index.html"},
     {"C:\\out\\INDEX.HTML", PF "\\netscape.exe"},
     33,
     "\"" PF "\\netscape.exe\" \"C:\\out\\INDEX.HTML\"",
     ""},
    {"BlanksInBothPathsAreQuoted",
     "C:\\My Files",
     {"C:\\My Files\\read me.html"},
     {"C:\\My Files\\read me.html", PF "\\Net Scape\\netscape.exe"},
     33,
     "\"" PF "\\Net Scape\\netscape.exe\" \"C:\\My Files\\read me.html\"",
     ""},
    {"DriveRootGetsNoSecondBackslash",
     "D:\\",
     {"D:\\manual.html"},
     {"D:\\manual.html", PF "\\netscape.exe"},
     33,
     "\"" PF "\\netscape.exe\" \"D:\\manual.html\"",
     ""},
    // Which browser.
    {"NetscapeBeforeAShallowerIexplore",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF "\\iexplore.exe", PF "\\x\\y\\z\\netscape.exe"},
     33,
     "\"" PF "\\x\\y\\z\\netscape.exe\" \"C:\\out\\index.html\"",
     ""},
    {"IexploreWithoutNetscape",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF "\\Internet Explorer\\iexplore.exe"},
     33,
     "\"" PF "\\Internet Explorer\\iexplore.exe\" \"C:\\out\\index.html\"",
     ""},
    {"PlantedBrowserIsPassedOver",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", "C:\\AAA\\iexplore.exe", "C:\\netscape.exe", PF "\\Internet Explorer\\iexplore.exe"},
     33,
     "\"" PF "\\Internet Explorer\\iexplore.exe\" \"C:\\out\\index.html\"",
     ""},
    {"OnlyPlantedBrowsers",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", "C:\\AAA\\iexplore.exe", "C:\\netscape.exe", "C:\\Users\\x\\netscape.exe"},
     33,
     "",
     "No browser found. Launch browser and view C:\\out\\index.html."},
    {"X86FolderWhereItDiffers",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF86 "\\Internet Explorer\\iexplore.exe"},
     33,
     "\"" PF86 "\\Internet Explorer\\iexplore.exe\" \"C:\\out\\index.html\"",
     "",
     PF,
     PF86},
    {"NetscapeInEitherFolderBeforeIexplore",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF "\\Internet Explorer\\iexplore.exe", PF86 "\\Net Scape\\netscape.exe"},
     33,
     "\"" PF86 "\\Net Scape\\netscape.exe\" \"C:\\out\\index.html\"",
     "",
     PF,
     PF86},
    {"OnlyTheX86Folder",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF86 "\\netscape.exe"},
     33,
     "\"" PF86 "\\netscape.exe\" \"C:\\out\\index.html\"",
     "",
     "",
     PF86},
    {"ProgramFilesOnAnotherDrive",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF "\\netscape.exe", "D:\\Apps\\Browser\\netscape.exe"},
     33,
     "\"D:\\Apps\\Browser\\netscape.exe\" \"C:\\out\\index.html\"",
     "",
     "D:\\Apps"},
    // The walk for netscape.exe goes through all of them first.
    {"IexploreBehindThousandsOfFolders",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF "\\Internet Explorer\\iexplore.exe"},
     33,
     "\"" PF "\\Internet Explorer\\iexplore.exe\" \"C:\\out\\index.html\"",
     "",
     PF,
     "",
     6000},
    {"NoProgramFilesFolder",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF "\\netscape.exe"},
     33,
     "",
     "No browser found. Launch browser and view C:\\out\\index.html.",
     ""},
    {"NoBrowser",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF "\\Net.Scape\\netscape.exe"},
     33,
     "",
     "No browser found. Launch browser and view C:\\out\\index.html."},
    // The start.
    {"LaunchFails",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF "\\netscape.exe"},
     2,
     "\"" PF "\\netscape.exe\" \"C:\\out\\index.html\"",
     "Browser launch failed. Manually launch browser and view C:\\out\\index.html."},
    {"ThirtyTwoIsSuccess",
     "C:\\out",
     {"C:\\out\\index.html"},
     {"C:\\out\\index.html", PF "\\netscape.exe"},
     32,
     "\"" PF "\\netscape.exe\" \"C:\\out\\index.html\"",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Runs, LaunchTest, ::testing::ValuesIn(LaunchCases),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// The whole way from an archive: the extraction pass leaves the directory
// of the last file it created and the page it wrote there, and the launch
// shows that page, not an older one that sorts first.
TEST(LaunchAfterExtraction, ShowsTheExtractedPage) {
  std::string root = ZipFix::ScratchDir("launch-pass");
  std::string tree = root + "/src";
  ZipFix::WriteFile(tree + "/guide/index.html", "<html></html>");
  ZipFix::WriteFile(tree + "/guide/notes.txt", "notes");
  ZipFix::Run("cd " + ZipFix::Quote(tree) + " && zip -q -X ../a.zip guide/index.html guide/notes.txt");
  ZipFix::Session session(root + "/drives", ZipFix::ReadFile(root + "/a.zip"));
  HostSeam::SetShellFolder(Platform::FolderProgramFiles, PF);
  MakeTree({PF "\\Net Scape\\netscape.exe", "C:\\out\\guide\\a-older.html"});
  session.List();
  session.SelectAll();
  session.Extract("C:\\out");
  ASSERT_TRUE(AllExtracted);
  ASSERT_STREQ(LastExtractDir.Text(), "C:\\out\\guide");
  HostSeam::ClearMessages();

  ShowDocumentInBrowser(LastExtractDir);
  ASSERT_EQ(HostSeam::ProgramsRun().size(), 1u);
  EXPECT_EQ(HostSeam::ProgramsRun()[0].file, "\"" PF "\\Net Scape\\netscape.exe\" \"C:\\out\\guide\\index.html\"");
  EXPECT_STREQ(BrowserPath.Text(), PF "\\Net Scape\\netscape.exe");
  EXPECT_TRUE(HostSeam::Messages().empty());
}

// The page lookup of the launch agrees with a plain scan, every listed file
// against every page, on seeded directories: dozens of pages, names that
// differ only in case or share their start, pages noted in other case than
// the listing shows, pages of other directories, pages no longer there.
TEST(LaunchPageLookup, AgreesWithAPlainScan) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    HostSeam::Reset(ZipFix::ScratchDir("launch-lookup"));
    ExtractedPages = String();
    std::mt19937 random(seed);
    auto name = [&] {
      std::string n(1 + random() % 4, ' ');
      for (char& c : n) c = "aAbB_"[random() % 5];
      return n + (random() % 2 ? ".html" : ".HTML");
    };
    auto otherCase = [&](std::string text) {
      for (char& c : text)
        if (isalpha(static_cast<unsigned char>(c)) && random() % 2) c ^= 0x20;
      return text;
    };
    const unsigned share = seed % 4;  // of every 4 files, this many are noted
    std::vector<std::string> noted;
    for (int i = 0; i < 60; ++i) {
      std::string file = name();
      ZipFix::WriteFile(HostSeam::HostPath(("C:\\out\\" + file).c_str()), "p");
      if (random() % 4 < share) noted.push_back(otherCase("C:\\out\\" + file));
      if (random() % 4 == 0) noted.push_back("C:\\out\\sub\\" + name());
      if (random() % 8 == 0) noted.push_back("C:\\out\\gone" + name());
    }
    std::shuffle(noted.begin(), noted.end(), random);
    for (const std::string& path : noted) NoteExtractedFile(String(path.c_str()));

    std::string want;
    Platform::FindData found;
    Platform::Search search = Platform::FindFirst("C:\\out\\*.html", &found);
    for (bool more = search != Platform::InvalidSearch; more && want.empty(); more = Platform::FindNext(search, &found))
      for (const std::string& path : noted)
        if (strcasecmp(path.c_str(), ("C:\\out\\" + std::string(found.name)).c_str()) == 0) want = found.name;
    Platform::FindClose(search);
    EXPECT_EQ(FindBrowserDocument(String("C:\\out")).Text(), want);
  }
}

// Which pages of a pass count as written: only a file that was written
// whole and verified, newly or in place of an older one.
struct PassPageCase {
  const char* name;
  std::vector<ZipFix::Entry> entries;  // extracted into C:\out
  bool pageExists;                     // C:\out\index.html holds "old" before the pass
  uint8_t overwriteMode;
  bool shown;                          // page is opened afterwards
  const char* directory = "C:\\out";   // LastExtractDir afterwards
  const char* page = "C:\\out\\index.html";
};
void PrintTo(const PassPageCase& c, std::ostream* out) { *out << c.name; }

ZipFix::Entry DamagedPage() {
  ZipFix::Entry page{"index.html", "<html>new</html>"};
  page.crc = 0xDEADBEEFu;
  page.setCrc = true;
  return page;
}

const PassPageCase PassPageCases[] = {
    {"NewPage", {{"index.html", "<html>new</html>"}, {"b.txt", "b"}}, false, OverwriteAlways, true},
    {"ReplacedPage", {{"index.html", "<html>new</html>"}, {"b.txt", "b"}}, true, OverwriteAlways, true},
    {"PageKeptByThePolicy", {{"index.html", "<html>new</html>"}, {"b.txt", "b"}}, true, OverwriteNever, false},
    {"DamagedNewPage", {DamagedPage(), {"b.txt", "b"}}, false, OverwriteAlways, false},
    {"DamagedReplacement", {DamagedPage(), {"b.txt", "b"}}, true, OverwriteAlways, false},
    // The last directory got its page before another one did.
    {"PageOfTheLastDirectoryBeforeAnother",
     {{"d1/a.html", "<html>a</html>"}, {"d2/b.html", "<html>b</html>"}, {"d1/c.txt", "c"}},
     false,
     OverwriteAlways,
     true,
     "C:\\out\\d1",
     "C:\\out\\d1\\a.html"},
    // A directory entry is where the pass extracted last: the page is
    // looked for in it, and it has none.
    {"DirectoryEntryAfterThePage", {{"index.html", "<html>new</html>"}, {"img/", ""}}, false, OverwriteAlways, false,
     "C:\\out\\img"},
};

class LaunchAfterPass : public ::testing::TestWithParam<PassPageCase> {};

TEST_P(LaunchAfterPass, ShowsOnlyAPageThatThePassWrote) {
  const PassPageCase& c = GetParam();
  ZipFix::Bytes archive;
  for (const ZipFix::Entry& entry : c.entries) archive += ZipFix::LocalEntry(entry);
  ZipFix::Session session(ZipFix::ScratchDir(std::string("launch-pass-") + c.name), archive);
  HostSeam::SetShellFolder(Platform::FolderProgramFiles, PF);
  MakeTree({PF "\\netscape.exe"});
  if (c.pageExists) ZipFix::WriteFile(HostSeam::HostPath("C:\\out\\index.html"), "old");
  session.List();
  session.SelectAll();
  OverwriteMode = c.overwriteMode;
  session.Extract("C:\\out");
  ASSERT_STREQ(LastExtractDir.Text(), c.directory);

  ShowDocumentInBrowser(LastExtractDir);
  std::vector<std::string> run;
  for (const auto& started : HostSeam::ProgramsRun()) run.push_back(started.file);
  if (c.shown)
    EXPECT_EQ(run, std::vector<std::string>{"\"" PF "\\netscape.exe\" \"" + std::string(c.page) + "\""});
  else
    EXPECT_TRUE(run.empty());
}

INSTANTIATE_TEST_SUITE_P(Passes, LaunchAfterPass, ::testing::ValuesIn(PassPageCases),
                         [](const ::testing::TestParamInfo<PassPageCase>& info) { return std::string(info.param.name); });

}  // namespace
