// tarvex-build: makes a self-extractor for 32-bit Windows from a folder or a
// ZIP, and lists or verifies one with the stub's own engine. Command-line
// parsing, messages and the summary live here; the work is in sources,
// writer and inspect.
#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "configblock.h"
#include "fd.h"
#include "inspect.h"
#include "names.h"
#include "sources.h"
#include "state.h"
#include "writer.h"

namespace {

const char* const Usage = R"(usage:
  tarvex-build make [options] SOURCE -o OUTPUT.exe
  tarvex-build list [-v] [--codepage N] ARCHIVE
  tarvex-build verify [-v] [--password PW | --password-file FILE] [--codepage N] ARCHIVE
  tarvex-build --help | --version

make: builds a self-extractor from SOURCE, a folder (taken recursively,
directories as well as files, in byte order of their names) or a ZIP file
(its entries are checked and copied as they are, in central-directory order;
sizes and CRC that a streaming writer left to data descriptors are written
into the local headers). The result is also a ZIP for other tools.

  -o, --output FILE      the self-extractor to write (replaced only when complete)
  --stub FILE            the stub program (default: $TARVEX_STUB, else sfx32.exe
                         beside this tool, else build/stub/sfx32.exe of its tree)
  -l, --level N          Deflate level 0-12 (0 stores; default 9); an entry that
                         does not shrink is stored
  --no-dir-entries       store files only (directories are still created on
                         extraction, for the files in them)
  --password PW          encrypt every entry with the traditional ZIP encryption
  --password-file FILE   the same, password read from the first line of FILE
                         WARNING: this encryption is weak. It keeps out the
                         casual reader only; it can be broken in hours, and
                         faster when some content is known. Do not rely on it
                         for secrets.
  --codepage N           Windows code page for names and texts (default 1252);
                         names and texts are converted from the locale (UTF-8),
                         and what cannot be represented is refused
  --threads N            compression threads (default: one per processor)
  -q, --quiet            no summary line

  Configuration block (written only when one of these is given):
  --caption TEXT         the dialog's caption
  --default-dir DIR      the initial extraction directory
  --temp-dir             start in the system's temporary directory (writes "><")
  --command CMD          offered after extraction: "program|parameters"; the
                         first "|" separates program and parameters, and "><"
                         stands for the extraction directory, e.g.
                         "><setup.exe|/quiet" or "notepad.exe|><readme.txt"
  --hide-run-choice      hide the checkbox for the command (it then always runs)
  --hide-file-list       no choice of entries: the names are shown, but every
                         entry is extracted
  --hide-overwrite-choice  hide the overwrite choice
  --overwrite MODE       default overwrite policy: always, never or ask (ask is
                         the stub's default)
  Texts are at most 255 bytes each and 249 bytes together.

  Time stamps come from the files, or all from $SOURCE_DATE_EPOCH when set:
  the same inputs and options give the same bytes (except with a password,
  whose encryption headers are random by design).

list: the entry names as the stub's file list shows them (sorted without
regard to case, names cut at a NUL byte); -v adds the configuration block.

verify: tests every entry the way the stub extracts it (local headers,
decryption, inflate, CRC-32), and checks that the central directory agrees;
exit status 1 and one message per failed entry when anything is wrong.

Exit status: 0 success, 1 refused or failed, 2 usage error.
)";

[[noreturn]] void UsageError(const std::string& text) {
  fprintf(stderr, "tarvex-build: %s\n(tarvex-build --help for usage)\n", text.c_str());
  exit(2);
}

// Arguments of one subcommand: options with values, flags and operands.
class Args {
 public:
  Args(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) items_.push_back(argv[i]);
  }
  bool Done() const { return at_ >= items_.size(); }
  // The next item; for "--name=value" the name part.
  std::string Next() {
    std::string item = items_[at_++];
    pending_.reset();
    if (item.size() > 2 && item.compare(0, 2, "--") == 0) {
      size_t eq = item.find('=');
      if (eq != std::string::npos) {
        pending_ = item.substr(eq + 1);
        item.resize(eq);
      }
    }
    return item;
  }
  std::string Value(const std::string& option) {
    if (pending_) {
      std::string v = *pending_;
      pending_.reset();
      return v;
    }
    if (Done()) UsageError(option + " needs a value");
    return items_[at_++];
  }
  void NoValue(const std::string& option) {
    if (pending_) UsageError(option + " takes no value");
  }

 private:
  std::vector<std::string> items_;
  size_t at_ = 0;
  std::optional<std::string> pending_;
};

int NumberIn(const std::string& option, const std::string& text, int low, int high) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < low || v > high)
    UsageError(option + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
  return int(v);
}

std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) UsageError(path + ": cannot be read");
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The password as the stub compares it: bytes of its code page.
std::optional<std::string> AnsiPassword(const std::optional<std::string>& password, const TextCodec& codec) {
  if (!password) return std::nullopt;
  if (password->empty()) UsageError("the password is empty (the stub refuses an empty password)");
  if (password->size() > 79) UsageError("the password is over 79 bytes, more than the stub's password field holds");
  std::string ansi, why;
  if (!codec.ToAnsi(*password, ansi, &why)) UsageError("the password cannot be typed in the stub: " + why);
  return ansi;
}

std::string SelfDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  buffer[n] = 0;
  std::string path(buffer);
  return path.substr(0, path.rfind('/'));
}

// Control bytes in names (a NUL above all) shown as \xNN, so that a message
// is never cut or garbled on the terminal.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

void OnSignal(int sig) {
  RemovePartialOutput();
  signal(sig, SIG_DFL);
  raise(sig);
}

int RunMake(Args& args) {
  std::string source, output, stubPath, passwordFile;
  std::optional<std::string> password;
  int level = 9, codePage = 1252;
  unsigned threads = 0;
  bool quiet = false, dirEntries = true;
  BlockOptions block;
  while (!args.Done()) {
    std::string a = args.Next();
    if (a == "-o" || a == "--output") output = args.Value(a);
    else if (a == "--stub") stubPath = args.Value(a);
    else if (a == "-l" || a == "--level") level = NumberIn(a, args.Value(a), 0, 12);
    else if (a == "--password") password = args.Value(a);
    else if (a == "--password-file") password = ReadPasswordFile(args.Value(a));
    else if (a == "--codepage") codePage = NumberIn(a, args.Value(a), 1, 65535);
    else if (a == "--threads") threads = unsigned(NumberIn(a, args.Value(a), 1, 1024));
    else if (a == "-q" || a == "--quiet") quiet = true;
    else if (a == "--no-dir-entries") args.NoValue(a), dirEntries = false;
    else if (a == "--caption") block.caption = args.Value(a);
    else if (a == "--default-dir") block.defaultDir = args.Value(a);
    else if (a == "--temp-dir") args.NoValue(a), block.defaultDir = std::string("><");
    else if (a == "--command") block.command = args.Value(a);
    else if (a == "--hide-run-choice") args.NoValue(a), block.showRunChoice = false;
    else if (a == "--hide-file-list") args.NoValue(a), block.showFileList = false;
    else if (a == "--hide-overwrite-choice") args.NoValue(a), block.hideOverwriteChoice = true;
    else if (a == "--overwrite") {
      std::string mode = args.Value(a);
      if (mode == "always") block.overwrite = OverwritePolicy::Overwrite;
      else if (mode == "never") block.overwrite = OverwritePolicy::Keep;
      else if (mode == "ask") block.overwrite = OverwritePolicy::Confirm;
      else UsageError("--overwrite takes always, never or ask");
    } else if (a.size() > 1 && a[0] == '-') UsageError("unknown option " + a);
    else if (source.empty()) source = a;
    else UsageError("more than one SOURCE: " + source + ", " + a);
  }
  if (source.empty()) UsageError("make needs a SOURCE folder or ZIP");
  if (output.empty()) UsageError("make needs -o OUTPUT");

  TextCodec codec(codePage);
  if (!codec.Error().empty()) UsageError(codec.Error());
  WriteOptions options;
  options.level = level;
  options.threads = threads;
  options.output = output;
  options.password = AnsiPassword(password, codec);
  options.progress = isatty(STDERR_FILENO) && !quiet;

  // The stub.
  if (stubPath.empty()) {
    const char* env = getenv("TARVEX_STUB");
    // Beside the tool, else where the build tree puts the target build:
    // build/host/tools/tarvex-build/ next to build/stub/.
    std::string beside = SelfDirectory() + "/sfx32.exe";
    std::string inTree = SelfDirectory() + "/../../../stub/sfx32.exe";
    stubPath = env && *env ? env : access(beside.c_str(), R_OK) == 0 ? beside : inTree;
  }
  std::string error;
  if (!ReadRegularFile(stubPath, options.stub, error)) {
    fprintf(stderr, "tarvex-build: cannot read the stub %s (give it with --stub); nothing written\n", error.c_str());
    return 1;
  }
  if (!CheckOutput(output, {stubPath, source}, error)) {
    fprintf(stderr, "tarvex-build: refused: %s; nothing written\n", error.c_str());
    return 1;
  }
  if (!CheckStub(options.stub, error)) {
    fprintf(stderr, "tarvex-build: refused: %s: %s; nothing written\n", stubPath.c_str(), error.c_str());
    return 1;
  }

  // The configuration block.
  if (block.Wanted() && !BuildConfigBlock(block, codec, options.block, error)) {
    fprintf(stderr, "tarvex-build: refused: %s; nothing written\n", error.c_str());
    return 1;
  }

  // The entries.
  Diagnostics diag;
  std::vector<PlannedEntry> entries;
  struct stat st;
  if (stat(source.c_str(), &st) != 0) {
    fprintf(stderr, "tarvex-build: %s: %s\n", source.c_str(), strerror(errno));
    return 1;
  }
  bool fromZip = !S_ISDIR(st.st_mode);
  if (fromZip) {
    ReadZipSource(source, codec, entries, diag);
    options.sourceZip = source;
    if (options.password)
      for (const PlannedEntry& e : entries)
        if (e.fields.flags & Zip::FlagEncrypted)
          diag.Error(e.shownName + ": already encrypted; build without --password to copy it as it is");
  } else {
    FolderOptions folder;
    folder.directoryEntries = dirEntries;
    if (const char* epoch = getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
      char* end = nullptr;
      errno = 0;
      long long v = strtoll(epoch, &end, 10);
      if (*end || errno || v < 0) {
        fprintf(stderr, "tarvex-build: SOURCE_DATE_EPOCH is not a number of seconds: %s\n", epoch);
        return 1;
      }
      folder.haveEpoch = true;
      folder.epoch = time_t(v);
    }
    struct stat existing;
    if (stat(output.c_str(), &existing) == 0) {
      folder.haveExcluded = true;
      folder.excludedDevice = existing.st_dev;
      folder.excludedInode = existing.st_ino;
    }
    ScanFolder(source, codec, folder, entries, diag);
  }
  // Path room: the default directory when it is fixed, else a typical one
  // such as C:\Users\<name>\AppData\Local\Temp (about 40 characters).
  size_t dirLength = 40;
  if (block.defaultDir && *block.defaultDir != "><") dirLength = StoredDefaultDirLength(options.block);
  CheckNames(entries, dirLength, fromZip, codePage, diag);
  if (entries.empty() && diag.errors.empty()) diag.Error(source + ": nothing to store (the stub needs at least one entry)");

  for (const std::string& w : diag.warnings) fprintf(stderr, "tarvex-build: warning: %s\n", Printable(w).c_str());
  if (!diag.errors.empty()) {
    for (const std::string& e : diag.errors) fprintf(stderr, "tarvex-build: refused: %s\n", Printable(e).c_str());
    fprintf(stderr, "tarvex-build: %zu problem(s); nothing written\n", diag.errors.size());
    return 1;
  }

  WriteSummary summary;
  if (!WriteSelfExtractor(options, entries, summary, error)) {
    fprintf(stderr, "tarvex-build: refused: %s; nothing written\n", error.c_str());
    return 1;
  }
  if (!quiet) {
    double ratio = summary.bytesIn ? 100.0 * double(summary.archiveBytes) / double(summary.bytesIn) : 0.0;
    std::string withBlock = options.block.empty() ? "" : " + block " + std::to_string(options.block.size());
    printf("%s: %zu entries, %llu bytes in, %llu bytes out (stub %d%s, archive %llu = %.1f%% of input)\n", output.c_str(),
           summary.entries, (unsigned long long)summary.bytesIn, (unsigned long long)summary.bytesOut, StubSize,
           withBlock.c_str(), (unsigned long long)summary.archiveBytes, ratio);
  }
  return 0;
}

int RunInspect(Args& args, bool verify) {
  std::string path;
  std::optional<std::string> password;
  int codePage = 1252;
  InspectOptions options;
  while (!args.Done()) {
    std::string a = args.Next();
    if (a == "-v" || a == "--verbose") options.verbose = true;
    else if (a == "--codepage") codePage = NumberIn(a, args.Value(a), 1, 65535);
    else if (verify && a == "--password") password = args.Value(a);
    else if (verify && a == "--password-file") password = ReadPasswordFile(args.Value(a));
    else if (a.size() > 1 && a[0] == '-') UsageError("unknown option " + a);
    else if (path.empty()) path = a;
    else UsageError("more than one ARCHIVE");
  }
  if (path.empty()) UsageError(std::string(verify ? "verify" : "list") + " needs an ARCHIVE");
  TextCodec codec(codePage);
  if (!codec.Error().empty()) UsageError(codec.Error());
  options.password = AnsiPassword(password, codec);
  return verify ? VerifyArchive(path, codec, options) : ListArchive(path, codec, options);
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, OnSignal);
  if (argc < 2) UsageError("no subcommand");
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    fputs(Usage, stdout);
    return 0;
  }
  if (command == "--version") {
    printf("tarvex-build 1.0\n");
    return 0;
  }
  Args args(argc, argv, 2);
  if (command == "make") return RunMake(args);
  if (command == "list") return RunInspect(args, false);
  if (command == "verify") return RunInspect(args, true);
  UsageError("unknown subcommand " + command);
}
