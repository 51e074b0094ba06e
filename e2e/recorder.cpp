// Recorder: a stand-in for a program that a self-extractor starts (the
// command run after extraction, a browser). It appends what it was started
// with to "<its own full path>.log" and exits at once with code 0, showing
// nothing; copy it under any name (say setup.exe or netscape.exe) and the log
// follows the name.
//
// Log format, UTF-8, one block per start, each line "key=value":
//   cmdline=<GetCommandLineW>
//   cwd=<GetCurrentDirectoryW>
//   argc=<number of arguments after the program name>
//   arg1=<first argument> ... (split by CommandLineToArgvW's rules)
//   end
// The log is written in one go and closed before the program exits, so a
// reader that sees "end" has the whole block.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Splits a command line like the C runtime does: the program name first,
// then arguments separated by blanks, double quotes grouping, 2n backslashes
// before a quote giving n backslashes.
std::wstring NextArgument(const wchar_t*& p) {
  std::wstring out;
  while (*p == L' ' || *p == L'\t') ++p;
  bool quoted = false;
  while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
    if (*p == L'\\') {
      size_t slashes = 0;
      while (*p == L'\\') ++slashes, ++p;
      if (*p == L'"') {
        out.append(slashes / 2, L'\\');
        if (slashes % 2) out += *p++;
      } else {
        out.append(slashes, L'\\');
      }
    } else if (*p == L'"') {
      quoted = !quoted;
      ++p;
    } else {
      out += *p++;
    }
  }
  return out;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t self[MAX_PATH + 8];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring logPath = std::wstring(self, n) + L".log";

  const wchar_t* commandLine = GetCommandLineW();
  wchar_t cwd[MAX_PATH + 1];
  DWORD cwdLength = GetCurrentDirectoryW(MAX_PATH + 1, cwd);

  std::string block = "cmdline=" + Utf8(commandLine) + "\n";
  block += "cwd=" + Utf8(std::wstring(cwd, cwdLength)) + "\n";
  const wchar_t* p = commandLine;
  NextArgument(p);  // the program name
  std::string args;
  int argc = 0;
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    ++argc;
    args += "arg" + std::to_string(argc) + "=" + Utf8(NextArgument(p)) + "\n";
  }
  block += "argc=" + std::to_string(argc) + "\n" + args + "end\n";

  HANDLE log = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(log, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
  CloseHandle(log);
  return 0;
}
