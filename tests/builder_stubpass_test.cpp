// The stub's own listing and extraction passes (on the host seam) over
// self-extractors that tarvex-build made: every entry, directories included,
// extracts with a matching CRC, and the tree equals the source folder. This
// is what a user's run of the .exe does, minus the dialogs.
#include <gtest/gtest.h>

#include "builder_support.h"
#include "platform_host.h"
#include "state.h"
#include "zipfix.h"

namespace {

using namespace BuilderTest;

struct PassCase {
  const char* label;
  std::vector<std::string> options;
  const char* password;  // typed at the prompt, or nullptr
  friend void PrintTo(const PassCase& c, std::ostream* os) { *os << c.label; }
};

class StubPass : public testing::TestWithParam<PassCase> {};

TEST_P(StubPass, ExtractsTheSourceTreeExactly) {
  TempDir dir;
  std::string source = dir / "src";
  MakeTree(source);
  WriteFile(source + "/Caf\xC3\xA9/menu.txt", "du jour\n");
  std::string output = dir / "out.exe";
  std::vector<std::string> options = GetParam().options;
  options.push_back("-q");
  RunResult made = Make(FakeStub(dir), source, output, options);
  ASSERT_EQ(made.status, 0) << made.err;

  ZipFix::Session session(dir / "drives", ReadFile(output).substr(StubSize));
  std::vector<std::string> items = session.List();
  EXPECT_EQ(items.size(), 9u);  // 5 files and 4 directories
  session.SelectAll();
  if (GetParam().password) HostSeam::QueuePassword(GetParam().password);
  session.Extract("C:\\out");

  EXPECT_TRUE(AllExtracted);
  ASSERT_FALSE(HostSeam::Messages().empty());
  EXPECT_EQ(HostSeam::Messages().back().text, "All files have been extracted.");
  EXPECT_EQ(HostSeam::PasswordPrompts(), GetParam().password ? 1 : 0);

  // The stub writes the Windows-1252 name; the source holds it in UTF-8.
  std::map<std::string, std::string> expected = ZipFix::Tree(source), got = ZipFix::Tree(dir / "drives/C/out");
  auto renamed = [](std::map<std::string, std::string> tree) {
    std::map<std::string, std::string> out;
    for (auto& [path, bytes] : tree) {
      std::string p = path;
      size_t at = p.find("Caf\xC3\xA9");
      if (at != std::string::npos) p.replace(at, 5, "Caf\xE9");
      out[p] = bytes;
    }
    return out;
  };
  EXPECT_EQ(got, renamed(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Builds, StubPass,
    testing::ValuesIn(std::vector<PassCase>{
        {"defaults", {}, nullptr},
        {"stored", {"--level", "0"}, nullptr},
        {"strongest", {"--level", "12"}, nullptr},
        {"with_block", {"--caption", "Setup", "--temp-dir", "--command", "x.exe|><", "--overwrite", "always"}, nullptr},
        {"password", {"--password", "s3cret"}, "s3cret"},
    }),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.label); });

}  // namespace
