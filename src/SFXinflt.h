// The Deflate decoder (RFC 1951) for method-8 entries. It knows nothing of
// ZIP, files or keys: it reads compressed bytes from a stream and writes the
// decoded bytes back to it, through a 32768-byte window.
#pragma once

#include <stdint.h>

#include "misc.h"

// Where the decoder's input comes from and its output goes. The extraction
// pass gives it the entry's stream; tests and tools may give it any other.
class InflateStream {
 public:
  // Up to count compressed bytes into buffer; 0 once the input is used up
  // (or cannot be read). Never more than the entry holds.
  virtual uint32_t Read(uint8_t* buffer, uint32_t count) = 0;
  // Takes count decoded bytes; false when they could not all be kept.
  virtual bool Write(const uint8_t* data, uint32_t count) = 0;

 protected:
  ~InflateStream() = default;
};

// The decoder's memory, kept from one entry to the next so that an entry
// costs no allocation and the fixed codes (RFC 1951 3.2.6) are built once:
// the input buffer, the output window and the decoding tables, one heap
// block of WorkspaceSize bytes (233992, about 229 KiB: the whole memory an
// entry takes besides under 2 KB of stack). Any number of entries may use
// one workspace in turn; nothing of one entry's data reaches the next.
class InflateWorkspace {
 public:
  InflateWorkspace();
  InflateWorkspace(const InflateWorkspace&) = delete;
  InflateWorkspace& operator=(const InflateWorkspace&) = delete;
  // False when its memory could not be allocated.
  bool Ready() const { return block_.Get() != nullptr; }

 private:
  friend bool InflateEntry(InflateStream& stream, InflateWorkspace& workspace, uint32_t* used);
  HeapBlock block_;
  bool fixedBuilt_ = false;  // the fixed tables are in the block
  unsigned fixedLiteralBits_ = 0;
  unsigned fixedDistanceBits_ = 0;
};

// Decodes one stream, up to its final block or to the end of the input at a
// block boundary. Returns false on a decoding failure: an invalid or
// unusable code, a workspace without memory, a write that fell short, or a
// bit used beyond the input inside a block. The caller then treats the
// entry as failed, whatever its CRC says. used (when given) receives the
// input bytes the stream took, up to its last bit: where the data that
// follows a self-terminating stream begins.
bool InflateEntry(InflateStream& stream, InflateWorkspace& workspace, uint32_t* used = nullptr);
// The same with a workspace of its own for this one stream.
bool InflateEntry(InflateStream& stream, uint32_t* used = nullptr);
