// Helpers for the tarvex-build tests: temporary directories, running the
// tool and the reference tools (unzip, 7z, bsdtar, python3, osslsigncode),
// and stub images. Fixture folders and archives are made at test time.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "state.h"
#include "zipfix.h"

namespace BuilderTest {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvex-build-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using ZipFix::Quote;
using ZipFix::ReadFile;
using ZipFix::WriteFile;

struct RunResult {
  int status = -1;  // exit status, or -1 when killed
  std::string out, err;
};

// Runs a shell command line, capturing both output streams.
inline RunResult Shell(const std::string& command) {
  std::string errFile = (fs::temp_directory_path() / "tarvex-build-run-XXXXXX").string();
  int fd = mkstemp(errFile.data());
  if (fd >= 0) close(fd);
  RunResult r;
  FILE* pipe = popen((command + " 2>" + errFile).c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFile(errFile);
  unlink(errFile.c_str());
  return r;
}

inline bool HaveTool(const std::string& name) { return Shell("command -v " + name + " >/dev/null").status == 0; }

inline std::string Tool() { return TARVEX_BUILD_EXE; }

// Runs tarvex-build with the given arguments (already quoted where needed).
inline RunResult Builder(const std::string& arguments, const std::string& environment = "") {
  return Shell(environment + (environment.empty() ? "" : " ") + Quote(Tool()) + " " + arguments);
}

// Runs "tarvex-build make --stub STUB SOURCE -o OUTPUT OPTIONS...", each
// argument quoted for the shell; environment: "NAME=value" settings for
// that run only.
inline RunResult Make(const std::string& stub, const std::string& source, const std::string& output,
                      const std::vector<std::string>& options = {}, const std::string& environment = "") {
  std::string arguments = "make --stub " + Quote(stub) + " " + Quote(source) + " -o " + Quote(output);
  for (const std::string& option : options) arguments += " " + Quote(option);
  return Builder(arguments, environment);
}

// A stand-in stub: "MZ" and zeros, the size the builder insists on. Enough
// for everything but signing, which needs a real PE image (PeStub).
inline std::string FakeStub(const TempDir& dir) {
  std::string path = dir / "fake-stub.exe";
  std::string bytes(size_t(StubSize), '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  WriteFile(path, bytes);
  return path;
}

// A real 32-bit Windows program padded to the stub's size, made with the
// mingw-w64 compiler; empty when that compiler is missing.
inline std::string PeStub(const TempDir& dir) {
  if (!HaveTool("i686-w64-mingw32-gcc")) return std::string();
  std::string source = dir / "tiny.c", linked = dir / "tiny.exe", path = dir / "pe-stub.exe";
  WriteFile(source, "int main(void) { return 0; }\n");
  if (Shell("i686-w64-mingw32-gcc -Os -s -o " + Quote(linked) + " " + Quote(source)).status != 0) return std::string();
  std::string bytes = ReadFile(linked);
  if (bytes.size() > size_t(StubSize)) return std::string();
  bytes.resize(size_t(StubSize), '\0');
  WriteFile(path, bytes);
  return path;
}

// A small tree with text that compresses, bytes that do not, an empty file,
// nested and empty directories.
inline void MakeTree(const std::string& root) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    noise += char(x >> 24);
  }
  WriteFile(root + "/readme.txt", text);
  WriteFile(root + "/data/noise.bin", noise);
  WriteFile(root + "/data/empty.txt", "");
  WriteFile(root + "/data/deeper/Index.HTML", "<html><body>hi</body></html>\n");
  fs::create_directories(root + "/nothing-here");
}

// Lines of a text, without empty ones.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace BuilderTest
