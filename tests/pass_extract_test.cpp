// The extraction pass over whole archives: trees made by Info-ZIP zip, 7-Zip
// and Python's zipfile (stored, deflated, encrypted) extract to the same
// bytes; each failure of the pass shows its message and leaves its item
// selected; directories, the status line, the extraction directory forms and
// equal names behave as the pass promises.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "deflate_support.h"
#include "platform_host.h"
#include "resource.h"
#include "state.h"
#include "zipfix.h"

namespace HostSeam {
// Messages compare by text and caption: every box of the pass is MB_OK.
bool operator==(const Message& a, const Message& b) { return a.text == b.text && a.caption == b.caption; }
std::ostream& operator<<(std::ostream& out, const Message& m) { return out << "[" << m.text << " | " << m.caption << "]"; }
}  // namespace HostSeam

namespace {

using HostSeam::Message;
using ZipFix::Bytes;
using ZipFix::Entry;
using ZipFix::LocalEntry;

const Message Success{"All files have been extracted.", "Success", 0};
const Message Failure{"The selected file(s) couldn't get extracted.", "Error", 0};

Bytes Pattern(size_t size, uint32_t seed) {
  Bytes out(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<char>(seed >> 16);
  }
  return out;
}

// Files of every size class: empty, small text, compressible, incompressible
// (deflating writers store it), nested, and an empty directory.
void MakeTree(const std::string& tree) {
  ZipFix::WriteFile(tree + "/readme.txt", "Read me.\r\n");
  ZipFix::WriteFile(tree + "/empty.txt", "");
  ZipFix::WriteFile(tree + "/sub dir/noise.bin", Pattern(40000, 7));
  ZipFix::WriteFile(tree + "/sub dir/deeper/x.txt", Bytes(70000, 'x') + "end");
  ZipFix::Run("mkdir -p " + ZipFix::Quote(tree + "/empty dir"));
}

const char* const PythonWriter =
    "import zipfile,os,sys\n"
    "mode = zipfile.ZIP_STORED if sys.argv[1] == 'stored' else zipfile.ZIP_DEFLATED\n"
    "with zipfile.ZipFile('out.zip','w',mode) as z:\n"
    "  for r,ds,fs in sorted(os.walk('tree')):\n"
    "    for n in sorted(ds): z.write(os.path.join(r,n))\n"
    "    for n in sorted(fs): z.write(os.path.join(r,n))\n";

struct ToolCase {
  const char* name;
  std::string command;  // run in the tree's parent; makes out.zip from tree/
  const char* password; // typed at the first prompt; nullptr: no prompt
};
void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

// A tree with each file's contents shortened to its size and CRC-32, so
// that a difference prints readably.
std::map<std::string, std::string> Digest(const std::map<std::string, Bytes>& tree) {
  std::map<std::string, std::string> out;
  for (const auto& [path, bytes] : tree)
    out[path] = std::to_string(bytes.size()) + ":" + std::to_string(ZipFix::Crc32(bytes));
  return out;
}

std::vector<ToolCase> ToolCases() {
  return {
      {"InfoZipDeflated", "zip -q -r out.zip tree", nullptr},
      // Names rooted at ".": "./", "./tree/", "./tree/readme.txt" ..., into
      // an extraction directory that does not exist yet.
      {"BsdtarRootedAtDot", "mkdir dot && cp -r tree dot/ && cd dot && bsdtar --format zip -cf ../out.zip .", nullptr},
      {"InfoZipStored", "zip -q -r -0 out.zip tree", nullptr},
      {"InfoZipEncrypted", "zip -q -r -P 'sesame 1' out.zip tree", "sesame 1"},
      {"InfoZipEncryptedStored", "zip -q -r -0 -P 'sesame 1' out.zip tree", "sesame 1"},
      {"SevenZip", "7z a -tzip -bd out.zip tree >/dev/null", nullptr},
      {"SevenZipZipCrypto", "7z a -tzip -bd -pOpen7 -mem=ZipCrypto out.zip tree >/dev/null", "Open7"},
      {"SevenZipZipCryptoStored", "7z a -tzip -bd -mx0 -pOpen7 -mem=ZipCrypto out.zip tree >/dev/null", "Open7"},
      {"PythonDeflated", "python3 -c " + ZipFix::Quote(PythonWriter) + " deflated", nullptr},
      {"PythonStored", "python3 -c " + ZipFix::Quote(PythonWriter) + " stored", nullptr},
  };
}

class RealToolExtraction : public ::testing::TestWithParam<ToolCase> {};

TEST_P(RealToolExtraction, ExtractsTheTreeByteForByte) {
  const ToolCase& tool = GetParam();
  std::string dir = ZipFix::ScratchDir(std::string("pass-tool-") + tool.name);
  MakeTree(dir + "/tree");
  ZipFix::Run("cd " + ZipFix::Quote(dir) + " && " + tool.command);

  ZipFix::Session session(dir + "/root", ZipFix::ReadFile(dir + "/out.zip"));
  session.List();
  session.SelectAll();
  if (tool.password) HostSeam::QueuePassword(tool.password);
  session.Extract("C:\\out");

  EXPECT_EQ(Digest(ZipFix::Tree(HostSeam::HostPath("C:\\out\\tree"))), Digest(ZipFix::Tree(dir + "/tree")));
  EXPECT_EQ(HostSeam::Messages(), std::vector<Message>{Success});
  EXPECT_TRUE(AllExtracted);
  EXPECT_EQ(Platform::ListSelCount(session.dialog(), IDC_MAIN_WORKLIST), 0);
  // The password typed once is remembered for every later entry.
  EXPECT_EQ(HostSeam::PasswordPrompts(), tool.password ? 1 : 0);
  EXPECT_EQ(std::string(LastExtractDir.Text()).rfind("C:\\out\\tree", 0), 0u) << LastExtractDir.Text();
}

INSTANTIATE_TEST_SUITE_P(Tools, RealToolExtraction, ::testing::ValuesIn(ToolCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the failure table --------------------------------------------------

struct FailureCase {
  const char* name;
  Bytes archive;
  std::vector<std::string> passwords;  // typed at the prompts
  std::vector<Message> messages;       // in order, the summary included
  std::vector<bool> selection;         // afterwards, in list order
  std::map<std::string, Bytes> out;    // the tree below C:\out afterwards
  bool limitWrites = false;            // the disk takes 3 bytes in all
  bool failClose = false;              // the first close of an output file fails
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

Entry Stored(const std::string& name, const Bytes& data) { return Entry{name, data}; }

std::vector<FailureCase> FailureCases() {
  Entry a = Stored("a.txt", "alpha");
  Entry z = Stored("z.txt", "zulu");
  Entry badCrc = Stored("bad.txt", "payload");
  badCrc.crc = 0x12345678u;
  badCrc.setCrc = true;
  Entry unknown = Stored("m.txt", "shrunk?");
  unknown.method = 1;
  // blk is a file, so blk/sub cannot become a directory.
  Entry blocker = Stored("blk", "I am a file");
  Entry underFile = Stored("blk/sub/x.txt", "never");
  // A file cannot be created below a file.
  Entry beside = Stored("blk/y.txt", "never");

  Bytes encrypted;  // an Info-ZIP entry encrypted with "right"
  {
    std::string dir = ZipFix::ScratchDir("pass-failure-encrypted");
    ZipFix::WriteFile(dir + "/s.txt", "secret text");
    // Made again while one of the wrong passwords typed would pass by chance.
    for (int attempt = 0; attempt < 20; ++attempt) {
      ZipFix::Run("cd " + ZipFix::Quote(dir) + " && rm -f enc.zip && zip -q -0 -P right -D enc.zip s.txt");
      encrypted = ZipFix::ReadFile(dir + "/enc.zip");
      if (!ZipFix::PassesCheckByChance(encrypted, {"one", "two", "three"})) break;
    }
  }

  return {
      {"PasswordRefusedAfterThreePrompts", encrypted, {"one", "two", "three"}, {}, {true}, {}},
      {"DirectoryCannotBeCreated",
       LocalEntry(blocker) + LocalEntry(underFile) + LocalEntry(z),
       {},
       {{"C:\\out\\blk\\sub", "Error in directory ..", 0}, Failure},
       {false, true, true},  // the walk stopped before z.txt
       {{"blk", "I am a file"}}},
      // The box names the folder's output path, with its backslash.
      {"DirectoryEntryOverAFile",
       LocalEntry(blocker) + LocalEntry(Stored("blk/", "")) + LocalEntry(z),
       {},
       {{"C:\\out\\blk\\", "Can't open the file ..", 0}, Failure},
       {false, true, false},
       {{"blk", "I am a file"}, {"z.txt", "zulu"}}},
      {"OutputFileCannotBeCreated",
       LocalEntry(blocker) + LocalEntry(beside) + LocalEntry(z),
       {},
       {{"C:\\out\\blk\\y.txt", "Can't open the file ..", 0}, Failure},
       {false, true, false},
       {{"blk", "I am a file"}, {"z.txt", "zulu"}}},
      {"UnknownCompressionType",
       LocalEntry(a) + LocalEntry(unknown) + LocalEntry(z),
       {},
       {{"Unknown compression type", "Error in extraction ..", 0}},
       {false, true, true},
       {{"a.txt", "alpha"}, {"m.txt", ""}}},
      {"CrcMismatch",
       LocalEntry(badCrc) + LocalEntry(z),
       {},
       {Failure},
       {true, false},
       {{"bad.txt", "payload"}, {"z.txt", "zulu"}}},
      {"WriteFailure", LocalEntry(a) + LocalEntry(z), {}, {Failure}, {true, true}, {{"a.txt", "alp"}, {"z.txt", ""}}, true},
      {"CloseFailure",
       LocalEntry(a) + LocalEntry(z),
       {},
       {{"C:\\out\\a.txt", "Cannot close the file ..", 0}, Success},
       {false, false},
       {{"a.txt", "alpha"}, {"z.txt", "zulu"}},
       false,
       true},
      {"AllExtracted", LocalEntry(a) + LocalEntry(z), {}, {Success}, {false, false}, {{"a.txt", "alpha"}, {"z.txt", "zulu"}}},
      // A deflated "r": a stored block of "abc", then a block of the
      // reserved type 3 with the last-block bit, which decodes to nothing
      // and ends the stream; CRC and size match (a central directory follows).
      {"ReservedBlockTypeEndsTheStream",
       ZipFix::ReadFile(std::string(SFX_SOURCE_DIR) + "/tests/support/reserved-block-type.zipdata"),
       {},
       {Success},
       {false},
       {{"r", "abc"}}},
  };
}

class PassFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PassFailures, ShowTheirMessageAndLeaveTheirItemSelected) {
  const FailureCase& c = GetParam();
  std::string dir = ZipFix::ScratchDir(std::string("pass-fail-") + c.name);
  ZipFix::Session session(dir + "/root", c.archive);
  session.List();
  session.SelectAll();
  for (const std::string& p : c.passwords) HostSeam::QueuePassword(p);
  if (c.limitWrites) HostSeam::LimitWrites(3);
  if (c.failClose) HostSeam::FailNextClose();
  session.Extract("C:\\out");

  EXPECT_EQ(HostSeam::Messages(), c.messages);
  std::vector<bool> selection = HostSeam::ListSelection(session.dialog(), IDC_MAIN_WORKLIST);
  EXPECT_EQ(selection, c.selection);
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")), c.out);
  bool success = !c.messages.empty() && c.messages.back() == Success;
  EXPECT_EQ(AllExtracted, success);
  EXPECT_EQ(HostSeam::PasswordPrompts(), static_cast<int>(c.passwords.size()));
  if (!c.messages.empty() && c.messages.back() == Failure)
    EXPECT_EQ(HostSeam::StatusText(session.dialog()), "The selected file(s) couldn't get extracted");
}

INSTANTIATE_TEST_SUITE_P(Table, PassFailures, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- shape of the pass ----------------------------------------------------

class PassShape : public ::testing::Test {
 protected:
  void Open(const Bytes& archive, const char* tag) {
    session_ = std::make_unique<ZipFix::Session>(ZipFix::ScratchDir(tag) + "/root", archive);
    session_->List();
  }
  Platform::Window Dialog() const { return session_->dialog(); }
  std::unique_ptr<ZipFix::Session> session_;
};

TEST_F(PassShape, NothingSelectedWritesNothingAndSaysNothing) {
  Open(LocalEntry(Stored("a.txt", "alpha")) + LocalEntry(Stored("b/c.txt", "c")), "pass-none");
  session_->Extract("C:\\out");
  EXPECT_TRUE(HostSeam::Messages().empty());
  EXPECT_FALSE(AllExtracted);
  EXPECT_TRUE(ZipFix::Tree(HostSeam::HostPath("C:\\out")).empty());
  EXPECT_EQ(HostSeam::MessagesPumped(), 0);
}

TEST_F(PassShape, NestedNameCreatesDirectoriesAndShowsBackslashes) {
  Open(LocalEntry(Stored("a/b/c.txt", "deep")) + LocalEntry(Stored("top.txt", "t")), "pass-nested");
  session_->SelectAll();
  session_->Extract("C:\\out");
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")),
            (std::map<std::string, Bytes>{{"a/", ""}, {"a/b/", ""}, {"a/b/c.txt", "deep"}, {"top.txt", "t"}}));
  // The status line keeps the last file's path; one message per file.
  EXPECT_EQ(HostSeam::StatusText(Dialog()), "Extracting: C:\\out\\top.txt");
  EXPECT_EQ(HostSeam::MessagesPumped(), 2);
  EXPECT_STREQ(LastExtractDir.Text(), "C:\\out");

  HostSeam::ClearMessages();
  Platform::ListSetSel(Dialog(), IDC_MAIN_WORKLIST, true, 0);  // a/b/c.txt sorts first
  session_->Extract("C:\\out");
  EXPECT_EQ(HostSeam::StatusText(Dialog()), "Extracting: C:\\out\\a\\b\\c.txt");
  EXPECT_STREQ(LastExtractDir.Text(), "C:\\out\\a\\b");
}

struct DirCase {
  const char* name;
  const char* extractDir;
  const char* status;    // the status line after extracting f.txt
  const char* hostFile;  // where f.txt lands, as a Windows path
};

class ExtractDirectoryForms : public ::testing::TestWithParam<DirCase> {};

TEST_P(ExtractDirectoryForms, JoinWithExactlyOneBackslash) {
  const DirCase& c = GetParam();
  ZipFix::Session session(ZipFix::ScratchDir(std::string("pass-dir-") + c.name) + "/root",
                          LocalEntry(Stored("f.txt", "file")));
  // The row's drive is there (C: holds the self-extractor, any other is empty).
  ZipFix::Run("mkdir -p " + ZipFix::Quote(HostSeam::HostPath(std::string(c.extractDir, 3).c_str())));
  session.List();
  session.SelectAll();
  session.Extract(c.extractDir);
  EXPECT_EQ(HostSeam::StatusText(session.dialog()), c.status);
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath(c.hostFile)), "file");
  EXPECT_EQ(HostSeam::Messages(), std::vector<Message>{Success});
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ExtractDirectoryForms,
    ::testing::Values(DirCase{"Missing", "C:\\new\\deeper\\still", "Extracting: C:\\new\\deeper\\still\\f.txt",
                              "C:\\new\\deeper\\still\\f.txt"},
                      DirCase{"TrailingBackslash", "C:\\out\\", "Extracting: C:\\out\\f.txt", "C:\\out\\f.txt"},
                      DirCase{"DriveRoot", "C:\\", "Extracting: C:\\f.txt", "C:\\f.txt"},
                      // Found by its attributes, though a search lists nothing in it.
                      DirCase{"EmptyDriveRoot", "D:\\", "Extracting: D:\\f.txt", "D:\\f.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// Equal names map to successive equal items: with only the second item
// selected, only the second entry is written.
TEST_F(PassShape, EqualNamesInARowMapToSuccessiveItems) {
  Open(LocalEntry(Stored("same.txt", "first")) + LocalEntry(Stored("same.txt", "second")) +
           LocalEntry(Stored("SAME.TXT", "third")),
       "pass-equal");
  ASSERT_EQ(HostSeam::ListItems(Dialog(), IDC_MAIN_WORKLIST).size(), 3u);
  Platform::ListSetSel(Dialog(), IDC_MAIN_WORKLIST, true, 1);
  session_->Extract("C:\\out");
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\same.txt")), "second");
  EXPECT_EQ(HostSeam::ListSelection(Dialog(), IDC_MAIN_WORKLIST), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(HostSeam::Messages(), std::vector<Message>{Success});
}

// Equal names with other entries between them still map to their own
// items: all selected, the pass finishes; with only the second item
// selected, only the second entry is written.
TEST_F(PassShape, EqualNamesApartMapToTheirOwnItems) {
  Bytes archive = LocalEntry(Stored("same.txt", "first")) + LocalEntry(Stored("other.txt", "o")) +
                  LocalEntry(Stored("same.txt", "second"));
  Open(archive, "pass-equal-apart");
  session_->SelectAll();
  session_->Extract("C:\\out");
  EXPECT_EQ(HostSeam::ListSelection(Dialog(), IDC_MAIN_WORKLIST), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(HostSeam::Messages(), std::vector<Message>{Success});

  session_.reset();
  Open(archive, "pass-equal-apart-second");
  Platform::ListSetSel(Dialog(), IDC_MAIN_WORKLIST, true, 2);  // other.txt, same.txt, same.txt
  session_->Extract("C:\\out");
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\same.txt")), "second");
  EXPECT_FALSE(ZipFix::Tree(HostSeam::HostPath("C:\\out")).count("other.txt"));
  EXPECT_EQ(HostSeam::Messages(), std::vector<Message>{Success});
}

// A directory entry makes a directory and counts as done. Writers that give
// directories an empty Deflate stream (03 00) are taken; one that claims
// content under a directory name fails with the entry named.
TEST_F(PassShape, DirectoryEntries) {
  Entry plain = Stored("dir/", "");
  Entry deflatedEmpty{"d2\\", Bytes("\x03\x00", 2), 8};
  deflatedEmpty.crc = 0;
  deflatedEmpty.setCrc = true;
  Bytes withEmptyStream = LocalEntry(deflatedEmpty);
  withEmptyStream[22] = withEmptyStream[23] = 0;  // uncompressed size 0
  Entry claims = Stored("d3/", "content");
  Entry nestedEmpty = Stored("x/y/z/", "");
  Open(LocalEntry(plain) + withEmptyStream + LocalEntry(claims) + LocalEntry(nestedEmpty), "pass-direntry");
  session_->SelectAll();
  session_->Extract("C:\\out");
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")),
            (std::map<std::string, Bytes>{
                {"dir/", ""}, {"d2/", ""}, {"d3/", ""}, {"x/", ""}, {"x/y/", ""}, {"x/y/z/", ""}}));
  EXPECT_EQ(HostSeam::Messages(), (std::vector<Message>{{"d3/", "Error in extraction ..", 0}, Failure}));
  std::vector<std::string> items = HostSeam::ListItems(Dialog(), IDC_MAIN_WORKLIST);
  std::vector<bool> selection = HostSeam::ListSelection(Dialog(), IDC_MAIN_WORKLIST);
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(selection[i], items[i] == "d3/") << items[i];
  EXPECT_EQ(HostSeam::MessagesPumped(), 0);
}

// A directory entry whose place holds a file fails as a file that cannot be
// created does: its item stays selected and the walk goes on.
TEST_F(PassShape, DirectoryEntryOverAFileFailsThatEntryOnly) {
  Open(LocalEntry(Stored("dir/", "")) + LocalEntry(Stored("z.txt", "z")), "pass-direntry-file");
  ZipFix::WriteFile(HostSeam::HostPath("C:\\out\\dir"), "a file");
  session_->SelectAll();
  session_->Extract("C:\\out");
  EXPECT_EQ(HostSeam::Messages(), (std::vector<Message>{{"C:\\out\\dir\\", "Can't open the file ..", 0}, Failure}));
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\dir")), "a file");
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\z.txt")), "z");
  std::vector<std::string> items = HostSeam::ListItems(Dialog(), IDC_MAIN_WORKLIST);
  std::vector<bool> selection = HostSeam::ListSelection(Dialog(), IDC_MAIN_WORKLIST);
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(selection[i], items[i] == "dir/") << items[i];
}

// Each file's status text is set before the one message pumped for it,
// with the file open: the status names the file being written.
TEST_F(PassShape, EachFileShowsItsStatusWhileItsMessageIsPumped) {
  Open(LocalEntry(Stored("d/a.txt", "a")) + LocalEntry(Stored("d/b.txt", "b")) + LocalEntry(Stored("z.txt", "z")),
       "pass-status");
  session_->SelectAll();
  std::vector<std::string> shown;
  HostSeam::OnPump([&](int) { shown.push_back(HostSeam::StatusText(Dialog())); });
  session_->Extract("C:\\out");
  EXPECT_EQ(shown, (std::vector<std::string>{"Extracting: C:\\out\\d\\a.txt", "Extracting: C:\\out\\d\\b.txt",
                                             "Extracting: C:\\out\\z.txt"}));
}

// A long entry lets the dialog answer as its data is written: once per
// chunk written, stored or decoded (the Win32 seam acts on one call in
// every 100 ms).
TEST_F(PassShape, EveryChunkWrittenLetsTheDialogAnswer) {
  const Bytes big = DeflateFix::RandomBytes(200000, 7);  // 7 chunks of at most 32 KiB
  Entry deflated{"b.bin", DeflateFix::ZlibDeflate(big, 6, Z_DEFAULT_STRATEGY), 8};
  deflated.crc = ZipFix::Crc32(big);
  deflated.setCrc = true;
  Bytes record = LocalEntry(deflated);
  record.replace(22, 4, ZipFix::Le32(uint32_t(big.size())));  // the uncompressed size
  Open(LocalEntry(Stored("a.bin", big)) + record, "pass-answer");
  EXPECT_EQ(HostSeam::AnswerChecks(), 0);
  session_->SelectAll();
  session_->Extract("C:\\out");
  EXPECT_EQ(HostSeam::Messages(), (std::vector<Message>{Success}));
  EXPECT_GE(HostSeam::AnswerChecks(), 2 * 7);
}

// The directory of a file is looked at again for every file, so that what
// happened to it after the file before (which went into it) counts: a
// directory removed meanwhile is made again; a file put in its place fails
// that entry alone, as a file that cannot be created does.
struct ChangeCase {
  const char* name;
  const char* change;                   // shell command run in C:\out while d/a.txt is written
  std::vector<Message> messages;
  std::vector<bool> selection;          // d/a.txt, d/b.txt, z.txt
  std::map<std::string, Bytes> out;     // the tree below C:\out afterwards
};
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class DirectoryChangedBetweenEntries : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DirectoryChangedBetweenEntries, CountsForTheNextEntry) {
  const ChangeCase& c = GetParam();
  ZipFix::Session session(ZipFix::ScratchDir(std::string("pass-change-") + c.name) + "/root",
                          LocalEntry(Stored("d/a.txt", "a")) + LocalEntry(Stored("d/b.txt", "b")) +
                              LocalEntry(Stored("z.txt", "z")));
  session.List();
  session.SelectAll();
  std::string out = HostSeam::HostPath("C:\\out");
  HostSeam::OnPump([&](int pumped) {
    if (pumped == 1) ZipFix::Run("cd " + ZipFix::Quote(out) + " && " + c.change);
  });
  session.Extract("C:\\out");
  EXPECT_EQ(HostSeam::Messages(), c.messages);
  EXPECT_EQ(HostSeam::ListSelection(session.dialog(), IDC_MAIN_WORKLIST), c.selection);
  EXPECT_EQ(ZipFix::Tree(out), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectoryChangedBetweenEntries,
    ::testing::Values(
        // d/a.txt was written whole into the file it had open, which the
        // removal unlinked: it counts as extracted.
        ChangeCase{"DirectoryRemoved", "rm -r d", {Success}, {false, false, false}, {{"d/", ""}, {"d/b.txt", "b"}, {"z.txt", "z"}}},
        ChangeCase{"FileInItsPlace",
                   "rm -r d && printf file > d",
                   {{"C:\\out\\d\\b.txt", "Can't open the file ..", 0}, Failure},
                   {false, true, false},
                   {{"d", "file"}, {"z.txt", "z"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored and deflated entries take turns: CRC register and BytesLeft start
// afresh for each (Python's zipfile chooses the method per entry).
TEST_F(PassShape, StoredAndDeflatedEntriesAlternate) {
  std::string dir = ZipFix::ScratchDir("pass-alternate-src");
  ZipFix::Python(
      "import zipfile\n"
      "with zipfile.ZipFile('" + dir + "/alt.zip','w') as z:\n"
      "  for i in range(4):\n"
      "    z.writestr('f%d.txt' % i, ('text %d ' % i) * (200 + i), zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)\n");
  Open(ZipFix::ReadFile(dir + "/alt.zip"), "pass-alternate");
  session_->SelectAll();
  session_->Extract("C:\\out");
  for (int i = 0; i < 4; ++i) {
    std::string text;
    for (int k = 0; k < 200 + i; ++k) text += "text " + std::to_string(i) + " ";
    EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath(("C:\\out\\f" + std::to_string(i) + ".txt").c_str())), text) << i;
  }
  EXPECT_TRUE(AllExtracted);
}

}  // namespace
