// Fixtures for archive tests (see zipfix.h).
#include "zipfix.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive.h"
#include "config.h"
#include "deflate_support.h"
#include "platform_host.h"
#include "state.h"

namespace fs = std::filesystem;

namespace ZipFix {

std::string ScratchDir(const std::string& tag) {
  // The process id keeps test processes that run at the same time apart; within one process, a
  // repeated tag wipes the earlier directory.
  fs::path dir = fs::temp_directory_path() / ("tarvex-tests-" + std::to_string(getpid())) / tag;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Run(const std::string& command) {
  int status = std::system(command.c_str());
  // ASSERT_EQ returns from this function only: the test is marked failed, but its caller carries
  // on with the next statement.
  ASSERT_EQ(status, 0) << "command failed: " << command;
}

// The exit status is dropped, so a failing command still returns what it printed; an empty text
// also stands for a pipe that could not be opened.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  // A single quote can't appear inside a quoted shell text, so each one closes the text, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void Python(const std::string& program, const std::string& args) {
  Run("python3 -c " + Quote(program) + " " + args);
}

// The texts follow the 7 leading bytes back to back without terminators, so only the lengths
// separate them. Each length is one byte, and the three texts together may take at most 249 bytes,
// since resize cuts the block at 256.
Bytes ConfigBlock(uint8_t flags, const std::string& caption, const std::string& directory,
                  const std::string& command) {
  Bytes block = "QJX";
  block += static_cast<char>(flags);
  block += static_cast<char>(caption.size());
  block += static_cast<char>(directory.size());
  block += static_cast<char>(command.size());
  block += caption + directory + command;
  block.resize(256, '\0');
  return block;
}

uint32_t Crc32(const Bytes& data) { return DeflateFix::ZlibCrc(data); }

Bytes Le16(uint32_t v) { return Bytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

Bytes Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

static void Put16(Bytes& out, uint32_t v) { out += Le16(v); }

static void Put32(Bytes& out, uint32_t v) { out += Le32(v); }

// The fixed part is 30 bytes, with the compressed size at offset 18, which the size-wrapping test
// patches in place. Both size fields hold the length of data as given, whatever the method says.
Bytes LocalEntry(const Entry& entry) {
  Bytes out;
  uint32_t crc = entry.setCrc ? entry.crc : Crc32(entry.data);
  Put32(out, entry.signature);
  Put16(out, 20);
  Put16(out, entry.flags);
  Put16(out, entry.method);
  Put16(out, 0x6000);  // 12:00:00
  Put16(out, 0x5A21);  // 2025-01-01
  Put32(out, crc);
  Put32(out, static_cast<uint32_t>(entry.data.size()));
  Put32(out, static_cast<uint32_t>(entry.data.size()));
  Put16(out, static_cast<uint32_t>(entry.name.size()));
  Put16(out, static_cast<uint32_t>(entry.extra.size()));
  out += entry.name + entry.extra + entry.data;
  // The descriptor doesn't touch the header: the sizes stay filled in, and flag bit 3 is set only
  // if the caller put it in flags.
  if (entry.descriptor) {
    Put32(out, 0x08074B50u);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(entry.data.size()));
    Put32(out, static_cast<uint32_t>(entry.data.size()));
  }
  return out;
}

std::map<std::string, Bytes> Tree(const std::string& hostDir) {
  std::map<std::string, Bytes> tree;
  if (!fs::exists(hostDir)) return tree;
  for (const auto& item : fs::recursive_directory_iterator(hostDir)) {
    std::string relative = fs::relative(item.path(), hostDir).string();
    if (item.is_directory())
      tree[relative + "/"] = "";
    else
      tree[relative] = ReadFile(item.path().string());
  }
  return tree;
}

void ResetRunSettings() {
  ExtractDir[0] = 0;
  Password = String();
  OverwriteMode = OverwriteAlways;
  LastExtractDir = String();
  ExtractedPages = String();
  AllExtracted = false;
}

std::vector<std::string> Captions() {
  std::vector<std::string> out;
  for (const HostSeam::Message& m : HostSeam::Messages()) out.push_back(m.caption);
  return out;
}

// The offset may fall anywhere, so the header is copied out rather than read in place. A header or
// encryption header cut short by the end of the ZIP gives false, like a plain entry.
bool PassesCheck(const Bytes& zip, size_t at, const std::string& password) {
  InitCrcTable();
  LocalHeaderRecord header;
  if (at + sizeof header > zip.size()) return false;
  memcpy(&header, zip.data() + at, sizeof header);
  size_t data = at + sizeof header + header.NameLength + header.ExtraLength;
  if (!(header.Flags & 1) || data + 12 > zip.size()) return false;
  uint8_t block[24];
  memcpy(block + 12, zip.data() + data, 12);
  // The date takes the upper half: the time 0x6000 and date 0x5A21 that LocalEntry writes give
  // 0x5A216000.
  uint32_t timeAndDate = header.ModTime | (uint32_t(header.ModDate) << 16);
  return CheckPassword(block, 12, header.Flags, String(password.c_str()), timeAndDate, header.Crc32);
}

bool PassesCheckByChance(const Bytes& zip, const std::vector<std::string>& passwords) {
  size_t at = 0;
  LocalHeaderRecord header;
  while (at + sizeof header <= zip.size()) {
    memcpy(&header, zip.data() + at, sizeof header);
    // The walk ends at the first record that is not a local header, such as the central directory.
    if (header.Signature != 0x04034B50u) break;
    for (const std::string& password : passwords)
      if (PassesCheck(zip, at, password)) return true;
    at += sizeof header + header.NameLength + header.ExtraLength + header.CompressedSize;
    // Signature, CRC and two sizes make 16 bytes. An entry with a 5-byte name, 5 data bytes and a
    // descriptor thus puts the next header 30 + 5 + 5 + 16 = 56 bytes on.
    if (at + 4 <= zip.size() && zip.compare(at, 4, "PK\x07\x08") == 0) at += 16;  // a data descriptor
  }
  return false;
}

// The order matters: the seam needs its root before HostPath can place the file, and the file must
// be written before OpenArchive reads it. The archive and MainWindow are globals, so one session
// must end before the next begins.
Session::Session(const std::string& root, const Bytes& appended) {
  HostSeam::Reset(root);
  Bytes file(StubSize, '\0');
  file += appended;
  std::string path = HostSeam::HostPath("C:\\sfx.exe");
  WriteFile(path, file);
  OpenArchive(Platform::OpenForReading("C:\\sfx.exe"), true);
  ResetRunSettings();
  dialog_ = HostSeam::NewDialog();
  MainWindow = dialog_;
}

Session::~Session() {
  CloseArchive();
  MainWindow = nullptr;
}

std::vector<std::string> Session::List(int listId) {
  RunArchivePass(dialog_, listId, true);
  return HostSeam::ListItems(dialog_, listId);
}

// Index -1 addresses the whole list, as with the Win32 LB_SETSEL message.
void Session::SelectAll(int listId) { Platform::ListSetSel(dialog_, listId, true, -1); }

// ExtractDir is set here because the constructor clears it. The tests call List and SelectAll
// first, so that the list holds selected items when this pass runs.
void Session::Extract(const std::string& extractDir, int listId) {
  CopyText(ExtractDir, extractDir.c_str(), sizeof ExtractDir);
  RunArchivePass(dialog_, listId, false);
}

}  // namespace ZipFix
