// The file-system path helpers on the real Win32 calls (run under Wine by
// the test command): PathExists with its slash conversion and directory
// pattern, and CreateDirectoryPath with missing parents, drive roots, files
// in the way and components that cannot be created; the seam's
// GetShellFolder, on which the browser search depends; and the table of
// seam_fidelity.h, which misc_test runs on the host model. Prints one line
// per failed check and a closing "N passed, N failed" line.
#include <windows.h>
#include <stdio.h>

// <windows.h> maps this name onto CreateDirectoryA; the seam's own must keep it.
#undef CreateDirectory

#include "misc.h"
#include "platform.h"
#include "seam_fidelity.h"

static int Passed, Failed;

static void Check(bool ok, const char* what) {
  if (ok) {
    ++Passed;
  } else {
    ++Failed;
    printf("FAIL: %s\n", what);
  }
}

static bool IsDirectory(const char* path) {
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int main() {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  char dir[MAX_PATH];
  snprintf(dir, sizeof dir, "%starvex-misc-%lu", base, GetCurrentProcessId());
  CreateDirectoryA(dir, nullptr);

  char file[MAX_PATH];
  snprintf(file, sizeof file, "%s\\file.txt", dir);
  HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);

  char text[MAX_PATH];
  snprintf(text, sizeof text, "%s/file.txt", dir);
  Check(PathExists(text), "PathExists finds a file named with a slash");
  Check(strchr(text, '/') == nullptr, "PathExists converts the caller's slashes");

  snprintf(text, sizeof text, "%s/\\", dir);
  Check(PathExists(text), "PathExists with a trailing backslash finds a directory");
  Check(strchr(text, '/') != nullptr, "PathExists leaves a directory text unchanged");

  snprintf(text, sizeof text, "%s\\file.txt\\", dir);
  Check(!PathExists(text), "a file is not a directory");
  snprintf(text, sizeof text, "%s\\missing", dir);
  Check(!PathExists(text), "a missing path does not exist");

  char nested[MAX_PATH];
  snprintf(nested, sizeof nested, "%s\\a\\b\\c\\", dir);
  Check(CreateDirectoryPath(String(nested)), "CreateDirectoryPath of a nested path");
  snprintf(text, sizeof text, "%s\\a\\b\\c", dir);
  Check(IsDirectory(text), "the nested directories exist");
  Check(CreateDirectoryPath(String(text)), "an existing directory succeeds");
  Check(CreateDirectoryPath(String("C:\\")) && CreateDirectoryPath(String("C:")), "drive roots succeed");
  Check(CreateDirectoryPath(String(file)), "a file as the last component succeeds, creating nothing");
  Check(!IsDirectory(file), "the file stays a file");

  snprintf(text, sizeof text, "%s\\file.txt\\sub", dir);
  uint32_t error = 0;
  Check(!CreateDirectoryPath(String(text), &error), "nothing can be created below a file");
  Check(error != 0, "the failure carries the system error");

  snprintf(text, sizeof text, "%s\\m1\\m2\\bad|name\\sub", dir);
  Check(!CreateDirectoryPath(String(text), &error), "an invalid component fails");
  snprintf(text, sizeof text, "%s\\m1\\m2", dir);
  Check(IsDirectory(text), "the directories above the failure stay");
  snprintf(text, sizeof text, "%s\\x:", dir);
  Check(CreateDirectoryPath(String(text)) && !IsDirectory(text), "a path that ends in a colon ends the climb");

  // A folder of its own, made here: the folder above may be left from an
  // earlier run under the same process id.
  char seam[MAX_PATH];
  for (unsigned n = 0;; ++n) {
    snprintf(seam, sizeof seam, "%s\\seam%u", dir, n);
    if (CreateDirectoryA(seam, nullptr) || GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  Check(SeamFidelity::MakeFixture(seam), "the seam table's folder is filled");
  for (const SeamFidelity::Case& c : SeamFidelity::Cases) {
    char why[512] = "";
    Check(SeamFidelity::Run(c, seam, why, sizeof why), why);
  }

  char folder[Platform::FolderPathCapacity];
  Check(Platform::GetShellFolder(Platform::FolderProgramFiles, folder) && IsDirectory(folder),
        "the Program Files folder is an existing directory");
  Check(folder[0] && folder[1] == ':' && folder[2] == '\\' && strchr(folder, 0)[-1] != '\\',
        "the folder is a full path without a trailing backslash");
  const int unknownFolder = 0x7F;  // beyond every CSIDL value
  Check(!Platform::GetShellFolder(unknownFolder, folder) && folder[0] == 0, "an unknown folder id fails with an empty text");

  printf("%d passed, %d failed\n", Passed, Failed);
  return Failed ? 1 : 0;
}
