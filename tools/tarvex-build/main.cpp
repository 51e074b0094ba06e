// tarvex-build: makes a self-extractor for 32-bit Windows from folders, files
// or a ZIP, and lists or verifies one with the stub's own engine.
// Command-line parsing (getopt_long), messages and the summary live here;
// the work is in sources, selection, writer and inspect.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "brand.h"
#include "buildfile.h"
#include "configblock.h"
#include "dialog.h"
#include "fd.h"
#include "inspect.h"
#include "names.h"
#include "peimage.h"
#include "selection.h"
#include "sources.h"
#include "state.h"
#include "tarvex_version.h"
#include "writer.h"

namespace {

const char* const Synopsis = R"(Usage: tarvex-build make [options] SOURCE... -o OUTPUT.exe
  or:  tarvex-build list [-v] [-l] [--json | --config-out] [--codepage N] ARCHIVE
  or:  tarvex-build verify [-v] [--json] [--strict] [--password PW | --password-file FILE] [--codepage N] ARCHIVE
  or:  tarvex-build --help | --version
  or:  tarvex-build COMMAND --help

Options take their value as "--name value" or "--name=value"; short options
bundle ("-ql9"); "--" ends the options. A value that starts with "-" must
be attached: "--password=-secret-".
)";

const char* const MakeHelp = R"(
make: builds a self-extractor. One SOURCE that is a folder is packed with its
contents (recursively, directories as well as files, in byte order of their
names); one ZIP file (or self-extractor) has its entries checked and copied
as they are, in central-directory order, sizes and CRC that a streaming
writer left to data descriptors written into the local headers. Any other
file, and every SOURCE when there are several, is stored under its own name,
a folder with its contents below it. The result is also a ZIP for other tools.

  -o, --output FILE      the self-extractor to write (replaced only when
                         complete); an existing directory means
                         DIRECTORY/<first SOURCE's name>.exe; "-" is refused
  --stub FILE            the stub program (default: $TARVEX_STUB, else sfx32.exe
                         beside this tool, else the installed one in
                         ../share/tarvex-sfx32/, else build/stub/sfx32.exe of
                         the source tree this tool was built in)
  -l, --level N          Deflate level 0-12 (0 stores; default 9); an entry that
                         does not shrink is stored
  --no-dir-entries       store files only (directories are still created on
                         extraction, for the files in them)
  --exclude PATTERN      leave out what matches, a folder with its contents
  --include PATTERN      pack only the files that match (and their folders);
                         both repeatable, shell patterns over the stored path
                         ("*" crosses "/"; a pattern without "/" also matches
                         the last name alone: --exclude '*.o' --exclude .git)
  --follow-links         store what symbolic links to folders point to (a link
                         to a folder it is inside of is refused)
  --skip-links           leave every symbolic link out, with one note
                         (default: links to files are followed, links to
                         folders and dangling links refuse the build)
  --password PW          encrypt every entry with the traditional ZIP encryption
  --password-file FILE   the same, password read from the first line of FILE
                         ("-": standard input)
                         WARNING: this encryption is weak. It keeps out the
                         casual reader only; it can be broken in hours, and
                         faster when some content is known. Do not rely on it
                         for secrets.
  --codepage N           Windows ANSI code page for names and texts: 874, 932,
                         936, 949, 950 or 1250-1258 (default 1252); names and
                         texts are converted from the locale (UTF-8), and what
                         cannot be represented is refused; it is recorded in
                         the ZIP comment ("tarvex-sfx32 codepage=N"), where
                         list and verify find it
  --utf8-names           store names as UTF-8 (flag bit 11): a stub converts
                         them to its system's code page where that holds
                         them, and keeps the UTF-8 bytes elsewhere; the
                         block's texts stay in the code page
  --threads N            compression threads (default: one per processor);
                         files of 8 MiB or more are shared among them in
                         4 MiB chunks; the output is the same for any N
  --config FILE          read options from a TOML build file (see below);
                         the command line wins over it
  -q, --quiet            no summary line and no notes
  -v, --verbose          list each entry as it is stored, in archive order
                         (its size, "-" for a directory, and its name)
  --dry-run              plan the build and write nothing: the warnings,
                         the stub and how it is branded, the block, each
                         entry as it would be stored and the page that
                         would open; the exit status says whether the
                         build would be refused

  Configuration block (written when one of these is given, or ProductName):
  --caption TEXT         the dialog's caption (default: ProductName, when
                         --version-info gives one)
  --default-dir DIR      the initial extraction directory, a Windows path such
                         as "C:\Name" (taken literally: no %VARIABLES%); one
                         in C:\Program Files or C:\Windows, where only
                         administrators may write, needs --elevation admin
  --temp-dir             start in the system's temporary directory (writes
                         "><"); not together with --default-dir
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
  Texts are at most 255 bytes each and 249 bytes together, without control
  characters.

  Branding and elevation (the stub's icon, version information, manifest
  and the banner of its dialog, changed in place):
  --icon FILE.ico        the icon Explorer and the taskbar show: for each of
                         the stub's slots (32x32 and 16x16, 32 bits with
                         alpha) the image of that size with the most colours,
                         else the nearest larger one scaled down (area
                         averaging), else the largest scaled up (bilinear);
                         BMP- and PNG-compressed images are read
  --version-info KEY=VALUE  one string of the version information that the
                         file's Properties show (repeatable; UTF-8, stored as
                         UTF-16, at most the characters given; an empty
                         VALUE removes the stub's string):
@VERSION_KEYS@
                         FileVersionNumber and ProductVersionNumber
                         (1.2.3.4) set the numeric versions, which
                         otherwise follow FileVersion and ProductVersion
                         when they start with a number; without them,
                         ProductVersion and its number follow FileVersion
                         and its number, FileDescription ProductName, and
                         so do the caption and the banner
  --banner TEXT          the status line's first text, until extraction
                         starts: at most @BANNER_ROOM@ characters, in the code page
                         (default: ProductName, else the stub's own)
  --elevation LEVEL      the rights Windows starts the program with (the
                         manifest's requestedExecutionLevel): invoker
                         (asInvoker, the default: those of whoever starts
                         it), highest (highestAvailable: administrators are
                         asked to elevate, standard users are not) or admin
                         (requireAdministrator: Windows asks for an
                         administrator's consent or password)
  A signed stub is refused (changing it would break the signature): brand,
  then sign the self-extractor.

  The page that opens: after extracting everything, the program runs the
  command (when its checkbox is ticked) and then opens in a browser the
  first *.html file, in the order the folder lists its files (on NTFS by
  name, case not counting), of the folder of the last entry extracted (a
  directory entry's own folder); make names that page in a note.
  --open PAGE            store the entries so that PAGE (a stored path, such
                         as docs/index.html) is the one that opens: it comes
                         last; refused when another page of its folder comes
                         first in the folder's order
  --no-page              store the entries so that no page opens: one whose
                         folder holds no page comes last; refused when there
                         is none

  Time stamps come from the files, or all from $SOURCE_DATE_EPOCH when set:
  the same inputs and options give the same bytes (except with a password,
  whose encryption headers are random by design).
)";

// Contains no marker, so PutHelp prints it unchanged. main picks the help parts by comparing these
// pointers, not their text.
const char* const ListHelp = R"(
list: the entry names as the stub's file list shows them (sorted without
regard to case, names cut at a NUL byte).

  -v, --verbose          first the kind of file and its configuration block
  -l, --long             per entry: size, compressed size, method, CRC-32,
                         encryption, date and time (as stored), name
  --json                 one JSON document: the configuration block and the
                         entries with those fields
  --config-out           the configuration block as a build file for
                         make --config, so that a build can be repeated
  --codepage N           the code page of names and texts (default: the one
                         make recorded in the ZIP comment, else 1252)
  -q, --quiet            no total line
)";

const char* const VerifyHelp = R"(
verify: tests every entry the way the stub extracts it (local headers,
decryption, inflate, CRC-32), and checks that the central directory agrees
and that its offsets count from the start of the file. What the stub would
refuse, fail or extract wrongly is a problem: exit status 1. What only
matters to other tools or to portability is a warning: exit status 0.

  -v, --verbose          the configuration block, one line per good entry,
                         and one per entry that needs the password
  --json                 one JSON document: block, entries with their
                         verdicts, problems, warnings
  --strict               warnings fail as problems do
  --password PW          the password of encrypted entries
  --password-file FILE   the same, from the first line of FILE ("-": standard input)
  --codepage N           the code page of names, texts and password (default:
                         the one make recorded in the ZIP comment, else 1252)
  -q, --quiet            no summary line
)";

const char* const Trailer = R"(
Build file (make --config FILE): TOML, one key per long option of make, e.g.

  source = ["app", "docs/readme.txt"]   # or one string
  output = "dist/setup.exe"
  caption = "Setup of App"
  default-dir = 'C:\App'                # a literal string keeps "\"
  command = "><app.exe|--first-run"
  exclude = ["*.pdb", ".git"]
  hide-file-list = true
  overwrite = "ask"
  icon = "app.ico"
  elevation = "admin"
  version-info = { CompanyName = "Example Ltd", FileVersion = "2.1.0.7" }

Flags are true or false, repeatable options arrays; paths count from the
file's directory; every long option but config, dry-run and help is a key.
Unknown keys are errors, named with their line. Options on the command line
replace the file's; --exclude and --include add to them.
"tarvex-build list --config-out FILE.exe" writes such a file. A build file
is refused before it is parsed when it holds more than 64 KiB or nests more
than 8 levels deep (each array, table and dotted part of a key is a level;
no key needs more than 2).

Exit status:
  0  success: written (make --dry-run: nothing refused), listed, verified
  1  refused or failed: a SOURCE, an entry's name, the stub, the contents of
     the icon file, the output's place, an --open or --no-page that no order
     of the entries satisfies, a failed write; an archive that list or
     verify cannot read or finds damaged
  2  usage error: an unknown option or build-file key, a missing or extra
     operand, a value the option does not take (a number out of range, a
     word, a text that does not fit or that the code page cannot hold, a
     bad $SOURCE_DATE_EPOCH), options that exclude each other or do not
     apply to the SOURCE, a build file that is no valid TOML, an option's
     file that cannot be read (--config, --icon, --password-file)
)";

// Ends the process with status 2, so callers use it as a plain statement and need no return after
// it. It must not be called once output is being written: exit does not unwind the callers' local
// objects. RunMake's last call comes before WriteSelfExtractor.
[[noreturn]] void UsageError(const std::string& text) {
  fprintf(stderr, "tarvex-build: %s\n(tarvex-build --help for usage)\n", text.c_str());
  exit(2);
}

// ---- the command line -----------------------------------------------------------

// Codes of the options without a short form.
enum LongOnly : int {
  OptStub = 256, OptNoDirEntries, OptPassword, OptPasswordFile, OptCodePage, OptThreads, OptCaption, OptDefaultDir,
  OptTempDir, OptCommand, OptHideRunChoice, OptHideFileList, OptHideOverwriteChoice, OptOverwrite, OptExclude,
  OptInclude, OptFollowLinks, OptSkipLinks, OptConfig, OptJson, OptConfigOut, OptUtf8Names, OptIcon, OptVersionInfo,
  OptElevation, OptStrict, OptDryRun, OptBanner, OptOpen, OptNoPage,
};

// What getopt_long found, not yet interpreted. Flags carry an empty value. Repeated options stay
// in as separate items, so the callers decide whether the last one wins, the values add up or the
// repetition is an error.
struct Parsed {
  std::vector<std::pair<int, std::string>> options;  // in the order given
  std::vector<std::string> operands;
};

// Prefers the long name, so that messages read the same whichever form was typed: 'o' gives
// "--output". A letter that is not in the table, as in an unknown "-Z", comes back as "-Z". The
// table must end with a row whose name is null.
std::string OptionName(const option* longs, int code) {
  for (const option* o = longs; o->name; ++o)
    if (o->val == code) return std::string("--") + o->name;
  return std::string("-") + char(code);
}

// getopt_long over argv[0] = the subcommand. "-" first: operands come back
// in place, whatever POSIXLY_CORRECT says; ":" second: a missing value is
// told apart from an unknown option.
Parsed ParseCommandLine(int argc, char** argv, const std::string& shortOptions, const option* longs) {
  // Every error in here ends the program through UsageError, so a returned result holds only known
  // options, each with its value where one is required. Since the whole line is parsed before the
  // caller looks at it, an unknown option is reported even when --help stands before it.
  Parsed parsed;
  const std::string optionString = "-:" + shortOptions;
  const std::string command = argv[0];
  // With glibc, 0 instead of 1 makes getopt start afresh and read the ordering prefix of the
  // option string again.
  optind = 0;
  // Silences getopt's own messages; the ones below replace them.
  opterr = 0;
  for (;;) {
    // getopt_long sets it only when a long option matched. Still being -1 afterwards is how the
    // code below recognises a short option.
    int index = -1;
    int c = getopt_long(argc, argv, optionString.c_str(), longs, &index);
    if (c == -1) break;
    // With the "-" prefix an operand is returned as the argument of an option with code 1.
    if (c == 1) {
      parsed.operands.push_back(optarg);
      continue;
    }
    const std::string typed = argv[optind - 1];
    if (c == '?') {
      // getopt reports '?' both for an unknown option and for a flag that was given a value. In
      // the second case optopt holds the flag's code, so "--quiet=1" ends here, while an unknown
      // "--foo=1" leaves optopt at 0 and goes on to the next message.
      if (optopt && typed.compare(0, 2, "--") == 0 && typed.find('=') != std::string::npos)
        UsageError(OptionName(longs, optopt) + " takes no value");
      // An unknown long option is named without its value: "--foo=1" becomes "--foo".
      std::string name = optopt ? OptionName(longs, optopt) : typed.substr(0, typed.find('='));
      UsageError("unknown option " + name + " for " + command);
    }
    if (c == ':') {
      // A long option is repeated as it was typed, a short one is looked up in the table: "-o" at
      // the end of the line gives "--output needs a value".
      std::string name = typed.compare(0, 2, "--") == 0 ? typed : OptionName(longs, optopt);
      UsageError(name + " needs a value");
    }
    if (c == 'h') {
      parsed.options.emplace_back(c, "");
      continue;
    }
    // "--password -o x.exe" is a forgotten value, not a password.
    std::string name = index >= 0 ? std::string("--") + longs[index].name : std::string("-") + char(c);
    // Compares pointers, not text: optarg is the start of an argument only when the value is a
    // word of its own, while an attached value points into the middle of its word. So
    // "--password=-x" passes and "--password -x" is refused. A lone "-" passes as well, because
    // "--password-file -" means standard input.
    if (optarg && optarg == argv[optind - 1] && optarg[0] == '-' && optarg[1])
      UsageError(name + " needs a value, but the next argument is the option " + optarg + " (a value that starts with \"-\" is written " +
                 name + "=" + optarg + ")");
    parsed.options.emplace_back(c, optarg ? optarg : "");
  }
  // Operands before "--" were already collected in the loop. What is left here follows "--" and is
  // taken as it stands, even when it starts with "-".
  for (int i = optind; i < argc; ++i) parsed.operands.push_back(argv[i]);
  return parsed;
}

// Converts a whole option value or ends the program. The callback gets the value still as a long
// and returns an empty string when it is acceptable; the narrowing to int at the end relies on it
// having refused whatever does not fit.
int NumberIn(const std::string& option, const std::string& text, std::string (*problem)(long)) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise be taken for one of this number.
  errno = 0;
  long v = strtol(text.c_str(), &end, 10);
  // strtol alone accepts a number followed by other text: for "9x" it returns 9 and leaves end at
  // the "x", which is refused here. An empty text needs its own test, because there end already
  // points at the terminating zero.
  if (text.empty() || *end || errno) UsageError(option + " must be a number, not \"" + text + "\"");
  std::string why = problem(v);
  // The code page's explanation is set off by a colon, the others continue the sentence that the
  // option's name starts.
  if (!why.empty()) UsageError(option + (problem == CodePageProblem ? ": " : " ") + why);
  return int(v);
}

std::string ReadPasswordFile(const std::string& path) {
  std::string line;
  if (path == "-") {
    if (!std::getline(std::cin, line) && line.empty()) UsageError("no password on standard input");
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) UsageError("cannot read the password file " + path + ": " + strerror(errno));
    std::getline(in, line);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The password as the stub compares it: bytes of its code page.
std::optional<std::string> AnsiPassword(const std::optional<std::string>& password, const TextCodec& codec) {
  // No password and an empty one are different cases: the first means that none was asked for and
  // is passed on as such, the second is an error. The codec must have been checked with Error()
  // before the call, as both callers do.
  if (!password) return std::nullopt;
  if (password->empty()) UsageError("the password is empty (the stub refuses an empty password)");
  if (password->size() > 79) UsageError("the password is over 79 bytes, more than the stub's password field holds");
  std::string ansi, why;
  if (!codec.ToAnsi(*password, ansi, &why)) UsageError("the password cannot be typed in the stub: " + why);
  return ansi;
}

// ---- the stub --------------------------------------------------------------------

std::string SelfDirectory() {
  // readlink does not terminate what it writes, so one byte of the buffer is held back for the
  // zero added below.
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  buffer[n] = 0;
  std::string path(buffer);
  // The link names the real file, so a tool started through a symbolic link still finds what lies
  // beside the real one. "/usr/bin/tarvex-build" gives "/usr/bin"; a program directly in "/" gives
  // an empty string, to which the callers' "/..." can still be appended.
  return path.substr(0, path.rfind('/'));
}

// The stub used when --stub is not given, or empty with the places looked
// at in *looked.
std::string DefaultStub(std::string& looked) {
  // Taken without a test whether the file exists, so a wrong setting shows up as a stub that
  // cannot be read instead of being passed over for another one. An empty value counts as not set.
  const char* env = getenv("TARVEX_STUB");
  if (env && *env) return env;
  const std::string self = SelfDirectory();
  // Beside the tool; where an installation puts it; where the build tree
  // puts the target build (build/host/tools/tarvex-build/ next to build/stub/).
  for (const std::string& candidate :
       {self + "/sfx32.exe", self + "/" + TARVEX_INSTALLED_STUB, self + "/../../../stub/sfx32.exe"}) {
    // The first readable candidate wins, so the order of the list is the order of precedence. For
    // the last one, the three steps up from build/host/tools/tarvex-build lead to build, and from
    // there to build/stub/sfx32.exe.
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
    looked += (looked.empty() ? "" : ", ") + candidate;
  }
  return std::string();
}

// Gives two hex digits per byte, 64 for SHA-256. A failure comes back as text in place of the
// digest, which suits its one use, the line that PrintVersion shows; it is not meant for
// comparing.
std::string Sha256(const std::vector<uint8_t>& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr)) return "(no SHA-256)";
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < length; ++i) {
    snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// Finds the stub with the same function as make, so it shows which one a build without --stub
// would take. A missing or unreadable stub is reported in its line and does not change the exit
// status.
int PrintVersion() {
  printf("tarvex-build %s\n", TARVEX_VERSION);
  printf("commit: %s\n", TARVEX_COMMIT);
  std::string looked, stub = DefaultStub(looked);
  std::vector<uint8_t> bytes;
  std::string error;
  if (stub.empty())
    printf("stub: none found (looked at %s); give one with --stub\n", looked.c_str());
  else if (!ReadRegularFile(stub, bytes, error))
    printf("stub: %s\n", error.c_str());
  else
    printf("stub: %s, %zu bytes, SHA-256 %s\n", stub.c_str(), bytes.size(), Sha256(bytes).c_str());
  return 0;
}

// Runs inside a signal handler, so RemovePartialOutput has to keep to calls that are allowed
// there. Restoring the default action and raising the signal again lets the process end by that
// signal, so that a calling shell sees an interruption and not an ordinary exit.
void OnSignal(int sig) {
  RemovePartialOutput();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Follows symbolic links, so a link to a directory counts as one. A path that does not exist, or
// cannot be examined, gives false.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A self-extractor given as SOURCE: its block stays behind.
bool HasConfigBlock(const std::string& path) {
  // Looks for the two-byte "MZ" signature at the start and for the block's three-byte mark right
  // behind the stub, at offset StubSize. A plain ZIP fails the first test. A file too short for
  // either read, or one that cannot be opened, gives false as well.
  std::ifstream in(path, std::ios::binary);
  char head[2] = {}, magic[3] = {};
  if (!in.read(head, 2) || head[0] != 'M' || head[1] != 'Z') return false;
  in.seekg(StubSize);
  return in.read(magic, 3) && memcmp(magic, "QJX", 3) == 0;
}

// The end record's comment of a ZIP; empty when it has none or cannot be read.
// Opened as every input is (without blocking, regular files only): what is
// not an archive has no comment, and list or verify says why.
std::string ZipComment(const std::string& path) {
  FileDescriptor fd;
  struct stat st;
  CentralDirectory cd;
  std::string error;
  if (!OpenRegularFile(path, true, fd, st, error) || !ReadCentralDirectory(fd.Get(), st.st_size, cd, error))
    return std::string();
  return cd.comment;
}

bool HasNonAscii(const std::string& text) {
  // Loops over unsigned char, because with a signed char the comparison with 0x80 could not become
  // true.
  for (unsigned char c : text)
    if (c >= 0x80) return true;
  return false;
}

// "a.txt" or "a.txt and 2 more".
std::string FirstOf(const std::vector<std::string>& names) {
  // The list must not be empty, since the first name is taken without a test. Three names give the
  // first one and " and 2 more".
  return "\"" + names.front() + "\"" + (names.size() > 1 ? " and " + std::to_string(names.size() - 1) + " more" : "");
}

// What reads correctly only under one ANSI code page: the block's texts
// (always in it), the banner (which the stub's dialog shows in it), names
// stored in it, and UTF-8 names that it cannot hold (a stub there keeps
// their UTF-8 bytes).
void WarnOfCodePage(const BlockOptions& block, const std::optional<std::string>& banner,
                    const std::vector<PlannedEntry>& entries, const TextCodec& codec, Diagnostics& diag) {
  const std::string only = "will only read correctly on Windows systems whose ANSI code page is " + std::to_string(codec.CodePage());
  std::vector<std::string> texts;
  if (block.caption && HasNonAscii(*block.caption)) texts.push_back("the caption");
  if (banner && HasNonAscii(*banner)) texts.push_back("the banner");
  if (block.defaultDir && HasNonAscii(*block.defaultDir)) texts.push_back("the default directory");
  if (block.command && HasNonAscii(*block.command)) texts.push_back("the command");
  if (!texts.empty()) {
    std::string list = texts[0];
    for (size_t i = 1; i < texts.size(); ++i) list += (i + 1 == texts.size() ? " and " : ", ") + texts[i];
    diag.Warn(list + (texts.size() > 1 ? " hold" : " holds") + " characters outside ASCII, which " + only);
  }
  std::vector<std::string> inCodePage, lacking;
  std::string converted;
  for (const PlannedEntry& e : entries) {
    if (e.refused || !HasNonAscii(e.name)) continue;
    if (!e.utf8Name)
      inCodePage.push_back(e.shownName);
    else if (!codec.ToAnsiExactly(e.name, converted))
      lacking.push_back(e.shownName);
  }
  if (!inCodePage.empty())
    diag.Warn("names outside ASCII (" + FirstOf(inCodePage) + ") are stored in code page " + std::to_string(codec.CodePage()) +
              " and " + only + " or has the same characters");
  if (!lacking.empty())
    diag.Warn("code page " + std::to_string(codec.CodePage()) + " lacks characters of " + FirstOf(lacking) +
              ": a stub on a Windows system with that code page extracts them under their UTF-8 bytes");
}

// ---- make ------------------------------------------------------------------------

// The level the (branded) stub's manifest asks for, taken as asInvoker
// when it has none that reads (a stand-in stub without resources).
Elevation StubElevation(const std::vector<uint8_t>& stub) {
  BrandReport report;
  std::string error;
  return ReadBranding(stub, report, error) && report.elevation ? *report.elevation : DefaultElevation;
}

const option MakeOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"stub", required_argument, nullptr, OptStub},
    {"level", required_argument, nullptr, 'l'},
    {"no-dir-entries", no_argument, nullptr, OptNoDirEntries},
    {"password", required_argument, nullptr, OptPassword},
    {"password-file", required_argument, nullptr, OptPasswordFile},
    {"codepage", required_argument, nullptr, OptCodePage},
    {"utf8-names", no_argument, nullptr, OptUtf8Names},
    {"threads", required_argument, nullptr, OptThreads},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"dry-run", no_argument, nullptr, OptDryRun},
    {"caption", required_argument, nullptr, OptCaption},
    {"default-dir", required_argument, nullptr, OptDefaultDir},
    {"temp-dir", no_argument, nullptr, OptTempDir},
    {"command", required_argument, nullptr, OptCommand},
    {"hide-run-choice", no_argument, nullptr, OptHideRunChoice},
    {"hide-file-list", no_argument, nullptr, OptHideFileList},
    {"hide-overwrite-choice", no_argument, nullptr, OptHideOverwriteChoice},
    {"overwrite", required_argument, nullptr, OptOverwrite},
    {"exclude", required_argument, nullptr, OptExclude},
    {"include", required_argument, nullptr, OptInclude},
    {"follow-links", no_argument, nullptr, OptFollowLinks},
    {"skip-links", no_argument, nullptr, OptSkipLinks},
    {"config", required_argument, nullptr, OptConfig},
    {"icon", required_argument, nullptr, OptIcon},
    {"version-info", required_argument, nullptr, OptVersionInfo},
    {"elevation", required_argument, nullptr, OptElevation},
    {"banner", required_argument, nullptr, OptBanner},
    {"open", required_argument, nullptr, OptOpen},
    {"no-page", no_argument, nullptr, OptNoPage},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A part of the help; make's with the version information's keys and their
// room from the table the builder checks them against, and the banner's.
void PutHelp(const char* part) {
  std::string text = part;
  const std::string bannerMarker = "@BANNER_ROOM@";
  if (size_t at = text.find(bannerMarker); at != std::string::npos)
    text.replace(at, bannerMarker.size(), std::to_string(BannerRoom));
  const std::string marker = "@VERSION_KEYS@";
  size_t at = text.find(marker);
  if (at != std::string::npos) {
    std::string keys, line = "                        ";
    for (const VersionKey& k : VersionKeys) {
      std::string item = std::string(" ") + k.name + " (" + std::to_string(k.room) + ")" +
                         (&k == std::end(VersionKeys) - 1 ? ";" : ",");
      if (line.size() + item.size() > 78) {
        keys += line + "\n";
        line = "                        ";
      }
      line += item;
    }
    keys += line;
    text.replace(at, marker.size(), keys);
  }
  fputs(text.c_str(), stdout);
}

// The help of one subcommand. The general help, with all the parts between one synopsis and one
// trailer, is put together in main.
void PrintHelp(const char* part) {
  fputs(Synopsis, stdout);
  PutHelp(part);
  fputs(Trailer, stdout);
}

// ---- make: the settings ----------------------------------------------------------

// The command line over the build file's, as given. Help ends the run here
// (status 0), a usage error too (status 2).
MakeSettings MakeSettingsFrom(int argc, char** argv) {
  Parsed parsed = ParseCommandLine(argc, argv, "o:l:qvh", MakeOptions);
  MakeSettings cli;
  std::optional<std::string> configPath;
  for (const auto& [code, value] : parsed.options) {
    const std::string name = OptionName(MakeOptions, code);
    switch (code) {
      case 'h': PrintHelp(MakeHelp); exit(0);
      case 'o': cli.output = value; break;
      case OptStub: cli.stub = value; break;
      case 'l': cli.level = NumberIn(name, value, LevelProblem); break;
      case OptNoDirEntries: cli.noDirEntries = true; break;
      case OptPassword:
      case OptPasswordFile:
        if (cli.password || cli.passwordFile) UsageError("--password and --password-file: give one");
        (code == OptPassword ? cli.password : cli.passwordFile) = value;
        break;
      case OptCodePage: cli.codePage = NumberIn(name, value, CodePageProblem); break;
      case OptUtf8Names: cli.utf8Names = true; break;
      case OptThreads: cli.threads = NumberIn(name, value, ThreadsProblem); break;
      case 'q': cli.quiet = true; break;
      case 'v': cli.verbose = true; break;
      case OptDryRun: cli.dryRun = true; break;
      case OptCaption: cli.caption = value; break;
      case OptDefaultDir: cli.defaultDir = value; break;
      case OptTempDir: cli.tempDir = true; break;
      case OptCommand: cli.command = value; break;
      case OptHideRunChoice: cli.hideRunChoice = true; break;
      case OptHideFileList: cli.hideFileList = true; break;
      case OptHideOverwriteChoice: cli.hideOverwriteChoice = true; break;
      case OptOverwrite:
        if (!OverwriteProblem(value).empty()) UsageError(name + " " + OverwriteProblem(value));
        cli.overwrite = value;
        break;
      case OptExclude: cli.exclude.push_back(value); break;
      case OptInclude: cli.include.push_back(value); break;
      case OptFollowLinks: cli.followLinks = true; break;
      case OptSkipLinks: cli.skipLinks = true; break;
      case OptConfig: configPath = value; break;
      case OptIcon: cli.icon = value; break;
      case OptElevation:
        if (!ElevationProblem(value).empty()) UsageError(name + " " + ElevationProblem(value));
        cli.elevation = value;
        break;
      case OptVersionInfo: {
        std::pair<std::string, std::string> pair;
        if (!SplitVersionSetting(value, pair)) UsageError(name + " takes KEY=VALUE, such as CompanyName=\"Example Ltd\"");
        cli.versionInfo.push_back(pair);
        break;
      }
      case OptBanner: cli.banner = value; break;
      case OptOpen:
        if (!OpenProblem(value).empty()) UsageError(name + " " + OpenProblem(value));
        cli.open = value;
        break;
      case OptNoPage: cli.noPage = true; break;
    }
  }
  cli.sources = parsed.operands;
  if (cli.defaultDir && cli.tempDir) UsageError(DirectoryConflict);
  if (cli.open && cli.noPage) UsageError(PageConflict);

  MakeSettings settings;
  if (configPath) {
    std::string error;
    if (!ReadBuildFile(*configPath, settings, error)) {
      size_t start = 0;
      while (start < error.size()) {
        size_t end = error.find('\n', start);
        if (end == std::string::npos) end = error.size();
        fprintf(stderr, "tarvex-build: %s\n", error.substr(start, end - start).c_str());
        start = end + 1;
      }
      exit(2);
    }
  }
  settings.Overlay(cli);
  if (settings.followLinks.value_or(false) && settings.skipLinks.value_or(false))
    UsageError("--follow-links and --skip-links: give one");
  if (settings.sources.empty()) UsageError("make needs a SOURCE folder or ZIP");
  if (!settings.output) UsageError("make needs -o OUTPUT");
  return settings;
}

// What one make run is asked for, every value checked and what follows
// from the settings worked out: the texts in the code page, the block's
// bytes, the branding but for the icon's images (reading those judges the
// icon file itself).
struct MakeRequest {
  MakeSettings settings;
  std::string output;                   // -o DIRECTORY resolved
  std::optional<std::string> password;  // in the code page
  BlockOptions block;
  std::vector<uint8_t> blockBytes;      // empty without a block
  Branding branding;
  std::vector<uint8_t> iconFile;        // --icon's bytes
  bool haveEpoch = false;               // SOURCE_DATE_EPOCH
  time_t epoch = 0;
  bool quiet = false, verbose = false;
};

// A text that follows ProductName, unless one is given: none without a
// ProductName (or an empty one, which removes the string).
std::optional<std::string> OrProductName(const std::optional<std::string>& given, const MakeSettings& settings) {
  if (given) return given;
  std::optional<std::string> product = GivenVersionSetting(settings.versionInfo, "ProductName");
  return product && !product->empty() ? product : std::nullopt;
}

// The settings checked: any bad value is a usage error (status 2), found
// before a SOURCE, the stub or the icon's contents are looked at.
MakeRequest CheckedRequest(const MakeSettings& settings, const TextCodec& codec) {
  MakeRequest request;
  request.settings = settings;
  request.output = *settings.output;
  if (request.output == "-") UsageError("-o -: a self-extractor is not written to standard output; name a file, such as -o setup.exe");
  if (IsDirectory(request.output)) request.output = OutputInDirectory(request.output, settings.sources.front());
  request.quiet = settings.quiet.value_or(false);
  request.verbose = settings.verbose.value_or(false);

  std::optional<std::string> password = settings.password;
  if (settings.passwordFile) password = ReadPasswordFile(*settings.passwordFile);
  request.password = AnsiPassword(password, codec);

  BlockOptions& block = request.block;
  block.caption = OrProductName(settings.caption, settings);
  block.defaultDir = settings.tempDir.value_or(false) ? std::optional<std::string>(TempDirText) : settings.defaultDir;
  block.command = settings.command;
  if (settings.hideRunChoice) block.showRunChoice = !*settings.hideRunChoice;
  if (settings.hideFileList) block.showFileList = !*settings.hideFileList;
  if (settings.hideOverwriteChoice) block.hideOverwriteChoice = *settings.hideOverwriteChoice;
  if (settings.overwrite)
    block.overwrite = *settings.overwrite == "always"  ? OverwritePolicy::Overwrite
                      : *settings.overwrite == "never" ? OverwritePolicy::Keep
                                                       : OverwritePolicy::Confirm;
  std::string error;
  const std::string followed = " (it follows ProductName unless given)";
  if (block.Wanted() && !BuildConfigBlock(block, codec, request.blockBytes, error))
    UsageError(error + (!settings.caption && block.caption && error.find("caption") != std::string::npos ? followed : ""));

  Branding& branding = request.branding;
  branding.versionSettings = WithFollowers(settings.versionInfo);
  if (VersionInfo checked; !ApplyVersionSettings(branding.versionSettings, checked, error)) UsageError(error);
  branding.banner = OrProductName(settings.banner, settings);
  if (branding.banner) {
    std::string why = BannerProblem(*branding.banner), ansi;
    if (why.empty() && !codec.ToAnsi(*branding.banner, ansi, &why)) why = "the banner cannot be stored: " + why;
    if (!why.empty()) UsageError(why + (settings.banner ? "" : followed));
  }
  if (settings.elevation) branding.elevation = ElevationOption(*settings.elevation);
  if (settings.icon && !ReadRegularFile(*settings.icon, request.iconFile, error)) UsageError("cannot read the icon " + error);

  if (const char* epoch = getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(epoch, &end, 10);
    if (*end || errno || v < 0) UsageError(std::string("SOURCE_DATE_EPOCH is not a number of seconds: ") + epoch);
    request.haveEpoch = true;
    request.epoch = time_t(v);
  }
  return request;
}

// ---- make: the plan --------------------------------------------------------------

// What make will write, decided before a byte of it is: the head (the stub
// as branded, the block), the entries in archive order under the names
// they are stored as, and what the person who runs the program will meet.
// --dry-run prints it; WriteSelfExtractor carries it out.
struct MakePlan {
  WriteOptions write;                  // the head, the comment and how to compress
  std::vector<PlannedEntry> entries;   // in archive order
  std::string stubPath;
  std::vector<std::string> branded;    // what was asked of a stub that changed: "icon", "banner" ...
  Elevation elevation = DefaultElevation;
  std::optional<std::string> page;     // what opens in a browser, a Windows path
  std::string storedLast;              // the entry --open or --no-page moved to the end
  Diagnostics diag;                    // warnings, and problems that refuse the build
  std::vector<std::string> notes;
};

// The stub, read and branded, into plan. False once it has said why not.
bool PlanStub(const MakeRequest& request, MakePlan& plan) {
  WriteOptions& options = plan.write;
  // The stub.
  std::string looked;
  const std::string& stubPath = plan.stubPath =
      request.settings.stub ? *request.settings.stub : DefaultStub(looked);
  if (stubPath.empty()) {
    fprintf(stderr, "tarvex-build: no stub found (looked at %s); give it with --stub; nothing written\n", looked.c_str());
    return false;
  }
  std::string error;
  if (!ReadRegularFile(stubPath, options.stub, error)) {
    fprintf(stderr, "tarvex-build: cannot read the stub %s (give it with --stub); nothing written\n", error.c_str());
    return false;
  }
  std::vector<std::string> inputs = request.settings.sources;
  inputs.push_back(stubPath);
  if (!CheckOutput(request.output, inputs, error)) {
    fprintf(stderr, "tarvex-build: refused: %s; nothing written\n", error.c_str());
    return false;
  }
  // The branding first: a signed stub is refused for that reason, not for
  // the size its certificate gives it.
  Branding branding = request.branding;
  if (request.settings.icon && !ReadIconFile(request.iconFile, StubIconSlots, branding.icon, error)) {
    fprintf(stderr, "tarvex-build: refused: the icon %s: %s; nothing written\n", request.settings.icon->c_str(), error.c_str());
    return false;
  }
  if (branding.Wanted()) {
    PeImage pe;
    const std::vector<uint8_t> plain = options.stub;
    if (!BrandStub(options.stub, branding, error) || !pe.Parse(options.stub, error)) {
      if (branding.banner && !request.settings.banner && error.find("banner") != std::string::npos)
        error += " (the banner follows ProductName unless --banner gives one)";
      fprintf(stderr, "tarvex-build: refused: the stub %s: %s; nothing written\n", stubPath.c_str(), error.c_str());
      return false;
    }
    // A stub left as it was (the elevation or banner it already has) gets
    // no checksum: the output is the one made without the option.
    if (options.stub != plain) {
      options.checksumAt = pe.ChecksumAt();
      if (!branding.icon.empty()) plan.branded.push_back("icon");
      if (!branding.versionSettings.empty()) plan.branded.push_back("version information");
      if (branding.elevation) plan.branded.push_back("elevation");
      if (branding.banner) plan.branded.push_back("banner");
    }
  }
  if (!CheckStub(options.stub, error)) {
    fprintf(stderr, "tarvex-build: refused: %s: %s; nothing written\n", stubPath.c_str(), error.c_str());
    return false;
  }
  plan.elevation = StubElevation(options.stub);
  return true;
}

// The entries of the SOURCEs into plan, with the notes of how they were
// found; problems go to plan.diag. False once it has said why not.
bool PlanEntries(const MakeRequest& request, const TextCodec& codec, MakePlan& plan) {
  const MakeSettings& settings = request.settings;
  WriteOptions& options = plan.write;
  Diagnostics& diag = plan.diag;
  std::vector<std::string>& notes = plan.notes;
  std::vector<PlannedEntry>& entries = plan.entries;
  std::string error;
  Selection selection(settings.exclude, settings.include);
  FolderOptions folder;
  folder.directoryEntries = !settings.noDirEntries.value_or(false);
  folder.utf8Names = settings.utf8Names.value_or(false);
  folder.links = settings.followLinks.value_or(false) ? LinkPolicy::Follow
                 : settings.skipLinks.value_or(false) ? LinkPolicy::Skip
                                                      : LinkPolicy::Refuse;
  if (selection.Active())
    folder.selected = [&selection](const std::string& path, bool isDirectory) { return selection.Selected(path, isDirectory); };
  std::vector<std::string> skippedLinks;
  folder.skippedLink = [&skippedLinks](const std::string& path) { skippedLinks.push_back(path); };
  folder.haveEpoch = request.haveEpoch;
  folder.epoch = request.epoch;
  struct stat existing;
  if (stat(request.output.c_str(), &existing) == 0) {
    folder.haveExcluded = true;
    folder.excludedDevice = existing.st_dev;
    folder.excludedInode = existing.st_ino;
  }

  bool fromZip = false;
  std::string sourceComment;  // a ZIP SOURCE's own, kept
  const std::vector<std::string>& sources = settings.sources;
  std::optional<SourceKind> single;
  if (sources.size() == 1) {
    single = ClassifySource(sources[0], error);
    if (!single) {
      fprintf(stderr, "tarvex-build: %s\n", error.c_str());
      return false;
    }
  }
  if (single == SourceKind::Folder) {
    ScanFolder(sources[0], codec, folder, entries, diag);
  } else if (single == SourceKind::Zip) {
    if (selection.Active())
      UsageError("--exclude and --include choose files of folders; a ZIP SOURCE is copied whole");
    fromZip = true;
    ReadZipSource(sources[0], codec, entries, diag, nullptr, folder.utf8Names);
    sourceComment = ZipComment(sources[0]);
    options.sourceZip = sources[0];
    if (options.password)
      for (const PlannedEntry& e : entries)
        if (e.fields.flags & Zip::FlagEncrypted)
          diag.Error(e.shownName + ": already encrypted; build without --password to copy it as it is");
    if (!request.block.Wanted() && HasConfigBlock(sources[0]))
      notes.push_back(sources[0] + " has a configuration block, which is not carried over; " +
                      "\"tarvex-build list --config-out " + sources[0] + "\" writes it as a build file for --config");
  } else {
    // Several SOURCEs, or one file: each under its own name.
    std::vector<NamedSource> named;
    for (const std::string& source : sources) {
      std::optional<SourceKind> kind = sources.size() == 1 ? single : ClassifySource(source, error);
      if (!kind) {
        diag.Error(error);
        continue;
      }
      std::string name = StoredSourceName(source, error);
      char* real = realpath(source.c_str(), nullptr);
      if (name.empty() || !real) {
        diag.Error(name.empty() ? error : source + ": " + strerror(errno));
        free(real);
        continue;
      }
      named.push_back({real, name});
      free(real);
      if (kind == SourceKind::Zip)
        notes.push_back(source + ": stored as a file, since there are several SOURCEs (a ZIP given alone has its entries copied)");
    }
    ScanNamed(named, codec, folder, entries, diag);
  }
  selection.DropEmptyDirectories(entries);
  if (!skippedLinks.empty()) {
    std::string list;
    for (size_t i = 0; i < skippedLinks.size() && i < 3; ++i) list += (i ? ", " : "") + skippedLinks[i];
    if (skippedLinks.size() > 3) list += ", ...";
    notes.push_back("--skip-links left out " + CountOf(skippedLinks.size(), "symbolic link", "symbolic links") + ": " + list);
  }

  // Path room: the default directory when it is fixed, else a typical one.
  size_t dirLength = TypicalDirLength;
  if (request.block.defaultDir && *request.block.defaultDir != TempDirText) dirLength = StoredDefaultDirLength(options.block);
  CheckNames(entries, dirLength, fromZip, codec, diag);
  WarnOfCodePage(request.block, request.branding.banner, entries, codec, diag);
  for (const std::string& w : SlowEntryWarnings(entries)) diag.Warn(w);
  options.comment = CommentWithCodePage(sourceComment, codec.CodePage());
  if (options.comment.size() > Zip::MaxCommentSize) {
    diag.Warn(sources[0] + ": its ZIP comment leaves no room for the code page and is left out");
    options.comment = CommentWithCodePage("", codec.CodePage());
  }
  if (entries.empty() && diag.errors.empty()) {
    std::string what = sources.size() == 1 ? sources[0] : "the SOURCEs";
    diag.Error(what + ": nothing to store (the stub needs at least one entry)");
  }
  return true;
}

// The order --open or --no-page asks for, and the page that opens.
void PlanPage(const MakeSettings& settings, MakePlan& plan) {
  std::string why;
  const std::string last = plan.entries.empty() ? "" : plan.entries.back().shownName;
  if (settings.open && !OrderToOpen(plan.entries, *settings.open, why)) plan.diag.Error("--open " + *settings.open + ": " + why);
  if (settings.noPage.value_or(false) && !OrderToOpenNone(plan.entries, why)) plan.diag.Error("--no-page: " + why);
  if (!plan.entries.empty() && plan.entries.back().shownName != last) plan.storedLast = plan.entries.back().shownName;
  plan.page = BrowserPage(plan.entries);
}

// Everything but the writing: the stub, the block, the entries and their
// order. False when it has said why there is no plan; problems that refuse
// the build are in plan.diag.
bool PlanMake(const MakeRequest& request, const TextCodec& codec, MakePlan& plan) {
  WriteOptions& options = plan.write;
  options.level = request.settings.level.value_or(DefaultLevel);
  options.threads = unsigned(request.settings.threads.value_or(0));
  options.output = request.output;
  options.password = request.password;
  options.progress = isatty(STDERR_FILENO) && !request.quiet;
  options.block = request.blockBytes;
  if (!PlanStub(request, plan)) return false;

  // The configuration block.
  Diagnostics& diag = plan.diag;
  if (request.block.defaultDir)
    for (const std::string& w : DefaultDirWarnings(*request.block.defaultDir, plan.elevation)) diag.Warn(w);
  if (request.settings.hideRunChoice.value_or(false) && !request.block.command)
    diag.Warn("--hide-run-choice has no effect without --command (there is no checkbox to hide)");

  if (!PlanEntries(request, codec, plan)) return false;
  PlanPage(request.settings, plan);
  return true;
}

// The plan's warnings and problems on standard error; true when there are
// no problems.
bool TellDiagnostics(const Diagnostics& diag) {
  for (const std::string& w : diag.warnings) fprintf(stderr, "tarvex-build: warning: %s\n", Printable(w).c_str());
  if (diag.errors.empty()) return true;
  for (const std::string& e : diag.errors) fprintf(stderr, "tarvex-build: refused: %s\n", Printable(e).c_str());
  fprintf(stderr, "tarvex-build: %zu problem(s); nothing written\n", diag.errors.size());
  return false;
}

// ---- make: what it tells ---------------------------------------------------------

// One line per entry, in archive order: its size and the name it is stored
// under ("-" for a directory).
void PrintEntries(const std::vector<PlannedEntry>& entries) {
  for (const PlannedEntry& e : entries) {
    const uint64_t size = e.fromZip ? e.fields.uncompressedSize : e.size;
    printf("%12s  %s\n", e.isDirectory ? "-" : std::to_string(size).c_str(), Printable(e.shownName).c_str());
  }
}

uint64_t BytesIn(const std::vector<PlannedEntry>& entries) {
  uint64_t total = 0;
  for (const PlannedEntry& e : entries) total += e.fromZip ? e.fields.uncompressedSize : e.size;
  return total;
}

// The note about the page, for the summary; empty when there is nothing to say.
std::string PageNote(const MakePlan& plan) {
  if (plan.page)
    return "when everything is extracted, the program opens " + *plan.page + " in a browser (" +
           (plan.storedLast.empty() ? "the first *.html file, by name as NTFS lists them, of the folder of the last entry"
                                    : "--open stores it last") + ")";
  if (!plan.storedLast.empty()) return "no page opens after extraction: --no-page stores " + plan.storedLast + " last";
  return "";
}

// make --dry-run: the plan, on standard output.
void PrintPlan(const MakeRequest& request, const MakePlan& plan) {
  const WriteOptions& options = plan.write;
  printf("plan for %s (--dry-run: nothing written)\n", request.output.c_str());
  std::string branded;
  for (const std::string& b : plan.branded) branded += (branded.empty() ? "" : ", ") + b;
  char* real = realpath(plan.stubPath.c_str(), nullptr);  // the default stub's path holds "../"
  printf("stub: %s, %s\n", real ? real : plan.stubPath.c_str(), branded.empty() ? "as it is" : ("branded: " + branded).c_str());
  free(real);
  if (request.branding.banner) printf("banner: %s\n", Printable(*request.branding.banner).c_str());
  printf("elevation: %s (%s)\n", LevelOf(plan.elevation).option, LevelOf(plan.elevation).manifest);
  const BlockOptions& block = request.block;
  std::string texts;
  auto add = [&texts](const char* what, const std::optional<std::string>& text) {
    if (text) texts += std::string(texts.empty() ? "" : ", ") + what + " \"" + Printable(*text) + "\"";
  };
  add("caption", block.caption);
  add("default directory", block.defaultDir);
  add("command", block.command);
  printf("configuration block: %s\n", options.block.empty() ? "none" : texts.empty() ? "flags only" : texts.c_str());
  printf("entries, in archive order (size, name as stored):\n");
  PrintEntries(plan.entries);
  const uint64_t in = BytesIn(plan.entries);
  printf("%s, %llu bytes (%s) to pack, at level %d%s\n", CountOf(plan.entries.size(), "entry", "entries").c_str(),
         (unsigned long long)in, HumanSize(in).c_str(), options.level, options.password ? ", encrypted" : "");
  std::string page = plan.page ? *plan.page + " opens in a browser when everything is extracted" : "none opens";
  if (!plan.storedLast.empty()) page += " (" + plan.storedLast + " is stored last for it)";
  printf("page: %s\n", Printable(page).c_str());
  for (const std::string& n : plan.notes) printf("note: %s\n", Printable(n).c_str());
}

// The summary of a build that was written.
void ReportMake(const MakeRequest& request, const MakePlan& plan, const WriteSummary& summary) {
  const WriteOptions& options = plan.write;
  double ratio = summary.bytesIn ? 100.0 * double(summary.archiveBytes) / double(summary.bytesIn) : 0.0;
  std::string withBlock = options.block.empty() ? "" : " + block " + std::to_string(options.block.size());
  printf("%s: %s, %llu bytes in, %llu bytes out (stub %d%s, archive %llu = %.1f%% of input; %s in, %s out)\n",
         request.output.c_str(), CountOf(summary.entries, "entry", "entries").c_str(), (unsigned long long)summary.bytesIn,
         (unsigned long long)summary.bytesOut, StubSize, withBlock.c_str(), (unsigned long long)summary.archiveBytes,
         ratio, HumanSize(summary.bytesIn).c_str(), HumanSize(summary.bytesOut).c_str());
  std::vector<std::string> notes = plan.notes;
  if (std::string page = PageNote(plan); !page.empty()) notes.push_back(page);
  for (const std::string& n : notes) printf("note: %s\n", Printable(n).c_str());
}

// make: settings, plan, write, report. Status 2 for a usage error (in the
// settings), 1 when the inputs are refused or the writing fails.
int RunMake(int argc, char** argv) {
  const MakeSettings settings = MakeSettingsFrom(argc, argv);
  TextCodec codec(settings.codePage.value_or(DefaultCodePage));
  if (!codec.Error().empty()) UsageError(codec.Error());
  const MakeRequest request = CheckedRequest(settings, codec);

  MakePlan plan;
  if (!PlanMake(request, codec, plan) || !TellDiagnostics(plan.diag)) return 1;
  if (settings.dryRun) {
    PrintPlan(request, plan);
    return 0;
  }

  if (request.verbose) PrintEntries(plan.entries);
  WriteSummary summary;
  std::string error;
  if (!WriteSelfExtractor(plan.write, plan.entries, summary, error)) {
    fprintf(stderr, "tarvex-build: refused: %s; nothing written\n", Printable(error).c_str());
    return 1;
  }
  if (!request.quiet) ReportMake(request, plan, summary);
  return 0;
}

// ---- list and verify -------------------------------------------------------------

const option ListOptions[] = {
    {"verbose", no_argument, nullptr, 'v'},
    {"long", no_argument, nullptr, 'l'},
    {"quiet", no_argument, nullptr, 'q'},
    {"codepage", required_argument, nullptr, OptCodePage},
    {"json", no_argument, nullptr, OptJson},
    {"config-out", no_argument, nullptr, OptConfigOut},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

const option VerifyOptions[] = {
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"codepage", required_argument, nullptr, OptCodePage},
    {"json", no_argument, nullptr, OptJson},
    {"password", required_argument, nullptr, OptPassword},
    {"password-file", required_argument, nullptr, OptPasswordFile},
    {"strict", no_argument, nullptr, OptStrict},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

int RunInspect(int argc, char** argv, bool verify) {
  const option* longs = verify ? VerifyOptions : ListOptions;
  Parsed parsed = ParseCommandLine(argc, argv, verify ? "vqh" : "vlqh", longs);
  std::optional<std::string> password;
  std::optional<int> codePage;
  InspectOptions options;
  for (const auto& [code, value] : parsed.options) {
    const std::string name = OptionName(longs, code);
    switch (code) {
      case 'h': PrintHelp(verify ? VerifyHelp : ListHelp); return 0;
      case 'v': options.verbose = true; break;
      case 'l': options.longListing = true; break;
      case 'q': options.quiet = true; break;
      case OptCodePage: codePage = NumberIn(name, value, CodePageProblem); break;
      case OptJson: options.json = true; break;
      case OptConfigOut: options.configOut = true; break;
      case OptStrict: options.strict = true; break;
      case OptPassword:
      case OptPasswordFile:
        if (password) UsageError("--password and --password-file: give one");
        password = code == OptPassword ? value : ReadPasswordFile(value);
        break;
    }
  }
  if (options.json && options.configOut) UsageError("--json and --config-out: give one");
  if (parsed.operands.empty()) UsageError(std::string(verify ? "verify" : "list") + " needs an ARCHIVE");
  if (parsed.operands.size() > 1) UsageError("more than one ARCHIVE");
  const std::string& path = parsed.operands[0];
  // The code page that make recorded, unless one is given.
  if (!codePage) {
    int recorded = CodePageInComment(ZipComment(path));
    if (recorded && CodePageProblem(recorded).empty())
      codePage = recorded;
    else if (recorded)
      fprintf(stderr, "tarvex-build: warning: the archive's comment names code page %d, which is no Windows ANSI code page; "
                      "reading it as %d\n", recorded, DefaultCodePage);
  }
  TextCodec codec(codePage.value_or(DefaultCodePage));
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
    std::string about = argc > 2 ? argv[2] : "";
    const char* part = about == "make" ? MakeHelp : about == "list" ? ListHelp : about == "verify" ? VerifyHelp : nullptr;
    if (!part && !about.empty()) UsageError("unknown subcommand " + about);
    fputs(Synopsis, stdout);
    for (const char* p : {MakeHelp, ListHelp, VerifyHelp})
      if (!part || p == part) PutHelp(p);
    fputs(Trailer, stdout);
    return 0;
  }
  if (command == "--version" || command == "-V") return PrintVersion();
  // An input may ask for more memory than there is (an icon file of
  // gigabytes): a refusal like any other, not an abort. The unwinding has
  // removed the temporary output by the time this prints.
  try {
    if (command == "make") return RunMake(argc - 1, argv + 1);
    if (command == "list") return RunInspect(argc - 1, argv + 1, false);
    if (command == "verify") return RunInspect(argc - 1, argv + 1, true);
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "tarvex-build: refused: out of memory (the input needs more than this system gives)%s\n",
            command == "make" ? "; nothing written" : "");
    return 1;
  }
  UsageError("unknown subcommand " + command);
}
