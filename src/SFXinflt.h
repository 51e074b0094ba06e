// The Deflate decoder (RFC 1951) for method-8 entries: reads BytesLeft
// compressed bytes from ArchiveHandle (decrypting them when the entry is
// encrypted), decodes through a 32768-byte window and writes the output to
// OutHandle, folding every flushed window into CrcValue.
#pragma once

#include <stdint.h>

// Decodes the current entry. Returns false on a decoding failure: an invalid
// or unusable code, a table that cannot be allocated, or a bit consumed
// beyond the entry's compressed data. The caller then treats the entry as
// failed, whatever its CRC says.
bool InflateEntry();
