// Source kinds, stored names, patterns and the browser page.
#include "selection.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "fd.h"
#include "zipformat.h"

namespace {

// The length test comes first: without it, a text shorter than the tail would make the pointer
// start before the string.
bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && strcasecmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

// Changes only ASCII letters, so the bytes of a multi-byte UTF-8 character pass through untouched.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// The folder part of a stored name, with its separator ("" at the top).
std::string FolderOf(const std::string& name) {
  // A stored name may use either separator. "a/b.txt" gives "a/", and a name that already ends in
  // a separator comes back whole, so callers strip it before climbing a level.
  size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// "a/b/" gives "b", while "/" gives an empty string, which StoredSourceName relies on to notice
// the root.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::optional<SourceKind> ClassifySource(const std::string& path, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + strerror(errno);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) return SourceKind::Folder;
  if (!S_ISREG(st.st_mode)) {
    error = path + ": SOURCE must be a folder, a ZIP or a regular file";
    return std::nullopt;
  }
  // The name decides before the content is looked at, so a damaged "x.zip" is still treated as a
  // ZIP and not packed as a plain file.
  if (EndsWithNoCase(path, ".zip")) return SourceKind::Zip;
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = path + ": " + strerror(errno);
    return std::nullopt;
  }
  // A file under four bytes makes ReadAt fail and falls through to the search below. The end
  // signature at offset 0 is an archive without entries.
  uint8_t head[4] = {};
  if (ReadAt(fd.Get(), 0, head, sizeof head) &&
      (Zip::Get32(head) == Zip::LocalSignature || Zip::Get32(head) == Zip::EndSignature))
    return SourceKind::Zip;
  CentralDirectory cd;
  std::string ignored;
  return ReadCentralDirectory(fd.Get(), int64_t(st.st_size), cd, ignored) ? SourceKind::Zip : SourceKind::File;
}

std::string StoredSourceName(const std::string& path, std::string& error) {
  std::string name = LastComponent(path);
  // These forms carry no usable name, so the file system resolves them. If realpath fails, the
  // name stays empty and the error below is reported.
  if (name == "." || name == ".." || name.empty() || name == "/") {
    char real[PATH_MAX];
    name = realpath(path.c_str(), real) ? LastComponent(real) : std::string();
  }
  if (name.empty() || name == "/") {
    error = path + ": has no name to be stored under";
    return std::string();
  }
  return name;
}

std::string OutputInDirectory(const std::string& directory, const std::string& source) {
  std::string ignored, name = StoredSourceName(source, ignored);
  if (name.empty()) name = "setup";
  // The extensions are tried in this order, each on what the previous one left: "a.exe.zip"
  // becomes "a", but "a.zip.exe" becomes "a.zip". A name that is nothing but ".zip" is kept, since
  // stripping it would leave nothing.
  for (const char* extension : {".zip", ".exe"})
    if (EndsWithNoCase(name, extension) && name.size() > strlen(extension)) name.resize(name.size() - strlen(extension));
  std::string dir = directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + name + ".exe";
}

bool Selection::Matches(const std::vector<std::string>& patterns, const std::string& path) {
  std::string last = LastComponent(path);
  for (const std::string& p : patterns) {
    if (fnmatch(p.c_str(), path.c_str(), 0) == 0) return true;
    if (p.find('/') == std::string::npos && fnmatch(p.c_str(), last.c_str(), 0) == 0) return true;
  }
  return false;
}

// Exclusion wins over inclusion. A directory passes even when no include pattern matches it,
// because the walk does not descend into a rejected one and would miss matching files below.
// DropEmptyDirectories removes the surplus afterwards.
bool Selection::Selected(const std::string& path, bool isDirectory) const {
  if (Matches(exclude_, path)) return false;
  return isDirectory || include_.empty() || Matches(include_, path);
}

void Selection::DropEmptyDirectories(std::vector<PlannedEntry>& entries) const {
  if (include_.empty()) return;
  // Every folder that holds a packed file, at any depth.
  std::set<std::string> holding;
  for (const PlannedEntry& e : entries) {
    if (e.isDirectory) continue;
    // For "a/b/c.txt" this inserts "a/b/" and then "a/". The trailing separator stays on, so the
    // strings compare equal to the shown names of directory entries.
    for (std::string folder = FolderOf(e.shownName); !folder.empty(); folder = FolderOf(folder.substr(0, folder.size() - 1)))
      holding.insert(folder);
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const PlannedEntry& e) {
                                 if (!e.isDirectory || holding.count(e.shownName)) return false;
                                 // The trailing separator is cut off so that a pattern such as
                                 // "docs" can match the directory "docs/".
                                 return !Matches(include_, e.shownName.substr(0, e.shownName.size() - 1));
                               }),
                entries.end());
}

std::optional<std::string> BrowserPage(const std::vector<PlannedEntry>& entries) {
  // The stub remembers the folder of each file it writes, and each folder
  // that a directory entry makes (its name ends in "/", so FolderOf gives
  // the folder itself).
  const PlannedEntry* last = nullptr;
  for (const PlannedEntry& e : entries)
    if (!e.refused) last = &e;
  if (!last) return std::nullopt;
  const std::string folder = Upper(FolderOf(last->shownName));
  std::optional<std::string> page;
  for (const PlannedEntry& e : entries) {
    if (e.isDirectory || Upper(FolderOf(e.shownName)) != folder || !EndsWithNoCase(e.shownName, ".html")) continue;
    if (!page || Upper(e.shownName) < Upper(*page)) page = e.shownName;
  }
  if (page) std::replace(page->begin(), page->end(), '/', '\\');
  return page;
}

std::string HumanSize(uint64_t bytes) {
  static const char* const Units[] = {"KiB", "MiB", "GiB"};
  constexpr double Step = 1024.0;
  if (bytes < uint64_t(Step)) return std::to_string(bytes) + " B";
  double value = double(bytes) / Step;
  size_t unit = 0;
  // Stops at the last unit, so 5 TiB reads "5120.0 GiB". Rounding happens only when printing:
  // 1048575 bytes give "1024.0 KiB".
  while (value >= Step && unit + 1 < sizeof Units / sizeof *Units) {
    value /= Step;
    ++unit;
  }
  char text[32];
  snprintf(text, sizeof text, "%.1f %s", value, Units[unit]);
  return text;
}

std::string CountOf(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }
