// The extraction pass over many tiny entries in orders other than the
// list's: each entry's list item is searched for, so an order that the
// search handles badly shows as a multiple of the time in the list's order.
// The archive is a memory file of stored 8-byte entries; the listing pass
// fills the list model, every item is selected, and the extraction pass
// writes the files under a scratch directory of the host seam, in memory
// where the machine has /dev/shm (a disk file system's own costs of creating
// and deleting 32,000 files, the replaced ones above all, would hide the
// pass's). Only the extraction pass is timed (best of the repetitions).
//
// Orders: sorted (the list's), reverse, random (seeded), alternating (the
// first half of the sorted names and the second taking turns), and two
// names (every entry "a" or "b", in turns: runs of N/2 equal items).
//
//   pass_bench [repetitions [N ...]]     (default 3, N = 16000 32000)
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive.h"
#include "bench_args.h"
#include "platform_host.h"
#include "resource.h"
#include "state.h"

namespace fs = std::filesystem;
using Bytes = std::string;

namespace {

constexpr uint32_t OrderSeed = 20261224;
constexpr int ListId = IDC_MAIN_WORKLIST;

void Put16(Bytes& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

uint32_t Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// A stored local entry (APPNOTE 4.3.7) with sizes and CRC in its header.
Bytes LocalEntry(const std::string& name, const Bytes& data) {
  Bytes out;
  Put32(out, 0x04034B50u);
  Put16(out, 10);  // version needed
  Put16(out, 0);   // flags
  Put16(out, 0);   // stored
  Put32(out, 0);   // time and date
  Put32(out, Crc32(data));
  Put32(out, uint32_t(data.size()));
  Put32(out, uint32_t(data.size()));
  Put16(out, uint32_t(name.size()));
  Put16(out, 0);  // extra field
  return out + name + data;
}

std::vector<std::string> EntryNames(const char* order, int n) {
  std::vector<std::string> sorted;
  char name[32];
  for (int i = 0; i < n; ++i) {
    snprintf(name, sizeof name, "f%06d.txt", i);
    sorted.push_back(name);
  }
  std::string o = order;
  if (o == "sorted") return sorted;
  if (o == "reverse") return {sorted.rbegin(), sorted.rend()};
  if (o == "random") {
    std::mt19937 random(OrderSeed);
    std::shuffle(sorted.begin(), sorted.end(), random);
    return sorted;
  }
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i)
    out.push_back(o == "two names" ? (i % 2 ? "b" : "a") : sorted[(i % 2) * (n / 2) + i / 2]);
  return out;
}

// Seconds of the best extraction pass, and whether each pass extracted all.
double TimePass(const std::vector<std::string>& names, int repetitions, const std::string& root, bool& allDone) {
  Bytes archive;
  for (size_t i = 0; i < names.size(); ++i) archive += LocalEntry(names[i], "entry " + std::to_string(i % 10) + "\n");
  double best = 1e30;
  allDone = true;
  for (int r = 0; r < repetitions; ++r) {
    fs::remove_all(root);
    HostSeam::Reset(root);
    OpenArchive(HostSeam::MemoryFile(archive.data(), archive.size()), false);
    Platform::Window dialog = HostSeam::NewDialog();
    MainWindow = dialog;
    OverwriteMode = OverwriteAlways;
    RunArchivePass(dialog, ListId, true);
    Platform::ListSetSel(dialog, ListId, true, -1);
    snprintf(ExtractDir, sizeof ExtractDir, "C:\\out");
    auto t0 = std::chrono::steady_clock::now();
    RunArchivePass(dialog, ListId, false);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    allDone = allDone && AllExtracted && Platform::ListSelCount(dialog, ListId) == 0;
    CloseArchive();
    MainWindow = nullptr;
  }
  fs::remove_all(root);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchArgs args = ParseBenchArgs(argc, argv, {16000, 32000});
  const int repetitions = args.repetitions;
  const std::vector<int>& counts = args.counts;
  const std::string root = ScratchRoot("tarvex-pass-bench");
  const char* const orders[] = {"sorted", "reverse", "random", "alternating", "two names"};

  printf("%7s  %-12s %10s %10s %14s\n", "entries", "order", "seconds", "us/entry", "x sorted");
  for (int n : counts) {
    double sorted = 0;
    for (const char* order : orders) {
      bool allDone = false;
      double seconds = TimePass(EntryNames(order, n), repetitions, root, allDone);
      if (sorted == 0) sorted = seconds;
      printf("%7d  %-12s %10.3f %10.2f %14.2f%s\n", n, order, seconds, seconds * 1e6 / n, seconds / sorted,
             allDone ? "" : "  NOT ALL EXTRACTED");
      fflush(stdout);
    }
  }
  return 0;
}
