// The archive subsystem: walking the ZIP local headers appended to the stub,
// listing their names, extracting the selected entries, CRC-32 and the
// traditional PKWARE decryption. The central directory is never read.
#pragma once

#include <stdint.h>

#include "misc.h"
#include "platform.h"

// ---- walker ---------------------------------------------------------------

// Moves ArchiveHandle to an absolute offset and stores the result in
// FilePos; FilePos is -1 when the platform reports failure.
void SeekArchive(int32_t position);
// Reads the record at the current position into LocalHeader, stepping over
// any number of signed data descriptors; true when a local header was read.
// Sets BytesLeft to its compressed size (0 otherwise).
bool ReadLocalHeader();
// Walks the archive from ArchiveStart. listOnly: fill list listId with the
// entry names. Otherwise: extract the entries whose names are selected in
// list listId and leave the outcome in AllExtracted.
void RunArchivePass(Platform::Window dialog, int listId, bool listOnly);

// ---- extraction -----------------------------------------------------------

// Whether the path component [begin, end) names a DOS device (CON, NUL,
// COM1, LPT2.txt, ...), which Win32 opens in place of a file in any directory.
bool IsDeviceName(const char* begin, const char* end);

// Finds name in the list from LastFoundIndex on (wrapping around) and tells
// whether that item is selected; LastFoundIndex follows the search.
bool IsEntrySelected(Platform::Window dialog, int listId, const char* name);
// Copies BytesLeft stored bytes from ArchiveHandle to OutHandle, decrypting
// when the entry is encrypted and folding what was written into CrcValue;
// false when the archive ended early, a write fell short or no buffer could
// be had.
bool CopyStored();

// ---- CRC-32 (APPNOTE 4.4.7: reflected, polynomial 0xEDB88320) --------------

void BuildCrcTable();
uint32_t CrcUpdateByte(uint8_t byte, uint32_t crc);
void CrcUpdateBuffer(const uint8_t* data, int32_t length, uint32_t& crc);

// ---- traditional PKWARE decryption (APPNOTE 6.1) ---------------------------

void InitKeys(const String& password);
void UpdateKeys(uint8_t c);
uint8_t DecryptByte();
// block: 24 bytes, the 12 header bytes as read in 12..23; the decrypted
// header is written into 0..11. True when the check byte matches; the keys
// are then ready for the entry's data.
bool CheckPassword(uint8_t* block, uint8_t headerLength, uint16_t flags, const String& password,
                   uint32_t timeAndDate, uint32_t crc);
// Decrypts count bytes in place, continuing the key stream.
void DecryptBuffer(uint8_t* data, uint32_t count);
