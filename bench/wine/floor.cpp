// The floor of the Wine benchmark: the plain Win32 calls that extracting a
// list of files needs at the least, for the same files in the same Wine
// prefix as the stub, so that the stub's time per file can be set against
// what the file system costs there.
//
// usage: wine_floor.exe LIST DIRECTORY
//
// LIST has one entry a line, in archive order: "F <size> <name>" for a file
// of size bytes, "D <name>" for a directory; names are relative, with "\".
// Per file: GetFileAttributesA (does it exist?), its directory checked with
// GetFileAttributesA and made with CreateDirectoryA (parents first) when it
// is not the one the file before went into, then CreateFileA,
// WriteFile in chunks, CloseHandle. Prints "floor <files> <bytes> <us>" with
// the microseconds from the first entry to the last, reading the list
// excluded; exits 1 on any failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The size of each WriteFile: the stub's Deflate window, which is what its
// decoder hands to the output at a time.
constexpr DWORD WriteChunk = 32768;

struct Entry {
  bool directory;
  unsigned long long size;
  std::string name;
};

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Makes path and its missing parents; the directory check comes first, as
// an extractor must make it.
bool MakeDirectory(const std::string& path) {
  if (Exists(path)) return true;
  size_t slash = path.rfind('\\');
  if (slash != std::string::npos && slash > 2 && !MakeDirectory(path.substr(0, slash))) return false;
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteWhole(const std::string& path, unsigned long long size, const std::vector<char>& data) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && size > 0) {
    DWORD count = size < WriteChunk ? DWORD(size) : WriteChunk;
    DWORD written = 0;
    ok = WriteFile(file, data.data(), count, &written, nullptr) && written == count;
    size -= count;
  }
  return CloseHandle(file) && ok;
}

bool ReadList(const char* path, std::vector<Entry>& entries) {
  FILE* list = std::fopen(path, "rb");
  if (!list) return false;
  char line[1024];
  while (std::fgets(line, sizeof line, list)) {
    line[std::strcspn(line, "\r\n")] = 0;
    if (line[0] == 'D' && line[1] == ' ') {
      entries.push_back({true, 0, line + 2});
    } else if (line[0] == 'F' && line[1] == ' ') {
      char* end = nullptr;
      unsigned long long size = std::strtoull(line + 2, &end, 10);
      if (!end || *end != ' ') break;
      entries.push_back({false, size, end + 1});
    }
  }
  std::fclose(list);
  return !entries.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Entry> entries;
  if (argc != 3 || !ReadList(argv[1], entries)) {
    std::fprintf(stderr, "usage: wine_floor.exe LIST DIRECTORY\n");
    return 1;
  }
  const std::string root = argv[2];
  std::vector<char> data(WriteChunk, 'x');
  std::string lastDirectory;
  unsigned long long files = 0, bytes = 0;

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (const Entry& entry : entries) {
    std::string path = root + "\\" + entry.name;
    if (entry.directory) {
      if (!path.empty() && path.back() == '\\') path.pop_back();
      if (!MakeDirectory(path)) return std::fprintf(stderr, "floor: cannot make %s\n", path.c_str()), 1;
      lastDirectory = path;
      continue;
    }
    if (Exists(path)) return std::fprintf(stderr, "floor: %s exists already\n", path.c_str()), 1;
    std::string directory = path.substr(0, path.rfind('\\'));
    if (directory != lastDirectory) {
      if (!MakeDirectory(directory)) return std::fprintf(stderr, "floor: cannot make %s\n", directory.c_str()), 1;
      lastDirectory = directory;
    }
    if (!WriteWhole(path, entry.size, data)) return std::fprintf(stderr, "floor: cannot write %s\n", path.c_str()), 1;
    ++files;
    bytes += entry.size;
  }
  QueryPerformanceCounter(&end);
  unsigned long long us = (end.QuadPart - start.QuadPart) * 1000000ull / frequency.QuadPart;
  std::printf("floor %llu %llu %llu\n", files, bytes, us);
  return 0;
}
