// Self-extractors made by tarvex-build, read back by other tools and by the
// stub's own engine: the same entries for unzip, 7z, bsdtar and Python's
// zipfile, byte-identical extraction, the configuration block as the stub
// reads it, ZIPs from streaming writers, passwords and reproducibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "builder_support.h"
#include "state.h"

namespace {

using namespace BuilderTest;

// Python's view of an archive: name, method, flags, CRC and sizes per entry.
const char* const PythonList =
    "import sys, zipfile\n"
    "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
    "    print(i.filename, i.compress_type, i.flag_bits, i.CRC, i.compress_size, i.file_size, sep='|')\n";

// The local headers as the stub reads them, from a start offset on:
// name|flags|method|crc|csize|usize for each, by walking the sizes.
const char* const PythonLocalWalk =
    "import sys, struct\n"
    "d = open(sys.argv[1], 'rb').read(); p = int(sys.argv[2])\n"
    "while d[p:p+4] == b'PK\\x03\\x04':\n"
    "    f, m, t, dt, crc, cs, us, n, e = struct.unpack('<HHHHIIIHH', d[p+6:p+30])\n"
    "    print(d[p+30:p+30+n].decode('latin-1'), f, m, crc, cs, us, sep='|')\n"
    "    p += 30 + n + e + cs\n"
    "    if d[p:p+4] == b'PK\\x07\\x08': p += 16\n";

// Cuts one column, counted from 0, out of rows separated by "|". For "a|8|0" and index 1 the loop
// sets start to 2, the next "|" is at 3, and "8" comes out. In the last column find returns npos
// and substr stops at the row's end. The index must exist: past the last column npos + 1 wraps to
// 0 and the search starts over at the name. Names must not contain "|".
std::vector<std::string> Field(const std::vector<std::string>& rows, size_t index) {
  std::vector<std::string> out;
  for (const std::string& row : rows) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) start = row.find('|', start) + 1;
    out.push_back(row.substr(start, row.find('|', start) - start));
  }
  return out;
}

// The columns come from the central directory: 0 name, 1 method, 2 flags, 3 CRC, 4 compressed
// size, 5 uncompressed size. LocalRows has flags and method the other way round, so columns 1 and
// 2 of the two must not be compared with each other.
std::vector<std::string> PythonRows(const TempDir& dir, const std::string& archive) {
  WriteFile(dir / "list.py", PythonList);
  RunResult r = Shell("python3 " + Quote(dir / "list.py") + " " + Quote(archive));
  EXPECT_EQ(r.status, 0) << r.err;
  return Lines(r.out);
}

// The columns here are 0 name, 1 flags, 2 method, 3 CRC, 4 compressed size, 5 uncompressed size.
// The walk steps over each entry by the compressed size in its local header, so it needs archives
// that have the sizes there and would lose its way on a streamed one. It ends without an error at
// the first bytes that are not a local signature, so callers check the number of rows.
std::vector<std::string> LocalRows(const TempDir& dir, const std::string& archive, int start) {
  WriteFile(dir / "walk.py", PythonLocalWalk);
  RunResult r = Shell("python3 " + Quote(dir / "walk.py") + " " + Quote(archive) + " " + std::to_string(start));
  EXPECT_EQ(r.status, 0) << r.err;
  return Lines(r.out);
}

// Gives each test its own stub, source tree and output path. Repeated calls of Make write to the
// same output_, so a test that compares two builds must read the first before it starts the
// second.
class RoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    stub_ = FakeStub(dir_);
    source_ = dir_ / "src";
    MakeTree(source_);
    WriteFile(source_ + "/Zebra.txt", "capital Z sorts before lower case in byte order\n");
    output_ = dir_ / "out.exe";
  }
  // Hides BuilderTest::Make inside the fixture. Tests that pack an archive and not source_ call
  // the qualified name.
  RunResult Make(const std::vector<std::string>& options = {}, const std::string& env = "") {
    return BuilderTest::Make(stub_, source_, output_, options, env);
  }
  TempDir dir_;
  std::string stub_, source_, output_;
};

// The tree as the archive must hold it: five files and three directories, eight entries in all,
// the numbers that the tests below rely on. "Z" (5A) sorts before "d" (64), and a directory comes
// ahead of its contents because its name is their prefix. nothing-here/ is empty, so its own entry
// is the sole trace of it.
const std::vector<std::string> TreeEntries = {
    "Zebra.txt",      "data/",      "data/deeper/", "data/deeper/Index.HTML", "data/empty.txt",
    "data/noise.bin", "nothing-here/", "readme.txt"};

TEST_F(RoundTrip, OtherToolsSeeTheSameEntriesInByteOrder) {
  RunResult made = Make();
  ASSERT_EQ(made.status, 0) << made.err;

  EXPECT_EQ(Field(PythonRows(dir_, output_), 0), TreeEntries);
  RunResult unzip = Shell("unzip -Z1 " + Quote(output_));
  EXPECT_EQ(Lines(unzip.out), TreeEntries) << unzip.err;
  RunResult tar = Shell("bsdtar -tf " + Quote(output_));
  EXPECT_EQ(tar.status, 0) << tar.err;
  EXPECT_EQ(Lines(tar.out), TreeEntries);
  // 7z names directories without the slash.
  RunResult seven = Shell("7z l -slt -tzip " + Quote(output_) + " | sed -n 's/^Path = //p' | tail -n +2");
  // 7z prints a Path line for the archive itself first, which tail drops. The expected names lose
  // their trailing slash to match the rest.
  std::vector<std::string> expected;
  for (std::string e : TreeEntries) expected.push_back(e.back() == '/' ? e.substr(0, e.size() - 1) : e);
  EXPECT_EQ(Lines(seven.out), expected);

  EXPECT_EQ(Shell("unzip -tq " + Quote(output_)).status, 0);
  RunResult sevenTest = Shell("7z t -tzip " + Quote(output_));
  EXPECT_EQ(sevenTest.status, 0) << sevenTest.out;
  // The text is searched too, so a warning counts even where the exit status would not show it.
  EXPECT_EQ(sevenTest.out.find("WARNING"), std::string::npos) << sevenTest.out;
  // testzip returns None if all entries read back correctly, so the expression is False and Python
  // exits with 0. Otherwise it returns the first bad name and the status is 1.
  EXPECT_EQ(Shell("python3 -c 'import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                Quote(output_)).status,
            0);
}

TEST_F(RoundTrip, UnzipExtractsByteIdenticalFiles) {
  ASSERT_EQ(Make().status, 0);
  std::string out = dir_ / "x";
  ASSERT_EQ(Shell("unzip -q " + Quote(output_) + " -d " + Quote(out)).status, 0);
  size_t compared = 0;
  // Going through the source and not the extracted copy makes a missing item fail. Directories are
  // checked for existence, which covers the empty one, and files for their content.
  for (const auto& item : fs::recursive_directory_iterator(source_)) {
    std::string relative = fs::relative(item.path(), source_).string();
    ASSERT_TRUE(fs::exists(out + "/" + relative)) << relative;
    if (item.is_regular_file()) {
      EXPECT_EQ(ReadFile(out + "/" + relative), ReadFile(item.path().string())) << relative;
      ++compared;
    }
  }
  // Guards against a loop that found no files and so compared nothing.
  EXPECT_EQ(compared, 5u);
}

TEST_F(RoundTrip, TheStubsEngineVerifiesAndListsLikeItsListBox) {
  ASSERT_EQ(Make().status, 0);
  RunResult verify = Builder("verify " + Quote(output_));
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.out.find("8 entries OK"), std::string::npos) << verify.out;

  RunResult list = Builder("list " + Quote(output_));
  ASSERT_EQ(list.status, 0) << list.err;
  // The expected order ignores case, unlike the archive's own. The comparison takes its strings by
  // value because it lowers them in place.
  std::vector<std::string> sorted = TreeEntries;
  std::sort(sorted.begin(), sorted.end(), [](std::string a, std::string b) {
    for (auto* s : {&a, &b}) std::transform(s->begin(), s->end(), s->begin(), ::tolower);
    return a < b;
  });
  EXPECT_EQ(Lines(list.out), sorted);
  // Stated separately because this name tells the two orders apart: it is first in byte order and
  // last here.
  EXPECT_EQ(Lines(list.out).back(), "Zebra.txt");
}

TEST_F(RoundTrip, StoresWhatDeflateDoesNotShrink) {
  ASSERT_EQ(Make().status, 0);
  std::vector<std::string> rows = PythonRows(dir_, output_);
  std::vector<std::string> names = Field(rows, 0), methods = Field(rows, 1);
  // Finds the method by an entry's position in the name column. The name must be present, as a
  // miss would index past the end of methods.
  auto method = [&](const std::string& name) { return methods[std::find(names.begin(), names.end(), name) - names.begin()]; };
  // Method 8 is Deflate and 0 is stored. An empty file cannot get smaller, since even an empty
  // Deflate stream takes some bytes, so it has to be stored.
  EXPECT_EQ(method("readme.txt"), "8");
  EXPECT_EQ(method("data/noise.bin"), "0");
  EXPECT_EQ(method("data/empty.txt"), "0");

  ASSERT_EQ(Make({"--level", "0"}).status, 0);
  for (const std::string& m : Field(PythonRows(dir_, output_), 1)) EXPECT_EQ(m, "0");
  EXPECT_EQ(Builder("verify " + Quote(output_)).status, 0);
}

TEST_F(RoundTrip, FilesOnlyWhenDirectoryEntriesAreOff) {
  ASSERT_EQ(Make({"--no-dir-entries"}).status, 0);
  for (const std::string& name : Field(PythonRows(dir_, output_), 0)) EXPECT_NE(name.back(), '/') << name;
  // The loop above would also pass on an empty list; the count shows that all five files are still
  // there.
  EXPECT_EQ(Field(PythonRows(dir_, output_), 0).size(), 5u);
}

TEST_F(RoundTrip, SummaryCountsEntriesAndBytesWithoutProgressOffATerminal) {
  RunResult made = Make();
  ASSERT_EQ(made.status, 0);
  uint64_t in = 0;
  for (const auto& item : fs::recursive_directory_iterator(source_))
    if (item.is_regular_file()) in += item.file_size();
  // The bytes in are summed from the source files and the bytes out are read from the finished
  // file, so the summary is checked against the disk and not against itself.
  std::string expected = "8 entries, " + std::to_string(in) + " bytes in, " + std::to_string(fs::file_size(output_)) + " bytes out";
  EXPECT_NE(made.out.find(expected), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("(stub " + std::to_string(StubSize) + ", archive "), std::string::npos) << made.out;
  EXPECT_EQ(made.err, "");  // stderr is no terminal here: no progress line
  // One option is enough to bring in the configuration block, which the summary then lists as a
  // part of its own with its fixed 256 bytes.
  made = Make({"--caption", "C"});
  ASSERT_EQ(made.status, 0);
  EXPECT_NE(made.out.find("(stub " + std::to_string(StubSize) + " + block 256, archive "), std::string::npos) << made.out;
  EXPECT_EQ(Make({"-q"}).out, "");
}

TEST_F(RoundTrip, SameInputsGiveTheSameBytes) {
  // One thread and eight must give identical files, so the order in which workers finish must not
  // reach the output.
  ASSERT_EQ(Make({"--threads", "1"}).status, 0);
  std::string first = ReadFile(output_);
  ASSERT_EQ(Make({"--threads", "8"}).status, 0);
  EXPECT_EQ(ReadFile(output_), first) << "thread count changed the output";

  // SOURCE_DATE_EPOCH replaces every time stamp: touching a file changes nothing.
  ASSERT_EQ(Make({}, "SOURCE_DATE_EPOCH=1700000000").status, 0);
  std::string pinned = ReadFile(output_);
  // Changes the time stamp and leaves the content alone. The pinned build must not notice this,
  // and the unpinned one further down must.
  ASSERT_EQ(Shell("touch -d '2001-02-03 04:05:06' " + Quote(source_ + "/readme.txt")).status, 0);
  ASSERT_EQ(Make({}, "SOURCE_DATE_EPOCH=1700000000").status, 0);
  EXPECT_EQ(ReadFile(output_), pinned);
  // 2023-11-14 22:13:20 UTC, as other tools show it.
  RunResult listed = Shell("unzip -Z -T " + Quote(output_) + " readme.txt");
  // ZIP's DOS time stamps count in steps of two seconds. The chosen time ends in an even second,
  // so it comes back exactly.
  EXPECT_NE(listed.out.find("20231114.221320"), std::string::npos) << listed.out;

  // Without it, the file's own time stamp counts.
  ASSERT_EQ(Make().status, 0);
  EXPECT_NE(ReadFile(output_), pinned);
  listed = Shell("TZ=UTC0 unzip -Z -T " + Quote(output_) + " readme.txt");
  EXPECT_NE(listed.out.find("20010203.0405"), std::string::npos) << listed.out;

  // A variable that is not a number is an error and is not ignored. It gives status 1, where a bad
  // command line gives 2.
  RunResult bad = Make({}, "SOURCE_DATE_EPOCH=yesterday");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH"), std::string::npos);
}

// ---- configuration block ----------------------------------------------------------

struct BlockCase {
  const char* label;
  std::vector<std::string> options;
  // The rows below show the bits: 0x01 run checkbox shown, 0x02 file list shown, 0x04 overwrite
  // choice hidden, 0x08 overwrite always, 0x10 overwrite never. The default is 0x03, so the first
  // two are cleared by their hide options while the others are set. --hide-overwrite-choice gives
  // 0x03 + 0x04 = 0x07. The row "everything" clears both low bits and adds 0x04 and 0x10, which
  // makes 0x14.
  uint8_t flags;
  std::string caption, dir, command;  // as stored, Windows-1252
  const char* engineView;             // a line that list -v shows, read by the stub's ReadConfigBlock
  friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.label; }
};

// The fixture already derives from testing::Test through RoundTrip, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class Block : public RoundTrip, public testing::WithParamInterface<BlockCase> {};

TEST_P(Block, OptionsBecomeTheBlockTheStubReads) {
  const BlockCase& c = GetParam();
  RunResult made = Make(c.options);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string bytes = ReadFile(output_);
  const size_t block = size_t(StubSize);
  // Makes the indexing and the substr calls below valid: the whole block must be there, with
  // something behind it.
  ASSERT_GT(bytes.size(), block + 256);
  EXPECT_EQ(bytes.substr(block, 3), "QJX");
  EXPECT_EQ(uint8_t(bytes[block + 3]), c.flags);
  // Bytes 4 to 6 hold the three lengths, and the texts follow from byte 7 with no separators, so
  // the lengths alone tell where one ends. These are ASSERTs because a wrong length makes the
  // comparison of the texts meaningless. For the row "everything" the lengths are 1, 1, 1 and the
  // text is "CDK".
  ASSERT_EQ(uint8_t(bytes[block + 4]), c.caption.size());
  ASSERT_EQ(uint8_t(bytes[block + 5]), c.dir.size());
  ASSERT_EQ(uint8_t(bytes[block + 6]), c.command.size());
  EXPECT_EQ(bytes.substr(block + 7, c.caption.size() + c.dir.size() + c.command.size()), c.caption + c.dir + c.command);
  EXPECT_EQ(bytes.substr(block + 256, 4), "PK\x03\x04");  // entries right behind the 256 bytes

  RunResult listed = Builder("list -v " + Quote(output_));
  EXPECT_EQ(listed.status, 0) << listed.err;
  // Checks the same block through the engine's reader, so a layout that this test and the builder
  // both had wrong would still show up here.
  EXPECT_NE(listed.out.find(c.engineView), std::string::npos) << listed.out;
  EXPECT_EQ(Builder("verify " + Quote(output_)).status, 0);
  EXPECT_EQ(Shell("unzip -tq " + Quote(output_)).status, 0);
}

// caption_latin has five UTF-8 bytes on the command line and four in the block, because the length
// counts Windows-1252 bytes. overwrite_ask has the default flags and no text, and still a block is
// written. The rows use both "--overwrite always" and "--overwrite=never", so both spellings are
// covered.
INSTANTIATE_TEST_SUITE_P(
    Options, Block,
    testing::ValuesIn(std::vector<BlockCase>{
        {"caption", {"--caption", "Setup of Foo"}, 0x03, "Setup of Foo", "", "", "caption: Setup of Foo"},
        {"caption_latin", {"--caption", "Caf\xC3\xA9"}, 0x03, "Caf\xE9", "", "", "caption: Caf\xC3\xA9"},
        {"default_dir", {"--default-dir", "C:\\Foo"}, 0x03, "", "C:\\Foo", "", "default directory: C:\\Foo"},
        {"temp_dir", {"--temp-dir"}, 0x03, "", "><", "", "default directory: C:\\TEMP\\ (\"><\": the system's temporary directory)"},
        {"command", {"--command", "notepad.exe|><readme.txt"}, 0x03, "", "", "notepad.exe|><readme.txt",
         "command: notepad.exe|><readme.txt"},
        {"hide_run_choice", {"--hide-run-choice", "--command", "K"}, 0x02, "", "", "K", "run checkbox: hidden; file list: shown"},
        {"run_choice_shown", {"--command", "K"}, 0x03, "", "", "K", "run checkbox: shown; file list: shown"},
        // Without a command the stub shows no checkbox, whatever the flag.
        {"hide_file_list", {"--hide-file-list"}, 0x01, "", "", "", "run checkbox: none (no command); file list: hidden"},
        {"hide_overwrite", {"--hide-overwrite-choice"}, 0x07, "", "", "", "overwrite choice: hidden"},
        {"overwrite_always", {"--overwrite", "always"}, 0x0B, "", "", "", "default: overwrite"},
        {"overwrite_never", {"--overwrite=never"}, 0x13, "", "", "", "default: don't overwrite"},
        {"overwrite_ask", {"--overwrite", "ask"}, 0x03, "", "", "", "default: confirm overwrite"},
        {"everything",
         {"--caption", "C", "--default-dir", "D", "--command", "K", "--hide-run-choice", "--hide-file-list", "--hide-overwrite-choice",
          "--overwrite", "never"},
         0x14, "C", "D", "K", "run checkbox: hidden; file list: hidden; overwrite choice: hidden; default: don't overwrite"},
    }),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.label); });

TEST_F(RoundTrip, NoOptionNoBlock) {
  ASSERT_EQ(Make().status, 0);
  // With no block the first local header follows the stub directly, where the block's first bytes
  // would otherwise be.
  EXPECT_EQ(ReadFile(output_).substr(StubSize, 4), "PK\x03\x04");
  RunResult listed = Builder("list -v " + Quote(output_));
  EXPECT_NE(listed.out.find("configuration block: none"), std::string::npos) << listed.out;
}

// ---- from an existing ZIP ------------------------------------------------------------

struct StreamCase {
  const char* label;
  std::string command;  // writes stream.zip from the folder src, run in the test directory
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.label; }
};

class FromStreamingZip : public RoundTrip, public testing::WithParamInterface<StreamCase> {};

TEST_P(FromStreamingZip, SizesAndCrcMoveIntoTheLocalHeaders) {
  // The commands use relative paths, so they run in the directory that contains src.
  ASSERT_EQ(Shell("cd " + Quote(dir_.Path()) + " && " + GetParam().command).status, 0);
  std::string zip = dir_ / "stream.zip";
  // The input leaves sizes to data descriptors; the stub walks it by them.
  std::vector<std::string> input = PythonRows(dir_, zip);
  ASSERT_FALSE(input.empty());
  std::vector<std::string> inputNames = Field(input, 0), inputFlags = Field(input, 2);
  // Bit 3 (value 8) says that CRC and sizes follow the data in a descriptor. This checks the
  // premise: if the writer had been able to seek back, the test would prove nothing. Directories
  // are exempt, as they have no data.
  for (size_t i = 0; i < input.size(); ++i)
    if (inputNames[i].back() != '/') EXPECT_TRUE(std::stoi(inputFlags[i]) & 8) << inputNames[i];
  RunResult before = Builder("verify " + Quote(zip));
  EXPECT_EQ(before.status, 0) << before.err;

  RunResult made = BuilderTest::Make(stub_, zip, output_);
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::string> central = PythonRows(dir_, output_);
  std::vector<std::string> local = LocalRows(dir_, output_, StubSize);
  // The local walk moves by the sizes in the headers. If one of them had stayed 0, the walk would
  // stop early and the counts would differ.
  ASSERT_EQ(local.size(), central.size());
  EXPECT_EQ(Field(local, 0), Field(central, 0));
  EXPECT_EQ(Field(local, 3), Field(central, 3));  // CRC
  EXPECT_EQ(Field(local, 4), Field(central, 4));  // compressed size
  EXPECT_EQ(Field(local, 5), Field(central, 5));  // uncompressed size
  // Column 1 of the local rows is the flags. With the sizes in the header, bit 3 must be off.
  for (const std::string& flags : Field(local, 1)) EXPECT_FALSE(std::stoi(flags) & 8);
  // Copied as they are: same names, same compressed data sizes and CRCs.
  EXPECT_EQ(Field(central, 0), Field(input, 0));
  EXPECT_EQ(Field(central, 3), Field(input, 3));
  // Equal compressed sizes fit data that was carried over as it stood and not compressed again.
  EXPECT_EQ(Field(central, 4), Field(input, 4));

  RunResult verify = Builder("verify " + Quote(output_));
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(Shell("unzip -tq " + Quote(output_)).status, 0);
  EXPECT_EQ(Shell("7z t -tzip " + Quote(output_)).status, 0);
}

// Both writers send their output through cat, because a pipe cannot seek: the writer cannot go
// back to fill in a header and must use data descriptors. Info-ZIP also stores directories, while
// the Python script adds files alone.
INSTANTIATE_TEST_SUITE_P(
    Writers, FromStreamingZip,
    testing::ValuesIn(std::vector<StreamCase>{
        {"info_zip_to_a_pipe", "(cd src && zip -q -r - .) | cat > stream.zip"},
        {"python_unseekable",
         "python3 -c \"import os, sys, zipfile\n"
         "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
         "for root, dirs, files in sorted(os.walk('src')):\n"
         "    for f in sorted(files):\n"
         "        p = os.path.join(root, f); z.write(p, os.path.relpath(p, 'src'))\n"
         "z.close()\" | cat > stream.zip"},
    }),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.label); });

TEST_F(RoundTrip, EncryptedEntriesOfAZipAreCopiedAndStillOpen) {
  std::string zip = dir_ / "enc.zip";
  ASSERT_EQ(Shell("cd " + Quote(source_) + " && zip -q -r -P sesame " + Quote(zip) + " .").status, 0);
  RunResult made = BuilderTest::Make(stub_, zip, output_);
  ASSERT_EQ(made.status, 0) << made.err;
  // No password is given to the builder, so it cannot look inside the entries and has to say so.
  // The verify below, with the password, shows that they survived the copy.
  EXPECT_NE(made.err.find("copied unchecked"), std::string::npos);
  RunResult verify = Builder("verify --password sesame " + Quote(output_));
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(Shell("unzip -tq -P sesame " + Quote(output_)).status, 0);
}

// ---- password ----------------------------------------------------------------------

TEST_F(RoundTrip, PasswordProtectedEntriesOpenWithThePasswordOnly) {
  RunResult made = Make({"--password", "open sesame"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::string> local = LocalRows(dir_, output_, StubSize);
  std::vector<std::string> names = Field(local, 0), flags = Field(local, 1);
  ASSERT_EQ(names.size(), 8u);
  // Bit 0 of the flags marks an entry as encrypted.
  for (size_t i = 0; i < names.size(); ++i) {
    // Directories carry no data and so no encryption header.
    EXPECT_EQ(std::stoi(flags[i]) & 1, names[i].back() == '/' ? 0 : 1) << names[i];
    EXPECT_FALSE(std::stoi(flags[i]) & 8);  // check byte from the CRC, which the stub compares without bit 3
  }
  EXPECT_EQ(Builder("verify --password 'open sesame' " + Quote(output_)).status, 0);
  EXPECT_EQ(Shell("unzip -tq -P 'open sesame' " + Quote(output_)).status, 0);
  // The quotes enclose the whole switch, since 7z takes the password in the same argument as -p.
  EXPECT_EQ(Shell("7z t -tzip '-popen sesame' " + Quote(output_)).status, 0);
  std::string x = dir_ / "x";
  ASSERT_EQ(Shell("unzip -q -P 'open sesame' " + Quote(output_) + " -d " + Quote(x)).status, 0);
  EXPECT_EQ(ReadFile(x + "/readme.txt"), ReadFile(source_ + "/readme.txt"));

  // The same password from a file (first line, without its line end).
  WriteFile(dir_ / "pw.txt", "open sesame\r\nnot this line\n");
  // Both the carriage return and the line feed must go. If the former stayed, it would become part
  // of the password, and the check with unzip and the typed password below would fail.
  ASSERT_EQ(Make({"--password-file", dir_ / "pw.txt"}).status, 0);
  EXPECT_EQ(Builder("verify --password-file " + Quote(dir_ / "pw.txt") + " " + Quote(output_)).status, 0);
  EXPECT_EQ(Shell("unzip -tq -P 'open sesame' " + Quote(output_)).status, 0);
}

// A password that is missing or wrong is one line for the whole file, not
// one per encrypted entry; -v adds the entries' own lines.
struct PasswordCase {
  const char* label;
  std::string arguments;  // of verify, before the file
  std::string problem;    // the line for the whole file
  // The line for the whole file counts too: 1 without -v, and 1 + 5 = 6 with it, as five of the
  // eight entries are encrypted files.
  size_t failedLines;     // "FAILED" lines in all
  friend void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.label; }
};

// The FAILED lines of verify's standard error.
std::vector<std::string> FailedLines(const std::string& err) {
  // rfind with position 0 can match nowhere but at the start, so this is a test for the prefix
  // that does not search the rest of the line.
  std::vector<std::string> failed;
  for (const std::string& line : Lines(err))
    if (line.rfind("tarvex-build: FAILED ", 0) == 0) failed.push_back(line);
  return failed;
}

class PasswordLines : public RoundTrip, public testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordLines, OneLineForTheWholeFile) {
  const PasswordCase& c = GetParam();
  // A wrong password passes an entry's one-byte check 1 time in 256, and
  // then fails on its data: such a build is made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // With five encrypted entries at 1 in 256 each, about one build in fifty lets the wrong
    // password through somewhere. Eight such builds in a row are out of the question in practice.
    ASSERT_EQ(Make({"--password", "open sesame"}).status, 0);
    // The check gets the archive alone, without the stub in front. The rows with no password run
    // the loop as well, to no harm.
    if (!ZipFix::PassesCheckByChance(ReadFile(output_).substr(StubSize), {"open barley"})) break;
  }
  RunResult r = Builder("verify " + c.arguments + " " + Quote(output_));
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> failed = FailedLines(r.err);
  EXPECT_EQ(failed.size(), c.failedLines) << r.err;
  // Whole lines are compared, including the path of the output, and the count must be exactly 1: a
  // repeated line fails as much as a missing one.
  EXPECT_EQ(std::count(failed.begin(), failed.end(), "tarvex-build: FAILED " + output_ + ": " + c.problem), 1) << r.err;
}

// Five, not eight: the three directories are not encrypted.
const std::string FiveMissing = "5 encrypted entries: give the password with --password";
const std::string WrongForAll = "the password is wrong: the stub would end the extraction at the first encrypted entry";

INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordLines,
    testing::ValuesIn(std::vector<PasswordCase>{
        {"missing", "", FiveMissing, 1},
        {"wrong", "--password 'open barley'", WrongForAll, 1},
        {"missing_verbose", "-v", FiveMissing, 6},
        {"wrong_verbose", "-v --password 'open barley'", WrongForAll, 6},
    }),
    [](const testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.label); });

// Entries under two passwords: the stub asks again at the first entry that
// the one given does not open.
TEST_F(RoundTrip, PasswordWrongForSomeEntries) {
  std::string zip = dir_ / "two.zip";
  for (int attempt = 0; attempt < 8; ++attempt) {
    // zip adds to an archive that exists, which the second command relies on. The file of the last
    // attempt has to go, or it would be updated and not made anew.
    fs::remove(zip);
    ASSERT_EQ(Shell("cd " + Quote(source_) + " && zip -q -P one " + Quote(zip) + " readme.txt && zip -q -P two " + Quote(zip) +
                    " Zebra.txt").status, 0);
    std::string bytes = ReadFile(zip);
    // The name starts 30 bytes into a local header, so stepping back 30 from its first copy gives
    // the header. The build is kept once "one" fails the check for Zebra.txt, so the outcome does
    // not depend on chance.
    if (!ZipFix::PassesCheck(bytes, bytes.find("Zebra.txt") - 30, "one")) break;  // its local header
  }
  RunResult r = Builder("verify --password one " + Quote(zip));
  EXPECT_EQ(r.status, 1);
  // The complete list is compared, so readme.txt, which "one" opens, must not cause a line of its
  // own.
  EXPECT_EQ(FailedLines(r.err), (std::vector<std::string>{
      "tarvex-build: FAILED " + zip + ": the password is wrong for 1 of the 2 encrypted entries: the stub would end the "
      "extraction at \"Zebra.txt\" unless another password is typed"})) << r.err;
}

TEST_F(RoundTrip, PasswordInTheStubsCodePage) {
  // The stub compares the bytes typed in its ANSI code page.
  ASSERT_EQ(Make({"--password", "gr\xC3\xBC\xC3\x9F", "--level", "0"}).status, 0);
  EXPECT_EQ(Builder("verify --password 'gr\xC3\xBC\xC3\x9F' " + Quote(output_)).status, 0);
  // printf writes the octal bytes 374 and 337, which are FC and DF, the Windows-1252 codes of the
  // two accented letters. unzip thus gets the bytes themselves and not their UTF-8 form.
  EXPECT_EQ(Shell("unzip -tq -P \"$(printf 'gr\\374\\337')\" " + Quote(output_)).status, 0);
  RunResult far = Make({"--password", "\xE6\x97\xA5"});
  // A password that cannot be stored counts as a bad command line, status 2, whereas a caption
  // with the same problem is a refusal with status 1.
  EXPECT_EQ(far.status, 2);
  EXPECT_NE(far.err.find("cannot be represented in Windows-1252"), std::string::npos) << far.err;
}

TEST_F(RoundTrip, TheHelpWarnsThatTheEncryptionIsWeak) {
  RunResult help = Builder("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("this encryption is weak"), std::string::npos);
}

}  // namespace

namespace {

// ---- names outside ASCII ---------------------------------------------------------------

TEST_F(RoundTrip, NamesAreStoredInTheCodePageAndShownAsTheyWere) {
  WriteFile(source_ + "/Caf\xC3\xA9.txt", "accented\n");
  ASSERT_EQ(Make().status, 0);
  // The stub's bytes are Windows-1252: the walker, decoding as Latin-1,
  // gets the character back from the single byte E9.
  std::vector<std::string> names = Field(LocalRows(dir_, output_, StubSize), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), "Caf\xC3\xA9.txt"), names.end());
  RunResult list = Builder("list " + Quote(output_));
  // The line end is part of the search, so nothing may follow the name on its line.
  EXPECT_NE(list.out.find("Caf\xC3\xA9.txt\n"), std::string::npos) << list.out;
  EXPECT_EQ(Builder("verify " + Quote(output_)).status, 0);
  // Info-ZIP and 7-Zip read the Unicode Path field.
  EXPECT_NE(Shell("unzip -Z1 " + Quote(output_)).out.find("Caf\xC3\xA9.txt"), std::string::npos);
  EXPECT_NE(Shell("7z l -tzip " + Quote(output_)).out.find("Caf\xC3\xA9.txt"), std::string::npos);

  // A ZIP whose names are flagged UTF-8 gets the same stored bytes, flag cleared.
  std::string zip = dir_ / "utf8.zip";
  // zipfile sets the UTF-8 flag (bit 11, 0x800) by itself for a name that is not ASCII, which
  // gives the kind of input wanted here.
  ASSERT_EQ(Shell("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                  "z.writestr('Caf\\u00e9.txt', 'accented'); z.close()\" " + Quote(zip)).status, 0);
  ASSERT_EQ(BuilderTest::Make(stub_, zip, output_).status, 0);
  std::vector<std::string> local = LocalRows(dir_, output_, StubSize);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(Field(local, 0)[0], "Caf\xC3\xA9.txt");  // the walker decodes the byte E9 as Latin-1
  EXPECT_EQ(std::stoi(Field(local, 1)[0]) & 0x800, 0);
}

TEST_F(RoundTrip, Utf8NamesStayUtf8FromAZip) {
  std::string zip = dir_ / "utf8.zip";
  ASSERT_EQ(Shell("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                  "i = zipfile.ZipInfo('Caf\\u00e9.txt'); i.comment = 'n\\u00e9'.encode(); z.writestr(i, 'accented'); "
                  "z.writestr('plain.txt', 'x'); z.close()\" " + Quote(zip)).status, 0);
  RunResult made = BuilderTest::Make(stub_, zip, output_, {"--utf8-names"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The walker decodes as Latin-1: each UTF-8 byte comes back as a character.
  std::vector<std::string> local = LocalRows(dir_, output_, StubSize);
  ASSERT_EQ(local.size(), 2u);
  // The two bytes C3 A9 are read as two Latin-1 characters, which Python prints as C3 83 and C2
  // A9.
  EXPECT_EQ(Field(local, 0), (std::vector<std::string>{"Caf\xC3\x83\xC2\xA9.txt", "plain.txt"}));
  // The flag is expected on plain.txt as well, although an ASCII name reads the same without it.
  for (const std::string& flags : Field(local, 1)) EXPECT_EQ(std::stoi(flags) & 0x800, 0x800) << flags;
  // The entry's comment must remain UTF-8 along with the name. The extra field must be empty: a
  // name that is itself UTF-8 needs no Unicode Path field beside it.
  RunResult python = Shell("python3 -c \"import sys, zipfile; i = zipfile.ZipFile(sys.argv[1]).infolist()[0]; "
                           "assert i.filename == 'Caf\\u00e9.txt' and i.comment.decode() == 'n\\u00e9' and i.extra == b''\" " +
                           Quote(output_));
  EXPECT_EQ(python.status, 0) << python.err;
  // The stub of a 1252 system converts the name; list models that system.
  RunResult list = Builder("list " + Quote(output_));
  EXPECT_NE(list.out.find("Caf\xC3\xA9.txt\n"), std::string::npos) << list.out;
  EXPECT_EQ(Builder("verify " + Quote(output_)).status, 0);
}

// ---- list and verify on plain ZIPs and damaged files -------------------------------------

TEST_F(RoundTrip, VerifyNamesEntriesTheStubRefusesAsUnsafe) {
  std::string zip = dir_ / "unsafe.zip";
  ASSERT_EQ(Shell("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                  "[z.writestr(n, 'x') for n in ('ok.txt', '../up.txt', 'lpt1.log', 'a/.', 'sub/./b.txt')]; z.close()\" " +
                  Quote(zip)).status, 0);
  RunResult r = Builder("verify " + Quote(zip));
  // One refused entry is enough for status 1, but the checks below show that verify carries on and
  // reports the others too.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("FAILED ../up.txt: the name has a \"..\" component"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("FAILED lpt1.log: the component \"lpt1.log\" is a DOS device name"), std::string::npos) << r.err;
  // A rule that only the builder has explains a refusal behind the stub's words.
  EXPECT_NE(r.err.find("FAILED a/.: the stub refuses the name as unsafe (\"Unsafe file name ..\"): the name has a \".\" component"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: sub/./b.txt: the name has a \".\" component: the stub extracts it"), std::string::npos) << r.err;
  // Entries without a problem must not appear in the error output at all.
  EXPECT_EQ(r.err.find("ok.txt"), std::string::npos) << r.err;
}

TEST_F(RoundTrip, ListAndVerifyReadPlainZipsFromOffsetZero) {
  std::string zip = dir_ / "plain.zip";
  ASSERT_EQ(Shell("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED); "
                  "[z.writestr(n, n * 50) for n in ('b.txt', 'A.txt', 'a#c.txt')]; z.close()\" " + Quote(zip)).status, 0);
  std::string bytes = ReadFile(zip);
  // Replaces the "#" in the local and in the central header. Each change removes the match at that
  // position, so searching again from the same place moves on. The name's length stays the same,
  // so the archive remains readable.
  for (size_t at = bytes.find("a#c"); at != std::string::npos; at = bytes.find("a#c", at)) bytes[at + 1] = '\0';
  WriteFile(zip, bytes);
  RunResult list = Builder("list -v " + Quote(zip));
  EXPECT_EQ(list.status, 0) << list.err;
  // The list box holds the name cut at its NUL, sorted without regard to case.
  EXPECT_EQ(Lines(list.out), (std::vector<std::string>{"kind: plain ZIP", "a", "A.txt", "b.txt"}));
  // The builder refuses to pack a name with a NUL, as the nul_in_name row of the refusal tests
  // shows, but verify accepts it in an archive that already exists.
  EXPECT_EQ(Builder("verify " + Quote(zip)).status, 0);
}

// One way to damage a finished self-extractor. The change works on the raw bytes and must find its
// place by itself, as positions depend on the build.
struct Damage {
  const char* label;
  std::function<void(std::string&)> change;  // applied to the self-extractor's bytes
  const char* message;
  bool warning = false;  // only other tools mind it: a warning, exit status 0
  friend void PrintTo(const Damage& c, std::ostream* os) { *os << c.label; }
};

// Position of an entry's local header: the first copy of its name is there.
size_t LocalHeaderOf(const std::string& bytes, const std::string& name) { return bytes.find(name) - 30; }

class VerifyFinds : public RoundTrip, public testing::WithParamInterface<Damage> {};

// Starts from a good build each time, so the one change is the sole cause of what verify reports.
TEST_P(VerifyFinds, DamageNamedByEntry) {
  ASSERT_EQ(Make().status, 0);
  std::string bytes = ReadFile(output_);
  GetParam().change(bytes);
  WriteFile(output_, bytes);
  RunResult r = Builder("verify " + Quote(output_));
  EXPECT_EQ(r.status, GetParam().warning ? 0 : 1);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, VerifyFinds,
    testing::ValuesIn(std::vector<Damage>{
        {"deflate_byte", [](std::string& b) { b[LocalHeaderOf(b, "readme.txt") + 30 + 10 + 20] ^= 0x55; }, "FAILED readme.txt"},
        {"stored_byte", [](std::string& b) { b[LocalHeaderOf(b, "data/noise.bin") + 30 + 14 + 100] ^= 0x01; },
         "FAILED data/noise.bin: CRC-32 mismatch"},
        {"local_crc", [](std::string& b) { b[LocalHeaderOf(b, "data/empty.txt") + 14] = 1; }, "FAILED data/empty.txt"},
        {"cut_short", [](std::string& b) { b.resize(LocalHeaderOf(b, "readme.txt") + 100); }, "FAILED readme.txt"},
        {"directory_offset", [](std::string& b) { b[b.rfind(std::string("PK\x05\x06", 4)) + 16] ^= 0x10; },
         "out.exe: no central directory that other tools could read", true},
        {"method", [](std::string& b) { b[LocalHeaderOf(b, "Zebra.txt") + 8] = 12; }, "FAILED Zebra.txt: compression method 12"},
        // A central header's signature where the last local header stood:
        // the stub's walk ends there, cleanly, and would never extract it.
        {"entry_behind_the_walk", [](std::string& b) { b[LocalHeaderOf(b, "readme.txt") + 2] = 1, b[LocalHeaderOf(b, "readme.txt") + 3] = 2; },
         "out.exe: the central directory lists 8 entries, the stub sees 7: it would not extract the others"},
    }),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.label); });

}  // namespace
