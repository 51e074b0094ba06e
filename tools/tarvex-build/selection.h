// What make packs and what it tells about it: the kind of each SOURCE, the
// names several SOURCEs are stored under, --exclude and --include, and the
// page the finished program will open in a browser. Pure decisions; the
// walk itself is in sources.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sources.h"

enum class SourceKind {
  Folder,  // packed with its contents
  Zip,     // a ZIP or a self-extractor: its entries are copied
  File,    // any other regular file: packed as one entry
};

// The kind of path, or none with *error when it is neither a folder nor a
// regular file. A file is a ZIP when its name ends in ".zip", it starts with
// a ZIP header, or it has a ZIP end record (self-extractors do).
std::optional<SourceKind> ClassifySource(const std::string& path, std::string& error);

// The name a SOURCE is stored under when several are given: its last path
// component ("." and ".." resolved); empty with *error for "/".
std::string StoredSourceName(const std::string& path, std::string& error);

// The output for "-o DIRECTORY": DIRECTORY/<first source's name>.exe, the
// source's own extension (.zip, .exe) replaced.
std::string OutputInDirectory(const std::string& directory, const std::string& source);

// Shell patterns (fnmatch) over stored paths. A pattern with a "/" must match
// the whole path, one without also matches the last component alone, and "*"
// crosses "/" in both. Excluded entries go with all they contain; with
// include patterns, only files that match one are packed, and directories
// only when they match or hold such a file.
class Selection {
 public:
  Selection(std::vector<std::string> exclude, std::vector<std::string> include)
      : exclude_(std::move(exclude)), include_(std::move(include)) {}
  // For the walk: false leaves the entry out.
  bool Selected(const std::string& path, bool isDirectory) const;
  // After the walk: drops directories that --include left empty.
  void DropEmptyDirectories(std::vector<PlannedEntry>& entries) const;
  bool Active() const { return !exclude_.empty() || !include_.empty(); }

 private:
  static bool Matches(const std::vector<std::string>& patterns, const std::string& path);
  std::vector<std::string> exclude_, include_;
};

// The page the finished program opens once everything is extracted. The
// stub remembers the folder of the last entry it extracts (a file's folder,
// a directory entry's own path) and then opens the first "*.html" file of
// that folder in the order the folder lists its files (on NTFS by name,
// upper-cased, character by character: "ab" before "a_b", "index-old"
// before "index"), among the files the run extracted. As a Windows path
// relative to the extraction directory; none when that folder holds no page.
std::optional<std::string> BrowserPage(const std::vector<PlannedEntry>& entries);

// make --open: orders entries so that the program opens page (a stored path,
// "/" or "\" between its folders, case not counting). Page is stored last,
// unless it opens already. False with *error (entries as they were) when
// page is no file among the entries, is no "*.html" file, or another page of
// its folder comes first in the folder's order: then no order opens it.
bool OrderToOpen(std::vector<PlannedEntry>& entries, const std::string& page, std::string& error);
// make --no-page: orders entries so that the program opens no page. The
// last entry whose folder holds no page is stored last, unless no page
// opens already. False with *error (entries as they were) when there is no
// such entry.
bool OrderToOpenNone(std::vector<PlannedEntry>& entries, std::string& error);

// "812 B", "94.0 KiB", "1.5 MiB", "2.0 GiB".
std::string HumanSize(uint64_t bytes);
// "1 entry", "8 entries".
std::string CountOf(size_t n, const char* one, const char* many);
