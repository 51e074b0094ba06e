// The walk over streamed entries (flag bit 3), whose ends are found from
// their data: the listing and extraction passes over many empty streamed
// stored entries, which must cost time linear in the archive's size, and
// the extraction of one large streamed Deflate entry against the same entry
// with its sizes in the header. The archives are memory files; the
// extraction writes under a scratch directory of the host seam, in memory
// where the machine has /dev/shm. Each figure is the best of the
// repetitions.
//
// Empty entries, N of each form:
//   sized          sizes 0 in the header, no flag bit 3 (the control)
//   no descriptor  flag bit 3, the next local header right after the name
//   no descriptor, stray one at the end
//                  the same, and one signed descriptor that fits none of
//                  them at the end of the file
// and one stored entry with its sizes after them.
//   unsigned zeros flag bit 3 and a 12-byte descriptor without signature
//   between stored ones
//                  no descriptor, each followed by a streamed stored entry
//                  of 16 bytes with its signed descriptor
//
//   walk_bench [repetitions [N ...]]     (default 3, N = 8000 16000)
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive.h"
#include "bench_args.h"
#include "platform_host.h"
#include "raw_deflate.h"
#include "resource.h"
#include "state.h"

namespace fs = std::filesystem;
using Bytes = std::string;

namespace {

constexpr int ListId = IDC_MAIN_WORKLIST;
constexpr uint16_t FlagDescriptor = 0x08;
constexpr size_t DeflateBytes = 64u << 20;  // the large streamed entry's text

void Put16(Bytes& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A local header (APPNOTE 4.3.7) and its name.
Bytes Header(const std::string& name, uint16_t flags, uint16_t method, uint32_t crc, uint32_t compressed,
             uint32_t uncompressed) {
  Bytes out;
  Put32(out, 0x04034B50u);
  Put16(out, 20);
  Put16(out, flags);
  Put16(out, method);
  Put32(out, 0x00210000u);  // time and date
  Put32(out, crc);
  Put32(out, compressed);
  Put32(out, uncompressed);
  Put16(out, uint32_t(name.size()));
  Put16(out, 0);
  return out + name;
}

// A signed data descriptor (APPNOTE 4.3.9) with 32-bit sizes.
Bytes Descriptor(uint32_t crc, uint32_t compressed, uint32_t uncompressed) {
  Bytes out;
  Put32(out, 0x08074B50u);
  Put32(out, crc);
  Put32(out, compressed);
  Put32(out, uncompressed);
  return out;
}

enum class Form { Sized, NoDescriptor, StrayAtTheEnd, UnsignedZeros, BetweenStored };

Bytes EmptyEntries(Form form, int n) {
  Bytes archive;
  char name[32];
  for (int i = 0; i < n; ++i) {
    snprintf(name, sizeof name, "e%06d", i);
    archive += Header(name, form == Form::Sized ? 0 : FlagDescriptor, 0, 0, 0, 0);
    if (form == Form::UnsignedZeros) archive += Bytes(12, '\0');
    if (form == Form::BetweenStored) {
      const Bytes data = "sixteen bytes..\n";
      uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
      // Named so that the list's order is the archive's.
      archive += Header(std::string(name) + "s", FlagDescriptor, 0, 0, 0, 0) + data + Descriptor(crc, 16, 16);
    }
  }
  // A last entry with its sizes, so that every empty entry has a header
  // behind it; then, in one form, a descriptor whose sizes fit no entry.
  const Bytes last = "last";
  archive += Header("last", 0, 0, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(last.data()), 4)), 4, 4) + last;
  if (form == Form::StrayAtTheEnd) archive += Descriptor(0x12345678u, 0x00FFFFFFu, 1);
  return archive;
}

struct Timing {
  double listing = 1e30, extraction = 1e30;
  bool allDone = true;
  int listed = 0;
};

// Best seconds of the listing and extraction passes over archive.
Timing TimePasses(const Bytes& archive, int repetitions, const std::string& root) {
  Timing t;
  for (int r = 0; r < repetitions; ++r) {
    fs::remove_all(root);
    HostSeam::Reset(root);
    OpenArchive(HostSeam::MemoryFile(archive.data(), archive.size()), false);
    Platform::Window dialog = HostSeam::NewDialog();
    MainWindow = dialog;
    OverwriteMode = OverwriteAlways;
    auto t0 = std::chrono::steady_clock::now();
    RunArchivePass(dialog, ListId, true);
    auto t1 = std::chrono::steady_clock::now();
    t.listed = Platform::ListCount(dialog, ListId);
    Platform::ListSetSel(dialog, ListId, true, -1);
    snprintf(ExtractDir, sizeof ExtractDir, "C:\\out");
    auto t2 = std::chrono::steady_clock::now();
    RunArchivePass(dialog, ListId, false);
    auto t3 = std::chrono::steady_clock::now();
    t.listing = std::min(t.listing, std::chrono::duration<double>(t1 - t0).count());
    t.extraction = std::min(t.extraction, std::chrono::duration<double>(t3 - t2).count());
    t.allDone = t.allDone && AllExtracted && Platform::ListSelCount(dialog, ListId) == 0;
    CloseArchive();
    MainWindow = nullptr;
  }
  fs::remove_all(root);
  return t;
}

// Text that compresses about 3:1, from a fixed generator.
Bytes Text(size_t size) {
  Bytes text;
  text.reserve(size + 64);
  uint32_t x = 20270103;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += "line " + std::to_string((x >> 8) % 100000) + " of the streamed entry\n";
  }
  text.resize(size);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchArgs args = ParseBenchArgs(argc, argv, {8000, 16000});
  const int repetitions = args.repetitions;
  const std::vector<int>& counts = args.counts;
  const std::string root = ScratchRoot("tarvex-walk-bench");

  struct FormRow {
    Form form;
    const char* name;
  };
  const FormRow forms[] = {{Form::Sized, "sized"},
                           {Form::NoDescriptor, "no descriptor"},
                           {Form::StrayAtTheEnd, "no descriptor, stray one at the end"},
                           {Form::UnsignedZeros, "unsigned zeros"},
                           {Form::BetweenStored, "between stored ones"}};
  printf("Empty entries\n\n%7s  %-36s %9s %10s %10s %10s %10s\n", "entries", "form", "bytes", "list s", "list us/e",
         "extract s", "extr us/e");
  for (int n : counts) {
    for (const FormRow& row : forms) {
      Bytes archive = EmptyEntries(row.form, n);
      Timing t = TimePasses(archive, repetitions, root);
      printf("%7d  %-36s %9zu %10.3f %10.2f %10.3f %10.2f%s\n", n, row.name, archive.size(), t.listing,
             t.listing * 1e6 / n, t.extraction, t.extraction * 1e6 / n,
             t.listed != (row.form == Form::BetweenStored ? 2 * n : n) + 1 ? "  NOT ALL LISTED" : t.allDone ? "" : "  NOT ALL EXTRACTED");
      fflush(stdout);
    }
  }

  // One large deflated entry, with its sizes in the header and streamed.
  Bytes text = Text(DeflateBytes);
  Bytes z = RawDeflate(text);
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
  Bytes sized = Header("big.txt", 0, 8, crc, uint32_t(z.size()), uint32_t(text.size())) + z;
  Bytes streamed = Header("big.txt", FlagDescriptor, 8, 0, 0, 0) + z + Descriptor(crc, uint32_t(z.size()), uint32_t(text.size()));
  printf("\nOne deflated entry of %zu bytes (%zu compressed)\n\n%-10s %10s %10s %10s %10s\n", text.size(), z.size(),
         "form", "list s", "extract s", "MB/s", "x sized");
  double sizedSeconds = 0;
  for (const auto& [name, archive] : {std::pair<const char*, const Bytes&>{"sized", sized}, {"streamed", streamed}}) {
    Timing t = TimePasses(archive, repetitions, root);
    if (sizedSeconds == 0) sizedSeconds = t.extraction;
    printf("%-10s %10.3f %10.3f %10.1f %10.2f%s\n", name, t.listing, t.extraction, text.size() / t.extraction / 1e6,
           t.extraction / sizedSeconds, t.allDone ? "" : "  NOT ALL EXTRACTED");
    fflush(stdout);
  }
  return 0;
}
