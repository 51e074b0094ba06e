// `tarvex-build verify` and the stub's extraction pass give the same verdict
// on the same archive: a good one passes both, and each damaged one fails
// the same entries in both. The archive is a ZIP that Python's zipfile
// writes (so that verify finds the central directory other tools read);
// each row changes named bytes of its local side.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "builder_support.h"
#include "platform_host.h"
#include "resource.h"
#include "state.h"
#include "zipfix.h"

namespace {

using namespace BuilderTest;

using Bytes = std::string;

// Offset of the local header of the entry called name: the first copy of
// the name follows its 30 fixed bytes.
size_t LocalHeaderOf(const Bytes& zip, const std::string& name) { return zip.find(name) - 30; }
size_t DataOf(const Bytes& zip, const std::string& name) {
  size_t at = LocalHeaderOf(zip, name);
  uint16_t nameLength = uint8_t(zip[at + 26]) | uint8_t(zip[at + 27]) << 8;
  uint16_t extraLength = uint8_t(zip[at + 28]) | uint8_t(zip[at + 29]) << 8;
  return at + 30 + nameLength + extraLength;
}

// Renames an entry in its local header and in the central directory alike
// (to a name of the same length).
void Rename(Bytes& zip, const std::string& from, const std::string& to) {
  for (size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + to.size())) zip.replace(at, to.size(), to);
}

// Puts bytes between the last entry and the central directory, and moves
// the end record's offset of the directory past them.
void InsertBeforeCentralDirectory(Bytes& zip, const Bytes& bytes) {
  size_t end = zip.rfind("PK\x05\x06");
  uint32_t offset = 0;
  for (int i = 3; i >= 0; --i) offset = offset << 8 | uint8_t(zip[end + 16 + i]);
  zip.insert(offset, bytes);
  offset += uint32_t(bytes.size());
  for (int i = 0; i < 4; ++i) zip[end + bytes.size() + 16 + i] = char(offset >> (8 * i));
}

// An APK signing block: [uint64 size][ID-value pairs][uint64 size][magic].
Bytes ApkSigningBlock() {
  Bytes pairs = ZipFix::Le32(12) + ZipFix::Le32(0) + ZipFix::Le32(0x7109871Au) + "signatur";
  Bytes size = ZipFix::Le32(uint32_t(pairs.size() + 8 + 16)) + ZipFix::Le32(0);
  return size + pairs + size + "APK Sig Block 42";
}

struct VerdictCase {
  const char* label;
  std::function<void(Bytes&)> damage;  // applied to the ZIP's bytes
  std::set<std::string> failing;       // the entries both must fail
  bool endsPass;                       // the stub ends its pass at the first of them
  friend void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.label; }
};

// The entries the stub's pass leaves selected, and whether it reported success.
struct StubVerdict {
  bool allExtracted;
  std::set<std::string> leftSelected;
};

StubVerdict RunStub(const std::string& root, const Bytes& zip) {
  ZipFix::Session session(root, zip);
  std::vector<std::string> items = session.List();
  session.SelectAll();
  session.Extract("C:\\out");
  StubVerdict verdict{AllExtracted, {}};
  std::vector<bool> selected = HostSeam::ListSelection(session.dialog(), IDC_MAIN_WORKLIST);
  for (size_t i = 0; i < items.size(); ++i)
    if (selected[i]) verdict.leftSelected.insert(items[i]);
  return verdict;
}

// The entries verify names as FAILED ("tarvex-build: FAILED <name>: ..."),
// leaving out findings about the file as a whole.
std::set<std::string> VerifyFailures(const std::string& err, const std::string& path) {
  std::set<std::string> names;
  const std::string mark = "tarvex-build: FAILED ";
  for (const std::string& line : Lines(err)) {
    if (line.rfind(mark, 0) != 0) continue;
    std::string rest = line.substr(mark.size());
    std::string name = rest.substr(0, rest.find(": "));
    if (name != path) names.insert(name);
  }
  return names;
}

class Verdicts : public testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, VerifyAndTheStubAgree) {
  const VerdictCase& c = GetParam();
  TempDir dir;
  std::string zip = dir / "a.zip";
  ASSERT_EQ(Shell("python3 -c \"import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                  "z.writestr('a.txt', 'alpha ' * 400)\n"
                  "z.writestr(zipfile.ZipInfo('b.bin'), bytes(range(256)) * 8)\n"
                  "z.writestr('c/d.txt', 'delta ' * 300)\n"
                  "z.writestr('e.txt', 'epsilon')\n"
                  "z.close()\" " + Quote(zip))
                .status,
            0);
  Bytes bytes = ReadFile(zip);
  c.damage(bytes);
  WriteFile(zip, bytes);

  StubVerdict stub = RunStub(dir / "drives", bytes);
  RunResult verify = Builder("verify " + Quote(zip));
  std::set<std::string> verifyFailed = VerifyFailures(verify.err, zip);

  EXPECT_EQ(stub.allExtracted, c.failing.empty());
  EXPECT_EQ(verify.status == 0, c.failing.empty()) << verify.err;
  EXPECT_EQ(verifyFailed, c.failing) << verify.err;
  if (c.endsPass) {
    // Nothing after the entry that ends the pass is extracted either.
    EXPECT_TRUE(std::includes(stub.leftSelected.begin(), stub.leftSelected.end(), c.failing.begin(), c.failing.end()));
  } else {
    EXPECT_EQ(stub.leftSelected, c.failing);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, Verdicts,
    testing::ValuesIn(std::vector<VerdictCase>{
        {"intact", [](Bytes&) {}, {}, false},
        {"deflate_byte", [](Bytes& b) { b[DataOf(b, "a.txt") + 3] ^= 0x55; }, {"a.txt"}, false},
        {"stored_byte", [](Bytes& b) { b[DataOf(b, "b.bin") + 100] ^= 0x01; }, {"b.bin"}, false},
        {"local_crc", [](Bytes& b) { b[LocalHeaderOf(b, "e.txt") + 14] ^= 0x01; }, {"e.txt"}, false},
        {"unsafe_name", [](Bytes& b) { Rename(b, "c/d.txt", "../d.tx"); }, {"../d.tx"}, false},
        {"directory_with_content", [](Bytes& b) { Rename(b, "e.txt", "e.tx/"); }, {"e.tx/"}, false},
        // The local header declares one byte more than the data gives (the
        // central directory agrees, so only the size is at fault).
        {"declared_size", [](Bytes& b) {
           for (size_t at : {LocalHeaderOf(b, "a.txt") + 22, b.rfind("a.txt") - 46 + 24}) b[at] = char(uint8_t(b[at]) + 1);
         }, {"a.txt"}, false},
        {"unknown_method", [](Bytes& b) { b[LocalHeaderOf(b, "c/d.txt") + 8] = 12; }, {"c/d.txt"}, true},
        // What may stand between the last entry and the central directory.
        {"apk_signing_block", [](Bytes& b) { InsertBeforeCentralDirectory(b, ApkSigningBlock()); }, {}, false},
        {"zeros_before_central_directory", [](Bytes& b) { InsertBeforeCentralDirectory(b, Bytes(300, '\0')); }, {},
         false},
    }),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.label); });

}  // namespace
