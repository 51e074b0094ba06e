// Everything tarvex-build must refuse, because the stub would fail on it,
// refuse it, or extract it somewhere unsafe: each case names the entry or
// the field at fault, exits with status 1 and leaves no output file (nor a
// temporary one) behind. Folders are made with the file system, ZIPs with
// Python's zipfile (patched where no tool writes such an archive).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "builder_support.h"
#include "state.h"

namespace {

using namespace BuilderTest;

// Writes <dir>/in.zip with Python; body may use z (a ZipFile open for
// writing) and, after it is closed, patch(old, new) on the archive's bytes.
void PythonZip(const TempDir& dir, const std::string& body, const std::string& after = "") {
  // The script runs strictly in this order: body fills the open archive, close() writes the
  // central directory, and after then edits the finished bytes. Because after sits at module level
  // it may assign to data directly, while patch needs "global data". patch replaces each
  // occurrence, so a name changes in its local and its central header together, and its assert
  // stops a patch that matches nothing. Replacements must keep the length, since no offset or size
  // is recomputed. field writes a two-byte little-endian value at a given distance behind each
  // copy of a signature.
  std::string script =
      "import zipfile, sys\n"
      "path = sys.argv[1]\n"
      "z = zipfile.ZipFile(path, 'w')\n" +
      body +
      "\nz.close()\n"
      "data = bytearray(open(path, 'rb').read())\n"
      "def patch(old, new):\n"
      "    global data\n"
      "    assert old in data\n"
      "    data = data.replace(old, new)\n"
      "def field(signature, offset, value):\n"
      "    at = data.find(signature)\n"
      "    while at >= 0:\n"
      "        data[at + offset:at + offset + 2] = value.to_bytes(2, 'little')\n"
      "        at = data.find(signature, at + 4)\n" +
      after + "\nopen(path, 'wb').write(data)\n";
  WriteFile(dir / "make.py", script);
  RunResult r = Shell("python3 " + Quote(dir / "make.py") + " " + Quote(dir / "in.zip"));
  // ASSERT_EQ leaves just this helper, not the test that called it; the Refuses test asks
  // HasFatalFailure() afterwards for that reason.
  ASSERT_EQ(r.status, 0) << r.err;
}

// One row of the refusal tables. Inputs are functions and not paths because the temporary
// directory exists only once the test runs. The stub comes last and has a default, so rows about
// folders, archives or options can leave it out. PrintTo makes googletest report the label.
struct Refusal {
  const char* label;
  std::function<std::string(const TempDir&)> source;  // makes the input, returns its path
  std::vector<std::string> options;
  std::string message;  // must appear in stderr
  std::function<std::string(const TempDir&)> stub = FakeStub;  // makes the stub, returns its path
  friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.label; }
};

// Wraps fill into a source function for a row. fill is captured by value, because the returned
// function runs long after this call has ended. fine.txt goes in first, so a row whose fill adds
// nothing still has something to store and cannot end in "nothing to store" instead of its own
// message; the case_collision row also uses it as one half of its pair.
std::function<std::string(const TempDir&)> FolderWith(std::function<void(const std::string&)> fill) {
  return [fill](const TempDir& dir) {
    std::string root = dir / "src";
    fs::create_directories(root);
    WriteFile(root + "/fine.txt", "a file that is fine\n");
    fill(root);
    return root;
  };
}

// Holds copies of both script parts until the test runs. A failure of Python is recorded inside
// PythonZip; the path is returned all the same, and the test body has to notice.
std::function<std::string(const TempDir&)> ZipWith(std::string body, std::string after = "") {
  return [body, after](const TempDir& dir) {
    PythonZip(dir, body, after);
    return dir / "in.zip";
  };
}

// The fake stub's bytes, changed into a stub the builder must refuse.
std::function<std::string(const TempDir&)> StubWith(std::function<void(std::string&)> change) {
  // The change gets the whole file as a string, so it can alter the length as well as single
  // bytes. The result goes to a file of its own next to the fake stub.
  return [change](const TempDir& dir) {
    std::string bytes = ReadFile(FakeStub(dir));
    change(bytes);
    WriteFile(dir / "bad-stub.exe", bytes);
    return dir / "bad-stub.exe";
  };
}

// The stub rows build their expected messages from this text, so they follow StubSize if it
// changes.
const std::string StubSizeText = std::to_string(StubSize);

// One test body serves both tables below: Folder for inputs from the file system, options and
// stubs, and Zip for archives.
class Refuses : public testing::TestWithParam<Refusal> {};

// The stub and the source lie in the temporary directory itself and the output alone goes to out/.
// The final is_empty check therefore sees a temporary file left beside the output as well as the
// output.
TEST_P(Refuses, NamesTheProblemAndWritesNothing) {
  TempDir dir;
  std::string stub = GetParam().stub(dir);
  std::string source = GetParam().source(dir);
  // Without this, a failed PythonZip would let the test go on with an archive that was never
  // written, and the builder's complaint about that would hide the real cause.
  if (HasFatalFailure()) return;
  std::string output = dir / "out/result.exe";
  fs::create_directories(dir / "out");
  RunResult r = Make(stub, source, output, GetParam().options);
  // Status 1 stands for a refused input. A bad command line gives 2, as the Usage tests below
  // expect, so a typing error in a row's options cannot pass for a refusal.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // A substring is enough, so rows quote the part that names the entry and the rule and leave out
  // whatever the program prints around it.
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir / "out")) << "a refusal left a file behind";
}

// One byte over the limit of 255, for the caption and for an entry name in an archive.
const std::string Long256(256, 'n');

// Each message pins the entry and the rule. In case_collision "Fine.TXT" comes before "fine.txt"
// in byte order, so the second is the one reported. name_over_255 has 200 + 1 + 60 = 261 bytes,
// though neither component alone is over the limit. texts_too_long has 200 + 50 = 250 bytes
// against 249, which is what a 256-byte block leaves after its 7 leading bytes. Labels become test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Folder, Refuses,
    testing::ValuesIn(std::vector<Refusal>{
        {"colon", FolderWith([](const std::string& r) { WriteFile(r + "/a:b.txt", "x"); }), {}, "a:b.txt: the name contains a drive or a colon"},
        {"device_name", FolderWith([](const std::string& r) { WriteFile(r + "/sub/Con.txt", "x"); }), {}, "sub/Con.txt: the component \"Con.txt\" is a DOS device name"},
        {"device_directory", FolderWith([](const std::string& r) { WriteFile(r + "/lpt1/x.txt", "x"); }), {}, "lpt1/: the component \"lpt1\" is a DOS device name"},
        {"backslash", FolderWith([](const std::string& r) { WriteFile(r + "/a\\b.txt", "x"); }), {}, "a\\b.txt: the name contains a backslash"},
        {"trailing_dot", FolderWith([](const std::string& r) { WriteFile(r + "/notes.", "x"); }), {}, "notes.: the component \"notes.\" ends in a dot"},
        {"windows_character", FolderWith([](const std::string& r) { WriteFile(r + "/what?.txt", "x"); }), {}, "what?.txt: the name contains \"?\""},
        {"case_collision", FolderWith([](const std::string& r) { WriteFile(r + "/Fine.TXT", "y"); }), {}, "fine.txt: the same name as \"Fine.TXT\""},
        {"case_collision_accented", FolderWith([](const std::string& r) { WriteFile(r + "/\xC3\x89t\xC3\xA9.txt", "x"); WriteFile(r + "/\xC3\xA9t\xC3\xA9.txt", "y"); }), {},
         "\xC3\xA9t\xC3\xA9.txt: the same name as \"\xC3\x89t\xC3\xA9.txt\""},
        {"not_in_code_page", FolderWith([](const std::string& r) { WriteFile(r + "/\xE6\x97\xA5\xE6\x9C\xAC.txt", "x"); }), {},
         "\xE6\x97\xA5\xE6\x9C\xAC.txt: the name cannot be stored: \"\xE6\x97\xA5\" cannot be represented in Windows-1252"},
        {"not_in_chosen_code_page", FolderWith([](const std::string& r) { WriteFile(r + "/na\xC3\xAFve.txt", "x"); }), {"--codepage", "1251"},
         "na\xC3\xAFve.txt: the name cannot be stored: \"\xC3\xAF\" cannot be represented in Windows-1251"},
        {"name_over_255", FolderWith([](const std::string& r) { WriteFile(r + "/" + std::string(200, 'd') + "/" + std::string(60, 'f'), "x"); }), {},
         "over the limit of 255"},
        {"dangling_link", FolderWith([](const std::string& r) { symlink("missing-target", (r + "/link").c_str()); }), {}, "link: a symbolic link whose target is missing"},
        {"directory_link", FolderWith([](const std::string& r) { fs::create_directories(r + "/real"); symlink("real", (r + "/alias").c_str()); }), {},
         "alias: a symbolic link to a directory"},
        {"fifo", FolderWith([](const std::string& r) { mkfifo((r + "/pipe").c_str(), 0644); }), {}, "pipe: neither a regular file nor a directory"},
        {"beyond_2gib", FolderWith([](const std::string& r) {
           // The size is 2^31 = 2147483648, one more than a signed 32-bit number can hold. The
           // shift is done in off_t because 1 << 31 does not fit an int. The "!" before the cast
           // to void uses the result, which quiets compilers that warn about an ignored ftruncate.
           int fd = open((r + "/huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
           (void)!ftruncate(fd, off_t(1) << 31);  // sparse: takes no space
           close(fd);
         }), {}, "huge.bin: 2147483648 bytes, more than the stub can address"},
        {"empty_folder", [](const TempDir& dir) { fs::create_directories(dir / "void"); return dir / "void"; }, {}, "nothing to store"},
        {"caption_too_long", FolderWith([](const std::string&) {}), {"--caption", Long256}, "the caption is 256 bytes in Windows-1252, 1 over the limit of 255"},
        {"texts_too_long", FolderWith([](const std::string&) {}), {"--caption", std::string(200, 'c'), "--command", std::string(50, 'k')},
         "caption + directory + command are 250 bytes in Windows-1252, 1 over the limit of 249"},
        {"caption_not_in_code_page", FolderWith([](const std::string&) {}), {"--caption", "\xE2\x98\x83"}, "the caption cannot be stored: \"\xE2\x98\x83\" cannot be represented"},
        {"empty_stub", FolderWith([](const std::string&) {}), {}, "the stub is 0 bytes; it must be exactly " + StubSizeText,
         StubWith([](std::string& b) { b.clear(); })},
        {"oversized_stub", FolderWith([](const std::string&) {}), {},
         "the stub is " + std::to_string(StubSize + 1) + " bytes; it must be exactly " + StubSizeText + " (is it a self-extractor already?)",
         StubWith([](std::string& b) { b += '\0'; })},
        {"stub_without_mz", FolderWith([](const std::string&) {}), {}, "the stub is not a Windows program (no MZ header)",
         StubWith([](std::string& b) { b[0] = 'Z', b[1] = 'M'; })},
        // In its last four bytes, where a search that stops short would miss it.
        {"stub_with_local_signature", FolderWith([](const std::string&) {}), {},
         "the stub contains the bytes 50 4B 03 04, which its walker would take for an entry", StubWith([](std::string& b) {
           // The array has no terminating NUL, hence the explicit length 4. Four bytes replace
           // four, so the stub keeps its exact size and the size check cannot fire before the
           // search for the signature.
           const char signature[] = {'P', 'K', 3, 4};
           b.replace(b.size() - 4, 4, signature, 4);
         })},
    }),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// Backslashes pass through C++ and then Python, so four in the source become one in the entry's
// name. The field calls set the method at offset 8 of the local and 10 of the central header, the
// flags at 6 and 8; 0x41 is bit 0 for encryption plus bit 6 for strong encryption. The NUL is
// patched in afterwards because zipfile cuts names at one. crc_mismatch works because the default
// method stores "payload" uncompressed, where patch can find it. bad_deflate flips the first data
// byte, right behind the five-byte name.
INSTANTIATE_TEST_SUITE_P(
    Zip, Refuses,
    testing::ValuesIn(std::vector<Refusal>{
        {"bzip2", ZipWith("z.writestr(zipfile.ZipInfo('b.txt'), 'x' * 100, zipfile.ZIP_BZIP2)"), {}, "b.txt: compression method 12"},
        {"lzma", ZipWith("z.writestr(zipfile.ZipInfo('l.txt'), 'x' * 100, zipfile.ZIP_LZMA)"), {}, "l.txt: compression method 14"},
        {"zip64", ZipWith("with z.open('big.txt', 'w', force_zip64=True) as f: f.write(b'x' * 100)"), {}, "big.txt: ZIP64"},
        {"aes", ZipWith("z.writestr('secret.txt', 'x' * 100)", "field(b'PK\\x03\\x04', 8, 99); field(b'PK\\x01\\x02', 10, 99)"), {}, "secret.txt: AES encryption"},
        {"strong_encryption", ZipWith("z.writestr('s.txt', 'x' * 100)", "field(b'PK\\x03\\x04', 6, 0x41); field(b'PK\\x01\\x02', 8, 0x41)"), {},
         "s.txt: strong encryption"},
        {"absolute", ZipWith("z.writestr('/etc/passwd', 'x')"), {}, "/etc/passwd: the name is an absolute path"},
        {"parent", ZipWith("z.writestr('../escape.txt', 'x')"), {}, "../escape.txt: the name has a \"..\" component"},
        {"parent_backslash", ZipWith("z.writestr('a\\\\..\\\\..\\\\escape.txt', 'x')"), {}, "the name has a \"..\" component"},
        {"drive", ZipWith("z.writestr('C:/boot.ini', 'x')"), {}, "C:/boot.ini: the name contains a drive or a colon"},
        {"device", ZipWith("z.writestr('docs/aux.html', 'x')"), {}, "docs/aux.html: the component \"aux.html\" is a DOS device name"},
        {"empty_name", ZipWith("z.writestr(zipfile.ZipInfo(''), 'x')"), {},
         "(empty name): the name is empty"},
        {"nul_in_name", ZipWith("z.writestr('a#b.txt', 'x')", "patch(b'a#b', b'a\\x00b')"), {}, "a\\x00b.txt: the name contains a NUL byte"},
        {"name_over_255", ZipWith("z.writestr('" + Long256 + "', 'x')"), {}, "the name is 256 bytes, 1 over the limit of 255"},
        {"unknown_encoding", ZipWith("z.writestr('caf#.txt', 'x')", "patch(b'caf#', b'caf\\x82')"), {}, "the name is neither ASCII nor UTF-8"},
        {"crc_mismatch", ZipWith("z.writestr('c.txt', 'payload')", "patch(b'payload', b'paYload')"), {}, "c.txt: the data does not match its CRC-32"},
        {"bad_deflate", ZipWith("z.writestr('d.txt', 'x' * 1000, zipfile.ZIP_DEFLATED)", "at = data.find(b'd.txt') + 5; data[at] ^= 0xFF"), {},
         "d.txt: the Deflate data is invalid"},
        {"not_a_zip", [](const TempDir& dir) { WriteFile(dir / "in.zip", std::string(100, 'z')); return dir / "in.zip"; }, {}, "no ZIP end record"},
        {"encrypted_twice", [](const TempDir& dir) {
           WriteFile(dir / "s/a.txt", "secret\n");
           // The cd makes the entry's name plain "a.txt". The entry is encrypted by zip already,
           // and the row's --password asks the builder to do it again.
           Shell("cd " + Quote(dir / "s") + " && zip -q -P pw " + Quote(dir / "in.zip") + " a.txt");
           return dir / "in.zip";
         }, {"--password", "other"}, "a.txt: already encrypted"},
    }),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// A long name is no refusal, only a warning: the directory the user picks
// decides whether the path fits.
TEST(Warns, LongPathsMayNotFitBehindTheExtractionDirectory) {
  TempDir dir;
  std::string root = dir / "src";
  // The relative path has 150 + 1 + 80 = 231 bytes, below the limit of 255 for a stored name, so
  // it is accepted and just the warning is left.
  WriteFile(root + "/" + std::string(150, 'd') + "/" + std::string(80, 'f'), "x");
  std::string output = dir / "out.exe";
  RunResult r = Make(FakeStub(dir), root, output);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + std::string(150, 'd') + "/" + std::string(80, 'f') + ": 231 bytes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exceeds the 259 characters"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(output));
  // Behind a fixed short directory it fits: no warning.
  r = Make(FakeStub(dir), root, output, {"--default-dir", "C:\\x"});
  // "C:\x", a separator and the 231 characters make 236, well under 259.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

// Rebuilding into the source folder does not pack the previous result.
TEST(Warns, AnOutputInsideTheFolderIsLeftOut) {
  TempDir dir;
  std::string root = dir / "src", output = dir / "src/setup.exe";
  WriteFile(root + "/a.txt", "x");
  std::string stub = FakeStub(dir);
  // The first build puts setup.exe into the very folder that the second one reads. The warning is
  // expected in spite of -q, which does not silence it.
  ASSERT_EQ(Make(stub, root, output, {"-q"}).status, 0);
  RunResult again = Make(stub, root, output, {"-q"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("warning: setup.exe: the output itself; left out"), std::string::npos) << again.err;
  // Reading the entries back proves that the second archive holds a.txt alone, whatever the
  // warning says.
  EXPECT_EQ(Lines(Builder("list " + Quote(output)).out), std::vector<std::string>{"a.txt"});
}

// An existing output survives a refused rebuild unchanged.
TEST(Warns, ARefusalLeavesAnEarlierOutputAlone) {
  TempDir dir;
  std::string root = dir / "src", output = dir / "out.exe";
  WriteFile(root + "/a.txt", "x");
  std::string stub = FakeStub(dir);
  ASSERT_EQ(Make(stub, root, output).status, 0);
  std::string before = ReadFile(output);
  // "nul" is a DOS device name, so the same command that has just succeeded is now refused.
  // Comparing all bytes also catches an output that was cut short or rewritten before the refusal.
  WriteFile(root + "/nul", "x");
  EXPECT_EQ(Make(stub, root, output).status, 1);
  EXPECT_EQ(ReadFile(output), before);
}

// arguments is one piece of shell text, so a row can pass an empty argument as ''.
struct UsageCase {
  const char* label;
  std::string arguments;
  const char* message;
  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }
};

class Usage : public testing::TestWithParam<UsageCase> {};

// Nothing here creates src or x.exe: the command line has to be rejected with status 2 before the
// input matters.
TEST_P(Usage, BadCommandLinesExitWithStatusTwo) {
  RunResult r = Builder(GetParam().arguments);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// The rows sit just outside what is accepted: level 13 against a maximum of 12, "Admin" against
// "admin". flag_with_value shows that the --name=value form is understood and still refused for an
// option that takes no value.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Usage,
    testing::ValuesIn(std::vector<UsageCase>{
        {"no_subcommand", "", "no subcommand"},
        {"unknown_subcommand", "pack x", "unknown subcommand pack"},
        {"no_output", "make somewhere", "make needs -o OUTPUT"},
        {"level_range", "make src -o x.exe --level 13", "--level must be a number from 0 to 12"},
        {"overwrite_mode", "make src -o x.exe --overwrite sometimes", "--overwrite takes always, never or ask"},
        {"elevation_level", "make src -o x.exe --elevation root", "--elevation takes invoker, highest or admin"},
        {"elevation_is_the_option_word_not_the_manifests", "make src -o x.exe --elevation requireAdministrator",
         "--elevation takes invoker, highest or admin"},
        {"elevation_case_counts", "make src -o x.exe --elevation Admin", "--elevation takes invoker, highest or admin"},
        {"elevation_without_value", "make src -o x.exe --elevation", "--elevation needs a value"},
        {"unknown_code_page", "make src -o x.exe --codepage 4242", "code page 4242 is not known"},
        {"empty_password", "make src -o x.exe --password ''", "the password is empty"},
        {"flag_with_value", "make src -o x.exe --temp-dir=C:", "--temp-dir takes no value"},
    }),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.label); });

}  // namespace
