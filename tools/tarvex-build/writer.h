// Turns a plan of entries into a self-extractor: the stub, the optional
// configuration block, the local entries, a central directory whose offsets
// count from the start of the file (so the result is also a ZIP for other
// tools) and the end record. The output appears only complete: it is
// written through a TempOutput (fd.h) and renamed onto the target at the end.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sources.h"

// Told each step of the progress: entries written, and bytes of the work
// done and in all (input bytes; an entry copied from a ZIP counts its
// compressed size). Steps come after every entry and every chunk of a big
// one, in order.
using ProgressObserver = std::function<void(size_t entriesDone, uint64_t bytesDone, uint64_t bytesTotal)>;

struct WriteOptions {
  std::vector<uint8_t> stub;          // exactly StubSize bytes
  std::vector<uint8_t> block;         // empty, or the 256-byte configuration block
  int level = 9;                      // 0 stores everything; 1..12 (libdeflate levels)
  std::optional<std::string> password;  // code-page bytes; traditional encryption
  std::string sourceZip;              // for entries copied from a ZIP
  std::string comment;                // the archive's, in the end record
  std::string output;
  bool progress = false;              // draw a progress line on stderr (for large inputs only)
  ProgressObserver observer;          // none, or told every step of the progress, drawn or not
  unsigned threads = 0;               // 0: one per processor
  size_t checksumAt = 0;              // not 0: the stub's PE CheckSum field, set over the whole output
};

struct WriteSummary {
  size_t entries = 0;
  uint64_t bytesIn = 0;    // uncompressed data of all entries
  uint64_t bytesOut = 0;   // size of the output file
  uint64_t archiveBytes = 0;  // the ZIP part (without stub and block)
};

// Entries of this size or more take the stub noticeable time to extract: it
// decodes about 300 MB/s under Wine, some seconds per GiB.
constexpr uint64_t SlowEntrySize = uint64_t(1) << 30;

// One warning for each entry of SlowEntrySize bytes or more (uncompressed),
// saying what the person who runs the self-extractor sees meanwhile.
std::vector<std::string> SlowEntryWarnings(const std::vector<PlannedEntry>& entries);

// Checks a stub image: its size, a PE's "MZ", no local-header signature.
bool CheckStub(const std::vector<uint8_t>& stub, std::string& error);

// Refuses an output that would destroy what it replaces: anything but a
// regular file (a device node, a FIFO), and any of inputs (the stub, a
// source ZIP), compared by device and inode, so that another spelling of
// the same path or a link to it is caught too.
bool CheckOutput(const std::string& output, const std::vector<std::string>& inputs, std::string& error);

// Writes the self-extractor. On failure nothing is left at options.output
// (nor a temporary file) and *error says why.
bool WriteSelfExtractor(const WriteOptions& options, const std::vector<PlannedEntry>& entries, WriteSummary& summary,
                        std::string& error);
