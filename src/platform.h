// The platform seam: the few system services that the portable modules
// (state, config, archive, SFXinflt, Srch, misc) need, so that the same
// archive, inflate, configuration and path code runs in the Win32 stub and in
// the host build.
//
// platform_win32.cpp maps each call onto the Win32 "A" function of the same
// meaning; platform_host.cpp maps them onto POSIX files under a root
// directory, a list model, recorded message boxes and scripted prompt answers
// (see platform_host.h). The seam carries no policy: every rule about what to
// read, write or show lives in the modules.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace Platform {

// Opaque handles. On Win32 these are the HANDLE / HWND values themselves.
using File = void*;
using Search = void*;
using Window = void*;

// INVALID_HANDLE_VALUE on Win32.
extern File const InvalidFile;
extern Search const InvalidSearch;

// Win32 file attribute bits, as directory searches report them.
enum : uint32_t {
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrVolumeLabel = 0x08,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
  AttrReparsePoint = 0x400,
};

// Message box styles used by the program (MB_OK and MB_ICONERROR).
enum : uint32_t { BoxOk = 0x0, BoxIconError = 0x10 };

// ---- memory ---------------------------------------------------------------
// Heap blocks (HeapAlloc on the process heap); Alloc returns null on failure.
void* Alloc(size_t size);
void Free(void* block);

// ---- files ----------------------------------------------------------------
// CreateFileA(GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING).
File OpenForReading(const char* path);
// CreateFileA(GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS): truncates.
File CreateForWriting(const char* path);
// ReadFile: the number of bytes delivered, 0 on failure or at the end.
uint32_t ReadBytes(File file, void* buffer, uint32_t count);
// ReadFile at an absolute position (an OVERLAPPED offset on the synchronous
// handle, which also leaves the file pointer behind the bytes read): one
// system call where a seek and a read would take two. The number of bytes
// delivered, 0 on failure or at the end.
uint32_t ReadAt(File file, uint32_t position, void* buffer, uint32_t count);
// WriteFile: the number of bytes written, 0 on failure.
uint32_t WriteBytes(File file, const void* buffer, uint32_t count);
// SetFilePointer(FILE_BEGIN): the new position, or 0xFFFFFFFF with a
// non-zero *error on failure (*error is GetLastError, 0 on success).
uint32_t SeekFile(File file, int32_t position, uint32_t* error);
// CloseHandle: false when the system reports failure.
bool CloseFile(File file);
// DeleteFileA.
bool DeleteFile(const char* path);
// MoveFileExA(MOVEFILE_REPLACE_EXISTING): puts source in the place of target.
bool ReplaceFile(const char* source, const char* target);

// ---- directories ----------------------------------------------------------
struct FindData {
  uint32_t attributes;  // Attr* bits
  char name[260];       // cFileName: the name as the file system reports it
};
// GetFileAttributesA: the Attr* bits of what path names, NoAttributes when
// nothing is there. No search: wildcards are no wildcards here, and Wine
// answers it from the file system without a request to its server.
constexpr uint32_t NoAttributes = 0xFFFFFFFFu;  // INVALID_FILE_ATTRIBUTES
uint32_t GetAttributes(const char* path);
// FindFirstFileA / FindNextFileA / FindClose.
Search FindFirst(const char* pattern, FindData* found);
bool FindNext(Search search, FindData* found);
void FindClose(Search search);
// CreateDirectoryA without security attributes; on failure *error is the
// system error code.
bool CreateDirectory(const char* path, uint32_t* error);
// GetCurrentDirectoryA / SetCurrentDirectoryA / GetTempPathA /
// GetShortPathNameA (in place), with the Win32 results.
uint32_t GetCurrentDirectory(uint32_t size, char* buffer);
bool SetCurrentDirectory(const char* path);
uint32_t GetTempPath(uint32_t size, char* buffer);
uint32_t GetShortPathName(const char* path, char* shortPath, uint32_t size);

// ---- text in the ANSI code page --------------------------------------------
// The bytes of the character that starts at text: 2 for a lead byte whose
// trail byte makes one character with it in the ANSI code page (IsDBCSLeadByte
// and MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS) agree), 1 otherwise.
// Always 1 in single-byte code pages. text is NUL-terminated.
uint32_t CharLength(const char* text);
// Converts UTF-8 to the ANSI code page exactly: MultiByteToWideChar(CP_UTF8,
// MB_ERR_INVALID_CHARS), then WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS)
// with no default character used (the host model also converts back and
// compares, iconv knowing no such flag). The converted bytes go to target
// (capacity bytes, NUL-terminated); their number, or 0 when the text is not
// valid UTF-8, a character has no exact form, or it does not fit.
uint32_t Utf8ToAnsi(const char* utf8, uint32_t length, char* target, uint32_t capacity);
// MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS): the UTF-16 form of
// the length bytes at text, into wide (capacity units). The number of
// units, or with capacity 0 the number it would take (wide unused); 0 when
// length is 0, when the bytes are no valid text in the ANSI code page (a
// lead byte without its trail byte, a byte the code page leaves undefined)
// or when they do not fit.
uint32_t AnsiToWide(const char* text, uint32_t length, uint16_t* wide, uint32_t capacity);

// ---- shell folders --------------------------------------------------------
// Folders asked of the shell, by their CSIDL values: the Program Files
// folder (which a 32-bit process on 64-bit Windows gets as the x86 one) and
// the x86 Program Files folder.
enum : int { FolderProgramFiles = 0x26, FolderProgramFilesX86 = 0x2A };
// Room for a folder path with its NUL (MAX_PATH).
constexpr uint32_t FolderPathCapacity = 260;
// SHGetFolderPathA(no owner, folder, no token, SHGFP_TYPE_CURRENT) into
// buffer, which holds FolderPathCapacity bytes; false, with buffer empty,
// when the shell reports no such folder.
bool GetShellFolder(int folder, char* buffer);

// ---- programs -------------------------------------------------------------
// ShellExecuteA(no owner, "open", file, parameters, "", SW_SHOW); not waited for.
void ShellOpen(const char* file, const char* parameters);
// WinExec(commandLine, SW_SHOWMAXIMIZED): above 31 on success.
uint32_t RunProgram(const char* commandLine);

// ---- user interface -------------------------------------------------------
// MessageBoxA without an owner window; waits until dismissed.
void ShowMessage(const char* text, const char* caption, uint32_t style);

// The list boxes of the main dialog (IDC_MAIN_WORKLIST, IDC_MAIN_SHOWLIST),
// with the LB_* meanings the archive code relies on. dialog is the main
// dialog's window.
void ListReset(Window dialog, int listId);                          // LB_RESETCONTENT
void ListAdd(Window dialog, int listId, const char* text);          // LB_ADDSTRING (sorted list)
int ListCount(Window dialog, int listId);                           // LB_GETCOUNT
int ListFindExact(Window dialog, int listId, int start, const char* text);  // LB_FINDSTRINGEXACT
int ListGetSel(Window dialog, int listId, int index);               // LB_GETSEL
void ListSetSel(Window dialog, int listId, bool select, int index); // LB_SETSEL
int ListSelCount(Window dialog, int listId);                        // LB_GETSELCOUNT
// The comparison the sorted list orders its items by and LB_FINDSTRINGEXACT
// matches with (CompareStringW with NORM_IGNORECASE in the list's locale,
// LB_GETLOCALE, on the texts as the list holds them): below 0 when text sorts
// before item index, 0 when the list takes the two as equal, above 0 after;
// ListCompareFailed when no comparison could be made (no such item, no
// memory for the texts).
constexpr int ListCompareFailed = -0x7FFFFFFF - 1;
int ListCompare(Window dialog, int listId, int index, const char* text);

// WM_SETTEXT to the status line (IDC_MAIN_STATUS) of the main dialog.
void SetStatusText(Window dialog, const char* text);
// Room for a progress text with its NUL: a path after a short prefix.
constexpr uint32_t ProgressTextCapacity = FolderPathCapacity + 64;
// The status text of one entry of an extraction pass (at most
// ProgressTextCapacity bytes with its NUL): WM_GETTEXT reads it at once; the
// screen shows it at most every ProgressPaintMs milliseconds, under any
// prompt or message box, and after ShowProgressText. Setting and painting
// the edit control costs Wine six requests to its server, twice what the
// small file it names costs.
void SetProgressText(Window dialog, const char* text);
// Puts the latest progress text into the status line now (the end of a pass).
void ShowProgressText(Window dialog);

// The modal prompts of the extraction pass, run without an owner window;
// each returns what the user answered and changes nothing else. In the stub
// they are the dialogs PASSWD and FILEEXIST (ui.cpp); on the host, scripts.

// Room for a password typed into PASSWD, with its NUL (GetDlgItemTextA's
// limit, so at most 79 characters).
constexpr uint32_t PasswordCapacity = 80;
struct PasswordReply {
  char text[PasswordCapacity];  // NUL-terminated
  int32_t length;               // characters in text
};
PasswordReply RunPasswordPrompt();

struct OverwriteReply {
  bool overwrite;     // Yes: replace the existing file
  bool dontAskAgain;  // the box was checked: apply the answer to the rest of the run
};
// Asks whether the existing file fileName (without its directory) may be
// replaced. dialog is the main dialog, whose overwrite buttons follow a
// "don't ask again" answer.
OverwriteReply RunOverwritePrompt(Window dialog, const char* fileName);

// Remove at most one pending message of the thread and dispatch it; a paint
// only when SetProgressText found one due.
void PumpOneMessage();
// Called as an entry's data is written: at most every 100 ms (AnswerMs)
// the thread takes the messages other threads sent it and the main dialog
// is painted with the latest progress text, so that a long entry never
// makes the window look hung. Nothing posted is taken: input and commands
// wait for the next PumpOneMessage.
void KeepAnswering();

}  // namespace Platform
