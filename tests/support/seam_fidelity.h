// What the file-system calls of the platform seam do with the names and
// paths that Win32 reads in its own way, as one table that runs on both
// sides of the seam: on the host model (misc_test) and on the real Win32
// calls under Wine (tests/win32/misc_win32_test). Host tests only show what
// the stub would do where the model refuses what Win32 refuses: names with
// characters that no Windows name may hold, UNC paths of a network the test
// machine does not have, a file named with a trailing backslash. The table
// also records how Win32 joins what the extraction pass joins: a run of
// separators behind a folder is one separator, and "x\." is x.
//
// Portable C++ over platform.h alone (no exceptions, no allocation), so
// that the Win32 test program builds it with the stub's compiler.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"

namespace SeamFidelity {

enum class Call { CreateFile, CreateDirectory, Attributes, Find };

constexpr uint32_t AnyError = 0;
constexpr uint32_t ErrorInvalidName = 123;    // ERROR_INVALID_NAME
constexpr uint32_t ErrorAlreadyExists = 183;  // ERROR_ALREADY_EXISTS

struct Case {
  const char* label;
  Call call;
  // Joined behind the scratch folder; a path that starts with two
  // backslashes stands alone.
  const char* path;
  bool succeeds;  // a file or directory made, attributes or a match found
  uint32_t error;  // for a CreateDirectory that fails: its code, or AnyError
  // For a success: the path below the folder that stands afterwards, or a
  // name among the matches of a Find; null when there is nothing to check.
  const char* lands;
};

// The scratch folder holds abc.txt, abd.txt, sub\in.txt and srv\share\.
const Case Cases[] = {
    // No Windows name holds these characters.
    {"StarInAFileName", Call::CreateFile, "\\a*b", false, AnyError, nullptr},
    {"QuestionMarkInAFileName", Call::CreateFile, "\\a?b", false, AnyError, nullptr},
    {"LessThanInAFileName", Call::CreateFile, "\\a<b", false, AnyError, nullptr},
    {"GreaterThanInAFileName", Call::CreateFile, "\\a>b", false, AnyError, nullptr},
    {"PipeInAFileName", Call::CreateFile, "\\a|b", false, AnyError, nullptr},
    {"QuoteInAFileName", Call::CreateFile, "\\a\"b", false, AnyError, nullptr},
    {"ControlInAFileName", Call::CreateFile, "\\a\x01" "b", false, AnyError, nullptr},
    {"StarInAFolderName", Call::CreateDirectory, "\\a*b", false, ErrorInvalidName, nullptr},
    {"QuestionMarkInAFolderName", Call::CreateDirectory, "\\a?b", false, ErrorInvalidName, nullptr},
    {"LessThanInAFolderName", Call::CreateDirectory, "\\a<b", false, ErrorInvalidName, nullptr},
    {"GreaterThanInAFolderName", Call::CreateDirectory, "\\a>b", false, ErrorInvalidName, nullptr},
    {"PipeInAFolderName", Call::CreateDirectory, "\\a|b", false, ErrorInvalidName, nullptr},
    {"QuoteInAFolderName", Call::CreateDirectory, "\\a\"b", false, ErrorInvalidName, nullptr},
    {"ControlInAFolderName", Call::CreateDirectory, "\\a\x1F", false, ErrorInvalidName, nullptr},
    {"PipeInAParentFolder", Call::CreateDirectory, "\\a|b\\c", false, ErrorInvalidName, nullptr},
    {"StarInAParentFolder", Call::CreateFile, "\\x*y\\c", false, AnyError, nullptr},
    {"WildcardsAreNoAttributes", Call::Attributes, "\\ab?.txt", false, AnyError, nullptr},
    {"PipeHasNoAttributes", Call::Attributes, "\\a|b", false, AnyError, nullptr},
    // Searches: wildcards in the last component only.
    {"QuestionMarkMatchesOne", Call::Find, "\\ab?.txt", true, AnyError, "abd.txt"},
    {"StarMatchesAny", Call::Find, "\\*.txt", true, AnyError, "abc.txt"},
    {"PipeMatchesNothing", Call::Find, "\\a|c.txt", false, AnyError, nullptr},
    {"WildcardInAFolderFindsNothing", Call::Find, "\\s*\\in.txt", false, AnyError, nullptr},
    {"FolderWithBackslashFindsNothing", Call::Find, "\\sub\\", false, AnyError, nullptr},
    {"FolderFindsItself", Call::Find, "\\sub", true, AnyError, "sub"},
    // A trailing backslash names a directory.
    {"FolderWithBackslashHasAttributes", Call::Attributes, "\\sub\\", true, AnyError, nullptr},
    {"FileWithBackslashHasNone", Call::Attributes, "\\abc.txt\\", false, AnyError, nullptr},
    {"NoFileWithBackslash", Call::CreateFile, "\\new.txt\\", false, AnyError, nullptr},
    // No network: a UNC path names nothing.
    {"UncHasNoAttributes", Call::Attributes, "\\\\server\\share", false, AnyError, nullptr},
    {"UncFindsNothing", Call::Find, "\\\\server\\share\\*.*", false, AnyError, nullptr},
    {"NoFolderOnUnc", Call::CreateDirectory, "\\\\server\\share\\x", false, AnyError, nullptr},
    {"NoFileOnUnc", Call::CreateFile, "\\\\server\\share\\x", false, AnyError, nullptr},
    // Behind a folder a run of separators is one, so a name that starts
    // with two, even in the form of a share or a device, lands inside.
    {"DoubledSeparatorLandsInside", Call::CreateFile, "\\\\\\lands.txt", true, AnyError, "\\lands.txt"},
    {"ShareFormLandsInside", Call::CreateFile, "\\\\\\srv\\share\\x.txt", true, AnyError, "\\srv\\share\\x.txt"},
    {"DeviceFormLandsInside", Call::CreateFile, "\\\\\\.\\dev.txt", true, AnyError, "\\dev.txt"},
    // "x\." is x: CreateDirectoryA of it fails once x exists.
    {"DotOfTheFolder", Call::CreateDirectory, "\\.", false, ErrorAlreadyExists, nullptr},
    {"DotOfAnExistingFolder", Call::CreateDirectory, "\\sub\\.", false, ErrorAlreadyExists, nullptr},
    {"DotOfANewFolderMakesIt", Call::CreateDirectory, "\\fresh\\.", true, AnyError, "\\fresh"},
};

// dir joined with path (or path alone, see Case::path) into out.
inline void JoinPath(const char* dir, const char* path, char* out, size_t room) {
  bool whole = path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
  snprintf(out, room, "%s%s", whole ? "" : dir, path);
}

// Fills dir, an empty folder, with what the cases expect.
inline bool MakeFixture(const char* dir) {
  uint32_t error = 0;
  char path[300];
  bool ok = true;
  static const char* const Folders[] = {"\\sub", "\\srv", "\\srv\\share"};
  static const char* const Files[] = {"\\abc.txt", "\\abd.txt", "\\sub\\in.txt"};
  for (const char* folder : Folders) {
    JoinPath(dir, folder, path, sizeof path);
    ok = Platform::CreateDirectory(path, &error) && ok;
  }
  for (const char* file : Files) {
    JoinPath(dir, file, path, sizeof path);
    Platform::File made = Platform::CreateForWriting(path);
    ok = made != Platform::InvalidFile && Platform::CloseFile(made) && ok;
  }
  return ok;
}

// Runs one case in dir (filled by MakeFixture); false, with what happened
// in why, when the outcome differs from the case's.
inline bool Run(const Case& c, const char* dir, char* why, size_t room) {
  char path[300];
  JoinPath(dir, c.path, path, sizeof path);
  bool succeeded = false;
  uint32_t error = 0;
  bool listed = c.lands == nullptr || c.call != Call::Find;
  switch (c.call) {
    case Call::CreateFile: {
      Platform::File made = Platform::CreateForWriting(path);
      succeeded = made != Platform::InvalidFile;
      if (succeeded) Platform::CloseFile(made);
      break;
    }
    case Call::CreateDirectory:
      succeeded = Platform::CreateDirectory(path, &error);
      break;
    case Call::Attributes:
      succeeded = Platform::GetAttributes(path) != Platform::NoAttributes;
      break;
    case Call::Find: {
      Platform::FindData found;
      Platform::Search search = Platform::FindFirst(path, &found);
      succeeded = search != Platform::InvalidSearch;
      for (bool more = succeeded; more; more = Platform::FindNext(search, &found))
        listed = listed || strcmp(found.name, c.lands) == 0;
      if (succeeded) Platform::FindClose(search);
      break;
    }
  }
  if (succeeded != c.succeeds) {
    snprintf(why, room, "%s: %s where %s was due (error %u)", c.label, succeeded ? "success" : "failure",
             c.succeeds ? "success" : "failure", unsigned(error));
    return false;
  }
  if (!succeeded && c.call == Call::CreateDirectory && c.error != AnyError && error != c.error) {
    snprintf(why, room, "%s: error %u where %u was due", c.label, unsigned(error), unsigned(c.error));
    return false;
  }
  if (!listed) {
    snprintf(why, room, "%s: %s not among the matches", c.label, c.lands);
    return false;
  }
  if (succeeded && c.lands && c.call != Call::Find) {
    char landed[300];
    JoinPath(dir, c.lands, landed, sizeof landed);
    if (Platform::GetAttributes(landed) == Platform::NoAttributes) {
      snprintf(why, room, "%s: nothing stands at %s", c.label, landed);
      return false;
    }
  }
  return true;
}

}  // namespace SeamFidelity
