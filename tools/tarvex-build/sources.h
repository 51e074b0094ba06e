// Where entries come from: a folder walked recursively, or an existing ZIP
// whose entries are checked and copied as they are. Both produce the same
// plan, in archive order, which the writer then turns into a self-extractor.
// Problems are collected rather than stopping at the first, so that one run
// names every file that needs attention.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "names.h"
#include "zipformat.h"

struct Diagnostics {
  std::vector<std::string> errors;    // any error refuses the build
  std::vector<std::string> warnings;
  void Error(const std::string& text) { errors.push_back(text); }
  void Warn(const std::string& text) { warnings.push_back(text); }
};

struct PlannedEntry {
  std::string name;       // as stored: code-page bytes, "/" separators, directories end in "/"
  std::string shownName;  // UTF-8, for messages
  bool isDirectory = false;
  bool refused = false;   // already reported: its name cannot be stored
  bool addUnicodeExtra = false;  // non-ASCII name: tell other tools its UTF-8 form
  bool utf8Name = false;  // name is UTF-8, flagged so (--utf8-names)

  // The file the data is read from (the folder's file, or the source ZIP)
  // as the scan found it: the writer refuses another one in its place.
  dev_t device = 0;
  ino_t inode = 0;

  // From a folder.
  std::string hostPath;
  bool viaLink = false;   // found as a symbolic link (to a regular file), which is followed
  uint64_t size = 0;
  uint32_t dosTime = 0;

  // From a ZIP: the central record's fields (sizes and CRC included) and
  // where the data lies in the source file.
  bool fromZip = false;
  Zip::EntryFields fields;
  int64_t dataOffset = 0;
  std::string localExtra, centralExtra, comment;
};

// What the walk does with a symbolic link. In every mode but Skip a link to
// a file is followed; Refuse and Follow differ for links to directories.
enum class LinkPolicy {
  Refuse,  // a link to a directory, or a dangling one, refuses the build
  Follow,  // a directory link is walked as the directory (a loop is refused)
  Skip,    // every link is left out and told to skippedLink
};

struct FolderOptions {
  bool directoryEntries = true;   // also store an entry per directory
  bool haveEpoch = false;         // SOURCE_DATE_EPOCH was set
  time_t epoch = 0;
  bool haveExcluded = false;      // a file never to pack: the output of an earlier run
  dev_t excludedDevice = 0;
  ino_t excludedInode = 0;
  LinkPolicy links = LinkPolicy::Refuse;
  bool utf8Names = false;         // store names as UTF-8 rather than in the code page
  // False leaves the entry out unchecked (a directory with everything in it).
  // shown: the stored path in UTF-8, without a directory's trailing "/";
  // isDirectory: for a link, what it points to.
  std::function<bool(const std::string& shown, bool isDirectory)> selected;
  std::function<void(const std::string& shown)> skippedLink;
};

// A file or folder named as one of several SOURCEs: hostPath resolved (no
// link), stored under storedAs, a folder with its contents below it.
struct NamedSource {
  std::string hostPath, storedAs;
};

// Walks root: children sorted by their byte-wise names, a directory before
// its contents. Symbolic links as options.links says; special files are
// refused.
void ScanFolder(const std::string& root, const TextCodec& codec, const FolderOptions& options,
                std::vector<PlannedEntry>& entries, Diagnostics& diag);
// The same for named files and folders, in the order given, each under its
// own name, as if they were the children of one folder.
void ScanNamed(const std::vector<NamedSource>& sources, const TextCodec& codec, const FolderOptions& options,
               std::vector<PlannedEntry>& entries, Diagnostics& diag);

// What reading a ZIP source cost: the bytes inflated to check its data.
struct ZipSourceStats {
  uint64_t inflatedBytes = 0;
  size_t entriesChecked = 0;   // entries whose data was read
};

// Reads an existing ZIP (possibly with data in front of it, such as a stub),
// refuses what the stub cannot read, and checks every unencrypted entry's
// data against its CRC and size. The refusals that need no data come first
// (names used twice, entries sharing data, more data than an archive can
// hold), and an entry they refuse is not inflated; inflating stops as soon
// as an entry passes its declared size. So the work is bounded by what the
// directory declares, not by what a crafted stream expands to. utf8Names:
// names stay UTF-8, flagged so.
void ReadZipSource(const std::string& path, const TextCodec& codec, std::vector<PlannedEntry>& entries, Diagnostics& diag,
                   ZipSourceStats* stats = nullptr, bool utf8Names = false);

// Checks shared by both sources: name rules and the stub's path room,
// case-insensitive collisions. dirLength: length of the default directory
// the names will be extracted under (an estimate when it is not fixed);
// codec: the code page the names are stored in, or that a UTF-8 name is
// converted to (a UTF-8 name is checked in both forms the stub may take).
void CheckNames(std::vector<PlannedEntry>& entries, size_t dirLength, bool allowBackslash, const TextCodec& codec,
                Diagnostics& diag);

// Reads exactly size bytes at offset (pread, retried after EINTR and short
// reads); false on an error or at the end of the file.
bool ReadAt(int fd, int64_t offset, void* buffer, size_t size);

// ---- reading a ZIP's central directory ---------------------------------------

struct CentralEntry {
  Zip::EntryFields fields;
  std::string name, extra, comment;
  uint32_t localOffset = 0;   // as recorded
  uint16_t diskStart = 0;
};

struct CentralDirectory {
  int64_t prefix = 0;          // bytes in front of the ZIP data (the stub and block)
  int64_t directoryOffset = 0; // actual file offset of the first central record
  std::string comment;         // the end record's
  std::vector<CentralEntry> entries;
  bool endRecordSeen = false;  // an end record's signature was found, even when the rest fails
};

// Candidates for the end record whose directory is read in full, at most.
// A real archive needs one; the others cover false end signatures behind
// it (in its comment, or in what was appended after it, such as a
// signature's certificate). Every other candidate costs no more than the
// checks of its own 22 bytes and two 4-byte reads; without this bound, a
// tail of thousands of end records that all claim the whole file as their
// directory has the file read once per record.
constexpr int MaxDirectoryReads = 4;

// What the search for the end record cost: the candidates whose directory
// was read in full, and the bytes of those reads.
struct DirectorySearchStats {
  int directoriesRead = 0;
  uint64_t directoryBytes = 0;
};

// Finds the end record and reads the central directory. The end record is
// searched backwards from the end of the file; a candidate's directory is
// read only when it fits between the file's start and the candidate, has
// room for its count of records and starts with a central header, and
// only for the first few such candidates. False, with *error, when the file
// is no ZIP or needs ZIP64 or several disks.
bool ReadCentralDirectory(int fd, int64_t fileSize, CentralDirectory& out, std::string& error,
                          DirectorySearchStats* stats = nullptr);
