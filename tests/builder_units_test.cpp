// tarvex-build's building blocks on their own: the name rules the stub
// depends on, code-page conversion, DOS time stamps, the configuration
// block and the warnings about its default directory, the execution level
// of an application manifest, the page the finished program opens and the
// orders that make it open a chosen one or none, the encrypting cipher
// (checked against the stub's own decryption), and the guards for
// descriptors and the output file.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "archive.h"
#include "builder_support.h"
#include "configblock.h"
#include "fd.h"
#include "manifest.h"
#include "names.h"
#include "selection.h"
#include "state.h"
#include "writer.h"
#include "zipformat.h"

namespace {

// One row of the name table. The label becomes the suffix of the test's name, so within one table
// labels must be unique and made of letters, digits and underscores. PrintTo keeps gtest from
// dumping the struct's raw bytes when a row fails.
struct NameCase {
  const char* label;
  // A std::string rather than a C string, because one row carries a NUL inside the name.
  std::string name;
  bool allowBackslash;
  const char* problem;  // fragment of the refusal, or nullptr when accepted
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

class NameRules : public testing::TestWithParam<NameCase> {};

TEST_P(NameRules, RefuseWhatTheStubCannotExtractSafely) {
  const NameCase& c = GetParam();
  std::string problem = NameProblem(c.name, c.allowBackslash);
  // Acceptance is checked exactly, as an empty problem text. A refusal is checked by a fragment
  // only, so the wording around it may change, but the reason given may not.
  if (!c.problem) {
    EXPECT_EQ(problem, "") << c.name;
  } else {
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << " -> " << problem;
  }
}

// Rows come in pairs around a limit or rule: 255 characters pass, 256 are "1 over the limit of
// 255"; COM0 passes, com9 does not; a backslash passes only with allowBackslash. The NUL row gives
// its length, 3, since a plain literal would end at the NUL. In the last rows a name breaks two
// rules and the fragment fixes which is reported: "./aux" must be refused for the device, not for
// the ".".
INSTANTIATE_TEST_SUITE_P(
    Names, NameRules,
    testing::ValuesIn(std::vector<NameCase>{
        {"plain", "readme.txt", false, nullptr},
        {"nested", "a/b/c.txt", false, nullptr},
        {"directory", "a/b/", false, nullptr},
        {"dots_inside", "a..b/c...d.txt", false, nullptr},
        {"device_lookalike", "console.txt", false, nullptr},
        {"com_zero", "COM0", false, nullptr},
        {"backslash_from_zip", "a\\b.txt", true, nullptr},
        {"empty", "", false, "empty"},
        {"nul_byte", std::string("a\0b", 3), false, "NUL"},
        {"max_length", std::string(255, 'x'), false, nullptr},
        {"too_long", std::string(256, 'x'), false, "1 over the limit of 255"},
        {"absolute", "/etc/passwd", false, "absolute"},
        {"absolute_backslash", "\\windows\\x", true, "absolute"},
        {"drive", "C:/x.txt", false, "colon"},
        {"stream_colon", "a.txt:stream", false, "colon"},
        {"dotdot_first", "../x", false, "\"..\""},
        {"dotdot_inside", "a/../../x", false, "\"..\""},
        {"dotdot_backslash", "a\\..\\x", true, "\"..\""},
        {"dotdot_alone", "..", false, "\"..\""},
        {"dot_component", "a/./b", false, "\".\""},
        {"empty_component", "a//b", false, "empty component"},
        {"con", "CON", false, "device"},
        {"nul_with_extension", "sub/nul.txt", false, "device"},
        {"aux_two_extensions", "Aux.tar.gz", false, "device"},
        {"prn_trailing_space", "prn .txt", false, "device"},
        {"com9", "com9", false, "device"},
        {"lpt1_dir", "LPT1/x", false, "device"},
        {"com_superscript", "COM\xB9", false, "device"},
        {"trailing_dot", "name.", false, "dot or a space"},
        {"trailing_space", "dir /x", false, "dot or a space"},
        {"question_mark", "why?.txt", false, "\"?\""},
        {"pipe", "a|b", false, "\"|\""},
        {"control", "a\tb", false, "control"},
        {"backslash_from_folder", "a\\b", false, "backslash"},
        // What the stub refuses is named before what only the builder would not write.
        {"dot_before_device", "./aux", true, "device"},
        {"empty_component_before_parent", "a//../x", true, "\"..\""},
        {"absolute_parent", "/../x", true, "\"..\""},
        {"long_with_colon", std::string(300, 'x') + ":s", true, "colon"},
    }),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// One conversion and its expected bytes. Since an empty ansi stands for a refusal, a row cannot
// describe the conversion of an empty text.
struct CodecCase {
  const char* label;
  int codePage;
  std::string utf8;
  std::string ansi;  // expected bytes; empty: refused
  friend void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.label; }
};

class CodePages : public testing::TestWithParam<CodecCase> {};

TEST_P(CodePages, ConvertOrRefuseWithoutTransliterating) {
  const CodecCase& c = GetParam();
  TextCodec codec(c.codePage);
  // An unusable code page is reported through Error(), not by an exception, so it is checked
  // before converting; otherwise a row would fail with a misleading message.
  ASSERT_EQ(codec.Error(), "");
  std::string out, why;
  bool ok = codec.ToAnsi(c.utf8, out, &why, true);
  // The refusal must also give its reason. A best-fit substitute such as "?" would make ToAnsi
  // succeed and fail here.
  if (c.ansi.empty()) {
    EXPECT_FALSE(ok) << out;
    EXPECT_NE(why.find("cannot be represented"), std::string::npos) << why;
  } else {
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(out, c.ansi);
    // The way back must restore the exact UTF-8, which shows that the conversion lost nothing.
    EXPECT_EQ(codec.ToUtf8(out), c.utf8);
  }
}

// The same character in different pages shows that the page number counts: e-acute, C3 A9 in
// UTF-8, is E9 in 1252 but 82 in 437. The euro sign is 80 in 1252, a byte that is a control
// character in Latin-1, so a plain Latin-1 table would fail that row.
INSTANTIATE_TEST_SUITE_P(
    Texts, CodePages,
    testing::ValuesIn(std::vector<CodecCase>{
        {"ascii", 1252, "setup.exe", "setup.exe"},
        {"latin_1252", 1252, "Caf\xC3\xA9", "Caf\xE9"},
        {"euro_1252", 1252, "\xE2\x82\xAC", "\x80"},
        {"cyrillic_1251", 1251, "\xD0\x96", "\xC6"},
        {"oem_437", 437, "\xC3\xA9", "\x82"},
        {"japanese_in_1252", 1252, "\xE6\x97\xA5", ""},
        {"cyrillic_in_1252", 1252, "\xD0\x96", ""},
        {"emoji_in_1252", 1252, "\xF0\x9F\x98\x80", ""},
    }),
    [](const testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.label); });

// A text and the form in which it may go to a terminal, where raw control characters could clear
// the screen or change colours.
struct PrintableCase {
  const char* label;
  std::string text, shown;
  friend void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.label; }
};

class TerminalText : public testing::TestWithParam<PrintableCase> {};

TEST_P(TerminalText, ShowsControlsEscapedAndKeepsTheRest) { EXPECT_EQ(Printable(GetParam().text), GetParam().shown); }

// Controls become \xNN byte by byte, including U+0080 to U+009F in their two-byte UTF-8 form: C2
// 9B is shown as \xC2\x9B, while C2 A0, just past that range, is kept. Bytes that form no such
// sequence, like 82 9B C2, also pass unchanged. A backslash is not doubled, so the shown text
// cannot be turned back into the original. Some literals are split because a hex escape takes in
// any hex digits after it: "\x9B" followed by 31m would be read as one longer escape.
INSTANTIATE_TEST_SUITE_P(
    Printable, TerminalText,
    testing::ValuesIn(std::vector<PrintableCase>{
        {"clear_and_colour", "a\x1B[2J\x1B[31mred", "a\\x1B[2J\\x1B[31mred"},
        {"nul_tab_newline_del", std::string("a\0b\tc\nd\x7F", 8), "a\\x00b\\x09c\\x0Ad\\x7F"},
        {"csi_as_utf8", "a\xC2\x9B" "31m", "a\\xC2\\x9B31m"},
        {"osc_and_first_c1_as_utf8", "\xC2\x9D" "0;t\xC2\x80", "\\xC2\\x9D0;t\\xC2\\x80"},
        {"utf8_kept", "Gr\xC3\xBC\xC3\x9F" "e \xC2\xA0\xC2\xBD \xE2\x9C\x93", "Gr\xC3\xBC\xC3\x9F" "e \xC2\xA0\xC2\xBD \xE2\x9C\x93"},
        {"code_page_bytes_kept", "\x82\x9B\xC2", "\x82\x9B\xC2"},
        {"backslash_kept", "C:\\App\\x1B", "C:\\App\\x1B"},
    }),
    [](const testing::TestParamInfo<PrintableCase>& info) { return std::string(info.param.label); });

// The plain TEST can share its name with the fixture above, since the parameterised tests run
// under "Texts/CodePages".
TEST(CodePages, UnknownCodePageIsReported) {
  TextCodec codec(99999);
  EXPECT_NE(codec.Error().find("99999"), std::string::npos);
}

// A DOS stamp packs, from the top, the year since 1980 (7 bits), month (4), day (5), hour (5),
// minute (6) and seconds halved (5). Time 0 is in 1970, before the first year that fits, so it
// must come out as 1980-01-01.
TEST(DosTime, ClampsToTheRangeDosCanHold) {
  // 1980-01-01 00:00:00 is the smallest DOS stamp.
  EXPECT_EQ(Zip::DosTime(0, true), (0u << 25 | 1u << 21 | 1u << 16));
  // 2000-02-29 13:45:58 UTC = 951831958.
  uint32_t t = Zip::DosTime(951831958, true);
  // 2000 - 1980 = 20.
  EXPECT_EQ(t >> 25, 20u);
  EXPECT_EQ((t >> 21) & 15, 2u);
  EXPECT_EQ((t >> 16) & 31, 29u);
  EXPECT_EQ((t >> 11) & 31, 13u);
  EXPECT_EQ((t >> 5) & 63, 45u);
  // Five bits cannot hold 59, so seconds are stored in steps of two: 58 is kept as 29. An odd
  // second would not come back exactly.
  EXPECT_EQ((t & 31) * 2, 58u);
  // 2200 lies beyond 2107: the largest stamp.
  EXPECT_EQ(Zip::DosTime(time_t(7258118400LL), true) >> 25, 127u);
}

// Two limits are at work: 255 bytes for a single text, which is what a length byte can hold, and
// 249 bytes for the texts together, because 7 of the block's 256 bytes are not text.
TEST(ConfigBlock, RefusesTextsThatDoNotFitAndSaysByHowMuch) {
  TextCodec codec(1252);
  std::vector<uint8_t> block;
  std::string error;
  BlockOptions single;
  // Exactly at the joint limit, with the other texts left at their defaults.
  single.caption = std::string(249, 'c');
  EXPECT_TRUE(BuildConfigBlock(single, codec, block, error)) << error;
  // 255 - 249 = 6, the excess the message must state.
  single.caption = std::string(255, 'c');  // fits its length byte, not the block
  EXPECT_FALSE(BuildConfigBlock(single, codec, block, error));
  EXPECT_NE(error.find("6 over the limit of 249"), std::string::npos) << error;
  // 258 is over both limits. The message must speak of the single text, 258 - 255 = 3 over, and
  // not of 9 over the joint limit.
  single.caption = std::string(258, 'c');
  EXPECT_FALSE(BuildConfigBlock(single, codec, block, error));
  EXPECT_NE(error.find("caption is 258 bytes"), std::string::npos) << error;
  EXPECT_NE(error.find("3 over the limit of 255"), std::string::npos) << error;

  // Three texts that fit one by one, 100 + 100 + 49 = 249, to show that their sum is what counts.
  BlockOptions together;
  together.caption = std::string(100, 'c');
  together.defaultDir = std::string(100, 'd');
  together.command = std::string(49, 'k');
  EXPECT_TRUE(BuildConfigBlock(together, codec, block, error)) << error;
  // Fatal, because the next check reads the last byte of a block of this size.
  ASSERT_EQ(block.size(), 256u);
  EXPECT_EQ(block[255], 'k');  // the texts end exactly at the end of the block
  // One byte more: 100 + 100 + 50 = 250.
  together.command = std::string(50, 'k');
  EXPECT_FALSE(BuildConfigBlock(together, codec, block, error));
  EXPECT_NE(error.find("250 bytes"), std::string::npos) << error;
  EXPECT_NE(error.find("1 over the limit of 249"), std::string::npos) << error;

  // Characters, not bytes of UTF-8, count: 200 e-acute are 200 bytes in 1252.
  BlockOptions accented;
  std::string text;
  // The loop builds 400 bytes of UTF-8, which would be refused if the length were taken before the
  // conversion to 1252.
  for (int i = 0; i < 200; ++i) text += "\xC3\xA9";
  accented.caption = text;
  EXPECT_TRUE(BuildConfigBlock(accented, codec, block, error)) << error;
  // Offset 4 holds the caption's length byte, here the converted length of 200.
  EXPECT_EQ(block[4], 200);
}

// ---- the default directory and the rights it needs -----------------------------------

struct DirectoryCase {
  const char* label;
  // Passed on as the user would type it, with either slash, any case and unresolved dots; the
  // warning must quote it in the same spelling.
  std::string dir;
  // The folder the warning names for invoker and highest, or "" when the
  // directory is one users may write (admin never warns of it).
  std::string folder;
  // Built from the drive and the last component of the directory: "d:/PROGRAM FILES
  // (X86)/Vendor/App" gives d:\App. When the protected folder itself is given there is no
  // component left to use, and the suggestion ends in the placeholder Name.
  std::string suggested;  // the folder users may write that it offers instead
  friend void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.label; }
};

class ProtectedDirectories : public testing::TestWithParam<DirectoryCase> {};

TEST_P(ProtectedDirectories, WarnUnlessAdministratorRightsAreAskedFor) {
  const DirectoryCase& c = GetParam();
  // Each row runs at each level of the table, since the same directory calls for a warning at some
  // levels and not at others.
  for (const ElevationLevel& level : ElevationLevels) {
    SCOPED_TRACE(level.option);
    std::vector<std::string> warnings = DefaultDirWarnings(c.dir, level.elevation);
    // The list may hold warnings about other matters, so the one about rights is picked out by a
    // fixed phrase. An empty string afterwards means that none was given.
    std::string rights;
    for (const std::string& w : warnings)
      if (w.find("where only administrators may write") != std::string::npos) rights = w;
    // Silence is expected in two cases: users may write there anyway, or the program asks for
    // administrator rights before it extracts.
    if (c.folder.empty() || level.elevation == Elevation::Admin) {
      EXPECT_EQ(rights, "");
      continue;
    }
    // The directory appears as typed, but the folder in its usual spelling, so matching ignores
    // case and slashes while the message does not echo the odd form.
    EXPECT_NE(rights.find("\"" + c.dir + "\" lies in " + c.folder + ","), std::string::npos) << rights;
    EXPECT_NE(rights.find("\"Can't open the file ..\" for every file"), std::string::npos) << rights;
    EXPECT_NE(rights.find("give --elevation admin, or a folder that users may write, such as " + c.suggested + " or --temp-dir"),
              std::string::npos)
        << rights;
    // The two levels fail for different people. With invoker even an administrator under UAC runs
    // without the rights; with highest only a standard user does, so each message must name its
    // own group.
    const char* who = level.elevation == Elevation::Invoker ? "(--elevation invoker): a standard user, and an administrator under UAC,"
                                                            : "--elevation highest asks only administrators to elevate: a standard user";
    EXPECT_NE(rights.find(who), std::string::npos) << rights;
  }
}

// The rows follow Windows' path rules: "C:\Tools\..\.\windows\App" resolves to C:\windows\App, a
// dot at the end of "Program Files." and blanks at the end of the path are dropped, but the blank
// in "C:\Windows \App" belongs to the name and makes it another folder. The rows with empty
// folders guard against matching too much: a longer name with the same start, the same name
// further down the path, a UNC path, or a subfolder such as Windows\Temp.
INSTANTIATE_TEST_SUITE_P(
    Folders, ProtectedDirectories,
    testing::ValuesIn(std::vector<DirectoryCase>{
        {"ProgramFiles", "C:\\Program Files\\Example App", "C:\\Program Files", "C:\\Example App"},
        {"ProgramFilesX86InOtherCaseAndSlashes", "d:/PROGRAM FILES (X86)/Vendor/App", "d:\\Program Files (x86)", "d:\\App"},
        {"ProgramFilesArm", "C:\\Program Files (Arm)\\App", "C:\\Program Files (Arm)", "C:\\App"},
        {"ProgramFilesItself", "C:\\Program Files\\", "C:\\Program Files", "C:\\Name"},
        {"Windows", "C:\\Windows\\System32\\App", "C:\\Windows", "C:\\App"},
        {"WindowsReachedThroughDotDot", "C:\\Tools\\..\\.\\windows\\App", "C:\\Windows", "C:\\App"},
        {"RunsOfSeparators", "C:\\\\Program Files\\\\App", "C:\\Program Files", "C:\\App"},
        {"TheDotWindowsDropsFromAName", "C:\\Program Files.\\App", "C:\\Program Files", "C:\\App"},
        {"TheBlanksWindowsDropsAtTheEnd", "C:\\Windows  ", "C:\\Windows", "C:\\Name"},
        {"OldSystemFolder", "C:\\WINNT\\App", "C:\\WINNT", "C:\\App"},
        {"WindowsTempIsOpenToUsers", "C:\\Windows\\Temp\\App", "", ""},
        {"ProgramDataIsOpenToNewFolders", "C:\\ProgramData\\App", "", ""},
        {"TheRootIsOpenToNewFolders", "C:\\Example App", "", ""},
        {"ANameThatOnlyStartsLikeOne", "C:\\Program Files Backup\\App", "", ""},
        {"ABlankInsideANameIsKept", "C:\\Windows \\App", "", ""},
        {"ProtectedFolderFurtherDown", "C:\\Data\\Program Files\\App", "", ""},
        {"LeftByDotDot", "C:\\Windows\\..\\App", "", ""},
        {"UncPath", "\\\\server\\Program Files\\App", "", ""},
        {"TemporaryDirectory", "><", "", ""},
    }),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return std::string(info.param.label); });

// ---- the manifest's execution level ------------------------------------------------

std::string Blanks(size_t n) { return std::string(n, ' '); }

// A manifest as the stub's, around one requestedExecutionLevel element.
std::string ManifestAround(const std::string& element) {
  // The surrounding elements include requestedPrivileges, whose name starts much like the one
  // searched for, so a loose search would stumble here.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
         "    " + element + "\n"
         "  </requestedPrivileges></security></trustInfo>\n</assembly>\n";
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// One manifest and what becomes of it at each level. The manifest sits inside a finished
// executable, so a new level must take up the bytes of the old level and the blanks after it.
struct ManifestCase {
  const char* label;
  std::string manifest;
  Elevation elevation;  // what the level reads as, when it reads
  // The element once each level is written, in ElevationLevels' order; ""
  // where it does not fit (the manifest stays as it was).
  std::vector<std::string> written;
  friend void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.label; }
};

class ManifestLevels : public testing::TestWithParam<ManifestCase> {};

// Reads the level, then writes each level of the table into a fresh copy and reads it back.
TEST_P(ManifestLevels, ReadAndRewrittenInTheSameBytes) {
  const ManifestCase& c = GetParam();
  const std::vector<uint8_t> manifest = Bytes(c.manifest);
  LevelAttribute found;
  std::string error;
  ASSERT_TRUE(FindLevelAttribute(manifest, found, error)) << error;
  EXPECT_EQ(found.elevation, c.elevation);
  // Fatal, because the loop uses one index for both the row's results and ElevationLevels.
  ASSERT_EQ(c.written.size(), std::size(ElevationLevels));
  for (size_t i = 0; i < c.written.size(); ++i) {
    const ElevationLevel& level = ElevationLevels[i];
    SCOPED_TRACE(level.option);
    // A new copy for each level keeps the padding left by one rewrite from helping or hindering
    // the next.
    std::vector<uint8_t> rewritten = manifest;
    bool fits = SetElevation(rewritten, level.elevation, error);
    // A level that does not fit must be refused with the length it needs, for example "and
    // requireAdministrator has 20", and must leave the bytes untouched rather than half written.
    if (c.written[i].empty()) {
      EXPECT_FALSE(fits);
      EXPECT_NE(error.find(std::string("and ") + level.manifest + " has " + std::to_string(strlen(level.manifest))),
                std::string::npos)
          << error;
      EXPECT_EQ(rewritten, manifest);
      continue;
    }
    ASSERT_TRUE(fits) << error;
    // Compares the whole manifest, so a byte changed outside the element would show as well as a
    // wrong level.
    EXPECT_EQ(std::string(rewritten.begin(), rewritten.end()), ManifestAround(c.written[i]));
    ASSERT_TRUE(FindLevelAttribute(rewritten, found, error)) << error;
    EXPECT_EQ(found.elevation, level.elevation);
  }
}

// Twenty characters against 9 for asInvoker and 16 for highestAvailable: as the longest level, it
// is the first to run out of room.
const std::string RequireAdmin = "requireAdministrator";

// The value and the blanks after it share a fixed width. In the padded form that is 9 + 12 = 21,
// which gives 16 + 5 and 20 + 1. With 11 blanks it is 20: requireAdministrator would leave no
// blank before uiAccess and is refused, but it fits when level is the last attribute. Writing a
// level turns the white space after it into blanks, even if the level stays: "\r\n\t " becomes
// four blanks. The decoys in a comment, a processing instruction and a quoted "a > b" must not be
// taken for the element or its end.
INSTANTIATE_TEST_SUITE_P(
    Forms, ManifestLevels,
    testing::ValuesIn(std::vector<ManifestCase>{
        {"TheStubsPaddedForm",
         ManifestAround("<requestedExecutionLevel level=\"asInvoker\"" + Blanks(12) + "uiAccess=\"false\"/>"),
         Elevation::Invoker,
         {"<requestedExecutionLevel level=\"asInvoker\"" + Blanks(12) + "uiAccess=\"false\"/>",
          "<requestedExecutionLevel level=\"highestAvailable\"" + Blanks(5) + "uiAccess=\"false\"/>",
          "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"}},
        {"OneBlankShortKeepsItsSeparator",
         ManifestAround("<requestedExecutionLevel level=\"asInvoker\"" + Blanks(11) + "uiAccess=\"false\"/>"),
         Elevation::Invoker,
         {"<requestedExecutionLevel level=\"asInvoker\"" + Blanks(11) + "uiAccess=\"false\"/>",
          "<requestedExecutionLevel level=\"highestAvailable\"" + Blanks(4) + "uiAccess=\"false\"/>", ""}},
        {"LastAttributeNeedsNoSeparator",
         ManifestAround("<requestedExecutionLevel uiAccess='false' level='asInvoker'" + Blanks(11) + "/>"),
         Elevation::Invoker,
         {"<requestedExecutionLevel uiAccess='false' level='asInvoker'" + Blanks(11) + "/>",
          "<requestedExecutionLevel uiAccess='false' level='highestAvailable'" + Blanks(4) + "/>",
          "<requestedExecutionLevel uiAccess='false' level='" + RequireAdmin + "'/>"}},
        {"UnpaddedAsOtherToolsWriteIt", ManifestAround("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
         Elevation::Invoker, {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", "", ""}},
        {"AdministratorBackToInvoker",
         ManifestAround("<requestedExecutionLevel level=\"" + RequireAdmin + "\" uiAccess=\"false\"/>"), Elevation::Admin,
         {"<requestedExecutionLevel level=\"asInvoker\"" + Blanks(12) + "uiAccess=\"false\"/>",
          "<requestedExecutionLevel level=\"highestAvailable\"" + Blanks(5) + "uiAccess=\"false\"/>",
          "<requestedExecutionLevel level=\"" + RequireAdmin + "\" uiAccess=\"false\"/>"}},
        {"PrefixedBlanksAroundTheEqualsSignAndNewLines",
         ManifestAround("<ms_asmv3:requestedExecutionLevel\n level = \"highestAvailable\"\r\n\t uiAccess=\"false\">"
                        "</ms_asmv3:requestedExecutionLevel>"),
         Elevation::Highest,
         {"<ms_asmv3:requestedExecutionLevel\n level = \"asInvoker\"" + Blanks(11) + "uiAccess=\"false\">"
          "</ms_asmv3:requestedExecutionLevel>",
          "<ms_asmv3:requestedExecutionLevel\n level = \"highestAvailable\"" + Blanks(4) + "uiAccess=\"false\">"
          "</ms_asmv3:requestedExecutionLevel>",
          ""}},
        {"CommentsAndValuesThatLookLikeTheElement",
         ManifestAround("<!-- a > b: <requestedExecutionLevel level=\"" + RequireAdmin + "\"/> --><?pi <requestedExecutionLevel?>"
                        "<requestedExecutionLevel x=\"a > b\" level=\"asInvoker\"" + Blanks(12) + "/>"),
         Elevation::Invoker,
         {"<!-- a > b: <requestedExecutionLevel level=\"" + RequireAdmin + "\"/> --><?pi <requestedExecutionLevel?>"
          "<requestedExecutionLevel x=\"a > b\" level=\"asInvoker\"" + Blanks(12) + "/>",
          "<!-- a > b: <requestedExecutionLevel level=\"" + RequireAdmin + "\"/> --><?pi <requestedExecutionLevel?>"
          "<requestedExecutionLevel x=\"a > b\" level=\"highestAvailable\"" + Blanks(5) + "/>",
          "<!-- a > b: <requestedExecutionLevel level=\"" + RequireAdmin + "\"/> --><?pi <requestedExecutionLevel?>"
          "<requestedExecutionLevel x=\"a > b\" level=\"" + RequireAdmin + "\" />"}},
    }),
    [](const testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.label); });

// Anything other than exactly one well-formed element with one known level is an error, never a
// guess.
TEST(ManifestLevels, AManifestNotInTheExpectedFormIsRefused) {
  struct Row {
    std::string manifest;
    const char* error;
  };
  // Level names are matched with their case, so "AsInvoker" is unknown. An element inside a
  // comment counts as absent, and a value cut off by the end of the data counts as damage, not as
  // a level.
  const Row rows[] = {
      {ManifestAround("<requestedPrivilege level=\"asInvoker\"/>"), "it has no requestedExecutionLevel element"},
      {ManifestAround("<!-- a > b: <requestedExecutionLevel level=\"asInvoker\"/> -->"), "it has no requestedExecutionLevel element"},
      {ManifestAround("<requestedExecutionLevel level=\"asInvoker\"/><requestedExecutionLevel level=\"asInvoker\"/>"),
       "it has more than one requestedExecutionLevel element"},
      {ManifestAround("<requestedExecutionLevel uiAccess=\"false\"/>"), "its requestedExecutionLevel element has no level attribute"},
      {ManifestAround("<requestedExecutionLevel level=\"AsInvoker\"/>"),
       "its level \"AsInvoker\" is none of asInvoker highestAvailable requireAdministrator"},
      {ManifestAround("<requestedExecutionLevel level=asInvoker/>"), "its requestedExecutionLevel element is damaged"},
      {ManifestAround("<requestedExecutionLevel level=\"asInvoker\" level=\"asInvoker\"/>"),
       "its requestedExecutionLevel element is damaged"},
      {"<requestedExecutionLevel level=\"asInvoker", "its requestedExecutionLevel element is damaged"},
      {"", "it has no requestedExecutionLevel element"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.manifest);
    // The second copy is what the manifest is compared with after the refused write.
    std::vector<uint8_t> manifest = Bytes(row.manifest), kept = manifest;
    LevelAttribute found;
    std::string error;
    EXPECT_FALSE(FindLevelAttribute(manifest, found, error));
    EXPECT_EQ(error, row.error);
    // Writing must fail for the same reason as reading, with the same text, before a byte is
    // changed.
    EXPECT_FALSE(SetElevation(manifest, Elevation::Admin, error));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(manifest, kept);
  }
}

// Ties the option names, the enum and the manifest names together, so that an entry added to the
// table in the wrong way fails here.
TEST(ManifestLevels, OptionNamesAreTheLevelsTable) {
  for (const ElevationLevel& level : ElevationLevels) {
    EXPECT_EQ(ElevationOption(level.option), level.elevation);
    EXPECT_STREQ(LevelOf(level.elevation).manifest, level.manifest);
  }
  // Options are matched whole and with their case. The names used in the manifest are not accepted
  // as options, nor is "admin" with a blank after it.
  for (const char* other : {"", "Admin", "asInvoker", "requireAdministrator", "admin "}) EXPECT_EQ(ElevationOption(other), std::nullopt) << other;
}

// The writer's cipher against the stub's password check and decryption.
// ---- the page that opens ---------------------------------------------------

// The stub's rule: the folder of the last entry extracted (a directory
// entry's own path), and in it the first "*.html" file in the order the
// folder lists its files (NTFS's: by name, upper-cased). Entries are given by their stored names, a
// directory's with its "/".
struct PageCase {
  // One set of entries with the order and the page expected. A row uses open, noPage or neither;
  // with neither, the entries are judged in the order given.
  const char* label;
  std::vector<std::string> entries;
  const char* open;  // --open PAGE, or nullptr
  bool noPage;       // --no-page
  std::vector<std::string> order;  // the entries afterwards; empty: as given
  const char* page;                // what opens, "" for nothing
  // The default lets rows that succeed leave the field out.
  const char* refusal = nullptr;   // fragment of why no order does it
  friend void PrintTo(const PageCase& c, std::ostream* os) { *os << c.label; }
};

// Builds entries with only the fields that ordering and page choice need here; no files exist
// behind them.
std::vector<PlannedEntry> EntriesNamed(const std::vector<std::string>& names) {
  std::vector<PlannedEntry> entries;
  for (const std::string& n : names) {
    PlannedEntry e;
    e.name = e.shownName = n;
    // The empty check comes first because back() on an empty string is undefined.
    e.isDirectory = !n.empty() && n.back() == '/';
    entries.push_back(e);
  }
  return entries;
}

std::vector<std::string> NamesOf(const std::vector<PlannedEntry>& entries) {
  std::vector<std::string> names;
  for (const PlannedEntry& e : entries) names.push_back(e.shownName);
  return names;
}

class PageOrder : public testing::TestWithParam<PageCase> {};

TEST_P(PageOrder, OpensWhatTheStubWouldOpen) {
  const PageCase& c = GetParam();
  std::vector<PlannedEntry> entries = EntriesNamed(c.entries);
  std::string error;
  // Without an option nothing is reordered, and that counts as success.
  bool ordered = c.open ? OrderToOpen(entries, c.open, error) : c.noPage ? OrderToOpenNone(entries, error) : true;
  // Where no order gives the wished result, the reason must be stated and the entries left as they
  // were. The row's page is not looked at in that case.
  if (c.refusal) {
    EXPECT_FALSE(ordered);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_EQ(NamesOf(entries), c.entries) << "a refusal leaves the order alone";
    return;
  }
  ASSERT_TRUE(ordered) << error;
  // Compares the full list, so an order that opens the right page but shuffles other entries fails
  // too.
  EXPECT_EQ(NamesOf(entries), c.order.empty() ? c.entries : c.order);
  // No page comes back as an empty optional, which is turned into "" to match the table. A page is
  // given as a Windows path: the entry d/b.html opens as d\b.html.
  EXPECT_EQ(BrowserPage(entries).value_or(""), c.page);
}

// The last entry picks the folder, the names pick the page. In the first row d/c.txt is last, so
// a.html at the top does not count. An entry "img/" at the end picks img itself, which is empty,
// so nothing opens. Names compare upper-cased: "_" is 5F, after "B" at 42, so ab.html comes before
// a_b.html; lower-casing would turn that round. The extension takes part, so "index-old.html"
// precedes "index.html", "-" being 2D and "." 2E.
INSTANTIATE_TEST_SUITE_P(
    Model, PageOrder,
    testing::ValuesIn(std::vector<PageCase>{
        {"folder_of_the_last_file", {"a.html", "d/", "d/b.html", "d/c.txt"}, nullptr, false, {}, "d\\b.html"},
        {"top_level_page", {"index.html", "d/", "readme.txt"}, nullptr, false, {}, "index.html"},
        {"a_directory_entry_names_its_own_folder", {"d/", "d/x.html", "img/"}, nullptr, false, {}, ""},
        {"pages_extracted_before_their_folders_entry", {"img/a.html", "img/"}, nullptr, false, {}, "img\\a.html"},
        {"directory_order_not_archive_order", {"d/z.html", "d/B.html", "d/c.txt"}, nullptr, false, {}, "d\\B.html"},
        {"underscore_sorts_after_the_letters", {"d/a_b.html", "d/ab.html", "d/x.txt"}, nullptr, false, {}, "d\\ab.html"},
        {"a_hyphen_sorts_before_the_dot", {"d/index.html", "d/index-old.html", "d/x.txt"}, nullptr, false, {}, "d\\index-old.html"},
        {"a_subfolders_page_does_not_count", {"d/sub/x.html", "d/a.txt"}, nullptr, false, {}, ""},
        {"folder_case_does_not_count", {"Docs/i.html", "docs/z.txt"}, nullptr, false, {}, "Docs\\i.html"},
        {"extension_case_does_not_count", {"d/A.HTML", "d/b.txt"}, nullptr, false, {}, "d\\A.HTML"},
        {"htm_is_no_page", {"d/a.htm", "d/b.txt"}, nullptr, false, {}, ""},
        {"backslashes_of_a_zip", {"d\\a.html", "d\\b.txt"}, nullptr, false, {}, "d\\a.html"},
        {"a_folder_named_like_a_page_is_none", {"d.html/", "d.html/x.txt"}, nullptr, false, {}, ""},
    }),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.label); });

// Only the wished page moves, to the end, and the others keep their relative order; if it would
// open anyway nothing moves. Moving it settles the folder but not the choice within the folder:
// with d/a.html beside d/x.html no order can open x.html, hence a refusal that names the page in
// the way.
INSTANTIATE_TEST_SUITE_P(
    Open, PageOrder,
    testing::ValuesIn(std::vector<PageCase>{
        {"the_page_is_stored_last", {"a.html", "d/", "d/x.html", "d/y.txt", "z.txt"}, "d/x.html", false,
         {"a.html", "d/", "d/y.txt", "z.txt", "d/x.html"}, "d\\x.html"},
        {"after_a_directory_entry", {"d/x.html", "e/"}, "d/x.html", false, {"e/", "d/x.html"}, "d\\x.html"},
        {"already_opening_keeps_the_order", {"d/", "d/x.html", "d/y.txt"}, "d/x.html", false, {}, "d\\x.html"},
        {"case_and_backslashes_do_not_count", {"d/x.html", "z.txt"}, "D\\X.HTML", false, {"z.txt", "d/x.html"}, "d\\x.html"},
        {"a_top_level_page", {"index.html", "d/", "d/x.html"}, "index.html", false, {"d/", "d/x.html", "index.html"},
         "index.html"},
        {"another_page_comes_first", {"d/a.html", "d/x.html", "z.txt"}, "d/x.html", false, {}, "", "d/a.html comes before it"},
        {"not_among_the_entries", {"a.html", "d/b.html", "z.txt"}, "nope.html", false, {}, "",
         "no such file among the entries (the pages are a.html, d/b.html)"},
        {"no_pages_at_all", {"z.txt"}, "z.html", false, {}, "", "none of them is a *.html file"},
        {"a_folder", {"d.html/", "d.html/x.txt"}, "d.html/", false, {}, "", "a folder, not a page"},
        {"no_page", {"d/x.html", "d/y.txt"}, "d/y.txt", false, {}, "", "not a *.html file"},
    }),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.label); });

// To open nothing, the last entry must lie in a folder without pages, or be such a folder's own
// entry. Where several would do, the latest is moved: of a.txt and b/ it is b/, which disturbs the
// order least. In the last row the folder a/ has no page directly in it, but nothing stored can
// pick it, because only a/b/x.html lies below it.
INSTANTIATE_TEST_SUITE_P(
    NoPage, PageOrder,
    testing::ValuesIn(std::vector<PageCase>{
        {"an_empty_folder_is_stored_last", {"empty/", "d/", "d/x.html"}, nullptr, true, {"d/", "d/x.html", "empty/"}, ""},
        {"the_latest_entry_that_does", {"a.txt", "b/", "d/", "d/x.html"}, nullptr, true, {"a.txt", "d/", "d/x.html", "b/"}, ""},
        {"a_file_in_a_folder_without_pages", {"a.txt", "d/x.html"}, nullptr, true, {"d/x.html", "a.txt"}, ""},
        {"nothing_opens_already", {"d/x.html", "a.txt"}, nullptr, true, {}, ""},
        {"every_folder_has_a_page", {"index.html", "d/x.html"}, nullptr, true, {}, "",
         "every entry lies in a folder that holds a page (index.html, d/x.html)"},
        {"a_folder_without_an_entry", {"index.html", "a/b/x.html"}, nullptr, true, {}, "",
         "the folder a/ holds none, but has no entry of its own"},
    }),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.label); });

// Pages of one folder in the order NTFS lists them: the names upper-cased
// (a-z, Latin-1 but the division sign, y with diaeresis to U+0178), then
// compared by UTF-16 code unit. So punctuation below '0' comes first, then
// the digits, then the letters, case not counting, then what lies between
// the capitals and the lower case letters ('[', '_', '`'), then '{' to '~',
// then Latin-1 and beyond. From every tail of that list, the page that opens is the
// tail's first.
TEST(PageOrder, TheOrderNtfsListsAFolderIn) {
  // The expected order itself, without the ".html" that the loop adds. The extension explains why
  // "a" stands after "a.b": in a.b.html and a.html the third characters are B and H. It stands
  // before "a0" because "." is 2E and "0" is 30.
  const std::vector<std::string> listed = {
      "a b",  "a!b",  "a#b", "a'b", "a+b",  "a,b",  "a-b", "a-c", "a.b", "a", "a0", "a1", "a9",
      "a;b",  "a=b",  "a@b", "AA",  "ab",   "abc",  "Ac",  "ae",  "af",  "az", "a[b", "a]b", "a^b",
      "a_b",  "a`b",  "a{b", "a}b", "a~b",
      "a\xC3\xA9",          // U+00E9 as U+00C9
      "a\xC3\x97",          // U+00D7, no letter
      "A\xC3\xBE",          // U+00FE as U+00DE
      "a\xC3\xB7",          // U+00F7, no letter
      "a\xC3\xBF",          // U+00FF as U+0178
      "a\xE2\x82\xAC",      // U+20AC
      "a\xF0\x9F\x98\x80",  // U+1F600, as the surrogates D83D DE00
      "a\xEF\xBC\xA1"};     // U+FF21, after them by code unit
  // Taking away one name from the front at a time makes each name in turn the expected first one,
  // so the whole order is checked through a function that returns only one page.
  for (size_t first = 0; first < listed.size(); ++first) {
    std::vector<std::string> names;
    // The decrement in the condition lets i run from the last index down to first, both included.
    // Storing the names backwards keeps a choice by stored order from passing, except for the tail
    // of a single name.
    for (size_t i = listed.size(); i-- > first;) names.push_back("d/" + listed[i] + ".html");  // the other way round
    names.push_back("d/zz.txt");
    EXPECT_EQ(BrowserPage(EntriesNamed(names)).value_or(""), "d\\" + listed[first] + ".html");
  }
}

// Names that differ in case only, in two ways round: the first stored one
// stays first, whichever case it has.
TEST(PageOrder, CaseDoesNotCount) {
  // In the last pair the two spellings differ in their lead byte as well: U+00FF is C3 BF and its
  // capital U+0178 is C5 B8. Comparing bytes, or folding ASCII only, would not find them equal.
  const std::vector<std::pair<std::string, std::string>> same = {
      {"Index.html", "index.HTML"}, {"\xC3\xA9.html", "\xC3\x89.html"}, {"\xC3\xBF.html", "\xC5\xB8.html"}};
  for (const auto& [one, other] : same) {
    EXPECT_EQ(BrowserPage(EntriesNamed({"d/" + one, "d/" + other, "d/z.txt"})).value_or(""), "d\\" + one);
    EXPECT_EQ(BrowserPage(EntriesNamed({"d/" + other, "d/" + one, "d/z.txt"})).value_or(""), "d\\" + other);
  }
}

TEST(Encryption, TheStubDecryptsWhatTheBuilderEncrypts) {
  // The cipher's key update is built on CRC-32, so the table is set up before anything is
  // encrypted or decrypted; FreeCrcTable at the end is its counterpart.
  ASSERT_TRUE(InitCrcTable());
  const std::string plain = "The quick brown fox jumps over the lazy dog";
  const uint32_t crc = Zip::Crc32(0, reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  // The last password holds a byte above 127, which would give other keys if one side read it as a
  // signed char and the other as unsigned.
  for (const char* password : {"a", "secret", "p\xE4sswort with spaces"}) {
    Zip::ZipCrypto crypto(password);
    uint8_t header[12];
    // The 12-byte header comes before the data in the cipher stream and advances the keys, so it
    // must be made before Encrypt. Its last byte carries the top byte of the CRC, which is what
    // the password check compares.
    ASSERT_TRUE(crypto.MakeHeader(uint8_t(crc >> 24), header));
    std::vector<uint8_t> data(plain.begin(), plain.end());
    crypto.Encrypt(data.data(), data.size());

    // The header is placed at offset 12, and the same 12 is passed to CheckPassword, so a check
    // that ignored the offset would not find it.
    uint8_t block[24];
    memcpy(block + 12, header, 12);
    // A wrong password passes the one-byte check 1 time in 256 (the header
    // is random); then the data must decrypt to something else.
    if (CheckPassword(block, 12, 0, String("wrong"), 0, crc)) {
      // Works on a copy, since the encrypted data is still needed for the right password below.
      std::vector<uint8_t> garbled = data;
      DecryptBuffer(garbled.data(), uint32_t(garbled.size()));
      EXPECT_NE(std::string(garbled.begin(), garbled.end()), plain) << password;
    }
    // Checking the right password must also set the keys afresh, whatever the wrong one left
    // behind: DecryptBuffer takes no password and goes on from the state that CheckPassword
    // leaves.
    ASSERT_TRUE(CheckPassword(block, 12, 0, String(password), 0, crc)) << password;
    DecryptBuffer(data.data(), uint32_t(data.size()));
    EXPECT_EQ(std::string(data.begin(), data.end()), plain) << password;
  }
  FreeCrcTable();
}

// ---- descriptor and output guards ----------------------------------------------------

using BuilderTest::TempDir;
namespace fs = std::filesystem;

// Only EBADF means closed; any other failure of fcntl still counts as open. The answer is about a
// number, not a file, and open hands out the lowest free number, so ask before opening anything
// else.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(FileDescriptor, ClosesExactlyOnceWhateverWayItLeaves) {
  TempDir dir;
  // Without O_EXCL the same scratch file can be opened again while it is still open, giving two
  // independent descriptors.
  auto OpenScratch = [&] { return open((dir / "scratch").c_str(), O_RDWR | O_CREAT, 0600); };
  int fd = OpenScratch();
  ASSERT_GE(fd, 0);
  { FileDescriptor guard(fd); }
  EXPECT_FALSE(IsOpen(fd)) << "the end of the scope";

  fd = OpenScratch();
  // Declared outside the block so that the number can still be compared once the guards are gone.
  int moved;
  {
    FileDescriptor first(fd);
    FileDescriptor second(std::move(first));
    // A guard that was moved from holds -1, so its destructor has nothing to close. At the end of
    // this block three guards are destroyed and only the third owns the descriptor.
    EXPECT_EQ(first.Get(), -1);
    EXPECT_EQ(second.Get(), fd);
    FileDescriptor third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(fd)) << "a move closed it";
    moved = third.Get();
  }
  EXPECT_EQ(moved, fd);
  EXPECT_FALSE(IsOpen(fd)) << "after moves";

  fd = OpenScratch();
  int other = OpenScratch();
  {
    FileDescriptor guard(fd);
    // Reset closes the descriptor it held and takes over the new one, so from here on the test
    // must not close either number itself.
    guard.Reset(other);
    EXPECT_FALSE(IsOpen(fd)) << "Reset keeps the old one open";
    EXPECT_TRUE(IsOpen(other));
    EXPECT_TRUE(guard.Close());
    EXPECT_FALSE(IsOpen(other));
    // After Close the guard tests as false, which keeps its destructor from closing the number a
    // second time.
    EXPECT_FALSE(guard);
  }

  fd = OpenScratch();
  {
    FileDescriptor guard(fd);
    EXPECT_EQ(guard.Release(), fd);
  }
  EXPECT_TRUE(IsOpen(fd)) << "a released descriptor was closed";
  // Release gave the ownership back to the test, so the close is its own duty now.
  close(fd);
  // Checked at compile time: a copy would make two owners of one number, and the second close
  // could hit a file opened in between.
  static_assert(!std::is_copy_constructible<FileDescriptor>::value && !std::is_copy_assignable<FileDescriptor>::value);
}

// Names in a directory, the hidden temporary files included.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& item : fs::directory_iterator(dir)) out.push_back(item.path().filename().string());
  // The directory is read in no particular order; sorting makes the comparisons and the indexes
  // used below dependable.
  std::sort(out.begin(), out.end());
  return out;
}

// Returns void because ASSERT_EQ leaves the function with a bare return. A short write counts as a
// failure too.
void Write(int fd, const std::string& text) { ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size())); }

TEST(TempOutput, TheTargetChangesOnlyOnCommit) {
  TempDir dir;
  std::string target = dir / "setup.exe";
  BuilderTest::WriteFile(target, "earlier build");
  std::string error;
  {
    TempOutput out;
    ASSERT_TRUE(out.Create(target, error)) << error;
    // The scratch data goes to the descriptor that Create opened, not to the target.
    Write(out.Get(), "half a build");
    std::vector<std::string> names = Names(dir.Path());
    // Fatal, because the next lines index both names. The temporary name comes first since "."
    // sorts before "s".
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind(".setup.exe.", 0), 0u) << names[0];  // hidden, beside the target
    EXPECT_EQ(names[1], "setup.exe");
    // Takes no argument, so it relies on a record of the current temporary file that is shared
    // across the program. It runs here while the guard is still alive, and the guard's end must
    // then cope with a file that is already gone.
    RemovePartialOutput();  // what the signal handler does
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"setup.exe"});
  }
  {
    TempOutput out;
    ASSERT_TRUE(out.Create(target, error)) << error;
    Write(out.Get(), "half a build");
  }  // left without Commit: closed and removed, the earlier file kept
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"setup.exe"});
  EXPECT_EQ(BuilderTest::ReadFile(target), "earlier build");

  // The mask can only be read by setting it, so it is set to 0 and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  // Kept outside the block like the descriptor numbers above, but checked inside it, right after
  // Commit.
  int fd;
  {
    TempOutput out;
    ASSERT_TRUE(out.Create(target, error)) << error;
    fd = out.Get();
    Write(fd, "new build");
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_FALSE(IsOpen(fd)) << "Commit leaves the file open";
    RemovePartialOutput();  // a signal after the rename removes nothing
  }
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"setup.exe"});
  EXPECT_EQ(BuilderTest::ReadFile(target), "new build");
  // The finished file gets the mode of any newly created file: with a mask of 022 that is 0644. A
  // temporary file created for its owner alone would otherwise hand its 0600 on to the target
  // through the rename.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0666 & ~mask));
}

TEST(TempOutput, SaysWhyItCannotStart) {
  TempDir dir;
  TempOutput out;
  std::string error;
  EXPECT_FALSE(out.Create(dir / "missing/setup.exe", error));
  // "/" binds tighter than "+", so the path is joined first and the message appended to it. The
  // text names the target the user asked for, not the temporary name.
  EXPECT_EQ(error, dir / "missing/setup.exe" + ": cannot create a file beside it: " + strerror(ENOENT));
  // Create does not make the missing folder on the way either.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// A failure after the temporary file exists (here: a planned file that is
// gone when its turn comes) leaves the directory as it was.
TEST(Writer, AFailureHalfwayLeavesNothingBehind) {
  TempDir dir;
  BuilderTest::WriteFile(dir / "src/a.txt", std::string(100000, 'a'));
  struct stat scanned;
  // The plan records the device and inode of the real file, so the entries agree with what is on
  // disk.
  ASSERT_EQ(stat((dir / "src/a.txt").c_str(), &scanned), 0);
  std::vector<PlannedEntry> entries(3);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].name = entries[i].shownName = "file" + std::to_string(i) + ".txt";
    entries[i].hostPath = dir / "src/a.txt";
    entries[i].size = 100000;
    entries[i].device = scanned.st_dev;
    entries[i].inode = scanned.st_ino;
  }
  // Only the last entry is broken, so the two before it, of 100000 bytes each, can already be
  // under way when the failure comes. Its size and identity stay filled in, so nothing in the plan
  // itself gives the missing file away.
  entries[2].hostPath = dir / "src/vanished.txt";
  WriteOptions options;
  // Zeros of the right length are enough, because the output is measured here and not run.
  options.stub.assign(size_t(StubSize), 0);
  options.output = dir / "out/setup.exe";
  fs::create_directories(dir / "out");
  BuilderTest::WriteFile(options.output, "earlier build");
  // One thread and several must give the same result: the same error for the same entry, and
  // nothing left over from work done in parallel. The second round also starts from the directory
  // as the first left it.
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    options.threads = threads;
    WriteSummary summary;
    std::string error;
    EXPECT_FALSE(WriteSelfExtractor(options, entries, summary, error));
    // The error names the entry by its shown name, not by the path on the building machine.
    EXPECT_EQ(error, "file2.txt: " + std::string(strerror(ENOENT)));
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"setup.exe"});
    EXPECT_EQ(BuilderTest::ReadFile(options.output), "earlier build");
  }
  // The same plan without the missing file is written.
  entries.pop_back();
  WriteSummary summary;
  std::string error;
  // Succeeds with the same options as the last failing round, four threads included, so the
  // failures above came from the missing file alone.
  ASSERT_TRUE(WriteSelfExtractor(options, entries, summary, error)) << error;
  EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"setup.exe"});
  EXPECT_EQ(summary.entries, 2u);
  // The summary's byte count must cover the whole file, stub included, and not just the packed
  // entries.
  EXPECT_EQ(fs::file_size(options.output), summary.bytesOut);
}

}  // namespace
