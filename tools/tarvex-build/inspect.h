// The list and verify subcommands: they run the stub's own engine (walker,
// inflate, decryption and CRC from src/, through the host seam) over a
// self-extractor or a plain ZIP, and cross-check what the stub sees against
// the central directory that other tools read.
#pragma once

#include <optional>
#include <string>

#include "names.h"

struct InspectOptions {
  std::optional<std::string> password;  // code-page bytes
  bool verbose = false;
  bool longListing = false;  // list: size, method, CRC-32, time per entry
  bool quiet = false;        // no summary or total line
  bool json = false;         // one JSON document on stdout, messages in it
  bool configOut = false;    // list: the block as a build file (buildfile.h)
  bool strict = false;       // verify: warnings fail as problems do
};

// Prints the entry names as the stub's file list shows them; with verbose,
// first the kind of file and its configuration block; with longListing the
// local header's fields too. Exit status.
int ListArchive(const std::string& path, const TextCodec& codec, const InspectOptions& options);
// Tests every entry as the stub would extract it and checks the central
// directory that other tools read. Exit status: 1 when the stub would
// refuse, fail or extract wrongly anything (with strict, also when anything
// only matters to other tools or to portability), 0 otherwise; one message
// per problem or warning.
int VerifyArchive(const std::string& path, const TextCodec& codec, const InspectOptions& options);
