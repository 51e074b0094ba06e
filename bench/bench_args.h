// What the pass and walk benchmarks share: their command line
// ("NAME [repetitions [N ...]]") and the scratch folder their passes write
// under, in memory where the machine has /dev/shm.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

struct BenchArgs {
  int repetitions;          // runs of each figure; the best counts
  std::vector<int> counts;  // entry counts to measure
};

inline BenchArgs ParseBenchArgs(int argc, char** argv, std::vector<int> defaultCounts) {
  BenchArgs args{argc > 1 ? atoi(argv[1]) : 3, {}};
  for (int i = 2; i < argc; ++i) args.counts.push_back(atoi(argv[i]));
  if (args.counts.empty()) args.counts = std::move(defaultCounts);
  return args;
}

inline std::string ScratchRoot(const char* name) {
  namespace fs = std::filesystem;
  fs::path scratch = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  return (scratch / name).string();
}
