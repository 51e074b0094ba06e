// What the extraction pass refuses to do with hostile or damaged archives:
// names that would leave the extraction directory, open a device or hold a
// character that Windows allows in no file name are refused (and nothing is
// written anywhere for them), an existing file is replaced only by data that
// verified, records that cannot be read are reported instead of extracted as
// empty files, and every prefix of an archive cut short ends its pass
// without claiming success.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "deflate_support.h"
#include "platform_host.h"
#include "resource.h"
#include "state.h"
#include "zipfix.h"

namespace {

using ZipFix::Bytes;
using ZipFix::Captions;
using ZipFix::Entry;
using ZipFix::LocalEntry;
using Tree = std::map<std::string, Bytes>;

std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// before.txt, the named entry, after.txt, written by Python's zipfile, which
// keeps names as given (UTF-8 for what is not ASCII).
Bytes Sandwich(const std::string& tag, const std::string& name) {
  std::string dir = ZipFix::ScratchDir(tag);
  ZipFix::Python(
      "import zipfile,sys\n"
      "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
      "  z.writestr('before.txt','B')\n"
      "  z.writestr(zipfile.ZipInfo(bytes.fromhex(sys.argv[2]).decode('utf-8')),'payload')\n"
      "  z.writestr('after.txt','A')\n",
      ZipFix::Quote(dir + "/s.zip") + " " + Hex(name));
  return ZipFix::ReadFile(dir + "/s.zip");
}

// ---- entry names ------------------------------------------------------------

struct NameCase {
  const char* tag;
  std::string name;
};
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.tag; }

class UnsafeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(UnsafeNames, AreRefusedAndNothingIsWrittenForThem) {
  const NameCase& c = GetParam();
  std::string root = ZipFix::ScratchDir(std::string("pass-unsafe-") + c.tag) + "/root";
  ZipFix::Session session(root, Sandwich(std::string("pass-unsafe-src-") + c.tag, c.name));
  std::vector<std::string> listed = session.List();
  // The listing shows the name as it stands.
  EXPECT_NE(std::find(listed.begin(), listed.end(), c.name), listed.end());
  session.SelectAll();
  Tree before = ZipFix::Tree(root);
  session.Extract("C:\\top\\out");

  Tree after = ZipFix::Tree(root);
  Tree expected = before;
  expected["C/top/"] = "";
  expected["C/top/out/"] = "";
  expected["C/top/out/before.txt"] = "B";
  expected["C/top/out/after.txt"] = "A";
  EXPECT_EQ(after, expected);
  ASSERT_EQ(HostSeam::Messages().size(), 2u);
  EXPECT_EQ(HostSeam::Messages()[0].text, c.name);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Unsafe file name ..", "Error"}));
  EXPECT_FALSE(AllExtracted);
  std::vector<bool> selection = HostSeam::ListSelection(session.dialog(), IDC_MAIN_WORKLIST);
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(selection[i], listed[i] == c.name) << listed[i];
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeNames,
    ::testing::Values(NameCase{"ParentSlash", "../evil.txt"}, NameCase{"ParentBackslash", "..\\evil.txt"},
                      NameCase{"ParentInside", "a/b/../../../evil.txt"}, NameCase{"ParentMixed", "a\\..//../evil.txt"},
                      NameCase{"ParentLast", "a/.."}, NameCase{"ThreeDots", "a/.../evil.txt"},
                      NameCase{"DotsAndBlank", ".. /evil.txt"}, NameCase{"RootThenParent", "/../evil.txt"},
                      NameCase{"Unc", "\\\\server\\share\\evil.txt"}, NameCase{"UncSlashes", "//server/share/evil.txt"},
                      NameCase{"UncServer", "//server/"}, NameCase{"DeviceNamespace", "\\\\.\\evil.txt"},
                      NameCase{"DeviceNamespaceSlashes", "//./evil.txt"}, NameCase{"LongPathPrefix", "\\\\?\\C:\\evil.txt"},
                      // A file name that ends in "." names a folder.
                      NameCase{"DotAlone", "."}, NameCase{"DotLast", "sub/."},
                      NameCase{"DriveAbsolute", "C:/evil.txt"}, NameCase{"DriveRelative", "C:evil.txt"},
                      NameCase{"OtherDrive", "D:\\evil.txt"}, NameCase{"Stream", "file.txt:hidden"},
                      NameCase{"Con", "CON"}, NameCase{"ConLowerWithExtension", "con.txt"},
                      NameCase{"NulInDirectory", "sub/Nul.tar.gz"}, NameCase{"AuxAsDirectory", "aux/file.txt"},
                      NameCase{"PrnWithBlank", "prn .txt"}, NameCase{"Com1", "com1"}, NameCase{"Com9", "dir\\COM9.log"},
                      NameCase{"Lpt1", "LPT1.txt"}, NameCase{"Lpt9Trailing", "x/lpt9."},
                      NameCase{"ConIn", "conin$"}, NameCase{"Star", "*"}, NameCase{"StarInName", "evil*.txt"},
                      NameCase{"Question", "report?.txt"}, NameCase{"StarInDirectory", "dir*/file.txt"},
                      NameCase{"LessThan", "a<b.txt"}, NameCase{"GreaterThan", "a>b.txt"},
                      NameCase{"Quote", "\"quoted\".txt"}, NameCase{"Pipe", "a|b.txt"},
                      NameCase{"ControlFirst", "\x01.txt"}, NameCase{"Tab", "tab\there.txt"},
                      NameCase{"ControlLast", "sub/x\x1F"}),
    [](const auto& info) { return std::string(info.param.tag); });

// Code page 1252's superscript digits make COM and LPT devices too. Writers
// store such names in UTF-8, so these are made by hand in the ANSI bytes the
// stub sees.
TEST(UnsafeNamesAnsi, SuperscriptDevicesAreRefused) {
  for (const char* name : {"com\xB9.txt", "LPT\xB2", "sub/Com\xB3.log"}) {
    SCOPED_TRACE(name);
    ZipFix::Session session(ZipFix::ScratchDir("pass-unsafe-ansi") + "/root",
                            LocalEntry(Entry{name, "x"}) + LocalEntry(Entry{"ok.txt", "ok"}));
    session.List();
    session.SelectAll();
    session.Extract("C:\\out");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Unsafe file name ..", "Error"}));
    EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")), (Tree{{"ok.txt", "ok"}}));
  }
}

// Wildcards in a name would make the existence test a search: here "*" and
// "report?.txt" would both find report1.txt, count as present, and the pass
// would claim success with nothing written. They are refused instead, and
// the file that was there stays as it was.
TEST(UnsafeNamesWildcards, NeverStandForExistingFiles) {
  ZipFix::Session session(ZipFix::ScratchDir("pass-unsafe-wildcards") + "/root",
                          LocalEntry(Entry{"*", "payload"}) + LocalEntry(Entry{"report?.txt", "new report"}));
  ZipFix::WriteFile(HostSeam::HostPath("C:\\out\\report1.txt"), "old report");
  session.List();
  session.SelectAll();
  OverwriteMode = OverwriteNever;
  session.Extract("C:\\out");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Unsafe file name ..", "Unsafe file name ..", "Error"}));
  EXPECT_FALSE(AllExtracted);
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")), (Tree{{"report1.txt", "old report"}}));
}

class UnusualNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(UnusualNames, ExtractAsBefore) {
  const NameCase& c = GetParam();
  ZipFix::Session session(ZipFix::ScratchDir(std::string("pass-unusual-") + c.tag) + "/root",
                          Sandwich(std::string("pass-unusual-src-") + c.tag, c.name));
  session.List();
  session.SelectAll();
  session.Extract("C:\\out");
  // Python's zipfile flags names outside ASCII as UTF-8: the stub writes
  // them in its code page (1252 here).
  std::string onDisk;
  ASSERT_TRUE(HostSeam::ToAnsi(c.name, onDisk));
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath(("C:\\out\\" + onDisk).c_str())), "payload");
  EXPECT_EQ(Captions(), std::vector<std::string>{"Success"});
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnusualNames,
    ::testing::Values(NameCase{"Blanks", "with blanks inside.txt"}, NameCase{"Dots", "a.b.c.txt"},
                      NameCase{"DoubleDotInside", "dots..inside.txt"}, NameCase{"LeadingDots", "...txt"},
                      NameCase{"CurrentDirectory", "./here.txt"}, NameCase{"HiddenStyle", "sub/.hidden"},
                      NameCase{"NonAscii", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt"}, NameCase{"Console", "console.txt"},
                      NameCase{"Com10", "com10.txt"}, NameCase{"LptAlone", "lpt.txt"}, NameCase{"NulPrefix", "nul_file"},
                      NameCase{"Conx", "conx"},
                      // Leading separators are dropped: joined behind the directory,
                      // Win32 reads a run of them as one, and the file lands inside.
                      NameCase{"RootSlash", "/lead.txt"}, NameCase{"RootBackslash", "\\lead.txt"},
                      NameCase{"RootSlashNested", "/sub/lead.txt"}, NameCase{"TwoSlashes", "//lead.txt"},
                      NameCase{"TwoBackslashes", "\\\\lead.txt"}, NameCase{"ThreeMixed", "/\\/lead.txt"}),
    [](const auto& info) { return std::string(info.param.tag); });

// ---- existing files are replaced only by verified data -----------------------

struct DamageCase {
  const char* name;
  Bytes archive;                   // one entry, a.txt, then z.txt unless the pass ends
  std::vector<std::string> captions;  // with a.txt existing before the pass
  std::optional<Bytes> fresh;      // a.txt afterwards when it did not exist; nullopt: absent
};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

std::vector<DamageCase> DamageCases() {
  Entry z{"z.txt", "zulu"};
  Entry wrongCrc{"a.txt", "new data"};
  wrongCrc.crc = 0xDEADBEEFu;
  wrongCrc.setCrc = true;
  Entry unknown{"a.txt", "new data", 14};
  // A last fixed-code block whose first code is literal/length 286, which
  // RFC 1951 3.2.6 never assigns: the decoder fails before writing anything,
  // and the CRC field 0 is the CRC of nothing (zlib: "invalid literal/length
  // code").
  Entry badDeflate{"a.txt", Bytes("\x1B\x03", 2), 8};
  badDeflate.crc = 0;
  badDeflate.setCrc = true;
  Entry good{"a.txt", "new data"};
  Bytes cut = LocalEntry(Entry{"a.txt", Bytes(5000, 'n')});
  cut.resize(cut.size() - 1000);

  // Half of a real Deflate stream (zlib, raw): the decoder runs out of input.
  Entry halfDeflate{"a.txt", "", 8};
  {
    std::string dir = ZipFix::ScratchDir("pass-damage-deflate");
    Bytes text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    ZipFix::WriteFile(dir + "/plain", text);
    ZipFix::Python("import zlib,sys\nd=open(sys.argv[1],'rb').read()\nc=zlib.compressobj(9,zlib.DEFLATED,-15)\n"
                   "open(sys.argv[2],'wb').write(c.compress(d)+c.flush())\n",
                   ZipFix::Quote(dir + "/plain") + " " + ZipFix::Quote(dir + "/raw"));
    Bytes raw = ZipFix::ReadFile(dir + "/raw");
    halfDeflate.data = raw.substr(0, raw.size() / 2);
    halfDeflate.crc = ZipFix::Crc32(text);
    halfDeflate.setCrc = true;
  }

  Bytes encrypted;
  {
    std::string dir = ZipFix::ScratchDir("pass-damage-encrypted");
    ZipFix::WriteFile(dir + "/a.txt", "new data");
    ZipFix::Run("cd " + ZipFix::Quote(dir) + " && zip -q -X -0 -P right enc.zip a.txt");
    encrypted = ZipFix::ReadFile(dir + "/enc.zip");
    // One flipped data byte after the encryption header: the password still
    // passes, the CRC does not.
    encrypted[30 + 5 + 12 + 3] ^= 0x40;
  }

  return {
      {"WrongCrc", LocalEntry(wrongCrc) + LocalEntry(z), {"Error"}, Bytes("new data")},
      {"UnknownMethod", LocalEntry(unknown) + LocalEntry(z), {"Error in extraction .."}, Bytes()},
      {"DecodingFailureWithMatchingCrc", LocalEntry(badDeflate) + LocalEntry(z), {"Error"}, Bytes()},
      // The listing says the archive is cut; the pass then fails the entry.
      {"ArchiveCutInsideTheData", cut, {"Error in archive ..", "Error"}, Bytes(4000, 'n')},
      {"DeflateStreamCutShort", LocalEntry(halfDeflate) + LocalEntry(z), {"Error"}, std::nullopt},
      {"CorruptEncryptedData", encrypted, {"Error"}, std::nullopt},
      {"GoodDataReplaces", LocalEntry(good) + LocalEntry(z), {"Success"}, Bytes("new data")},
  };
}

class ReplaceOnlyVerified : public ::testing::TestWithParam<DamageCase> {
 protected:
  void Run(bool existing) {
    const DamageCase& c = GetParam();
    session_ = std::make_unique<ZipFix::Session>(
        ZipFix::ScratchDir(std::string("pass-damage-") + c.name + (existing ? "-old" : "-new")) + "/root", c.archive);
    if (existing) ZipFix::WriteFile(HostSeam::HostPath("C:\\out\\a.txt"), "OLD CONTENTS");
    session_->List();
    session_->SelectAll();
    HostSeam::QueuePassword("right");
    session_->Extract("C:\\out");
  }
  Tree Out() const {
    Tree tree = ZipFix::Tree(HostSeam::HostPath("C:\\out"));
    tree.erase("z.txt");
    return tree;
  }
  std::unique_ptr<ZipFix::Session> session_;
};

TEST_P(ReplaceOnlyVerified, ExistingFileKeepsItsContentsUnlessTheEntryVerified) {
  const DamageCase& c = GetParam();
  Run(true);
  bool verified = c.captions == std::vector<std::string>{"Success"};
  // Exactly a.txt: no temporary file is left beside it.
  EXPECT_EQ(Out(), (Tree{{"a.txt", verified ? "new data" : "OLD CONTENTS"}}));
  std::vector<std::string> captions = Captions();
  if (c.captions[0] == "Error in extraction ..") {
    ASSERT_EQ(HostSeam::Messages().size(), 1u);
    EXPECT_EQ(HostSeam::Messages()[0].text, "Unknown compression type");
  }
  EXPECT_EQ(captions, c.captions);
  EXPECT_EQ(AllExtracted, verified);
  EXPECT_EQ(Platform::ListGetSel(session_->dialog(), IDC_MAIN_WORKLIST, 0) > 0, !verified);
}

// A file that did not exist keeps what was written, even when it failed.
TEST_P(ReplaceOnlyVerified, NewFileKeepsWhatWasWritten) {
  const DamageCase& c = GetParam();
  Run(false);
  Tree out = Out();
  if (c.fresh)
    EXPECT_EQ(out, (Tree{{"a.txt", *c.fresh}}));
  else
    EXPECT_EQ(out.size(), 1u);  // damaged output, whatever it holds
  EXPECT_EQ(Captions(), c.captions);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceOnlyVerified, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// When the old file cannot be replaced (here: a directory holds its name),
// the temporary file goes and the entry fails as a file that cannot be
// created.
TEST(ReplaceOnlyVerifiedCorner, DirectoryInThePlaceOfTheFile) {
  ZipFix::Session session(ZipFix::ScratchDir("pass-damage-dir") + "/root", LocalEntry(Entry{"a.txt", "new"}));
  ZipFix::WriteFile(HostSeam::HostPath("C:\\out\\a.txt\\inside"), "x");
  session.List();
  session.SelectAll();
  session.Extract("C:\\out");
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")), (Tree{{"a.txt/", ""}, {"a.txt/inside", "x"}}));
  ASSERT_EQ(HostSeam::Messages().size(), 2u);
  EXPECT_EQ(HostSeam::Messages()[0].text, "C:\\out\\a.txt");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Can't open the file ..", "Error"}));
}

// ---- records that cannot be read as they stand ------------------------------


// A local header with flag bit 3 and zero sizes, as streaming writers leave it.
Bytes StreamedHeader(const std::string& name, uint16_t method, uint16_t extraFlags = 0) {
  return ZipFix::Le32(0x04034B50u) + ZipFix::Le16(20) + ZipFix::Le16(0x08 | extraFlags) + ZipFix::Le16(method) + ZipFix::Le16(0) +
         ZipFix::Le16(0) + ZipFix::Le32(0) + ZipFix::Le32(0) + ZipFix::Le32(0) + ZipFix::Le16(static_cast<uint32_t>(name.size())) +
         ZipFix::Le16(0) + name;
}

Bytes Descriptor(uint32_t crc, uint32_t size) { return ZipFix::Le32(0x08074B50u) + ZipFix::Le32(crc) + ZipFix::Le32(size) + ZipFix::Le32(size); }

struct RecordCase {
  const char* name;
  Bytes archive;
  std::vector<std::string> captions;
  Tree out;  // below C:\out afterwards
};
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

std::vector<RecordCase> RecordCases() {
  Entry z{"z.txt", "zulu"};
  Entry shortEncrypted{"e.txt", "12345", 0, 0x01};
  Bytes huge = LocalEntry(Entry{"huge.bin", "x"});
  huge.replace(18, 4, ZipFix::Le32(0x80000000u));
  Bytes encryptedCut = LocalEntry(Entry{"e.txt", Bytes(40, 'e'), 0, 0x01});
  encryptedCut.resize(30 + 5 + 7);
  return {
      {"StreamedEmptyBeforeDescriptor", StreamedHeader("empty.txt", 0) + Descriptor(0, 0) + LocalEntry(z),
       {"Success"}, {{"empty.txt", ""}, {"z.txt", "zulu"}}},
      {"StreamedEmptyBeforeHeader", StreamedHeader("empty.txt", 0) + LocalEntry(z), {"Success"},
       {{"empty.txt", ""}, {"z.txt", "zulu"}}},
      // Where the end of an entry cannot be found, the listing also says that
      // the archive is damaged: whatever follows is out of reach.
      {"StreamedWithDataFollowing", StreamedHeader("data.txt", 0) + "some data" + Descriptor(0, 9) + LocalEntry(z),
       {"Error in archive ..", "Can't read the archive ..", "Error"}, {}},
      {"StreamedAtEndOfFile", LocalEntry(z) + StreamedHeader("last.txt", 0),
       {"Error in archive ..", "Can't read the archive ..", "Error"}, {{"z.txt", "zulu"}}},
      {"EncryptedShorterThanItsHeader", LocalEntry(shortEncrypted) + LocalEntry(z),
       {"Can't read the archive ..", "Error"}, {{"z.txt", "zulu"}}},
      {"EncryptedHeaderCutByEndOfFile", LocalEntry(z) + encryptedCut,
       {"Error in archive ..", "Can't read the archive ..", "Error"}, {{"z.txt", "zulu"}}},
      {"SizePastTwoGigabytes", LocalEntry(z) + huge, {"Error in archive ..", "Can't read the archive ..", "Error"},
       {{"z.txt", "zulu"}}},
  };
}

class UnreadableRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(UnreadableRecords, AreReportedNotExtracted) {
  const RecordCase& c = GetParam();
  ZipFix::Session session(ZipFix::ScratchDir(std::string("pass-record-") + c.name) + "/root", c.archive);
  session.List();
  session.SelectAll();
  session.Extract("C:\\out");
  EXPECT_EQ(Captions(), c.captions);
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")), c.out);
  EXPECT_EQ(HostSeam::PasswordPrompts(), 0);
  EXPECT_EQ(AllExtracted, c.captions.back() == "Success");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableRecords, ::testing::ValuesIn(RecordCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Info-ZIP with -fd leaves the sizes 0 in the local header and puts them in
// a descriptor behind the data: the entry is found by its Deflate stream and
// checked by the descriptor's CRC. Writing to a pipe, it gives the sizes in
// a Zip64 field instead.
TEST(StreamedRealTool, ExtractsWhatInfoZipStreamed) {
  std::string dir = ZipFix::ScratchDir("pass-record-streamed");
  ZipFix::WriteFile(dir + "/t.txt", "not empty at all");
  for (const char* command : {"zip -q -fd out.zip t.txt", "cat t.txt | zip -q - - > out.zip"}) {
    SCOPED_TRACE(command);
    ZipFix::Run("cd " + ZipFix::Quote(dir) + " && rm -rf out.zip root && " + command);
    ZipFix::Session session(dir + "/root", ZipFix::ReadFile(dir + "/out.zip"));
    std::vector<std::string> listed = session.List();
    ASSERT_EQ(listed.size(), 1u);
    session.SelectAll();
    session.Extract("C:\\out");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Success"}));
    EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")), (Tree{{listed[0], "not empty at all"}}));
  }
}

// ---- archives cut short -------------------------------------------------------

// Where each local entry of an archive ends: a prefix of at least `named`
// bytes holds its header and name (so the entry is listed), one of at least
// `whole` bytes its data as well, and the entry's record ends at `end`
// (after its data descriptor, when it has one).
struct EntrySpan {
  size_t named, whole, end;
};

std::vector<EntrySpan> EntrySpans(const Bytes& zip) {
  std::vector<EntrySpan> spans;
  LocalHeaderRecord header;
  for (size_t at = 0; at + sizeof header <= zip.size() && zip.compare(at, 4, "PK\x03\x04") == 0;) {
    memcpy(&header, zip.data() + at, sizeof header);
    size_t named = at + sizeof header + header.NameLength;
    size_t whole = named + header.ExtraLength + header.CompressedSize;
    at = whole;
    if (zip.compare(at, 4, "PK\x07\x08") == 0) at += 16;  // a data descriptor
    spans.push_back({named, whole, at});
  }
  return spans;
}

// Every prefix of a real archive (stored, deflated and encrypted entries)
// ends its pass; an item is deselected only when its file is whole, so a
// success claims only complete files; nothing is ever written outside the
// extraction directory. The pass reports success exactly when the cut
// falls right after a complete entry, or inside the central directory
// behind the last one: a cut anywhere else is damage.
TEST(CutShort, EveryPrefixEndsAndDeselectsOnlyWholeFiles) {
  std::string dir = ZipFix::ScratchDir("pass-prefix");
  const Tree source{{"plain.txt", "plain text, stored"}, {"deflate.txt", Bytes(600, 'd')}, {"secret.txt", "secret text"}};
  for (const auto& [name, bytes] : source) ZipFix::WriteFile(dir + "/s/" + name, bytes);
  ZipFix::Run("cd " + ZipFix::Quote(dir + "/s") +
              " && zip -q -0 ../a.zip plain.txt && zip -q ../a.zip deflate.txt && zip -q -0 -P pw ../a.zip secret.txt");
  Bytes archive = ZipFix::ReadFile(dir + "/a.zip");
  std::vector<EntrySpan> spans = EntrySpans(archive);
  ASSERT_EQ(spans.size(), source.size());

  std::string root = dir + "/root";
  size_t successes = 0;
  for (size_t length = 0; length <= archive.size(); ++length) {
    SCOPED_TRACE(length);
    size_t named = 0;
    bool allWhole = true;
    for (const EntrySpan& span : spans) {
      if (span.named > length) break;
      ++named;
      allWhole = allWhole && span.whole <= length;
    }
    ZipFix::Session session(root, archive.substr(0, length));
    ZipFix::Run("rm -rf " + ZipFix::Quote(root + "/C/out"));
    Tree before = ZipFix::Tree(root);
    std::vector<std::string> listed = session.List();
    session.SelectAll();
    HostSeam::QueuePassword("pw");
    session.Extract("C:\\out");

    Tree out = ZipFix::Tree(HostSeam::HostPath("C:\\out"));
    std::vector<bool> selection = HostSeam::ListSelection(session.dialog(), IDC_MAIN_WORKLIST);
    for (size_t i = 0; i < listed.size(); ++i)
      if (!selection[i]) EXPECT_EQ(out[listed[i]], source.at(listed[i])) << listed[i];
    ASSERT_EQ(listed.size(), named);
    bool atAnEnd = named > 0 && (length == spans[named - 1].end ||
                                 (named == spans.size() && length >= spans.back().end + 4));
    EXPECT_EQ(AllExtracted, allWhole && atAnEnd);
    successes += AllExtracted;
    Tree after = ZipFix::Tree(root);
    for (const auto& item : after)
      if (!before.count(item.first)) EXPECT_EQ(item.first.rfind("C/out/", 0), 0u) << item.first;
  }
  // The whole archive succeeds, and so does every prefix that ends right
  // behind an entry or 4 or more bytes into the central directory: no other.
  EXPECT_TRUE(AllExtracted);
  EXPECT_EQ(successes, (archive.size() - (spans.back().end + 4) + 1) + spans.size());
}

// ---- the declared size ---------------------------------------------------------

// The size the local header declares bounds what an entry may write, and
// the data must give exactly that many bytes, whatever its CRC says.
TEST(DeclaredSize, BoundsTheOutputAndMustBeMet) {
  struct Row {
    const char* name;
    size_t actual;     // bytes the stream gives
    uint32_t declared;
    size_t written;    // bytes in the file afterwards, at most
  };
  for (Row row : {Row{"MoreThanDeclared", 10000000, 5, 5}, Row{"FewerThanDeclared", 5, 10, 5}}) {
    SCOPED_TRACE(row.name);
    Bytes data(row.actual, 'a');
    Entry entry{"big.txt", DeflateFix::ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY), 8};
    entry.crc = ZipFix::Crc32(data);
    entry.setCrc = true;
    Bytes record = LocalEntry(entry);
    record.replace(22, 4, Bytes{char(row.declared & 0xFF), char(row.declared >> 8 & 0xFF), char(row.declared >> 16 & 0xFF),
                                char(row.declared >> 24)});
    ZipFix::Session session(ZipFix::ScratchDir("pass-declared-size") + "/root", record + LocalEntry(Entry{"z.txt", "z"}));
    session.List();
    session.SelectAll();
    session.Extract("C:\\out");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Error"}));
    EXPECT_LE(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\big.txt")).size(), row.written);
    EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\z.txt")), "z");
  }
}

// ---- path limits --------------------------------------------------------------

// ExtractDir joined with the name may be 259 characters, MAX_PATH less its
// NUL; one more fails at file creation with the path shown, and the walk
// goes on. Names longer than the walker's name buffer take the same way.
TEST(PathLimit, LongestPathWorksOneMoreIsRefused) {
  std::string extractDir = "C:\\" + std::string(100, 'd') + "\\" + std::string(100, 'e');  // 204
  std::string fits = std::string(50, 'f') + ".txt";                                         // 204 + 1 + 54 = 259
  std::string over = "s/" + std::string(49, 'o') + ".txt";                                   // 260
  std::string huge = std::string(300, 'h') + ".txt";
  ZipFix::Session session(ZipFix::ScratchDir("pass-pathlimit") + "/root",
                          LocalEntry(Entry{fits, "fits"}) + LocalEntry(Entry{over, "over"}) +
                              LocalEntry(Entry{huge, "huge"}) + LocalEntry(Entry{"z.txt", "z"}));
  session.List();
  session.SelectAll();
  session.Extract(extractDir);

  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath((extractDir + "\\" + fits).c_str())), "fits");
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath((extractDir + "\\z.txt").c_str())), "z");
  Tree out = ZipFix::Tree(HostSeam::HostPath(extractDir.c_str()));
  EXPECT_EQ(out.size(), 2u);
  const auto& messages = HostSeam::Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, extractDir + "\\s\\" + std::string(49, 'o') + ".txt");
  EXPECT_EQ(messages[1].text, extractDir + "\\" + huge);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Can't open the file ..", "Can't open the file ..", "Error"}));
}

// An existing file is replaced through a temporary file beside it, so a
// failed entry leaves it whole. Where the 8.3 temporary name would pass the
// path limit a 4-character one is used; where none fits, the file is
// overwritten in place, and then a failed entry does damage it.
TEST(PathLimit, DeepFilesAreStillReplaced) {
  struct Row {
    size_t prefix;  // the file's folder with its backslash
    const char* name;
    bool throughTemporary;
  };
  const std::string extractDir = "C:\\" + std::string(100, 'd');
  for (Row row : {Row{259 - 12 + 2, "a.txt", true}, Row{259 - 4 + 2, "ab", false}}) {
    for (bool good : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (good ? " good" : " bad CRC"));
      std::string entry = std::string(row.prefix - extractDir.size() - 2, 'e') + "/" + row.name;
      std::string path = extractDir + "\\" + entry;
      path[path.rfind('/')] = '\\';
      Entry replacement{entry, "new"};
      replacement.crc = good ? ZipFix::Crc32("new") : 0xBADu;
      replacement.setCrc = true;
      ZipFix::Session session(ZipFix::ScratchDir("pass-deep-replace") + "/root", LocalEntry(replacement));
      ZipFix::WriteFile(HostSeam::HostPath(path.c_str()), "old");
      session.List();
      session.SelectAll();
      session.Extract(extractDir);
      EXPECT_EQ(Captions(), (std::vector<std::string>{good ? "Success" : "Error"}));
      std::string kept = good ? "new" : row.throughTemporary ? "old" : "new";
      EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath(path.c_str())), kept);
      EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath(extractDir.c_str())).size(), 2u);  // the folder and the file
    }
  }
}

}  // namespace
