// The process-wide state of the program, grouped by the module that owns it.
// There is one archive, one main dialog and one thread, so every module reads
// and writes these variables directly. All of them start zeroed; the run-long
// text buffers are static storage of their full capacity.
#pragma once

#include <stdint.h>

#include "misc.h"
#include "platform.h"

// ---- archive access (archive) ---------------------------------------------

// Size of the program file, and so the offset of the appended data (0xF200).
constexpr int32_t StubSize = 61952;

// ZIP local file header (APPNOTE 4.3.7), read from the archive as it stands.
#pragma pack(push, 1)
struct LocalHeaderRecord {
  uint32_t Signature;
  uint16_t VersionNeeded;
  uint16_t Flags;             // bit 0 encrypted; bit 3 sizes in a data descriptor
  uint16_t Method;            // 0 stored, 8 deflated
  uint16_t ModTime;           // DOS time; its high byte may be the password check byte
  uint16_t ModDate;
  uint32_t Crc32;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint16_t NameLength;
  uint16_t ExtraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalHeaderRecord) == 30, "the local header is 30 bytes");

extern Platform::File ArchiveHandle;  // the program's own file, read only
extern int32_t ArchiveStart;          // offset of the first local header
extern int32_t FilePos;               // where the walker reads next (or the latest seek); -1 after a failed seek
extern uint32_t HeaderSignature;      // formed at run time, never a constant in the stub
extern LocalHeaderRecord LocalHeader; // the header read last
extern int32_t BytesLeft;             // compressed bytes of the current entry not yet read
extern String LastExtractDir;         // directory of the latest output file created, or the latest directory entry itself
extern uint32_t* CrcTable;            // 256 entries, made by InitCrcTable
extern uint32_t Key0, Key1, Key2;     // traditional-encryption keys

// ---- run settings (shared by the dialogs and the extraction pass) ---------

// OverwriteMode: what the pass does with a file that exists already. The
// values follow the order of the main dialog's radio buttons.
enum : uint8_t {
  OverwriteAlways = 0,   // replace it
  OverwriteNever = 1,    // keep it, and count the entry as done
  OverwriteConfirm = 2,  // ask with FILEEXIST
};

extern char ExtractDir[256];      // extraction directory as typed in control IDC_MAIN_DIRECTORY
extern String Password;           // remembered password, tried first for every encrypted entry
extern uint8_t OverwriteMode;     // Overwrite* above
extern Platform::Window MainWindow;  // the main dialog, once initialised
extern bool AllExtracted;         // set only by a pass's success summary
extern int32_t LastFoundIndex;    // list item matched by the previous entry name

// ---- configuration (config) -----------------------------------------------

extern bool AllowRunChoice;        // the run checkbox stays visible
extern bool AllowFileChoice;       // the multi-selection file list is shown
extern bool HideOverwriteChoice;   // the overwrite radio group is removed
extern int32_t DefaultOverwriteButton;  // IDC_MAIN_OVERWRITE, IDC_MAIN_KEEP or IDC_MAIN_CONFIRM
extern bool HasCaption;
extern char CaptionText[261];
extern bool HasDefaultDir;
extern char DefaultDirText[261];
extern bool HasCommand;
extern char CommandText[261];

// ---- directory dialogs (ui) -----------------------------------------------

extern char SelDir[261];          // directory being chosen in DLGSEL / extended by DLGNEW
extern int32_t SmallIconHeight;
extern void* SystemImageList;     // HIMAGELIST of the shell's small icons

// ---- browser search (Srch, app) -------------------------------------------

extern String FoundPath;          // result of the latest SearchFile; empty when none
extern String ExtractedPages;     // full paths of the pages the launch may show, each ending in its NUL (NoteExtractedFile)
extern String BrowserPath;        // the browser found by the latest launch; empty when none
