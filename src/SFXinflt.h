// The Deflate decoder (RFC 1951) for method-8 entries. It knows nothing of
// ZIP, files or keys: it reads compressed bytes from a stream and writes the
// decoded bytes back to it, through a 32768-byte window.
#pragma once

#include <stdint.h>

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

// Decodes one stream, up to its final block or to the end of the input at a
// block boundary. Returns false on a decoding failure: an invalid or
// unusable code, a table or buffer that cannot be allocated, a write that
// fell short, or a bit used beyond the input inside a block. The caller
// then treats the entry as failed, whatever its CRC says. used (when given)
// receives the input bytes the stream took, up to its last bit: where the
// data that follows a self-terminating stream begins.
bool InflateEntry(InflateStream& stream, uint32_t* used = nullptr);
