// The two prompts of the extraction pass as scripted answers: the overwrite
// policy (0 overwrite, 1 keep, 2 confirm with "Don't ask again") over files
// that already exist, and the password stage (remembered password, three
// prompts, what the next pass tries first) over archives from zip -P and
// 7-Zip's ZipCrypto.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "platform_host.h"
#include "resource.h"
#include "state.h"
#include "zipfix.h"

namespace {

using ZipFix::Bytes;
using ZipFix::Captions;
using ZipFix::Entry;
using ZipFix::LocalEntry;

// ---- overwrite policy -----------------------------------------------------

struct Answer {
  bool yes;
  bool dontAskAgain;
};

struct OverwriteCase {
  const char* name;
  uint8_t mode;                   // OverwriteMode when the pass starts
  std::vector<Answer> answers;    // scripted FILEEXIST answers
  int prompts;                    // FILEEXIST prompts shown
  const char* one;                // contents of one.txt afterwards
  const char* two;                // contents of sub\two.txt afterwards
  uint8_t modeAfter;
  int radioAfter;                 // checked button of the main dialog
};
void PrintTo(const OverwriteCase& c, std::ostream* out) { *out << c.name; }

class OverwritePolicy : public ::testing::TestWithParam<OverwriteCase> {};

// one.txt and sub/two.txt exist; fresh.txt does not and is always written.
// Every item ends deselected, whether its file was written or kept.
TEST_P(OverwritePolicy, DecidesPerExistingFile) {
  const OverwriteCase& c = GetParam();
  ZipFix::Session session(ZipFix::ScratchDir(std::string("pass-ow-") + c.name) + "/root",
                          LocalEntry(Entry{"one.txt", "new one"}) + LocalEntry(Entry{"fresh.txt", "fresh"}) +
                              LocalEntry(Entry{"sub/two.txt", "new two"}));
  ZipFix::WriteFile(HostSeam::HostPath("C:\\out\\one.txt"), "old one");
  ZipFix::WriteFile(HostSeam::HostPath("C:\\out\\sub\\two.txt"), "old two");
  session.List();
  session.SelectAll();
  OverwriteMode = c.mode;
  for (const Answer& a : c.answers) HostSeam::QueueOverwrite(a.yes, a.dontAskAgain);
  session.Extract("C:\\out");

  EXPECT_EQ(HostSeam::OverwritePrompts(), c.prompts);
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\one.txt")), c.one);
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\sub\\two.txt")), c.two);
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\fresh.txt")), "fresh");
  EXPECT_EQ(OverwriteMode, c.modeAfter);
  EXPECT_EQ(HostSeam::CheckedOverwriteButton(session.dialog()), c.radioAfter);
  EXPECT_EQ(Captions(), std::vector<std::string>{"Success"});
  EXPECT_TRUE(AllExtracted);
  // The prompt names the file without its directory.
  std::vector<std::string> names = HostSeam::OverwritePromptNames();
  if (c.prompts >= 1) EXPECT_EQ(names[0], "one.txt");
  if (c.prompts >= 2) EXPECT_EQ(names[1], "two.txt");
  // No temporary file is left beside the files.
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OverwritePolicy,
    ::testing::Values(
        OverwriteCase{"OverwriteWithoutAsking", 0, {}, 0, "new one", "new two", 0, IDC_MAIN_CONFIRM},
        OverwriteCase{"KeepWithoutAsking", 1, {}, 0, "old one", "old two", 1, IDC_MAIN_CONFIRM},
        OverwriteCase{"ConfirmYesThenNo", 2, {{true, false}, {false, false}}, 2, "new one", "old two", 2,
                      IDC_MAIN_CONFIRM},
        OverwriteCase{"ConfirmNoThenYes", 2, {{false, false}, {true, false}}, 2, "old one", "new two", 2,
                      IDC_MAIN_CONFIRM},
        OverwriteCase{"YesDontAskAgain", 2, {{true, true}}, 1, "new one", "new two", 0, IDC_MAIN_OVERWRITE},
        OverwriteCase{"NoDontAskAgain", 2, {{false, true}}, 1, "old one", "old two", 1, IDC_MAIN_KEEP},
        OverwriteCase{"UnknownModeOverwrites", 7, {}, 0, "new one", "new two", 7, IDC_MAIN_CONFIRM}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- password stage -------------------------------------------------------

// Two encrypted entries and a plain one, from a real tool.
struct EncryptedArchive {
  const char* name;
  const char* command;  // run in a directory holding a.txt, b.txt, c.txt
};
void PrintTo(const EncryptedArchive& c, std::ostream* out) { *out << c.name; }

// Made again while a wrong password that the tests below type would pass
// the check by chance.
Bytes MakeEncrypted(const EncryptedArchive& tool) {
  std::string dir = ZipFix::ScratchDir(std::string("pass-pw-src-") + tool.name);
  ZipFix::WriteFile(dir + "/a.txt", "alpha alpha alpha");
  ZipFix::WriteFile(dir + "/b.txt", "bravo bravo");
  Bytes archive;
  for (int attempt = 0; attempt < 20; ++attempt) {
    ZipFix::Run("cd " + ZipFix::Quote(dir) + " && rm -f out.zip && " + tool.command);
    archive = ZipFix::ReadFile(dir + "/out.zip");
    EXPECT_TRUE(ZipFix::PassesCheckByChance(archive, {"k3y"}));
    if (!ZipFix::PassesCheckByChance(archive, {"wrong", "one", "two", "three"})) break;
  }
  return archive;
}

class PasswordStage : public ::testing::TestWithParam<EncryptedArchive> {
 protected:
  void SetUp() override {
    session_ = std::make_unique<ZipFix::Session>(
        ZipFix::ScratchDir(std::string("pass-pw-") + GetParam().name) + "/root", MakeEncrypted(GetParam()));
    session_->List();
    session_->SelectAll();
  }
  std::map<std::string, Bytes> Out() const { return ZipFix::Tree(HostSeam::HostPath("C:\\out")); }
  std::unique_ptr<ZipFix::Session> session_;
};

TEST_P(PasswordStage, RememberedPasswordAsksNothing) {
  Password = String("k3y");
  session_->Extract("C:\\out");
  EXPECT_EQ(HostSeam::PasswordPrompts(), 0);
  EXPECT_EQ(Out(), (std::map<std::string, Bytes>{{"a.txt", "alpha alpha alpha"}, {"b.txt", "bravo bravo"}}));
  EXPECT_TRUE(AllExtracted);
}

// A wrong and an empty answer count as tries; the third prompt's answer is
// taken and remembered for the second entry.
TEST_P(PasswordStage, ThirdPromptMayStillBeRight) {
  HostSeam::QueuePassword("wrong");
  HostSeam::QueuePassword("");
  HostSeam::QueuePassword("k3y");
  session_->Extract("C:\\out");
  EXPECT_EQ(HostSeam::PasswordPrompts(), 3);
  EXPECT_STREQ(Password.Text(), "k3y");
  EXPECT_EQ(Out().size(), 2u);
  EXPECT_EQ(Captions(), std::vector<std::string>{"Success"});
}

// Three wrong prompts end the pass at once and silently; the next pass tries
// the last text typed before it prompts again.
TEST_P(PasswordStage, ThreeWrongPromptsEndThePassThenTheNextPassRetries) {
  for (const char* p : {"one", "two", "three"}) HostSeam::QueuePassword(p);
  session_->Extract("C:\\out");
  EXPECT_EQ(HostSeam::PasswordPrompts(), 3);
  EXPECT_TRUE(HostSeam::Messages().empty());
  EXPECT_FALSE(AllExtracted);
  EXPECT_TRUE(Out().empty());
  EXPECT_STREQ(Password.Text(), "three");
  EXPECT_EQ(HostSeam::ListSelection(session_->dialog(), IDC_MAIN_WORKLIST), (std::vector<bool>{true, true}));

  HostSeam::QueuePassword("k3y");
  session_->Extract("C:\\out");
  EXPECT_EQ(HostSeam::PasswordPrompts(), 4);
  EXPECT_EQ(Out().size(), 2u);
  EXPECT_TRUE(AllExtracted);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, PasswordStage,
    // Info-ZIP sets flag bit 3 (check byte from the time), 7-Zip does not
    // (check byte from the CRC).
    ::testing::Values(EncryptedArchive{"InfoZipStored", "zip -q -0 -P k3y out.zip a.txt b.txt"},
                      EncryptedArchive{"InfoZipDeflated", "zip -q -P k3y out.zip a.txt b.txt"},
                      EncryptedArchive{"SevenZipZipCrypto",
                                       "7z a -tzip -bd -mx0 -pk3y -mem=ZipCrypto out.zip a.txt b.txt >/dev/null"}),
    [](const auto& info) { return std::string(info.param.name); });

// A wrong password whose check byte matches by chance (1 in 256) decrypts
// the data to garbage: the CRC fails, the item stays selected, and an
// existing file of that name keeps its contents.
TEST(PasswordStageChance, CheckByteMatchWithWrongPasswordFailsOnTheCrc) {
  std::string dir = ZipFix::ScratchDir("pass-pw-chance-src");
  ZipFix::WriteFile(dir + "/a.txt", "alpha alpha alpha");
  ZipFix::WriteFile(dir + "/n.txt", "new file");
  ZipFix::Run("cd " + ZipFix::Quote(dir) + " && zip -q -0 -P k3y out.zip a.txt n.txt");
  Bytes archive = ZipFix::ReadFile(dir + "/out.zip");

  ZipFix::Session session(dir + "/root", archive);
  // Find a wrong password that passes the first entry's check.
  std::string impostor;
  for (int i = 0; impostor.empty() && i < 100000; ++i) {
    std::string guess = "guess" + std::to_string(i);
    if (ZipFix::PassesCheck(archive, 0, guess)) impostor = guess;
  }
  ASSERT_FALSE(impostor.empty());
  ZipFix::WriteFile(HostSeam::HostPath("C:\\out\\a.txt"), "kept");

  session.List();
  Platform::ListSetSel(session.dialog(), IDC_MAIN_WORKLIST, true, 0);  // a.txt only
  Password = String(impostor.c_str());
  session.Extract("C:\\out");
  EXPECT_EQ(HostSeam::PasswordPrompts(), 0);
  EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\a.txt")), "kept");
  EXPECT_EQ(HostSeam::ListSelection(session.dialog(), IDC_MAIN_WORKLIST), (std::vector<bool>{true, false}));
  EXPECT_EQ(Captions(), std::vector<std::string>{"Error"});
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")).size(), 1u);
}

}  // namespace

namespace {

// The traditional cipher's writing side over the stub's own key steps:
// each byte is sent as plain ^ DecryptByte(), then the keys take the plain.
Bytes Encrypt(const std::string& password, const Bytes& plain) {
  InitCrcTable();
  InitKeys(String(password.c_str()));
  Bytes out;
  for (char c : plain) {
    uint8_t p = uint8_t(c);
    out += char(p ^ DecryptByte());
    UpdateKeys(p);
  }
  return out;
}

// A selected encrypted directory entry goes through the password stage as
// any encrypted entry does: its 12-byte header is checked before the
// directory is made.
TEST(EncryptedDirectory, AsksForThePasswordFirst) {
  // The header's last byte checks the password: the CRC's top byte, 0 here.
  Bytes header = Encrypt("pw", Bytes("0123456789a", 11) + Bytes(1, '\0'));
  Entry directory{"d/", header, 0, 0x01};
  directory.crc = 0;
  directory.setCrc = true;
  Bytes record = LocalEntry(directory);
  record.replace(22, 4, Bytes(4, '\0'));  // no content: the 12 bytes are the encryption header alone
  ZipFix::Session session(ZipFix::ScratchDir("pass-encrypted-dir") + "/root", record + LocalEntry(Entry{"z.txt", "zulu"}));
  session.List();
  session.SelectAll();
  HostSeam::QueuePassword("pw");
  session.Extract("C:\\out");
  EXPECT_EQ(HostSeam::PasswordPrompts(), 1);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Success"}));
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")), (std::map<std::string, Bytes>{{"d/", ""}, {"z.txt", "zulu"}}));
}

}  // namespace
