// Big entries: files of ChunkedFrom bytes or more are compressed in chunks
// that join into one Deflate stream (chunks.h) and are written as they
// come. The joins inflate as one stream, whatever the data and level; the
// output is the same whatever the thread count; every way such an entry
// can end up (deflated, stored instead, level 0, encrypted) verifies with
// the stub's engine and with unzip; the progress counts bytes inside the
// entry; a file that changes while it is packed is refused; and entries
// that the stub takes long on are warned of.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "builder_support.h"
#include "chunks.h"
#include "corpus.h"
#include "names.h"
#include "sources.h"
#include "state.h"
#include "writer.h"

namespace {

using namespace BuilderTest;

// Seeded bytes that no compressor shrinks: libdeflate stores them.
std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = char(x >> 24);
  }
  return out;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

// A raw Deflate stream inflated by zlib; false unless it ends, with its
// final block, exactly at its last byte.
bool Inflate(const std::string& stream, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(Bytes(stream));
  z.avail_in = uInt(stream.size());
  std::string buffer(1 << 16, '\0');
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = uInt(buffer.size());
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - z.avail_out);
  } while (r == Z_OK);
  bool whole = r == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

// ---- the joins ------------------------------------------------------------------

struct JoinCase {
  const char* label;
  std::function<std::string(size_t, uint32_t)> make;
  int level;
  // Bytes a piece adds behind libdeflate's own stream of its chunk: the
  // empty stored block's 4 length bytes, after one byte more when its
  // header bits do not fit in the last byte (or the stream ends on a byte
  // boundary, as a stored final block does).
  std::set<size_t> tails;
  friend void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.label; }
};

class ChunkJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(ChunkJoin, PiecesInflateAsOneStream) {
  const JoinCase& c = GetParam();
  Compressor plainCompressor(libdeflate_alloc_compressor(c.level), libdeflate_free_compressor);
  ASSERT_NE(plainCompressor, nullptr);
  ChunkCompressor chunks(plainCompressor.get());
  ASSERT_TRUE(chunks.Ready());
  std::set<size_t> tails;
  for (uint32_t seed = 0; seed < 24; ++seed) {
    SCOPED_TRACE(seed);
    std::string plain, joined;
    for (int k = 0; k < 3; ++k) {
      const bool last = k == 2;
      std::string part = c.make(5000 + seed * 1733 + k * 211, seed * 3 + k);
      std::vector<uint8_t> piece;
      std::string error;
      ASSERT_TRUE(chunks.Compress(Bytes(part), part.size(), last, piece, error)) << error;
      std::vector<uint8_t> own(libdeflate_deflate_compress_bound(plainCompressor.get(), part.size()));
      own.resize(libdeflate_deflate_compress(plainCompressor.get(), Bytes(part), part.size(), own.data(), own.size()));
      ASSERT_GE(piece.size(), own.size());
      if (last)
        EXPECT_EQ(piece, own) << "the entry's last chunk is libdeflate's stream as it is";
      else
        tails.insert(piece.size() - own.size());
      plain += part;
      joined.append(piece.begin(), piece.end());
    }
    std::string back;
    EXPECT_TRUE(Inflate(joined, back));
    EXPECT_TRUE(back == plain) << "inflated " << back.size() << " bytes of " << plain.size();
  }
  EXPECT_EQ(tails, c.tails);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunkJoin,
    testing::ValuesIn(std::vector<JoinCase>{
        {"text_level1", Corpus::Text, 1, {4, 5}},
        {"text_level9", Corpus::Text, 9, {4, 5}},
        {"text_level12", Corpus::Text, 12, {4, 5}},
        {"binary_level6", Corpus::Binary, 6, {4, 5}},
        {"mixed_level9", Corpus::Mixed, 9, {4, 5}},
        {"noise_stored_blocks", Noise, 9, {5}},
    }),
    [](const testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.label); });

// ---- the tool on big entries ----------------------------------------------------------

// One folder for the suite: a multi-chunk file between two small ones, and
// a file of noise, just big enough to be chunked, also in ZIPs.
class BigEntry : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const TempDir& d = *dir_;
    big_ = Corpus::Mixed(2 * ChunkSize + ChunkSize / 2 + 4321, 7);
    WriteFile(d / "tree/a.txt", "the first small file\n");
    WriteFile(d / "tree/big.bin", big_);
    WriteFile(d / "tree/z.txt", "the last small file\n");
    WriteFile(d / "noise/noise.bin", Noise(size_t(ChunkedFrom) + 1000, 3));
    stub_ = FakeStub(d);
    // The noise as ZIPs of Info-ZIP's zip, deflated to no less than it was:
    // big enough to be copied in chunks. Written to a file, and to a pipe (a data descriptor
    // after the entry).
    Shell("cd " + Quote(d / "noise") + " && zip -q -X -r ../noise.zip . && zip -q -X -r - . > ../streamed.zip");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static RunResult MakeFrom(const std::string& folder, const std::string& output, const std::vector<std::string>& options = {},
                            const std::string& environment = "") {
    return Make(stub_, *dir_ / folder, output, options, environment);
  }
  // The compression method of an entry as Python's zipfile reads it.
  static std::string Method(const std::string& archive, const std::string& name) {
    return Shell("python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]).compress_type)' " +
                 Quote(archive) + " " + Quote(name)).out;
  }

  static TempDir* dir_;
  static std::string big_, stub_;
  TempDir work_;
};
TempDir* BigEntry::dir_ = nullptr;
std::string BigEntry::big_, BigEntry::stub_;

TEST_F(BigEntry, TheSameBytesWhateverTheThreads) {
  const std::string first = work_ / "first.exe", again = work_ / "again.exe";
  const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
  RunResult made = MakeFrom("tree", first, {"--threads", "1"}, epoch);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");  // no progress line off a terminal, and no warning at this size
  const std::string bytes = ReadFile(first);
  for (const char* threads : {"2", "5", "16"}) {
    ASSERT_EQ(MakeFrom("tree", again, {"--threads", threads}, epoch).status, 0);
    EXPECT_TRUE(ReadFile(again) == bytes) << threads << " threads changed the output";
  }
  ASSERT_EQ(MakeFrom("tree", again, {}, epoch).status, 0);
  EXPECT_TRUE(ReadFile(again) == bytes) << "one thread per processor changed the output";

  EXPECT_EQ(Method(first, "big.bin"), "8\n");
  RunResult verify = Builder("verify " + Quote(first));
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("3 entries OK"), std::string::npos) << verify.out;
  RunResult test = Shell("unzip -tq " + Quote(first));
  EXPECT_EQ(test.status, 0) << test.out;
  EXPECT_TRUE(Shell("unzip -p " + Quote(first) + " big.bin").out == big_);

  // Chunks cost little against libdeflate's one call over the whole file.
  Compressor compressor(libdeflate_alloc_compressor(9), libdeflate_free_compressor);
  ASSERT_NE(compressor, nullptr);
  std::vector<uint8_t> whole(libdeflate_deflate_compress_bound(compressor.get(), big_.size()));
  size_t wholeSize = libdeflate_deflate_compress(compressor.get(), Bytes(big_), big_.size(), whole.data(), whole.size());
  std::string sizes = Shell("python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo(\"big.bin\").compress_size)' " +
                            Quote(first)).out;
  double chunked = std::stod(sizes);
  EXPECT_LT(chunked, double(wholeSize) * 1.002) << chunked << " against " << wholeSize;
}

struct KindCase {
  const char* label;
  const char* source;    // in the suite's folder
  const char* name;      // of the entry
  const char* original;  // the file it holds, in the suite's folder
  std::vector<std::string> options;
  const char* password;  // or nullptr
  const char* method;    // as zipfile names it
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }
};

class BigEntryKinds : public BigEntry, public testing::WithParamInterface<KindCase> {};

TEST_P(BigEntryKinds, VerifyAndUnzipReadWhatWasPacked) {
  const KindCase& c = GetParam();
  const std::string out = work_ / "out.exe";
  RunResult made = MakeFrom(c.source, out, c.options);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(Method(out, c.name), std::string(c.method) + "\n");
  std::string password = c.password ? std::string(c.password) : std::string();
  RunResult verify = Builder("verify " + (c.password ? "--password " + Quote(password) + " " : std::string()) + Quote(out));
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  std::string unzip = "unzip " + (c.password ? "-P " + Quote(password) + " " : std::string());
  RunResult test = Shell(unzip + "-tq " + Quote(out));
  EXPECT_EQ(test.status, 0) << test.out;
  EXPECT_TRUE(Shell(unzip + "-p " + Quote(out) + " " + Quote(c.name)).out == ReadFile(*dir_ / c.original));
}

INSTANTIATE_TEST_SUITE_P(
    Tool, BigEntryKinds,
    testing::ValuesIn(std::vector<KindCase>{
        {"deflated", "tree", "big.bin", "tree/big.bin", {}, nullptr, "8"},
        {"deflated_encrypted", "tree", "big.bin", "tree/big.bin", {"--password", "big secret"}, "big secret", "8"},
        // Deflate does not shrink noise: the entry is written again, stored.
        {"stored_instead", "noise", "noise.bin", "noise/noise.bin", {}, nullptr, "0"},
        {"stored_instead_encrypted", "noise", "noise.bin", "noise/noise.bin", {"--password", "pw"}, "pw", "0"},
        {"level0", "tree", "big.bin", "tree/big.bin", {"--level", "0"}, nullptr, "0"},
        {"level0_encrypted", "tree", "big.bin", "tree/big.bin", {"--level", "0", "--password", "pw"}, "pw", "0"},
        // Copied from a ZIP in chunks as well, as zip deflated it.
        {"copied", "noise.zip", "noise.bin", "noise/noise.bin", {}, nullptr, "8"},
        {"copied_encrypted", "noise.zip", "noise.bin", "noise/noise.bin", {"--password", "pw"}, "pw", "8"},
        {"copied_without_its_descriptor", "streamed.zip", "noise.bin", "noise/noise.bin", {}, nullptr, "8"},
    }),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.label); });

// ---- the writer on its own: progress and changed files ------------------------------------

std::vector<PlannedEntry> Plan(const std::string& root) {
  TextCodec codec(1252);
  FolderOptions folder;
  std::vector<PlannedEntry> entries;
  Diagnostics diag;
  ScanFolder(root, codec, folder, entries, diag);
  EXPECT_TRUE(diag.errors.empty());
  return entries;
}

struct Step {
  size_t entries;
  uint64_t done, total;
  bool operator==(const Step& o) const { return entries == o.entries && done == o.done && total == o.total; }
  friend void PrintTo(const Step& s, std::ostream* os) { *os << "{" << s.entries << ", " << s.done << ", " << s.total << "}"; }
};

struct ProgressCase {
  const char* label;
  std::optional<std::string> password;
  uint64_t crcPass;  // 1: the big entry is read once for its CRC first, and counts twice
  friend void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.label; }
};

class Progress : public BigEntry, public testing::WithParamInterface<ProgressCase> {};

// The steps: one after each small entry, one after each chunk of the big
// one (and, with a password, after each piece that the CRC pass reads);
// bytes rise from step to step to the total, by a chunk at most.
TEST_P(Progress, CountsTheBytesOfEveryChunk) {
  std::vector<PlannedEntry> entries = Plan(*dir_ / "tree");
  ASSERT_EQ(entries.size(), 3u);
  const uint64_t small = entries[0].size, big = entries[1].size, last = entries[2].size;
  ASSERT_EQ(big, big_.size());
  WriteOptions options;
  options.stub.assign(size_t(StubSize), 0);
  options.output = work_ / "out.exe";
  options.password = GetParam().password;
  options.threads = 3;
  std::vector<Step> steps;
  options.observer = [&steps](size_t e, uint64_t done, uint64_t total) { steps.push_back({e, done, total}); };
  WriteSummary summary;
  std::string error;
  ASSERT_TRUE(WriteSelfExtractor(options, entries, summary, error)) << error;

  const uint64_t bigWeight = big * (1 + GetParam().crcPass), total = small + bigWeight + last;
  std::vector<Step> expected = {{1, small, total}};
  if (GetParam().crcPass)
    for (uint64_t read = std::min<uint64_t>(ChunkSize, big);; read = std::min<uint64_t>(read + ChunkSize, big)) {
      expected.push_back({1, small + read, total});
      if (read == big) break;
    }
  const uint64_t before = small + bigWeight - big;
  for (uint64_t at = 0; at < big; at += ChunkSize) expected.push_back({1, before + std::min<uint64_t>(at + ChunkSize, big), total});
  expected.push_back({2, small + bigWeight, total});
  expected.push_back({3, total, total});
  EXPECT_EQ(steps, expected);
}

INSTANTIATE_TEST_SUITE_P(Writer, Progress,
                         testing::ValuesIn(std::vector<ProgressCase>{
                             {"plain", std::nullopt, 0},
                             {"encrypted", std::string("pw"), 1},
                         }),
                         [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.label); });

struct ChangeCase {
  const char* label;
  std::function<void(const std::string& file)> change;
  const char* problem;
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }
};

class ChangedWhilePacked : public BigEntry, public testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedWhilePacked, TheWriterRefusesIt) {
  WriteFile(work_ / "src/big.bin", big_);
  std::vector<PlannedEntry> entries = Plan(work_ / "src");
  GetParam().change(work_ / "src/big.bin");
  WriteOptions options;
  options.stub.assign(size_t(StubSize), 0);
  options.output = work_ / "out.exe";
  WriteSummary summary;
  std::string error;
  EXPECT_FALSE(WriteSelfExtractor(options, entries, summary, error));
  EXPECT_NE(error.find(std::string("big.bin: ") + GetParam().problem), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(options.output));
}

INSTANTIATE_TEST_SUITE_P(
    Writer, ChangedWhilePacked,
    testing::ValuesIn(std::vector<ChangeCase>{
        {"shorter", [](const std::string& f) { ASSERT_EQ(truncate(f.c_str(), off_t(ChunkSize) * 2 + 10), 0); },
         "shorter than when it was scanned"},
        {"longer", [](const std::string& f) { std::ofstream(f, std::ios::app | std::ios::binary) << "more"; },
         "longer than when it was scanned"},
    }),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

// ---- the warning of entries the stub takes long on --------------------------------------------

struct SlowCase {
  const char* label;
  PlannedEntry entry;
  std::string warning;  // empty for none
  friend void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.label; }
};

PlannedEntry Entry(const char* name, uint64_t size, bool fromZip = false, bool isDirectory = false) {
  PlannedEntry e;
  e.name = e.shownName = name;
  e.fromZip = fromZip;
  e.isDirectory = isDirectory;
  if (fromZip)
    e.fields.uncompressedSize = uint32_t(size);
  else
    e.size = size;
  return e;
}

class SlowEntries : public testing::TestWithParam<SlowCase> {};

TEST_P(SlowEntries, AreWarnedOfWithWhatTheDialogShows) {
  std::vector<std::string> warnings = SlowEntryWarnings({Entry("small.txt", 10), GetParam().entry});
  if (GetParam().warning.empty()) {
    EXPECT_EQ(warnings, std::vector<std::string>{});
    return;
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], GetParam().warning);
}

const std::string Meanwhile = ": the stub takes some seconds per GiB to extract it, and its dialog shows the file's name in the status line meanwhile";

INSTANTIATE_TEST_SUITE_P(
    Warnings, SlowEntries,
    testing::ValuesIn(std::vector<SlowCase>{
        {"below", Entry("a.iso", SlowEntrySize - 1), ""},
        {"at", Entry("a.iso", SlowEntrySize), "a.iso is 1.0 GiB" + Meanwhile},
        {"above", Entry("d/b.img", SlowEntrySize * 19 / 10), "d/b.img is 1.9 GiB" + Meanwhile},
        {"from_a_zip", Entry("c.bin", SlowEntrySize * 3 / 2, true), "c.bin is 1.5 GiB" + Meanwhile},
        {"directory", Entry("d/", SlowEntrySize, false, true), ""},
    }),
    [](const testing::TestParamInfo<SlowCase>& info) { return std::string(info.param.label); });

// make says so and still succeeds: a sparse file of zeros, quick to pack.
TEST_F(BigEntry, MakeWarnsOfASlowEntryAndSucceeds) {
  fs::create_directories(work_ / "src");
  const std::string zeros = work_ / "src/zeros.img";
  WriteFile(zeros, "");
  ASSERT_EQ(truncate(zeros.c_str(), off_t(SlowEntrySize)), 0);
  const std::string out = work_ / "out.exe";
  RunResult made = Make(stub_, work_ / "src", out, {"--level", "1"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "tarvex-build: warning: zeros.img is 1.0 GiB" + Meanwhile + "\n");
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace
