// Fixtures for archive tests: scratch directories, archives made by real
// tools (Info-ZIP zip, 7-Zip, Python's zipfile, bsdtar) or by hand, the
// configuration block, and a host session that runs the stub's code over a
// self-extractor laid out as the stub sees it (StubSize bytes, then the
// optional block, then the ZIP data).
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform.h"

namespace ZipFix {

using Bytes = std::string;

// A fresh, empty directory for one test, removed by the next call with the
// same tag.
std::string ScratchDir(const std::string& tag);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
// Runs a shell command; fails the current test when it does not exit 0.
void Run(const std::string& command);
// Runs a shell command and returns its standard output.
std::string Output(const std::string& command);
// Quotes a text for the shell.
std::string Quote(const std::string& text);

// Runs a Python 3 program (zipfile and friends) with the given arguments.
void Python(const std::string& program, const std::string& args = "");

// The 256-byte configuration block: "QJX", flags, the three lengths, texts.
Bytes ConfigBlock(uint8_t flags, const std::string& caption, const std::string& directory,
                  const std::string& command);

// A hand-made local entry: header, name, extra field, data (stored as given).
struct Entry {
  std::string name;
  Bytes data;
  uint16_t method = 0;
  uint16_t flags = 0;
  Bytes extra;
  uint32_t crc = 0;           // used when setCrc
  bool setCrc = false;        // false: the CRC-32 of data
  uint32_t signature = 0x04034B50u;
  bool descriptor = false;    // a signed data descriptor follows the data
};
Bytes LocalEntry(const Entry& entry);
// Little-endian fields for records made by hand.
Bytes Le16(uint32_t v);
Bytes Le32(uint32_t v);
uint32_t Crc32(const Bytes& data);
// The captions of the message boxes shown so far, in order.
std::vector<std::string> Captions();

// Whether one of the passwords passes the one-byte check of an encrypted
// entry of a ZIP (walked by its local headers from offset 0). Writers make
// the encryption header at random, so a wrong password passes 1 time in
// 256: tests that type wrong passwords make their archive again then.
bool PassesCheckByChance(const Bytes& zip, const std::vector<std::string>& passwords);
// Whether password passes the check of the encrypted entry whose local
// header starts at offset at (false for a plain entry).
bool PassesCheck(const Bytes& zip, size_t at, const std::string& password);

// Every file and directory below a host directory, by path relative to it
// ("sub/" for a directory, with an empty value), with the files' contents.
std::map<std::string, Bytes> Tree(const std::string& hostDir);
// Clears what an extraction pass reads and leaves behind: ExtractDir, the
// remembered password, the overwrite policy, LastExtractDir, ExtractedPages,
// AllExtracted.
// Every Session starts with it.
void ResetRunSettings();

// A host session over a self-extractor: the stub's bytes are zeros, followed
// by the appended data. Opens it as the stub opens its own file (the
// configuration block with it), clears the run settings and gives a dialog
// model; the archive is closed with the session.
class Session {
 public:
  // root: the directory that holds the Windows drives of the host seam.
  Session(const std::string& root, const Bytes& appended);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Platform::Window dialog() const { return dialog_; }
  // Listing pass into list 301 and its items.
  std::vector<std::string> List(int listId = 301);
  // Selects every item of list 301, as the main dialog does when it opens.
  void SelectAll(int listId = 301);
  // Extraction pass over list 301 into extractDir (a Windows path).
  void Extract(const std::string& extractDir, int listId = 301);

 private:
  Platform::Window dialog_;
};

}  // namespace ZipFix
