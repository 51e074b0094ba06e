// libFuzzer target for the Deflate decoder. The first input byte picks the
// mode: even, the rest is an entry's plain compressed data; odd, the same
// bytes are an encrypted entry's data under a fixed key state. Whatever the
// bytes, the decoder must not crash, leak, hang or read past the entry. In
// plain mode every stream that zlib decodes must decode to the same bytes.
#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

#include <string.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SFXinflt.h"
#include "archive.h"
#include "platform_host.h"
#include "state.h"

namespace {

constexpr size_t ReferenceLimit = 1 << 20;

// zlib's output for a raw stream that ends cleanly within ReferenceLimit bytes.
bool ZlibInflate(const uint8_t* data, size_t size, const uint8_t*& out, size_t& outSize) {
  static uint8_t buffer[ReferenceLimit];
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = buffer;
  z.avail_out = uInt(sizeof buffer);
  int rc = inflate(&z, Z_FINISH);
  outSize = z.total_out;
  out = buffer;
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = (std::filesystem::temp_directory_path() / "tarvex-inflate-fuzz").string();
  if (size == 0) return 0;
  bool encrypted = data[0] & 1;
  ++data;
  --size;
  HostSeam::Reset(root);
  // The decoder must stop at the entry's end: the trailing bytes would be
  // the next entry. An input that decodes only with them shows up below.
  std::vector<uint8_t> file(data, data + size);
  file.insert(file.end(), {0x50, 0x4B, 0x03, 0x04});
  OpenArchive(HostSeam::MemoryFile(file.data(), file.size()), false);
  Platform::File sink = HostSeam::MemorySink();
  if (encrypted) InitKeys(String("fuzz"));
  BytesLeft = int32_t(size);
  EntryStream stream(sink, encrypted);
  // One workspace for every input, as the extraction pass keeps one for
  // all its entries: each input must decode as zlib says, whatever the
  // inputs before it left in the workspace.
  static InflateWorkspace workspace;
  bool ok = InflateEntry(stream, workspace);

  uint8_t next[8];
  if (Platform::ReadBytes(ArchiveHandle, next, 8) != 4) abort();  // read into the next entry

  if (!encrypted) {
    const std::vector<uint8_t>& ours = HostSeam::SinkData(sink);
    const uint8_t* theirs;
    size_t theirSize;
    if (ZlibInflate(data, size, theirs, theirSize)) {
      if (!ok || ours.size() != theirSize || (theirSize && memcmp(ours.data(), theirs, theirSize) != 0)) abort();
      if (stream.Crc() != crc32(0, theirs, uInt(theirSize))) abort();
    }
  }
  // The CRC table stays for the process; the archive is this input's.
  Platform::CloseFile(ArchiveHandle);
  ArchiveHandle = Platform::InvalidFile;
  return 0;
}
