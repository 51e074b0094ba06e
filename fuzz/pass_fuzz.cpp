// Arbitrary bytes as the data appended to the stub, through a listing pass
// and one or two extraction passes on the host seam, with scripted prompt
// answers. The first input byte picks the options (configuration block or
// not, overwrite policy, remembered password, the answers, a second pass);
// the rest is what follows the stub.
//
// Fails (abort) when anything appears in the host tree outside the scratch
// extraction directory, and through the sanitizers on any memory or
// undefined-behaviour fault. A pass that does not end is caught by
// libFuzzer's -timeout.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive.h"
#include "config.h"
#include "platform_host.h"
#include "state.h"

namespace fs = std::filesystem;

namespace {

const char* const ExtractDirs[] = {"C:\\x\\out", "C:\\x\\out\\"};
const char* const TempDir = "C:\\TEMP";  // what GetTempPath reports, with a backslash

std::string& Root() {
  static std::string root = (fs::temp_directory_path() / ("tarvex-pass-fuzz-" + std::to_string(getpid()))).string();
  return root;
}

// Everything below the root must be the drive, the stub, the directories
// on the way to the extraction directory, or inside it; or the temporary
// directory itself, which the seam makes when it is asked for, as Windows
// always has one (a configuration block's "><" directory asks for it).
void CheckTree() {
  const std::string& root = Root();
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string path = fs::relative(item.path(), root).string();
    if (path == "C" || path == "C/x" || path == "C/x/out" || path.rfind("C/x/out/", 0) == 0) continue;
    if (item.path() == fs::path(HostSeam::HostPath(TempDir)) && item.is_directory()) continue;
    fprintf(stderr, "written outside the extraction directory: %s\n", path.c_str());
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t options = data[0];
  ++data;
  --size;

  std::error_code ignored;
  fs::remove_all(Root(), ignored);
  HostSeam::Reset(Root());
  HostSeam::SetTempPath(std::string(TempDir) + "\\");

  // Bit 0: the first 256 bytes are a configuration block (its magic forced).
  std::string appended(StubSize, '\0');
  if (options & 0x01) {
    std::string block(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
    block.resize(256, '\0');
    block.replace(0, 3, "QJX");
    appended += block;
    data += size < 256 ? size : 256;
    size -= size < 256 ? size : 256;
  }
  appended.append(reinterpret_cast<const char*>(data), size);
  OpenArchive(HostSeam::MemoryFile(appended.data(), appended.size()), true);

  Platform::Window dialog = HostSeam::NewDialog();
  MainWindow = dialog;
  CopyText(ExtractDir, ExtractDirs[(options >> 1) & 1], sizeof ExtractDir);
  OverwriteMode = static_cast<uint8_t>(((options >> 2) & 3) % 3);
  Password = String((options & 0x10) ? "pw" : "");
  LastExtractDir = String();
  ExtractedPages = String();
  for (int i = 0; i < 6; ++i) {
    HostSeam::QueuePassword(i % 2 ? "pw" : "wrong");
    HostSeam::QueueOverwrite((options >> (i % 3 + 5)) & 1, i == 3);
  }

  RunArchivePass(dialog, 301, true);
  Platform::ListSetSel(dialog, 301, true, -1);
  RunArchivePass(dialog, 301, false);
  CheckTree();
  // Bit 7: everything again, over the files the first pass left.
  if (options & 0x80) {
    Platform::ListSetSel(dialog, 301, true, -1);
    RunArchivePass(dialog, 301, false);
    CheckTree();
  }

  CloseArchive();
  MainWindow = nullptr;
  return 0;
}
