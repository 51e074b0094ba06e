// The archive walker in listing mode: archives made by real tools list the
// names that unzip lists; hand-made records cover the corners of the local
// header walk (alternate signature, data descriptors, extra fields, NUL in
// names, sizes that would wrap the position, records cut short, what may
// stand before the central directory); and what the walk over streamed
// entries reads, as a multiple of the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "archive.h"
#include "platform_host.h"
#include "state.h"
#include "zipfix.h"

namespace {

using ZipFix::Bytes;
using ZipFix::Entry;
using ZipFix::LocalEntry;

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> UnzipNames(const std::string& zip) {
  std::vector<std::string> names;
  std::istringstream lines(ZipFix::Output("unzip -Z1 " + ZipFix::Quote(zip)));
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

// A small tree with files, an empty directory, a name with blanks and names
// that differ only in case.
std::string MakeTree(const std::string& dir) {
  std::string tree = dir + "/tree";
  ZipFix::WriteFile(tree + "/readme.txt", "Read me.\n");
  ZipFix::WriteFile(tree + "/sub dir/Data.bin", Bytes(5000, '\x5A'));
  ZipFix::WriteFile(tree + "/sub dir/data.BIN", "other case\n");
  ZipFix::WriteFile(tree + "/sub dir/deeper/x.txt", Bytes(70000, 'x'));
  ZipFix::Run("mkdir -p " + ZipFix::Quote(tree + "/empty"));
  return tree;
}

struct ToolCase {
  const char* name;
  const char* command;  // run in the tree's parent; makes out.zip from tree/
};

class RealToolListing : public ::testing::TestWithParam<ToolCase> {};

TEST_P(RealToolListing, ListsWhatUnzipLists) {
  std::string dir = ZipFix::ScratchDir(std::string("walker-") + GetParam().name);
  MakeTree(dir);
  ZipFix::Run("cd " + ZipFix::Quote(dir) + " && " + GetParam().command + " >/dev/null");
  std::string zip = dir + "/out.zip";
  ZipFix::Session session(dir + "/root", ZipFix::ReadFile(zip));
  std::vector<std::string> listed = session.List();
  EXPECT_EQ(Sorted(listed), Sorted(UnzipNames(zip)));
  EXPECT_TRUE(HostSeam::Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RealToolListing,
    ::testing::Values(ToolCase{"InfoZip", "zip -r out.zip tree"},
                      ToolCase{"InfoZipStored", "zip -r -0 out.zip tree"},
                      ToolCase{"InfoZipNoDirectories", "zip -r -D out.zip tree"},
                      ToolCase{"SevenZip", "7z a -tzip -bd out.zip tree"},
                      ToolCase{"PythonZipfile",
                               "python3 -c \"import zipfile,os\n"
                               "with zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
                               "  for r,ds,fs in sorted(os.walk('tree')):\n"
                               "    for n in sorted(ds): z.write(os.path.join(r,n))\n"
                               "    for n in sorted(fs): z.write(os.path.join(r,n))\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Streaming writers (zip -fd, zip to a pipe, bsdtar) set flag bit 3 and leave
// the sizes 0 in the local header. The walk finds each entry's end from its
// data (where the Deflate stream stops, or a stored entry's descriptor) and
// lists every entry, as unzip does from the central directory.
TEST(Walker, StreamedEntriesAreWalkedToTheEnd) {
  std::string dir = ZipFix::ScratchDir("walker-streamed");
  MakeTree(dir);
  for (const char* command : {"zip -q -r -fd out.zip tree", "zip -q -r - tree | cat > out.zip",
                              "bsdtar -cf out.zip --format zip tree",
                              "bsdtar -cf out.zip --format zip --options zip:compression=store tree"}) {
    SCOPED_TRACE(command);
    ZipFix::Run("cd " + ZipFix::Quote(dir) + " && rm -f out.zip && " + command);
    std::vector<std::string> all = UnzipNames(dir + "/out.zip");
    ZipFix::Session session(dir + "/root", ZipFix::ReadFile(dir + "/out.zip"));
    std::vector<std::string> listed = session.List();
    std::sort(all.begin(), all.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, all);
    EXPECT_TRUE(HostSeam::Messages().empty());
  }
}

Bytes Descriptor() {
  Bytes d("PK\x07\x08", 4);
  d += Bytes(12, '\x01');
  return d;
}

struct HandCase {
  const char* name;
  Bytes archive;
  std::vector<std::string> listed;  // in the list's sorted order
  std::vector<std::string> messages;  // captions shown
};

std::vector<HandCase> HandCases() {
  Entry a{"a.txt", "alpha"};
  Entry b{"b.txt", "bravo"};
  Entry alt{"alt.txt", "zero zero zero fifty"};
  alt.signature = 0x50000000u;
  Entry extra{"extra.txt", "data"};
  extra.extra = Bytes("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
  Entry nul{Bytes("before\0after", 12), "x"};
  Entry empty{"", "x"};
  Entry leadingNul{Bytes("\0name", 5), "x"};
  Entry withDescriptor = b;
  withDescriptor.descriptor = true;
  Bytes central("PK\x01\x02", 4);
  central += Bytes(60, '\0');
  Entry upper{"A.TXT", "x"};
  Entry longName{std::string(300, 'n') + ".txt", "long"};
  // An APK signing block: [uint64 size][ID-value pairs][uint64 size][magic],
  // the sizes counting all but the first field.
  Bytes pairs = ZipFix::Le32(12) + ZipFix::Le32(0) + ZipFix::Le32(0x7109871Au) + "signatur";
  Bytes blockSize = ZipFix::Le32(uint32_t(pairs.size() + 8 + 16)) + ZipFix::Le32(0);
  Bytes apkBlock = blockSize + pairs + blockSize + "APK Sig Block 42";
  Bytes wrongMagic = apkBlock;
  wrongMagic[wrongMagic.size() - 1] = '3';

  return {
      {"EndOfFileAfterLastEntry", LocalEntry(a) + LocalEntry(b), {"a.txt", "b.txt"}, {}},
      {"CentralDirectoryEndsTheWalk", LocalEntry(a) + central + LocalEntry(b), {"a.txt"}, {}},
      {"AlternateSignature", LocalEntry(alt) + LocalEntry(a), {"a.txt", "alt.txt"}, {}},
      {"OneDescriptor", LocalEntry(withDescriptor) + LocalEntry(a), {"a.txt", "b.txt"}, {}},
      {"SeveralDescriptorsInARow", LocalEntry(b) + Descriptor() + Descriptor() + Descriptor() + LocalEntry(a),
       {"a.txt", "b.txt"}, {}},
      {"ExtraFieldSkipped", LocalEntry(extra) + LocalEntry(a), {"a.txt", "extra.txt"}, {}},
      {"NameCutAtNul", LocalEntry(nul) + LocalEntry(a), {"a.txt", "before"}, {}},
      {"EqualNamesEachListed", LocalEntry(a) + LocalEntry(a) + LocalEntry(upper), {"a.txt", "a.txt", "A.TXT"}, {}},
      {"EmptyNameEndsThePass", LocalEntry(a) + LocalEntry(empty) + LocalEntry(b), {"a.txt"},
       {"Error in archive .."}},
      {"NameStartingWithNul", LocalEntry(leadingNul) + LocalEntry(a), {}, {"Error in archive .."}},
      {"NothingAppended", "", {}, {"Error .."}},
      {"NotAnArchive", Bytes(100, 'q'), {}, {"Error .."}},
      {"NameLongerThanTheBufferReadWhole", LocalEntry(longName) + LocalEntry(a),
       {"a.txt", std::string(300, 'n') + ".txt"}, {}},
      // A header or name cut short by the end of the file: the archive is
      // damaged, and the listing says so once.
      {"HeaderCutShort", LocalEntry(a) + LocalEntry(b).substr(0, 20), {"a.txt"}, {"Error in archive .."}},
      {"NameCutShort", LocalEntry(a) + LocalEntry(b).substr(0, 32), {"a.txt"}, {"Error in archive .."}},
      {"UnknownRecordAfterAnEntry", LocalEntry(a) + "PK\x09\x09garbage", {"a.txt"}, {"Error in archive .."}},
      {"CentralDirectoryAfterAnEntry", LocalEntry(a) + "PK\x01\x02rest", {"a.txt"}, {}},
      {"EndRecordAfterAnEntry", LocalEntry(a) + "PK\x05\x06rest", {"a.txt"}, {}},
      {"DataPastTheEndOfTheFile", LocalEntry(a) + LocalEntry(b).substr(0, 38), {"a.txt", "b.txt"},
       {"Error in archive .."}},
      // Between the last entry and the central directory: an APK signing
      // block, or zeros. Anything else there is damage, as are zeros or a
      // block not followed by a central directory header.
      {"ApkSigningBlockBeforeTheCentralDirectory", LocalEntry(a) + LocalEntry(b) + apkBlock + central,
       {"a.txt", "b.txt"}, {}},
      {"ApkSigningBlockWithAnotherMagic", LocalEntry(a) + wrongMagic + central, {"a.txt"}, {"Error in archive .."}},
      {"ApkSigningBlockAtTheEndOfTheFile", LocalEntry(a) + apkBlock, {"a.txt"}, {"Error in archive .."}},
      {"ApkSigningBlockBeforeOtherBytes", LocalEntry(a) + apkBlock + "PK\x09\x09rest", {"a.txt"},
       {"Error in archive .."}},
      {"ZerosBeforeTheCentralDirectory", LocalEntry(a) + Bytes(100, '\0') + central, {"a.txt"}, {}},
      {"ZerosPastAReadBeforeTheCentralDirectory", LocalEntry(a) + Bytes(70000, '\0') + central, {"a.txt"}, {}},
      {"ZerosToTheEndOfTheFile", LocalEntry(a) + Bytes(100, '\0'), {"a.txt"}, {"Error in archive .."}},
      {"ZerosBeforeAnEndRecord", LocalEntry(a) + Bytes(100, '\0') + "PK\x05\x06rest", {"a.txt"},
       {"Error in archive .."}},
  };
}

class HandMadeListing : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandMadeListing, ListsAndReports) {
  const HandCase& c = GetParam();
  ZipFix::Session session(ZipFix::ScratchDir("walker-hand"), c.archive);
  EXPECT_EQ(session.List(), c.listed);
  EXPECT_EQ(ZipFix::Captions(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Records, HandMadeListing, ::testing::ValuesIn(HandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Walker, MessagesHaveTheirExactTexts) {
  Entry a{"a.txt", "alpha"};
  Entry empty{"", "x"};
  {
    ZipFix::Session session(ZipFix::ScratchDir("walker-texts"), LocalEntry(a) + LocalEntry(empty));
    session.List();
    ASSERT_EQ(HostSeam::Messages().size(), 1u);
    EXPECT_EQ(HostSeam::Messages()[0].text, "Invalid filename.");
    EXPECT_EQ(HostSeam::Messages()[0].style, Platform::BoxOk);
  }
  {
    ZipFix::Session session(ZipFix::ScratchDir("walker-texts"), "");
    session.List();
    ASSERT_EQ(HostSeam::Messages().size(), 1u);
    EXPECT_EQ(HostSeam::Messages()[0].text, "Can't read archive-header");
  }
}

// A compressed size near 2^32 would move the next position past 2^31 - 1
// (or wrap it below the header): the walk ends instead of looping.
TEST(Walker, SizesThatWouldWrapThePositionEndTheWalk) {
  for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFE0u, 0x7FFFFFFFu, 0x80000000u}) {
    Bytes first = LocalEntry(Entry{"first.txt", "1"});
    Bytes huge = LocalEntry(Entry{"huge.bin", "x"});
    for (int i = 0; i < 4; ++i) huge[18 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    ZipFix::Session session(ZipFix::ScratchDir("walker-wrap"), first + huge + first);
    EXPECT_EQ(session.List(), (std::vector<std::string>{"first.txt", "huge.bin"})) << size;
  }
}

TEST(Walker, SecondListingPassLeavesTheSameItems) {
  Bytes archive = LocalEntry(Entry{"b", "1"}) + LocalEntry(Entry{"a", "2"}) + LocalEntry(Entry{"a", "3"});
  ZipFix::Session session(ZipFix::ScratchDir("walker-twice"), archive);
  std::vector<std::string> first = session.List();
  EXPECT_EQ(session.List(), first);
  EXPECT_EQ(first, (std::vector<std::string>{"a", "a", "b"}));
}

TEST(Walker, ReadsBehindAConfigurationBlock) {
  Bytes archive = ZipFix::ConfigBlock(0x03, "Caption", "", "") + LocalEntry(Entry{"inside.txt", "1"});
  ZipFix::Session session(ZipFix::ScratchDir("walker-block"), archive);
  EXPECT_EQ(session.List(), std::vector<std::string>{"inside.txt"});
}

// The stub forms the header signature at the start of every pass instead of
// holding its bytes (the stub checks make sure it never does): whatever the
// variable held before, the walk finds the real headers, and only those;
// a record under the value the signature is formed from is no header.
TEST(Walker, SignatureFormedAtRunTimeFindsRealHeaders) {
  Entry neighbour{"neighbour.txt", "x"};
  neighbour.signature = 0x04034B51u;
  const Bytes archive = LocalEntry(Entry{"real.txt", "1"}) + LocalEntry(Entry{"next.txt", "2"});
  for (uint32_t before : {0u, 0x04034B51u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(before);
    {
      ZipFix::Session session(ZipFix::ScratchDir("walker-signature"), archive);
      HeaderSignature = before;
      EXPECT_EQ(session.List(), (std::vector<std::string>{"next.txt", "real.txt"}));
    }
    {
      ZipFix::Session session(ZipFix::ScratchDir("walker-signature"), LocalEntry(neighbour) + archive);
      HeaderSignature = before;
      EXPECT_EQ(session.List(), std::vector<std::string>{});
      EXPECT_EQ(ZipFix::Captions(), std::vector<std::string>{"Error .."});
    }
  }
}

// The walker reads records through a window of WalkerWindowSize bytes. A
// header, a name, an extra field or the end of the file may fall at any
// offset of a window: with a first entry of every length around one and two
// window sizes, the records behind it straddle the window's edge at each of
// their bytes. Every entry must still be listed and extract to its data,
// and a cut in any of the records right behind the edge must end the walk
// as damaged, with the whole entries before it extracted.
TEST(Walker, RecordsAcrossTheWindowEdge) {
  Entry withExtra{"second/with-extra.txt", "second entry"};
  withExtra.extra = Bytes("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
  // Name and extra field together longer than the walker's buffer.
  Entry longName{std::string(200, 'L') + ".txt", "long name"};
  longName.extra = Bytes("\xFE\xCA\x7C\x03", 4) + Bytes(0x37C, 'e');
  Entry last{"last.txt", "the end"};
  const Bytes tail = LocalEntry(withExtra) + LocalEntry(longName) + LocalEntry(last);
  const size_t firstHeader = ZipFix::LocalEntry(Entry{"first.bin", ""}).size();
  std::string dir = ZipFix::ScratchDir("walker-window");
  for (size_t edge : {size_t(WalkerWindowSize), size_t(2 * WalkerWindowSize)}) {
    for (size_t before = 0; before <= 80; ++before) {
      // The second header starts `before` bytes ahead of the edge.
      Bytes data(edge - before - firstHeader, 'd');
      Entry first{"first.bin", data};
      Bytes archive = LocalEntry(first) + tail;
      SCOPED_TRACE("edge " + std::to_string(edge) + ", before " + std::to_string(before));
      {
        ZipFix::Session session(dir + "/root", archive);
        ASSERT_EQ(session.List().size(), 4u);
        session.SelectAll();
        session.Extract("C:\\out");
        EXPECT_TRUE(AllExtracted);
        EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\second\\with-extra.txt")), "second entry");
        EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath("C:\\out\\last.txt")), "the end");
        EXPECT_EQ(ZipFix::ReadFile(HostSeam::HostPath(("C:\\out\\" + longName.name).c_str())), "long name");
      }
      // Cut inside the second record (header, name, extra field or data).
      size_t cut = LocalEntry(first).size() + 1 + before % (LocalEntry(withExtra).size() - 1);
      ZipFix::Session session(dir + "/root-cut", archive.substr(0, cut));
      // Listed once its header and name are whole: 30 header bytes, then the name.
      const size_t nameEnd = 30 + withExtra.name.size();
      EXPECT_EQ(session.List().size(), cut - LocalEntry(first).size() < nameEnd ? 1u : 2u);
      EXPECT_EQ(ZipFix::Captions(), std::vector<std::string>{"Error in archive .."});
    }
  }
}


// ---- the cost of finding streamed entries' ends ----------------------------

// A stored entry as a streaming writer leaves it: flag bit 3, CRC and sizes
// 0 in the header (the descriptor, when the entry has one, gives them).
Bytes StreamedEntry(Entry entry) {
  entry.flags |= 0x08;
  Bytes record = LocalEntry(entry);
  record.replace(14, 12, Bytes(12, '\0'));
  return record;
}

std::string Numbered(const char* prefix, int i) { return prefix + std::to_string(100000 + i).substr(1); }

// A signed descriptor that fits the data ending at `at` only when it
// started at `fits`.
Bytes DescriptorFitting(size_t at, size_t fits) {
  return "PK\x07\x08" + ZipFix::Le32(0x12345678u) + ZipFix::Le32(uint32_t(at - fits)) + ZipFix::Le32(1);
}

constexpr int ManyEntries = 2000;
// What a walk may read, as a multiple of the archive's size: a scan to the
// end of the file per entry would read about ManyEntries / 2 times it.
constexpr size_t ReadsPerArchiveByte = 16;

struct CostCase {
  const char* name;
  std::function<Bytes()> archive;
  size_t listed;                      // items in the list
  std::vector<std::string> captions;  // of the listing and extraction passes
};
void PrintTo(const CostCase& c, std::ostream* out) { *out << c.name; }

const Bytes LastEntry = LocalEntry(Entry{"last.txt", "the last one"});

std::vector<CostCase> CostCases() {
  auto empties = [](int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out += StreamedEntry(Entry{Numbered("e", i), ""});
    return out;
  };
  auto storedWithDescriptors = [](int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) {
      Entry stored{Numbered("s", i), "stored data " + std::to_string(i)};
      stored.descriptor = true;
      out += StreamedEntry(stored);
    }
    return out;
  };
  return {
      {"EmptyWithoutDescriptors", [=] { return empties(ManyEntries) + LastEntry; }, ManyEntries + 1, {"Success"}},
      // The one signature in the file, at its end, fits none of them.
      {"EmptyWithoutDescriptorsAndAStrayOneAtTheEnd",
       [=] {
         Bytes head = empties(ManyEntries) + LastEntry;
         return head + DescriptorFitting(head.size(), 7);
       },
       ManyEntries + 1, {"Success"}},
      {"EmptyWithUnsignedZeroDescriptors",
       [=] {
         Bytes out;
         for (int i = 0; i < ManyEntries; ++i) out += StreamedEntry(Entry{Numbered("e", i), ""}) + Bytes(12, '\0');
         return out + LastEntry;
       },
       ManyEntries + 1, {"Success"}},
      {"StoredWithDescriptors", [=] { return storedWithDescriptors(ManyEntries) + LastEntry; }, ManyEntries + 1,
       {"Success"}},
      {"EmptyBetweenStoredWithDescriptors",
       [=] {
         Bytes out;
         for (int i = 0; i < ManyEntries / 2; ++i) {
           Entry stored{Numbered("s", i), "stored data " + std::to_string(i)};
           stored.descriptor = true;
           out += StreamedEntry(Entry{Numbered("e", i), ""}) + StreamedEntry(stored);
         }
         return out + LastEntry;
       },
       ManyEntries + 1, {"Success"}},
      // A streamed stored archive inside, behind empty entries: its own
      // descriptors come before the one that ends it, which fits data that
      // starts before them. It is one entry, not its entries.
      {"StoredArchiveInsideBehindEmptyOnes",
       [=] {
         Entry inner{"inner.zip", storedWithDescriptors(20)};
         inner.descriptor = true;
         return empties(ManyEntries) + StreamedEntry(inner) + empties(10) + LastEntry;
       },
       ManyEntries + 12, {"Success"}},
      // Signatures at the end, each fitting the data of the first entry,
      // which starts before the signature in front of it: more of them than
      // the walk keeps, so no scan can stop at the first signature. The walk
      // gives up after a fixed number of full scans that find nothing, and
      // reports the archive as damaged.
      {"ScansPastTheirAllowance",
       [=] {
         Bytes archive = empties(ManyEntries) + LastEntry;
         const size_t firstData = 30 + Numbered("e", 0).size();
         for (int i = 0; i <= MemoBreaks + 1; ++i) archive += DescriptorFitting(archive.size(), firstData);
         return archive;
       },
       0, {"Error in archive ..", "Can't read the archive ..", "Error"}},
  };
}

class WalkCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(WalkCost, ReadsAFixedMultipleOfTheArchive) {
  const CostCase& c = GetParam();
  const Bytes archive = c.archive();
  ZipFix::Session session(ZipFix::ScratchDir("walker-cost") + "/root", archive);
  size_t before = HostSeam::BytesRead();
  size_t listed = session.List().size();
  size_t listing = HostSeam::BytesRead() - before;
  session.SelectAll();
  before = HostSeam::BytesRead();
  session.Extract("C:\\out");
  size_t extraction = HostSeam::BytesRead() - before;
  if (c.listed) EXPECT_EQ(listed, c.listed);
  else EXPECT_LT(listed, size_t(ManyEntries));
  EXPECT_EQ(ZipFix::Captions(), c.captions);
  EXPECT_LE(listing, ReadsPerArchiveByte * archive.size());
  EXPECT_LE(extraction, ReadsPerArchiveByte * archive.size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, WalkCost, ::testing::ValuesIn(CostCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
