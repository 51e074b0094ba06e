// Seeded inputs for the decoder tests and the benchmark, made to compress
// like real files of their kind so that the decoder sees a realistic mix of
// literals, lengths and distances. The same size and seed give the same
// bytes on every platform and standard library: one generator of our own,
// its raw output only, integer arithmetic throughout. For a given seed a
// shorter output is a prefix of a longer one.
//
// zlib level 6 compresses 8 MiB of each about as noted (original to
// compressed).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace Corpus {

using Bytes = std::string;

// Prose from a fixed vocabulary with skewed word frequencies, recurring
// phrases and licence-like boilerplate, and C-header sections. About 3.4:1.
Bytes Text(size_t size, uint32_t seed);
// ELF-like programs: headers, symbol and relocation tables, x86-64-like
// code, strings, unwind records and pointer tables. About 2.6:1.
Bytes Binary(size_t size, uint32_t seed);
// Timestamped log lines of a few hosts and services, repeating messages
// with varying numbers. About 7:1.
Bytes Logs(size_t size, uint32_t seed);
// Zero-filled stretches with runs of other bytes and short records, as in
// a sparse image. Some hundreds to one.
Bytes Zeros(size_t size, uint32_t seed);
// gzip members of text, logs and programs, made by a plain encoder of
// our own (zlib's output varies between its versions): 1:1.
Bytes Compressed(size_t size, uint32_t seed);
// A tar-like archive: 512-byte headers, then members of all the above
// kinds padded to 512 bytes. About 2.8:1.
Bytes Mixed(size_t size, uint32_t seed);

}  // namespace Corpus
