// Arbitrary bytes as the ZIP that tarvex-build make copies from, and as the
// archive that list and verify inspect. The first input byte picks the
// options (a stub in front of the ZIP, code page 932 instead of 1252, a
// Deflate level for the output, a password); the rest is the file.
//
// Fails (abort) when make builds an archive that its own verify rejects,
// when anything but the input and the output is left in the scratch
// directory (which holds both, and the TMPDIR of list and verify), and
// through the sanitizers on any memory or undefined-behaviour fault. A run
// that does not end is caught by libFuzzer's -timeout.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fd.h"
#include "inspect.h"
#include "names.h"
#include "sources.h"
#include "state.h"
#include "writer.h"
#include "zipformat.h"

namespace fs = std::filesystem;

namespace {

// The process's own scratch directory.
const std::string& Scratch() {
  static const std::string root = (fs::temp_directory_path() / ("tarvex-zipsource-fuzz-" + std::to_string(getpid()))).string();
  return root;
}
const char* const InputName = "in.zip";
const char* const OutputName = "out.exe";
const char* const TempName = "tmp";  // TMPDIR of list and verify

// The real standard error, for this target's own reports: list and verify
// print a line per problem, which -close_fd_mask silences.
int ReportFd = 2;

[[noreturn]] void Fail(const std::string& why) {
  dprintf(ReportFd, "zipsource_fuzz: %s\n", why.c_str());
  abort();
}

// Only the input, the output and the empty TMPDIR may be there.
void CheckScratch() {
  for (const auto& item : fs::directory_iterator(Scratch())) {
    std::string name = item.path().filename().string();
    if (name == InputName || name == OutputName) continue;
    if (name == TempName && fs::is_empty(item.path())) continue;
    Fail("left in the scratch directory: " + name);
  }
}

std::vector<uint8_t> FakeStub() {
  std::vector<uint8_t> stub(size_t(StubSize), 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  return stub;
}

void RemoveScratch() {
  std::error_code ignored;
  fs::remove_all(Scratch(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  RemoveScratch();
  atexit(RemoveScratch);  // a crash leaves it for a look
  fs::create_directories(Scratch() + "/" + TempName);
  setenv("TMPDIR", (Scratch() + "/" + TempName).c_str(), 1);
  ReportFd = dup(2);
  // Silence the tool's messages; libFuzzer keeps its own output and the
  // sanitizers' reports on a copy of stderr.
  static std::vector<char*> args(*argv, *argv + *argc);
  static char quiet[] = "-close_fd_mask=3";
  args.push_back(quiet);
  args.push_back(nullptr);
  *argc = int(args.size() - 1);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  ++data;
  --size;
  static const TextCodec western(1252), japanese(932);
  const TextCodec& codec = (options & 0x02) ? japanese : western;
  static const std::vector<uint8_t> stub = FakeStub();

  static const std::string input = Scratch() + "/" + InputName, output = Scratch() + "/" + OutputName;
  unlink(output.c_str());
  {
    FILE* in = fopen(input.c_str(), "wb");
    if (!in) Fail("cannot write the input");
    if (options & 0x01) fwrite(stub.data(), 1, stub.size(), in);
    fwrite(data, 1, size, in);
    fclose(in);
  }

  // make, the way main runs it for a ZIP source.
  std::vector<PlannedEntry> entries;
  Diagnostics diag;
  ReadZipSource(input, codec, entries, diag);
  CheckNames(entries, TypicalDirLength, true, codec, diag);
  bool copiedEncrypted = false;
  for (const PlannedEntry& e : entries) copiedEncrypted |= (e.fields.flags & Zip::FlagEncrypted) != 0;
  InspectOptions inspect;
  if (diag.errors.empty() && !entries.empty()) {
    WriteOptions write;
    write.stub = stub;
    write.level = (options & 0x04) ? 1 : 0;
    write.threads = 1;
    write.sourceZip = input;
    write.output = output;
    if ((options & 0x08) && !copiedEncrypted) write.password = inspect.password = std::string("pw");
    WriteSummary summary;
    std::string error;
    if (WriteSelfExtractor(write, entries, summary, error)) {
      // What make accepts, verify must pass (copied encrypted entries need
      // a password nobody here knows).
      if (!copiedEncrypted && VerifyArchive(output, codec, inspect) != 0)
        Fail("make built an archive that verify rejects");
      ListArchive(output, codec, inspect);
    }
  }

  // list and verify on the bytes themselves.
  inspect.password = std::string("pw");
  ListArchive(input, codec, inspect);
  VerifyArchive(input, codec, inspect);
  CheckScratch();
  return 0;
}
