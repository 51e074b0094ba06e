// `tarvex-build verify` and the stub's extraction pass give the same verdict
// on the same archive: a good one passes both, and each damaged one fails
// the same entries in both. What verify only warns of (the central
// directory that other tools read, names that the builder would not
// write) the stub extracts; under --strict verify fails those too. The
// archives are ZIPs that real writers make (Python's zipfile, bsdtar), so
// that verify finds the central directory other tools read; rows change
// named bytes of the local side, or read the ZIP behind a stub as cat
// appends it.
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

uint32_t Le32At(const Bytes& zip, size_t at) {
  return uint8_t(zip[at]) | uint8_t(zip[at + 1]) << 8 | uint8_t(zip[at + 2]) << 16 | uint32_t(uint8_t(zip[at + 3])) << 24;
}

// Renames an entry in its local header and in the central directory alike
// (to a name of the same length).
void Rename(Bytes& zip, const std::string& from, const std::string& to) {
  for (size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + to.size())) zip.replace(at, to.size(), to);
}

// The writers of the archives that the rows start from, over the same four
// files: a.txt, b.bin, c/d.txt and e.txt.
enum class Writer {
  Python,           // zipfile, b.bin stored
  PythonLongNames,  // the same, and three more files under long names: LongName, LongerName, DotsName
  Bsdtar,           // bsdtar --format zip over the folder: every name starts with "./", every entry is streamed
};

// Behind C:\out (the folder of the stub's pass) LongName fits the path
// limit of 259 characters, but not behind a typical folder of 40; LongerName
// fits behind no folder. DotsName is as long, but the stub drops its "."
// components, and what it joins is short.
const std::string LongName = std::string(217, 'l') + "/n.txt", LongerName = std::string(252, 'l') + "/n.txt";
std::string Dots() {
  std::string name;
  while (name.size() < 260) name += "./";
  return name + "n.txt";
}
const std::string DotsName = Dots();

// How verify's findings name the file as a whole.
const std::string WholeFile = "(the file)";

struct VerdictCase {
  const char* label;
  std::function<void(Bytes&)> damage;  // applied to the ZIP's bytes
  std::set<std::string> failing;       // the entries both must fail
  bool endsPass;                       // the stub ends its pass at the first of them
  std::set<std::string> warned = {};   // what verify warns of (WholeFile, or entries), and fails under --strict
  Writer writer = Writer::Python;
  bool appended = false;               // verify reads it behind a stub, as "cat stub a.zip" makes it
  friend void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.label; }
};

Bytes Written(Writer writer, const TempDir& dir) {
  std::string zip = dir / "a.zip";
  if (writer != Writer::Bsdtar) {
    EXPECT_EQ(Shell("python3 -c \"import sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                    "z.writestr('a.txt', 'alpha ' * 400)\n"
                    "z.writestr(zipfile.ZipInfo('b.bin'), bytes(range(256)) * 8)\n"
                    "z.writestr('c/d.txt', 'delta ' * 300)\n"
                    "z.writestr('e.txt', 'epsilon')\n"
                    "for name in sys.argv[2:]: z.writestr(name, 'long')\n"
                    "z.close()\" " + Quote(zip) +
                    (writer == Writer::PythonLongNames ? " " + LongName + " " + LongerName + " " + DotsName : ""))
                  .status,
              0);
  } else {
    std::string noise;
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 256; ++b) noise += char(b);
    WriteFile(dir / "tree/a.txt", std::string(400 * 6, 'a'));
    WriteFile(dir / "tree/b.bin", noise);
    WriteFile(dir / "tree/c/d.txt", "delta delta");
    WriteFile(dir / "tree/e.txt", "epsilon");
    EXPECT_EQ(Shell("cd " + Quote(dir / "tree") + " && bsdtar --format zip -cf " + Quote(zip) + " .").status, 0);
  }
  return ReadFile(zip);
}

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

// What verify names after mark ("tarvex-build: FAILED " or "tarvex-build:
// warning: "): entries by name, the file as a whole as WholeFile.
std::set<std::string> VerifyFindings(const std::string& err, const std::string& mark, const std::string& path) {
  std::set<std::string> names;
  for (const std::string& line : Lines(err)) {
    if (line.rfind(mark, 0) != 0) continue;
    std::string rest = line.substr(mark.size());
    std::string name = rest.substr(0, rest.find(": "));
    names.insert(name == path ? WholeFile : name);
  }
  return names;
}

const std::string Failed = "tarvex-build: FAILED ", Warning = "tarvex-build: warning: ";

class Verdicts : public testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, VerifyAndTheStubAgree) {
  const VerdictCase& c = GetParam();
  TempDir dir;
  Bytes bytes = Written(c.writer, dir);
  c.damage(bytes);
  std::string file = dir / (c.appended ? "a.exe" : "a.zip");
  WriteFile(file, c.appended ? ReadFile(FakeStub(dir)) + bytes : bytes);

  StubVerdict stub = RunStub(dir / "drives", bytes);
  RunResult verify = Builder("verify " + Quote(file));
  RunResult strict = Builder("verify --strict " + Quote(file));

  EXPECT_EQ(stub.allExtracted, c.failing.empty());
  EXPECT_EQ(verify.status == 0, c.failing.empty()) << verify.err;
  EXPECT_EQ(VerifyFindings(verify.err, Failed, file), c.failing) << verify.err;
  EXPECT_EQ(VerifyFindings(verify.err, Warning, file), c.warned) << verify.err;
  if (c.endsPass) {
    // Nothing after the entry that ends the pass is extracted either.
    EXPECT_TRUE(std::includes(stub.leftSelected.begin(), stub.leftSelected.end(), c.failing.begin(), c.failing.end()));
  } else {
    EXPECT_EQ(stub.leftSelected, c.failing);
  }
  // Under --strict every warning is a failure.
  std::set<std::string> all = c.failing;
  all.insert(c.warned.begin(), c.warned.end());
  EXPECT_EQ(strict.status == 0, all.empty()) << strict.err;
  EXPECT_EQ(VerifyFindings(strict.err, Failed, file), all) << strict.err;
  EXPECT_EQ(VerifyFindings(strict.err, Warning, file), std::set<std::string>()) << strict.err;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, Verdicts,
    testing::ValuesIn(std::vector<VerdictCase>{
        {"intact", [](Bytes&) {}, {}, false},
        {"deflate_byte", [](Bytes& b) { b[DataOf(b, "a.txt") + 3] ^= 0x55; }, {"a.txt"}, false},
        {"stored_byte", [](Bytes& b) { b[DataOf(b, "b.bin") + 100] ^= 0x01; }, {"b.bin"}, false},
        // The central directory keeps the CRC: other tools see the difference.
        {"local_crc", [](Bytes& b) { b[LocalHeaderOf(b, "e.txt") + 14] ^= 0x01; }, {"e.txt"}, false, {"e.txt"}},
        {"unsafe_name", [](Bytes& b) { Rename(b, "c/d.txt", "../d.tx"); }, {"../d.tx"}, false},
        {"directory_with_content", [](Bytes& b) { Rename(b, "e.txt", "e.tx/"); }, {"e.tx/"}, false},
        // The local header declares one byte more than the data gives (the
        // central directory agrees, so only the size is at fault).
        {"declared_size", [](Bytes& b) {
           for (size_t at : {LocalHeaderOf(b, "a.txt") + 22, b.rfind("a.txt") - 46 + 24}) b[at] = char(uint8_t(b[at]) + 1);
         }, {"a.txt"}, false},
        {"unknown_method", [](Bytes& b) { b[LocalHeaderOf(b, "c/d.txt") + 8] = 12; }, {"c/d.txt"}, true},
        // Names that the builder would not write, but the stub extracts.
        {"trailing_dot", [](Bytes& b) { Rename(b, "e.txt", "e.tx."); }, {}, false, {"e.tx."}},
        {"leading_slash", [](Bytes& b) { Rename(b, "e.txt", "/e.tx"); }, {}, false, {"/e.tx"}},
        {"leading_slashes", [](Bytes& b) { Rename(b, "e.txt", "//e.t"); }, {}, false, {"//e.t"}},
        {"unc_name", [](Bytes& b) { Rename(b, "c/d.txt", "//c/d.t"); }, {"//c/d.t"}, false},
        {"empty_component", [](Bytes& b) { Rename(b, "c/d.txt", "c//d.tx"); }, {}, false, {"c//d.tx"}},
        {"nul_in_name", [](Bytes& b) { Rename(b, "e.txt", std::string("e\0txt", 5)); }, {}, false, {"e"}},
        {"long_names", [](Bytes&) {}, {LongerName}, false, {LongName, DotsName}, Writer::PythonLongNames},
        // The local header names the entry otherwise: other tools show the central directory's name.
        {"local_name", [](Bytes& b) { b.replace(b.find("e.txt"), 5, "f.txt"); }, {}, false, {"e.txt"}},
        // A local entry that the central directory does not list: the stub
        // extracts it too, other tools do not show it.
        {"entry_only_the_stub_sees", [](Bytes& b) {
           Bytes extra = ZipFix::LocalEntry({"x.txt", "only the stub sees me"});
           size_t end = b.rfind(std::string("PK\x05\x06", 4)), directory = Le32At(b, end + 16);
           b.replace(end + 16, 4, ZipFix::Le32(uint32_t(directory + extra.size())));
           b.insert(directory, extra);
         }, {}, false, {WholeFile}},
        // Real archives appended as they are: the stub extracts them whole.
        {"appended", [](Bytes&) {}, {}, false, {WholeFile}, Writer::Python, true},
        {"bsdtar_dot_names_appended", [](Bytes&) {}, {}, false,
         {WholeFile, "./", "./a.txt", "./b.bin", "./c/", "./c/d.txt", "./e.txt"}, Writer::Bsdtar, true},
    }),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.label); });

}  // namespace
