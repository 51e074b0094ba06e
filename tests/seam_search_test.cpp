// The host seam's directory search, which stands in for FindFirstFileA in
// every host test: the wildcard rules it models ("*" any run, "?" exactly
// one character, no regard to case, "*.*" for all) and a match that stays
// fast however many stars a pattern holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "handles.h"
#include "platform.h"
#include "platform_host.h"
#include "zipfix.h"

namespace {

// The names that FindFirst/FindNext report for pattern in C:\d, sorted.
std::vector<std::string> Found(const std::string& pattern) {
  std::vector<std::string> names;
  Platform::FindData found;
  SearchGuard search(Platform::FindFirst(("C:\\d\\" + pattern).c_str(), &found));
  for (bool more = search.Valid(); more; more = Platform::FindNext(search.Get(), &found)) names.push_back(found.name);
  std::sort(names.begin(), names.end());
  return names;
}

struct PatternCase {
  const char* name;
  std::string pattern;
  std::vector<std::string> files;  // in C:\d
  std::vector<std::string> found;  // sorted
};
void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.name; }

class SeamPatterns : public ::testing::TestWithParam<PatternCase> {
 protected:
  void SetUp() override { HostSeam::Reset(ZipFix::ScratchDir(std::string("seam-") + GetParam().name)); }
};

TEST_P(SeamPatterns, MatchAsWin32Does) {
  const PatternCase& c = GetParam();
  for (const std::string& file : c.files) ZipFix::WriteFile(HostSeam::HostPath(("C:\\d\\" + file).c_str()), "x");
  EXPECT_EQ(Found(c.pattern), c.found);
}

std::string As(size_t n) { return std::string(n, 'a'); }

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Trying every split for every star would take some C(240, 40) steps for
// the long rows, far beyond any test's time; one retried star takes a few
// thousand.
const PatternCase PatternCases[] = {
    {"StarDotStarIsAll", "*.*", {"noext", "b.txt"}, {".", "..", "b.txt", "noext"}},
    {"StarIsAll", "*", {"x", "y.z"}, {".", "..", "x", "y.z"}},
    {"ExtensionWithoutRegardToCase", "*.txt", {"A.TXT", "b.txt", "c.txt.bak", "txt"}, {"A.TXT", "b.txt"}},
    {"QuestionIsOneCharacter", "report?.txt", {"report1.txt", "REPORTx.TXT", "report12.txt"},
     {"REPORTx.TXT", "report1.txt"}},
    {"StarsInside", "a*b*c", {"abc", "aXbYc", "acb", "abcX", "aabbcc"}, {"aXbYc", "aabbcc", "abc"}},
    {"StarMustRetry", "*ab", {"aab", "abab", "aba", "b"}, {"aab", "abab"}},
    {"StarsInARow", "**a", {"a", "ba", "ab"}, {"a", "ba"}},
    {"FortyStarsAgainstALongName", Repeat("*", 40) + "b", {As(200), As(199) + "b"}, {As(199) + "b"}},
    {"FortyStarredLettersAgainstALongName", Repeat("*a", 40) + "*b", {As(200), As(199) + "b", As(39) + "b"},
     {As(199) + "b"}},
};

INSTANTIATE_TEST_SUITE_P(Patterns, SeamPatterns, ::testing::ValuesIn(PatternCases),
                         [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

}  // namespace
