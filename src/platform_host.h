// The host side of the platform seam, for tests, fuzzing and the builder.
//
// Windows paths are mapped onto a real directory (the root): "X:\a\b" becomes
// <root>/X/a/b, a path without a drive is taken against a virtual current
// directory (initially C:\), and "\" separators become "/". A path that
// starts with "/" is a host path and is used as it stands (the builder and
// tests open real files that way). Lexical ".." never climbs above the
// root of its drive, as on Windows.
//
// The user interface is a model: the list boxes of a dialog are sorted lists
// with selection flags, the status line is a string, message boxes are
// recorded, and the two prompts take their answers from scripts.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform.h"

namespace HostSeam {

// Forgets every file, dialog, script and record; root is a real directory
// (created if missing) under which Windows paths live. Current directory C:\.
void Reset(const std::string& root);
// The host path for a Windows path, after the mapping above.
std::string HostPath(const char* windowsPath);

// Read-only file over bytes in memory (copied), and a write sink in memory.
Platform::File MemoryFile(const void* data, size_t size);
Platform::File MemorySink();
const std::vector<uint8_t>& SinkData(Platform::File sink);
// A write sink that keeps nothing but the count of bytes written (for
// checking data without holding it), and that count for any sink.
Platform::File DiscardingSink();
size_t BytesWritten(Platform::File sink);
// Makes writes to a file (or every write, for null) deliver only
// `limit` bytes in all, to exercise short writes.
void LimitWrites(size_t limit);
// Makes the next CloseFile report failure (the file is still closed).
void FailNextClose();

// What GetTempPath reports (default C:\TEMP\, created on demand); an
// empty text makes it fail.
void SetTempPath(const std::string& windowsPath);

// The modelled ANSI code page (default 1252): 1250-1258, 874, and the
// double-byte 932, 936, 949 and 950, with iconv's tables of them. ToAnsi and
// FromAnsi convert exactly or fail.
void SetCodePage(uint32_t codePage);
uint32_t CodePage();
bool ToAnsi(const std::string& utf8, std::string& ansi);
bool FromAnsi(const std::string& ansi, std::string& utf8);
size_t Utf8Characters(const std::string& utf8);

// What GetShellFolder reports for a folder id (Platform::Folder*); an empty
// text (the default for every folder) makes it fail.
void SetShellFolder(int folder, const std::string& windowsPath);

// Attribute bits reported by searches for a path (hidden, system, ...),
// which POSIX cannot hold.
void SetAttributes(const char* windowsPath, uint32_t attributes);

// A model of the main dialog: lists by id, the status line and the checked
// overwrite radio button (501..503).
Platform::Window NewDialog();
std::vector<std::string> ListItems(Platform::Window dialog, int listId);
std::vector<bool> ListSelection(Platform::Window dialog, int listId);
std::string StatusText(Platform::Window dialog);
int CheckedOverwriteButton(Platform::Window dialog);
void CheckOverwriteButton(Platform::Window dialog, int id);

// Makes ListCompare report ListCompareFailed (as a Win32 list may, without
// memory), so that callers take the way that does without it.
void FailListCompares(bool fail);

struct Message {
  std::string text;
  std::string caption;
  uint32_t style;
};
const std::vector<Message>& Messages();
void ClearMessages();

// Prompt scripts, consumed in order. A password prompt with an empty script
// answers with an empty text; an overwrite prompt with an empty script
// answers No. dontAskAgain models the "Don't ask again" box: the reply says
// so, and the radio buttons of the dialog the prompt was given follow.
void QueuePassword(const std::string& text);
void QueueOverwrite(bool yes, bool dontAskAgain);
int PasswordPrompts();      // prompts shown since Reset
int OverwritePrompts();
std::vector<std::string> OverwritePromptNames();  // the file name shown each time

// Programs started through the seam.
struct Started {
  std::string file;        // ShellOpen file, or the RunProgram command line
  std::string parameters;  // ShellOpen parameters
  std::string currentDirectory;
};
const std::vector<Started>& ShellOpens();
const std::vector<Started>& ProgramsRun();
void SetRunProgramResult(uint32_t result);  // what RunProgram returns (default 33)
int MessagesPumped();
// KeepAnswering calls since Reset (the Win32 seam acts on few of them: at
// most one every AnswerMs milliseconds).
int AnswerChecks();
// Runs hook at every PumpOneMessage (the extraction pass pumps once per
// file, with the file open), given the number of pumps so far: tests change
// the disk or read the status line between two entries with it. Reset
// forgets it.
void OnPump(std::function<void(int pumped)> hook);

}  // namespace HostSeam
