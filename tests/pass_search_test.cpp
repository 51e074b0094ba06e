// The list search of the extraction pass against a copy of the plain one it
// replaces: LB_FINDSTRINGEXACT from the item after the last one found, then
// one more call per item that an earlier entry of the pass took. On seeded
// lists (equal names, case variants, double-byte names whose trail bytes are
// letters, names absent from the list, one name, no items) and entry orders
// (the list's, reversed, shuffled, alternating, more entries of a name than
// items), both must give every entry the same item and the same answer,
// with the list's comparison and with the way that does without it.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive.h"
#include "platform_host.h"
#include "resource.h"
#include "state.h"

namespace {

constexpr int ListId = IDC_MAIN_WORKLIST;

// The search as it was: the item found and whether it is selected.
class PlainSearch {
 public:
  PlainSearch(Platform::Window dialog, int count) : dialog_(dialog), taken_(count > 0 ? count : 0, 0) {}
  void StartAfter(int item) { last_ = item; }
  int Find(const char* name, bool& selected) {
    int count = static_cast<int>(taken_.size());
    int first = Platform::ListFindExact(dialog_, ListId, last_, name);
    int found = first;
    while (found >= 0 && found < count && taken_[found]) {
      int next = Platform::ListFindExact(dialog_, ListId, found, name);
      if (next == first) {
        found = first;
        break;
      }
      found = next;
    }
    if (found >= 0 && found < count) taken_[found] = 1;
    last_ = found;
    selected = Platform::ListGetSel(dialog_, ListId, last_) > 0;
    return found;
  }

 private:
  Platform::Window dialog_;
  int last_ = -1;
  std::vector<uint8_t> taken_;
};

// Names that the list takes as equal or not: case variants, double-byte
// characters of code page 932 whose trail byte is a letter (the list folds
// it as a letter: 81 61 and 81 41 are one name to it), a trail byte 5C.
const std::vector<std::string> NameStock = {
    "a",        "A",        "b",         "B",         "ab",        "Ab",       "aB",      "a.txt",
    "A.TXT",    "dir/",     "DIR/",      "dir/x",     "\x81\x61",  "\x81\x41", "\x95\x5C", "\x95\x5C\x81\x61",
    "\x82\xA0", "\x82\xC0", "zz",        "ZZ",        "Zz",        "~x",       "_y",      "a b"};

std::string Pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
}

// A case variant the list takes as equal.
std::string Recase(std::mt19937& random, std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z' && random() % 2) c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z' && random() % 2) c = static_cast<char>(c + 32);
  return name;
}

// The name as the host list compares it: ASCII letters in lower case.
std::string Folded(std::string name) {
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return name;
}

enum class Order { Listed, Reversed, Shuffled, Alternating, Extra };
const char* const OrderNames[] = {"listed", "reversed", "shuffled", "alternating", "extra"};

struct PassRun {
  std::vector<std::string> items;    // added to the list
  std::vector<std::string> entries;  // the names of the pass, in its order
};

// A list of count items drawn from a stock of `kinds` names (few kinds:
// long runs of equal items) and the entries of a pass over it.
PassRun MakeRun(std::mt19937& random, int count, int kinds, Order order) {
  std::vector<std::string> stock;
  for (int k = 0; k < kinds; ++k)
    stock.push_back(k < static_cast<int>(NameStock.size()) ? NameStock[k] : "n" + std::to_string(k * 7919 % 100003));
  PassRun run;
  for (int i = 0; i < count; ++i) run.items.push_back(Recase(random, Pick(random, stock)));
  std::vector<std::string> listed = run.items;
  std::stable_sort(listed.begin(), listed.end(),
                   [](const std::string& a, const std::string& b) { return Folded(a) < Folded(b); });
  switch (order) {
    case Order::Listed: run.entries = listed; break;
    case Order::Reversed: run.entries.assign(listed.rbegin(), listed.rend()); break;
    case Order::Shuffled:
      run.entries = run.items;
      std::shuffle(run.entries.begin(), run.entries.end(), random);
      break;
    case Order::Alternating: {
      // A B A B ...: the names the list takes as equal in groups, one entry
      // of each group in turn.
      std::map<std::string, std::vector<std::string>> groups;
      for (const std::string& name : run.items) groups[Folded(name)].push_back(name);
      for (size_t i = 0; run.entries.size() < run.items.size(); ++i)
        for (auto& [key, names] : groups)
          if (i < names.size()) run.entries.push_back(names[i]);
      break;
    }
    case Order::Extra:
      // More entries than items, and names the list does not hold.
      run.entries = run.items;
      for (int i = 0; i < count / 2 + 3; ++i) run.entries.push_back(Recase(random, Pick(random, stock)));
      run.entries.push_back("absent");
      run.entries.push_back("\x81");
      std::shuffle(run.entries.begin(), run.entries.end(), random);
      break;
  }
  for (std::string& name : run.entries)
    if (random() % 3 == 0) name = Recase(random, name);
  return run;
}

struct SearchCase {
  const char* name;
  int count;       // list items
  int kinds;       // distinct names drawn from
  int seeds;       // runs per order
  bool noCompare;  // the list cannot compare: the way without it
};
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class SearchAgrees : public ::testing::TestWithParam<SearchCase> {
 protected:
  void SetUp() override { HostSeam::Reset(testing::TempDir() + "pass-search-root"); }
  void TearDown() override { HostSeam::FailListCompares(false); }
};

// Both searches over the same list, entry by entry. Items are selected at
// random and the item found is deselected at random, as the pass leaves an
// item selected when its entry fails, so that the answers differ item by item.
TEST_P(SearchAgrees, SameItemAndAnswerForEveryEntry) {
  const SearchCase& c = GetParam();
  for (int order = 0; order < 5; ++order) {
    for (int seed = 0; seed < c.seeds; ++seed) {
      std::mt19937 random(static_cast<uint32_t>(seed * 131 + order * 7 + c.count));
      PassRun run = MakeRun(random, c.count, c.kinds, static_cast<Order>(order));
      Platform::Window dialog = HostSeam::NewDialog();
      for (const std::string& item : run.items) Platform::ListAdd(dialog, ListId, item.c_str());
      for (int i = 0; i < c.count; ++i) Platform::ListSetSel(dialog, ListId, random() % 4 != 0, i);
      HostSeam::FailListCompares(c.noCompare);

      PlainSearch plain(dialog, Platform::ListCount(dialog, ListId));
      PassSearch search(dialog, ListId, true);
      LastFoundIndex = -1;
      for (size_t e = 0; e < run.entries.size(); ++e) {
        const char* name = run.entries[e].c_str();
        bool wantSelected = false;
        int want = plain.Find(name, wantSelected);
        bool selected = IsEntrySelected(dialog, ListId, name);
        ASSERT_EQ(LastFoundIndex, want) << OrderNames[order] << " seed " << seed << " entry " << e << " '" << name << "'";
        ASSERT_EQ(selected, wantSelected) << OrderNames[order] << " seed " << seed << " entry " << e;
        if (want >= 0 && random() % 2) Platform::ListSetSel(dialog, ListId, false, want);
        // Now and then both go on from any item: within a run of equal
        // items, taken ones may then lie on both sides of the start (in a pass
        // the taken items of a run are always its first ones).
        if (random() % 8 == 0) {
          LastFoundIndex = std::uniform_int_distribution<int>(-1, c.count - 1)(random);
          plain.StartAfter(LastFoundIndex);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, SearchAgrees,
                         ::testing::Values(SearchCase{"NoItems", 0, 3, 2, false},
                                           SearchCase{"OneItem", 1, 1, 3, false},
                                           SearchCase{"OneNameManyItems", 40, 1, 6, false},
                                           SearchCase{"TwoNames", 60, 2, 10, false},
                                           SearchCase{"FewNames", 200, 6, 10, false},
                                           SearchCase{"StockNames", 300, 24, 10, false},
                                           SearchCase{"MostlyDistinct", 1500, 1200, 3, false},
                                           SearchCase{"FewNamesWithoutCompare", 200, 6, 5, true},
                                           SearchCase{"StockNamesWithoutCompare", 300, 24, 5, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Outside an extraction pass nothing is passed over: equal names in a row
// find the same item again once the search wraps around.
TEST(PlainSearchOutsideAPass, NothingIsPassedOver) {
  HostSeam::Reset(testing::TempDir() + "pass-search-plain");
  Platform::Window dialog = HostSeam::NewDialog();
  for (const char* item : {"b", "a", "A"}) Platform::ListAdd(dialog, ListId, item);
  LastFoundIndex = -1;
  std::vector<int> found;
  for (const char* name : {"a", "a", "a", "b", "a"}) {
    IsEntrySelected(dialog, ListId, name);
    found.push_back(LastFoundIndex);
  }
  EXPECT_EQ(found, (std::vector<int>{0, 1, 0, 2, 0}));
}

}  // namespace
