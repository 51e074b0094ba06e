// Entry names as their writers meant them: UTF-8 names (flag bit 11, or an
// Info-ZIP Unicode Path field made from the very name) are shown and
// created in the ANSI code page when they convert exactly, and keep their
// bytes otherwise; in double-byte code pages names are split by whole
// characters, so a trail byte 0x5C is never a separator. One table, each
// row a name, a code page, and where the entry must land (or that it is
// refused); nothing may land outside the extraction directory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform_host.h"
#include "state.h"
#include "zipfix.h"

namespace {

using ZipFix::Bytes;
using ZipFix::Captions;
using ZipFix::Entry;
using ZipFix::Le16;
using ZipFix::Le32;
using ZipFix::LocalEntry;
using Tree = std::map<std::string, Bytes>;

constexpr uint16_t Utf8Flag = 0x0800;


// The Unicode Path field (0x7075, version 1) for a stored name; crcOf is
// the name whose CRC-32 it carries.
Bytes UnicodePath(const Bytes& utf8, const Bytes& crcOf) {
  Bytes data = "\x01" + Le32(ZipFix::Crc32(crcOf)) + utf8;
  return Le16(0x7075) + Le16(uint32_t(data.size())) + data;
}

struct NameCase {
  const char* label;
  uint32_t codePage;
  Bytes stored;     // the name bytes in the local header
  uint16_t flags;   // 0 or the UTF-8 flag
  Bytes extra;      // the extra field
  Bytes listed;     // the list item (ANSI bytes)
  Bytes landsAt;    // path below the extraction directory, "/" separated; empty: refused as unsafe
};
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

const NameCase Cases[] = {
    {"Utf8FlagConverts1252", 1252, "Gr\xC3\xBC\xC3\x9F" "e.txt", Utf8Flag, "", "Gr\xFC\xDF" "e.txt", "Gr\xFC\xDF" "e.txt"},
    {"Utf8FlagConverts1251", 1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", Utf8Flag, "",
     "\xCF\xF0\xE8\xE2\xE5\xF2.txt", "\xCF\xF0\xE8\xE2\xE5\xF2.txt"},
    // Not in 1252: the name keeps its bytes, inside the target.
    {"Utf8BeyondTheCodePageKeepsItsBytes", 1252, "\xE6\x97\xA5\xE6\x9C\xAC.txt", Utf8Flag, "",
     "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
    // Fullwidth dots and slashes, and the division slash, which best-fit
    // would make "../../x": no exact form, so the bytes stay, harmless.
    {"LookalikesAreNoSeparators", 1252, "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F\xEF\xBC\x8E\xEF\xBC\x8E\xE2\x88\x95x", Utf8Flag,
     "", "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F\xEF\xBC\x8E\xEF\xBC\x8E\xE2\x88\x95x",
     "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F\xEF\xBC\x8E\xEF\xBC\x8E\xE2\x88\x95x"},
    // The yen sign becomes 0x5C, the backslash, by best-fit in 932.
    {"YenIsNoBackslashIn932", 932, "a\xC2\xA5..\xC2\xA5x", Utf8Flag, "", "a\xC2\xA5..\xC2\xA5x", "a\xC2\xA5..\xC2\xA5x"},
    {"UnicodePathFieldUsed", 1252, "Gr?e.txt", 0, UnicodePath("Gr\xC3\xBC\xC3\x9F" "e.txt", "Gr?e.txt"),
     "Gr\xFC\xDF" "e.txt", "Gr\xFC\xDF" "e.txt"},
    {"UnicodePathOfAnotherNameIgnored", 1252, "Gruesse.txt", 0, UnicodePath("Gr\xC3\xBC\xC3\x9F" "e.txt", "other"),
     "Gruesse.txt", "Gruesse.txt"},
    // Japanese names with 0x5C trail bytes: "ソフト/表示.txt", flagged UTF-8
    // and as code-page bytes; the folder is made whole.
    {"Utf8JapaneseIn932", 932, "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/\xE8\xA1\xA8\xE7\xA4\xBA.txt", Utf8Flag, "",
     "\x83\x5C\x83\x74\x83\x67/\x95\x5C\x8E\xA6.txt", "\x83\x5C\x83\x74\x83\x67/\x95\x5C\x8E\xA6.txt"},
    {"ShiftJisBytesIn932", 932, "\x83\x5C\x83\x74\x83\x67/\x95\x5C\x8E\xA6.txt", 0, "",
     "\x83\x5C\x83\x74\x83\x67/\x95\x5C\x8E\xA6.txt", "\x83\x5C\x83\x74\x83\x67/\x95\x5C\x8E\xA6.txt"},
    {"ChineseIn936", 936, "\xE8\xBD\xAF\xE4\xBB\xB6/\xE8\xA1\xA8.txt", Utf8Flag, "", "\xC8\xED\xBC\xFE/\xB1\xED.txt",
     "\xC8\xED\xBC\xFE/\xB1\xED.txt"},
    // Traversal tries with lead bytes. A lead byte takes the backslash after
    // it as its trail, and ".." behind that is a component of its own.
    {"LeadByteBeforeBackslashDotDot", 932, "\x83\\..\\..\\evil.txt", 0, "", "\x83\\..\\..\\evil.txt", ""},
    // A lead byte cannot take "/" (no trail byte is below 0x40): the slash
    // separates, and ".." is a component.
    {"LeadByteBeforeSlash", 932, "x\x83/../../evil.txt", 0, "", "x\x83/../../evil.txt", ""},
    // In 949 0x5C is no trail byte: the backslash separates.
    {"BackslashAfterALeadByteIn949", 949, "a\x81\\..\\..\\evil.txt", 0, "", "a\x81\\..\\..\\evil.txt", ""},
    // A lead byte without its trail byte is no text in the code page, and
    // Win32 drops it: "sub/tail\x83" would be sub\tail, "CON\x81" the
    // console and "x\x81" the file x. Such names are refused.
    // A file whose name ends in a 0x5C trail byte (表, 95 5C) is no folder.
    {"TrailByte5CLastIn932", 932, "sub/\x95\x5C", 0, "", "sub/\x95\x5C", "sub/\x95\x5C"},
    {"LeadByteLastInTheName", 932, "sub/tail\x83", 0, "", "sub/tail\x83", ""},
    {"LoneLeadByteMakesConTheConsole", 932, "CON\x81", 0, "", "CON\x81", ""},
    {"LoneLeadByteBeforeADot", 932, "x\x81.txt", 0, "", "x\x81.txt", ""},
    {"LoneLeadByteIn949", 949, "sub/x\xB9", 0, "", "sub/x\xB9", ""},
    // COM and LPT with a superscript 1, 2 or 3 are devices: which bytes
    // spell one depends on the code page.
    {"SuperscriptOneIn1252", 1252, "COM\xB9", 0, "", "COM\xB9", ""},
    {"B9IsAKatakanaIn932", 932, "COM\xB9", 0, "", "COM\xB9", "COM\xB9"},
    {"B9IsALetterIn1250", 1250, "lpt\xB9.txt", 0, "", "lpt\xB9.txt", "lpt\xB9.txt"},
    {"SuperscriptTwoIn949", 949, "COM\xA9\xF7", 0, "", "COM\xA9\xF7", ""},
    {"Utf8SuperscriptTwoIn949", 949, "COM\xC2\xB2", Utf8Flag, "", "COM\xA9\xF7", ""},
    {"SuperscriptThreeIn949WithExtension", 949, "sub/Lpt\xA9\xF8.log", 0, "", "sub/Lpt\xA9\xF8.log", ""},
    // A "." component names the folder it stands in: into a folder that
    // does not exist yet, "sub/./a.txt" lands at sub/a.txt.
    {"DotComponentInANewFolder", 1252, "sub/./a.txt", 0, "", "sub/./a.txt", "sub/a.txt"},
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, LandWhereTheirWriterMeant) {
  const NameCase& c = GetParam();
  Entry entry{c.stored, "payload"};
  entry.flags = c.flags;
  entry.extra = c.extra;
  std::string root = ZipFix::ScratchDir(std::string("names-") + c.label) + "/root";
  ZipFix::Session session(root, LocalEntry(entry) + LocalEntry(Entry{"z.txt", "z"}));
  HostSeam::SetCodePage(c.codePage);
  std::vector<std::string> listed = session.List();
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0] == c.listed || listed[1] == c.listed) << listed[0] << " / " << listed[1];
  session.SelectAll();
  session.Extract("C:\\top\\out");

  Tree everything = ZipFix::Tree(root + "/C");
  for (const auto& [path, bytes] : everything)
    if (path != "sfx.exe" && path != "top/" && path != "top/out/")
      EXPECT_EQ(path.rfind("top/out/", 0), 0u) << "written outside the target: " << path;
  Tree out = ZipFix::Tree(root + "/C/top/out");
  if (c.landsAt.empty()) {
    EXPECT_EQ(Captions().front(), "Unsafe file name ..");
    EXPECT_EQ(out, (Tree{{"z.txt", "z"}}));
  } else {
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Success"}));
    // Exactly the file and its folders: no folder cut at a trail byte.
    Tree expected{{"z.txt", "z"}, {c.landsAt, "payload"}};
    for (size_t at = c.landsAt.find('/'); at != std::string::npos; at = c.landsAt.find('/', at + 1))
      expected[c.landsAt.substr(0, at + 1)] = "";
    EXPECT_EQ(out, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, Names, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
