// tarvex-build against inputs and outputs that a careless or hostile user
// names: special files where files are expected (they would block the
// build, or be replaced), an output that is one of the inputs, entry counts
// at the ZIP64 marker, ZIPs whose records share one highly compressed
// stream or expand beyond what they declare, and list/verify runs that
// must leave nothing in the temporary directory. ZIPs are laid out by hand
// (Python's struct and zlib) at test time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>

#include "builder_support.h"
#include "fd.h"
#include "names.h"
#include "sources.h"
#include "state.h"
#include "writer.h"
#include "zipformat.h"

namespace {

using namespace BuilderTest;

// Lays out <dir>/NAME.zip record by record. Kinds:
//   shared_kernel COUNT SIZE   COUNT central records named "k", all at one
//                              local entry whose stream inflates to SIZE zeros
//   nested SIZE                stored "a" whose data is the whole local entry of
//                              deflated "b" (SIZE zeros); b's record points inside a
//   declares_less SIZE         "big" declares 5 bytes; its stream gives SIZE zeros
//                              with their right CRC
//   plain SIZE                 one honest deflated entry of SIZE zeros
const char* const ZipScript = R"(import struct, sys, zlib
kind, path = sys.argv[1], sys.argv[2]
args = [int(a) for a in sys.argv[3:]]
def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
def local(name, method, comp, crc, usize):
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0x21, crc, len(comp), usize, len(name), 0) + name + comp
def central(name, method, csize, crc, usize, offset):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, method, 0, 0x21, crc, csize, usize,
                       len(name), 0, 0, 0, 0, 0, offset) + name
def write(body, records):
    cd = b''.join(records)
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(records), len(records), len(cd), len(body), 0)
    open(path, 'wb').write(body + cd + end)
size = args[-1]
plain = b'\0' * size
kernel, crc = deflate(plain), zlib.crc32(plain)
if kind == 'shared_kernel':
    write(local(b'k', 8, kernel, crc, size), [central(b'k', 8, len(kernel), crc, size, 0)] * args[0])
elif kind == 'nested':
    b = local(b'b', 8, kernel, crc, size)
    a = local(b'a', 0, b, zlib.crc32(b), len(b))
    write(a, [central(b'a', 0, len(b), zlib.crc32(b), len(b), 0), central(b'b', 8, len(kernel), crc, size, 31)])
elif kind == 'declares_less':
    write(local(b'big', 8, kernel, crc, 5), [central(b'big', 8, len(kernel), crc, 5, 0)])
elif kind == 'plain':
    write(local(b'z', 8, kernel, crc, size), [central(b'z', 8, len(kernel), crc, size, 0)])
)";

std::string HandZip(const TempDir& dir, const std::string& kind, const std::vector<uint64_t>& args) {
  std::string script = dir / "lay-out.py", path = dir / (kind + ".zip");
  if (!fs::exists(script)) WriteFile(script, ZipScript);
  std::string command = "python3 " + Quote(script) + " " + kind + " " + Quote(path);
  for (uint64_t a : args) command += " " + std::to_string(a);
  RunResult r = Shell(command);
  EXPECT_EQ(r.status, 0) << r.err;
  return path;
}

// Zeros that a record declares far fewer of, or that many records share:
// inflating them once per record is the work a refusal must not do first.
constexpr uint64_t KernelBytes = 50'000'000;
constexpr int SharedRecords = 40;
// The end record's entry count that means "see the ZIP64 record", as the
// format has it (not the builder's constant, which the rows check).
constexpr size_t Zip64MarkerCount = 0xFFFF;

// A folder of count empty files (the files are the only entries).
std::string FolderOf(const TempDir& dir, size_t count) {
  std::string root = dir / ("many-" + std::to_string(count));
  fs::create_directories(root);
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/f%05zu", i);
    FileDescriptor fd(open((root + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    EXPECT_TRUE(bool(fd));
  }
  return root;
}

std::string Folder(const TempDir& dir) {
  std::string root = dir / "src";
  WriteFile(root + "/fine.txt", "a file that is fine\n");
  return root;
}

// "make --stub STUB SOURCE -o OUTPUT OPTIONS...", quoted.
std::string MakeLine(const std::string& stub, const std::string& source, const std::string& output,
                     const std::vector<std::string>& options = {}) {
  std::string line = "make -q --stub " + Quote(stub) + " " + Quote(source) + " -o " + Quote(output);
  for (const std::string& o : options) line += " " + Quote(o);
  return line;
}

// A self-extractor of Folder(dir) at <dir>/NAME, made beforehand.
std::string Built(const TempDir& dir, const std::string& name, const std::vector<std::string>& options = {}) {
  std::string output = dir / name;
  RunResult r = Builder(MakeLine(FakeStub(dir), Folder(dir), output, options));
  EXPECT_EQ(r.status, 0) << r.err;
  return output;
}

// ASan and UBSan builds (-DSFX_SANITIZE=ON) reserve terabytes of address
// space, and ASan's operator new ends the process rather than throw.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// An icon file whose directory lists count images, all one 256x256 32-bit
// DIB: decoding each listed image would take count times its 256 KiB.
std::string IconListingOneImage(const TempDir& dir, size_t count) {
  std::vector<uint8_t> dib;
  for (uint32_t v : {40u, 256u, 512u}) Zip::Put32(dib, v);
  Zip::Put16(dib, 1);
  Zip::Put16(dib, 32);
  for (int i = 0; i < 6; ++i) Zip::Put32(dib, 0);
  dib.resize(dib.size() + 256 * 256 * 4 + 256 * 32, 0x80);
  std::vector<uint8_t> file;
  for (uint16_t v : {uint16_t(0), uint16_t(1), uint16_t(count)}) Zip::Put16(file, v);
  for (size_t i = 0; i < count; ++i) {
    Zip::Put32(file, 0);  // width and height 256, no palette
    Zip::Put16(file, 1);
    Zip::Put16(file, 32);
    Zip::Put32(file, uint32_t(dib.size()));
    Zip::Put32(file, uint32_t(6 + 16 * count));
  }
  file.insert(file.end(), dib.begin(), dib.end());
  std::string path = dir / "listing.ico";
  WriteFile(path, std::string(file.begin(), file.end()));
  return path;
}

// A file of size bytes that takes no space on the disk.
std::string Sparse(const std::string& path, off_t size) {
  fs::create_directories(fs::path(path).parent_path());
  FileDescriptor fd(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  EXPECT_TRUE(fd && ftruncate(fd.Get(), size) == 0) << path;
  return path;
}

// The address space of the out-of-memory row, 1 GiB, which holds the tool
// with room to spare; and an input larger than it.
constexpr size_t MemoryRowKiB = 1 << 20;
constexpr off_t BeyondMemoryRow = off_t(3) << 29;

struct HostileCase {
  const char* label;
  // Makes the files and returns the arguments; an empty text skips the row
  // (what it needs cannot be made here).
  std::function<std::string(const TempDir&)> setup;
  int status;
  std::string message;  // in stderr when status is not 0, else in stdout
  // What must hold afterwards (the node or input left as it was).
  std::function<void(const TempDir&)> after = [](const TempDir&) {};
  // The address space the run gets, in KiB (ulimit -v), to meet an input
  // that needs more memory than there is; 0 for no limit.
  size_t addressSpaceKiB = 0;
  friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }
};

class Hostile : public testing::TestWithParam<HostileCase> {};

// Every row runs with a private, empty TMPDIR, which must be empty again
// afterwards; under "timeout", so that a build that blocks fails its row
// instead of hanging the suite.
TEST_P(Hostile, RefusedCleanlyLeavingNothing) {
  const HostileCase& c = GetParam();
  TempDir dir;
  if (c.addressSpaceKiB && Sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the row allows";
  std::string arguments = c.setup(dir);
  if (HasFailure()) return;
  if (arguments.empty()) GTEST_SKIP() << "cannot make what this row needs here";
  fs::create_directories(dir / "tmp");
  size_t before = std::distance(fs::directory_iterator(dir / "tmp"), fs::directory_iterator());
  std::string limit = c.addressSpaceKiB ? "ulimit -v " + std::to_string(c.addressSpaceKiB) + " && " : "";
  RunResult r = Builder(arguments, limit + "TMPDIR=" + Quote(dir / "tmp") + " timeout 120");
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  const std::string& stream = c.status ? r.err : r.out;
  EXPECT_NE(stream.find(c.message), std::string::npos) << r.out << r.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "tmp"), fs::directory_iterator()), ptrdiff_t(before))
      << "left in TMPDIR";
  c.after(dir);
}

bool IsFifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Make, Hostile,
    testing::ValuesIn(std::vector<HostileCase>{
        // An output that is not a regular file stays what it is.
        {"output_fifo", [](const TempDir& d) {
           mkfifo((d / "out").c_str(), 0644);
           return MakeLine(FakeStub(d), Folder(d), d / "out");
         }, 1, "out: a FIFO is there; only a regular file is replaced",
         [](const TempDir& d) { EXPECT_TRUE(IsFifo(d / "out")); }},
        // The null device's numbers, in the test's own directory.
        {"output_device", [](const TempDir& d) {
           if (mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return std::string();
           return MakeLine(FakeStub(d), Folder(d), d / "null");
         }, 1, "null: a character device is there; only a regular file is replaced",
         [](const TempDir& d) {
           struct stat st;
           ASSERT_EQ(lstat((d / "null").c_str(), &st), 0);
           EXPECT_TRUE(S_ISCHR(st.st_mode));
         }},
        // An output that is one of the inputs would destroy it.
        {"output_is_the_zip", [](const TempDir& d) {
           std::string zip = HandZip(d, "plain", {1000});
           return MakeLine(FakeStub(d), zip, zip);
         }, 1, "plain.zip: the same file as the input",
         [](const TempDir& d) { EXPECT_EQ(Builder("verify " + Quote(d / "plain.zip")).status, 0); }},
        {"output_is_the_zip_spelt_otherwise", [](const TempDir& d) {
           std::string zip = HandZip(d, "plain", {1000});
           fs::create_directories(d / "sub");
           return MakeLine(FakeStub(d), zip, d.Path() + "/sub/.././plain.zip");
         }, 1, "the same file as the input"},
        {"output_links_to_the_zip", [](const TempDir& d) {
           std::string zip = HandZip(d, "plain", {1000});
           symlink(zip.c_str(), (d / "link.exe").c_str());
           return MakeLine(FakeStub(d), zip, d / "link.exe");
         }, 1, "link.exe: the same file as the input"},
        {"output_is_the_stub", [](const TempDir& d) {
           std::string stub = FakeStub(d);
           link(stub.c_str(), (d / "hard.exe").c_str());
           return MakeLine(stub, Folder(d), d / "hard.exe");
         }, 1, "hard.exe: the same file as the input",
         [](const TempDir& d) { EXPECT_EQ(fs::file_size(d / "fake-stub.exe"), uintmax_t(StubSize)); }},
        {"output_is_a_file_of_the_folder", [](const TempDir& d) {
           std::string root = Folder(d);
           return MakeLine(FakeStub(d), root, root + "/fine.txt");
         }, 1, "fine.txt: the output would replace this file of the source",
         [](const TempDir& d) { EXPECT_EQ(ReadFile(d / "src/fine.txt"), "a file that is fine\n"); }},
        // Inputs that are not regular files: a clean refusal, neither an abort nor a wait.
        {"stub_directory", [](const TempDir& d) {
           fs::create_directories(d / "stubdir");
           return MakeLine(d / "stubdir", Folder(d), d / "out.exe");
         }, 1, "stubdir: not a regular file (a directory)"},
        {"stub_fifo", [](const TempDir& d) {
           mkfifo((d / "stubfifo").c_str(), 0644);
           return MakeLine(d / "stubfifo", Folder(d), d / "out.exe");
         }, 1, "stubfifo: not a regular file (a FIFO)"},
        {"source_fifo", [](const TempDir& d) {
           mkfifo((d / "in.zip").c_str(), 0644);
           return MakeLine(FakeStub(d), d / "in.zip", d / "out.exe");
         }, 1, "in.zip: SOURCE must be a folder, a ZIP or a regular file"},
        // Links to regular files named on the command line are still followed.
        {"stub_and_source_through_links", [](const TempDir& d) {
           symlink(FakeStub(d).c_str(), (d / "stub-link").c_str());
           symlink(HandZip(d, "plain", {1000}).c_str(), (d / "zip-link").c_str());
           return "make --stub " + Quote(d / "stub-link") + " " + Quote(d / "zip-link") + " -o " + Quote(d / "out.exe");
         }, 0, "1 entry,"},
        // 65535 is the end record's ZIP64 marker, so one less is the most.
        {"entries_at_the_marker", [](const TempDir& d) {
           return MakeLine(FakeStub(d), FolderOf(d, Zip64MarkerCount), d / "out.exe");
         }, 1, std::to_string(Zip64MarkerCount) + " entries; the stub reads at most " + std::to_string(Zip64MarkerCount - 1),
         [](const TempDir& d) { EXPECT_FALSE(fs::exists(d / "out.exe")); }},
        {"entries_below_the_marker", [](const TempDir& d) {
           return MakeLine(FakeStub(d), FolderOf(d, Zip64MarkerCount - 1), d / "out.exe");
         }, 0, "",
         [](const TempDir& d) {
           RunResult v = Builder("verify " + Quote(d / "out.exe"));
           EXPECT_EQ(v.status, 0) << v.err;
           EXPECT_NE(v.out.find(std::to_string(Zip64MarkerCount - 1) + " entries OK"), std::string::npos) << v.out;
         }},
        // Records over one stream, and a stream that outgrows its record.
        {"records_sharing_one_stream", [](const TempDir& d) {
           return MakeLine(FakeStub(d), HandZip(d, "shared_kernel", {SharedRecords, KernelBytes}), d / "out.exe");
         }, 1, "k: the same name as \"k\""},
        {"entry_inside_another", [](const TempDir& d) {
           return MakeLine(FakeStub(d), HandZip(d, "nested", {KernelBytes}), d / "out.exe");
         }, 1, "b: its header or data lies inside that of \"a\""},
        {"stream_beyond_its_size", [](const TempDir& d) {
           return MakeLine(FakeStub(d), HandZip(d, "declares_less", {KernelBytes}), d / "out.exe");
         }, 1, "big: the data gives more than the 5 bytes the directory says"},
        // Decoding every listed image would take 17 GB here; the directory
        // is refused before any.
        {"icon_listing_65535_images", [](const TempDir& d) {
           return MakeLine(FakeStub(d), Folder(d), d / "out.exe", {"--icon", IconListingOneImage(d, 65535)});
         }, 1, "the icon directory lists 65535 images; an icon holds one per size and colour depth, and at most 256 are read",
         [](const TempDir& d) { EXPECT_FALSE(fs::exists(d / "out.exe")); }},
        // Inputs that need more memory than there is: refused, not aborted.
        {"icon_larger_than_memory", [](const TempDir& d) {
           std::string icon = IconListingOneImage(d, 1);
           Sparse(icon, BeyondMemoryRow);
           return MakeLine(FakeStub(d), Folder(d), d / "out.exe", {"--icon", icon});
         }, 1, "refused: out of memory (the input needs more than this system gives); nothing written",
         [](const TempDir& d) { EXPECT_FALSE(fs::exists(d / "out.exe")); }, MemoryRowKiB},
    }),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.label); });

// list and verify leave nothing in TMPDIR, whatever they conclude.
INSTANTIATE_TEST_SUITE_P(
    Inspect, Hostile,
    testing::ValuesIn(std::vector<HostileCase>{
        {"list", [](const TempDir& d) { return "list " + Quote(Built(d, "ok.exe")); }, 0, "fine.txt"},
        {"list_block_for_temp_dir", [](const TempDir& d) { return "list -v " + Quote(Built(d, "ok.exe", {"--temp-dir"})); }, 0,
         "the system's temporary directory"},
        {"verify", [](const TempDir& d) { return "verify " + Quote(Built(d, "ok.exe")); }, 0, "1 entry OK"},
        {"verify_damaged", [](const TempDir& d) {
           std::string path = Built(d, "bad.exe");
           std::string bytes = ReadFile(path);
           bytes[bytes.find("a file that is fine")] ^= 1;  // stored: too short to shrink
           WriteFile(path, bytes);
           return "verify " + Quote(path);
         }, 1, "CRC-32 mismatch"},
        // Neither a ZIP nor a self-extractor: one line that says so.
        {"verify_not_an_archive", [](const TempDir& d) {
           WriteFile(d / "noise.bin", std::string(5000, 'n'));
           return "verify " + Quote(d / "noise.bin");
         }, 1, "noise.bin: neither a ZIP nor a self-extractor (no local header at byte 0"},
        {"list_not_an_archive", [](const TempDir& d) {
           WriteFile(d / "noise.bin", std::string(5000, 'n'));
           return "list " + Quote(d / "noise.bin");
         }, 1, "noise.bin: neither a ZIP nor a self-extractor (no local header at byte 0"},
        {"list_program_without_zip", [](const TempDir& d) { return "list " + Quote(FakeStub(d)); }, 1,
         "fake-stub.exe: neither a ZIP nor a self-extractor (no local header at byte " + std::to_string(StubSize)},
        {"verify_missing", [](const TempDir& d) { return "verify " + Quote(d / "absent.exe"); }, 1, "absent.exe"},
        {"list_fifo", [](const TempDir& d) {
           mkfifo((d / "pipe.exe").c_str(), 0644);
           return "list " + Quote(d / "pipe.exe");
         }, 1, "pipe.exe: not a regular file (a FIFO)"},
        {"verify_directory", [](const TempDir& d) { return "verify " + Quote(d.Path()); }, 1, "not a regular file (a directory)"},
    }),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.label); });

// ---- a file swapped after the scan ----------------------------------------------

struct SwapCase {
  const char* label;
  std::function<void(const std::string& file, const TempDir&)> swap;  // puts something else in the scanned file's place
  const char* problem;  // fragment of the writer's error
  friend void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.label; }
};

class SwappedAfterTheScan : public testing::TestWithParam<SwapCase> {};

TEST_P(SwappedAfterTheScan, TheWriterRefusesWhatIsNowThere) {
  TempDir dir;
  std::string root = Folder(dir);
  WriteFile(dir / "elsewhere.txt", "not meant for the archive\n");
  TextCodec codec(1252);
  FolderOptions folder;
  std::vector<PlannedEntry> entries;
  Diagnostics diag;
  ScanFolder(root, codec, folder, entries, diag);
  ASSERT_TRUE(diag.errors.empty());
  ASSERT_EQ(entries.size(), 1u);
  GetParam().swap(root + "/fine.txt", dir);

  WriteOptions options;
  options.stub.assign(size_t(StubSize), 0);
  options.output = dir / "out.exe";
  WriteSummary summary;
  std::string error;
  EXPECT_FALSE(WriteSelfExtractor(options, entries, summary, error));
  EXPECT_NE(error.find(std::string("fine.txt: ") + GetParam().problem), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(options.output));
}

INSTANTIATE_TEST_SUITE_P(
    Writer, SwappedAfterTheScan,
    testing::ValuesIn(std::vector<SwapCase>{
        {"fifo", [](const std::string& f, const TempDir&) { unlink(f.c_str()), mkfifo(f.c_str(), 0644); },
         "not a regular file (a FIFO)"},
        {"link", [](const std::string& f, const TempDir& d) { unlink(f.c_str()), symlink((d / "elsewhere.txt").c_str(), f.c_str()); },
         "a symbolic link"},
        // Written beside it and renamed over it, as editors save: another inode.
        {"other_file", [](const std::string& f, const TempDir&) { WriteFile(f + ".new", "different\n"), rename((f + ".new").c_str(), f.c_str()); },
         "replaced by another file since it was scanned"},
    }),
    [](const testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.label); });

// A link the scan found is followed, as before: to the file it found.
TEST(SwappedAfterTheScan, ALinkTheScanFoundIsFollowedToThatFileOnly) {
  TempDir dir;
  std::string root = dir / "src";
  WriteFile(dir / "target.txt", "linked\n");
  WriteFile(dir / "other.txt", "other\n");
  fs::create_directories(root);
  symlink((dir / "target.txt").c_str(), (root + "/link.txt").c_str());
  TextCodec codec(1252);
  std::vector<PlannedEntry> entries;
  Diagnostics diag;
  ScanFolder(root, codec, FolderOptions(), entries, diag);
  ASSERT_EQ(entries.size(), 1u);
  WriteOptions options;
  options.stub.assign(size_t(StubSize), 0);
  options.output = dir / "out.exe";
  WriteSummary summary;
  std::string error;
  EXPECT_TRUE(WriteSelfExtractor(options, entries, summary, error)) << error;
  // The link now points elsewhere: the build still reads the file the scan
  // found through it, and nothing of the new target.
  unlink((root + "/link.txt").c_str());
  symlink((dir / "other.txt").c_str(), (root + "/link.txt").c_str());
  EXPECT_TRUE(WriteSelfExtractor(options, entries, summary, error)) << error;
  std::string written = ReadFile(dir / "out.exe");
  EXPECT_NE(written.find("linked\n"), std::string::npos);
  EXPECT_EQ(written.find("other\n"), std::string::npos);
}

// ---- the cost of refusing a crafted ZIP ---------------------------------------------

struct CostCase {
  const char* label;
  std::string kind;
  std::vector<uint64_t> args;
  const char* message;       // one of the refusals
  uint64_t mostInflated;     // bytes inflated at most before the refusal
  friend void PrintTo(const CostCase& c, std::ostream* os) { *os << c.label; }
};

class ZipSourceCost : public testing::TestWithParam<CostCase> {};

// Inflating every record in full would produce SharedRecords * KernelBytes
// (2 GB) here; the refusals need none of it.
TEST_P(ZipSourceCost, RefusalsComeBeforeTheInflating) {
  const CostCase& c = GetParam();
  TempDir dir;
  std::string zip = HandZip(dir, c.kind, c.args);
  if (HasFailure()) return;
  TextCodec codec(1252);
  std::vector<PlannedEntry> entries;
  Diagnostics diag;
  ZipSourceStats stats;
  ReadZipSource(zip, codec, entries, diag, &stats);
  std::string all;
  for (const std::string& e : diag.errors) all += e + "\n";
  if (c.message) {
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
  } else {
    EXPECT_EQ(all, "");
  }
  EXPECT_LE(stats.inflatedBytes, c.mostInflated);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, ZipSourceCost,
    testing::ValuesIn(std::vector<CostCase>{
        {"shared_kernel", "shared_kernel", {SharedRecords, KernelBytes}, "k: the same name as \"k\"", 0},
        {"nested", "nested", {KernelBytes}, "b: its header or data lies inside that of \"a\"", 0},
        // Stops one byte past the declared five.
        {"declares_less", "declares_less", {KernelBytes}, "big: the data gives more than the 5 bytes", 6},
    }),
    [](const testing::TestParamInfo<CostCase>& info) { return std::string(info.param.label); });

// The counter counts: an honest entry is inflated in full, once.
TEST(ZipSourceCost, AnHonestEntryIsInflatedOnce) {
  TempDir dir;
  std::string zip = HandZip(dir, "plain", {KernelBytes});
  TextCodec codec(1252);
  std::vector<PlannedEntry> entries;
  Diagnostics diag;
  ZipSourceStats stats;
  ReadZipSource(zip, codec, entries, diag, &stats);
  EXPECT_TRUE(diag.errors.empty());
  EXPECT_EQ(stats.inflatedBytes, KernelBytes);
  EXPECT_EQ(stats.entriesChecked, 1u);
}

// ---- the cost of finding the end record ---------------------------------------------

// A file of zeros whose last 64 KiB are end records, one after another,
// each claiming count entries in a directory from the file's first byte up
// to itself; centralAtStart puts a central header's signature there, so
// that every claim looks right until its second record.
std::string EndRecordsOverZeros(const TempDir& dir, size_t size, uint16_t count, bool centralAtStart) {
  std::vector<uint8_t> bytes(size - 65536);
  if (centralAtStart) Zip::Set32(bytes.data(), Zip::CentralSignature);
  while (bytes.size() + Zip::EndRecordSize <= size)
    Zip::AppendEndRecord(bytes, count, uint32_t(bytes.size()), 0, "");
  std::string path = dir / "end-records.zip";
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// An honest one-entry ZIP with false end records appended behind some
// padding: each claims two entries in the ZIP's own directory, room enough
// for them, but the second record is not there.
std::string WithFalseEndRecords(const TempDir& dir, int falseRecords) {
  std::string zip = ReadFile(HandZip(dir, "plain", {1000}));
  std::vector<uint8_t> bytes(zip.begin(), zip.end());
  const uint32_t directory = Zip::Get32(&bytes[bytes.size() - Zip::EndRecordSize + 16]);
  bytes.resize(bytes.size() + 2 * Zip::CentralHeaderSize, 0);
  for (int i = 0; i < falseRecords; ++i) Zip::AppendEndRecord(bytes, 2, uint32_t(bytes.size()) - directory, directory, "");
  std::string path = dir / "appended.zip";
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

struct SearchCase {
  const char* label;
  std::function<std::string(const TempDir&)> make;  // writes the file, returns its path
  bool found;           // a directory is read
  int mostReads;        // directories read in full, at most
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.label; }
};

class EndRecordSearch : public testing::TestWithParam<SearchCase> {};

// Reading every candidate's directory would read the file once per end
// record (about 3000 here); the checks of a candidate's own fields and first
// signature, and the bound on full reads, keep it to a few.
TEST_P(EndRecordSearch, ReadsFewDirectoriesInFull) {
  const SearchCase& c = GetParam();
  TempDir dir;
  std::string path = c.make(dir);
  if (HasFailure()) return;
  FileDescriptor fd;
  struct stat st;
  std::string error;
  ASSERT_TRUE(OpenRegularFile(path, true, fd, st, error)) << error;
  CentralDirectory cd;
  DirectorySearchStats stats;
  EXPECT_EQ(ReadCentralDirectory(fd.Get(), st.st_size, cd, error, &stats), c.found) << error;
  if (c.found) EXPECT_EQ(cd.entries.size(), 1u);
  EXPECT_LE(stats.directoriesRead, c.mostReads);
}

constexpr size_t SearchFileSize = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Crafted, EndRecordSearch,
    testing::ValuesIn(std::vector<SearchCase>{
        {"claims_over_zeros", [](const TempDir& d) { return EndRecordsOverZeros(d, SearchFileSize, 1, false); }, false, 0},
        {"claims_over_one_central_signature",
         [](const TempDir& d) { return EndRecordsOverZeros(d, SearchFileSize, 2, true); }, false, MaxDirectoryReads},
        // 60000 records take more than the megabyte the claims give them.
        {"claims_too_small_for_their_count",
         [](const TempDir& d) { return EndRecordsOverZeros(d, SearchFileSize, 60000, true); }, false, 0},
        {"one_false_record_appended", [](const TempDir& d) { return WithFalseEndRecords(d, 1); }, true, 2},
        {"false_records_to_the_bound",
         [](const TempDir& d) { return WithFalseEndRecords(d, MaxDirectoryReads - 1); }, true, MaxDirectoryReads},
    }),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.label); });

}  // namespace
