// The writer: entries are compressed (and encrypted) by a pool of threads
// and written in plan order by the calling thread, so the output does not
// depend on the number of threads or on timing.
#include "writer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <mutex>
#include <thread>

#include <libdeflate.h>

#include "fd.h"
#include "peimage.h"
#include "state.h"

namespace {

struct Record {
  std::vector<uint8_t> bytes;   // local header, name, extra, data and any descriptor
  Zip::EntryFields fields;
  std::string centralExtra;
  std::string error;
};

// The same file the scan found, not what may have been put in its place
// since: another file, a link (when the scan saw none) or a FIFO, which
// would block the build forever.
// *error starts with shown, the name the user knows the file by.
bool OpenAsScanned(const std::string& path, const std::string& shown, bool followLinks, dev_t device, ino_t inode,
                   FileDescriptor& fd, std::string& error) {
  struct stat st;
  if (!OpenRegularFile(path, followLinks, fd, st, error)) {
    error = shown + ": " + error;
    return false;
  }
  if (st.st_dev != device || st.st_ino != inode) {
    error = shown + ": replaced by another file since it was scanned";
    fd.Reset();
    return false;
  }
  return true;
}

bool ReadWholeFile(const PlannedEntry& entry, std::vector<uint8_t>& data, std::string& error) {
  FileDescriptor fd;
  if (!OpenAsScanned(entry.hostPath, entry.shownName, entry.viaLink, entry.device, entry.inode, fd, error)) return false;
  data.clear();
  data.reserve(size_t(entry.size));
  uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = entry.shownName + ": " + strerror(errno);
      return false;
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
    if (data.size() > size_t(Zip::MaxArchiveSize)) {
      error = entry.shownName + ": grew beyond what the stub can address while being read";
      return false;
    }
  }
  return true;
}

// Prepends an encryption header to data and encrypts both.
bool Encrypt(const std::string& password, uint8_t checkByte, std::vector<uint8_t>& data) {
  Zip::ZipCrypto crypto(password);
  uint8_t header[Zip::EncryptionHeaderSize];
  if (!crypto.MakeHeader(checkByte, header)) return false;
  crypto.Encrypt(data.data(), data.size());
  data.insert(data.begin(), header, header + sizeof header);
  return true;
}

Record BuildFolderRecord(const PlannedEntry& entry, const WriteOptions& options, libdeflate_compressor* compressor) {
  Record r;
  Zip::EntryFields& f = r.fields;
  f.dosTime = entry.dosTime;
  f.versionNeeded = 10;
  f.externalAttributes = entry.isDirectory ? 0x10 : 0x20;  // FAT directory / archive bits
  if (entry.utf8Name) f.flags |= Zip::FlagUtf8;
  std::vector<uint8_t> data;
  if (!entry.isDirectory) {
    std::vector<uint8_t> plain;
    if (!ReadWholeFile(entry, plain, r.error)) return r;
    f.crc = Zip::Crc32(0, plain.data(), plain.size());
    f.uncompressedSize = uint32_t(plain.size());
    // Deflate only when it saves at least a byte; otherwise store.
    size_t packed = 0;
    if (compressor && plain.size() > 1) {
      data.resize(plain.size() - 1);
      packed = libdeflate_deflate_compress(compressor, plain.data(), plain.size(), data.data(), data.size());
    }
    if (packed > 0) {
      data.resize(packed);
      f.method = Zip::MethodDeflated;
      f.versionNeeded = 20;
    } else {
      data.swap(plain);
    }
    if (options.password) {
      if (!Encrypt(*options.password, uint8_t(f.crc >> 24), data)) {
        r.error = entry.shownName + ": no random bytes for the encryption header";
        return r;
      }
      f.flags |= Zip::FlagEncrypted;
      f.versionNeeded = 20;
    }
  }
  if (data.size() > size_t(Zip::MaxArchiveSize)) {
    r.error = entry.shownName + ": too large for the stub";
    return r;
  }
  f.compressedSize = uint32_t(data.size());
  std::string extra = entry.addUnicodeExtra ? Zip::UnicodePathExtra(entry.name, entry.shownName) : std::string();
  r.centralExtra = extra;
  r.bytes.reserve(Zip::LocalHeaderSize + entry.name.size() + extra.size() + data.size());
  Zip::AppendLocalHeader(r.bytes, f, entry.name, extra);
  r.bytes.insert(r.bytes.end(), data.begin(), data.end());
  return r;
}

Record BuildZipRecord(const PlannedEntry& entry, const WriteOptions& options, int zipFd) {
  Record r;
  Zip::EntryFields& f = r.fields;
  f = entry.fields;
  if (entry.utf8Name) f.flags |= Zip::FlagUtf8;
  std::vector<uint8_t> data;
  data.resize(f.compressedSize);
  if (!ReadAt(zipFd, entry.dataOffset, data.data(), data.size())) {
    r.error = entry.shownName + ": the source ZIP could not be read";
    return r;
  }
  if (options.password && !(f.flags & Zip::FlagEncrypted) && !entry.isDirectory) {
    if (!Encrypt(*options.password, uint8_t(f.crc >> 24), data)) {
      r.error = entry.shownName + ": no random bytes for the encryption header";
      return r;
    }
    f.flags |= Zip::FlagEncrypted;
    f.versionNeeded = std::max<uint16_t>(f.versionNeeded, 20);
    if (uint64_t(data.size()) > uint64_t(Zip::MaxArchiveSize)) {
      r.error = entry.shownName + ": too large for the stub";
      return r;
    }
    f.compressedSize = uint32_t(data.size());
  }
  std::string unicode = entry.addUnicodeExtra ? Zip::UnicodePathExtra(entry.name, entry.shownName) : std::string();
  std::string localExtra = entry.localExtra + unicode;
  r.centralExtra = entry.centralExtra + unicode;
  if (localExtra.size() > 0xFFFF || r.centralExtra.size() > 0xFFFF) {
    r.error = entry.shownName + ": its extra fields grow beyond 65535 bytes";
    return r;
  }
  Zip::AppendLocalHeader(r.bytes, f, entry.name, localExtra);
  r.bytes.insert(r.bytes.end(), data.begin(), data.end());
  // Sizes and CRC are in the local header now; a descriptor remains only
  // where bit 3 must stay (see ReadZipSource), and then with its signature,
  // the only form the stub steps over.
  if (f.flags & Zip::FlagDescriptor) Zip::AppendDescriptor(r.bytes, f);
  return r;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Progress on a terminal, at most ten times a second.
class ProgressLine {
 public:
  ProgressLine(bool enabled, size_t entries, uint64_t bytes) : enabled_(enabled), entries_(entries), bytes_(bytes) {}
  void Update(size_t done, uint64_t bytesDone) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (done < entries_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    double share = bytes_ ? 100.0 * double(bytesDone) / double(bytes_) : 100.0;
    fprintf(stderr, "\r%5.1f%%  %zu/%zu entries  %.1f/%.1f MB ", share, done, entries_, double(bytesDone) / 1e6,
            double(bytes_) / 1e6);
    drawn_ = true;
  }
  ~ProgressLine() {
    if (drawn_) fprintf(stderr, "\r\033[K");
  }

 private:
  bool enabled_;
  size_t entries_;
  uint64_t bytes_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

uint64_t EntryWeight(const PlannedEntry& e) { return e.fromZip ? e.fields.compressedSize : e.size; }

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// The worker threads. Stop() (also run by the destructor, so on every way
// out of the writer) asks them to end and joins them; it may run before
// they started and more than once. They read the source ZIP's descriptor
// and the writer's job state, so the pool is declared after both.
class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool() { Stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Start(unsigned count, const std::function<void()>& work) {
    for (unsigned t = 0; t < count; ++t) threads_.emplace_back(work);
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;  // under mutex

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

bool CheckStub(const std::vector<uint8_t>& stub, std::string& error) {
  if (stub.size() != size_t(StubSize)) {
    error = "the stub is " + std::to_string(stub.size()) + " bytes; it must be exactly " + std::to_string(StubSize) +
            (stub.size() > size_t(StubSize) ? " (is it a self-extractor already?)" : "");
    return false;
  }
  if (stub[0] != 'M' || stub[1] != 'Z') {
    error = "the stub is not a Windows program (no MZ header)";
    return false;
  }
  static const uint8_t signature[4] = {0x50, 0x4B, 0x03, 0x04};
  if (std::search(stub.begin(), stub.end(), signature, signature + 4) != stub.end()) {
    error = "the stub contains the bytes 50 4B 03 04, which its walker would take for an entry";
    return false;
  }
  return true;
}

bool CheckOutput(const std::string& output, const std::vector<std::string>& inputs, std::string& error) {
  bool exists;
  struct stat target;
  if (!MayReplace(output, exists, target, error)) return false;
  if (!exists) return true;
  for (const std::string& input : inputs) {
    struct stat st;
    if (!input.empty() && stat(input.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      error = output + ": the same file as the input " + input + ", which the output would destroy";
      return false;
    }
  }
  return true;
}

bool WriteSelfExtractor(const WriteOptions& options, const std::vector<PlannedEntry>& entries, WriteSummary& summary,
                        std::string& error) {
  if (entries.size() > Zip::MaxEntries) {
    error = std::to_string(entries.size()) + " entries; the stub reads at most " + std::to_string(Zip::MaxEntries) +
            " (a count of " + std::to_string(Zip::Zip64Count) + " or more means ZIP64, which it cannot read)";
    return false;
  }
  FileDescriptor zip;
  if (!options.sourceZip.empty()) {
    auto fromZip = std::find_if(entries.begin(), entries.end(), [](const PlannedEntry& e) { return e.fromZip; });
    if (fromZip != entries.end() &&
        !OpenAsScanned(options.sourceZip, options.sourceZip, true, fromZip->device, fromZip->inode, zip, error))
      return false;
  }
  const std::string& output = options.output;
  TempOutput out;
  if (!out.Create(output, error)) return false;
  const int fd = out.Get();

  // Every return below leaves through the guards: the pool stops, then the
  // temporary file goes, then the source ZIP is closed.
  auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };

  if (!WriteAll(fd, options.stub.data(), options.stub.size()) ||
      (!options.block.empty() && !WriteAll(fd, options.block.data(), options.block.size())))
    return fail(output + ": write failed: " + strerror(errno));
  int64_t position = int64_t(options.stub.size() + options.block.size());

  // ---- entries, built in parallel and written in order -------------------------
  const size_t n = entries.size();
  unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = unsigned(std::min<size_t>(threads, std::max<size_t>(n, 1)));
  const uint64_t budget = uint64_t(512) << 20;  // bytes of input held at once, beyond one entry
  std::vector<Record> records(n);
  std::vector<bool> ready(n, false);
  size_t nextJob = 0;
  uint64_t inFlight = 0;
  WorkerPool pool;
  std::mutex& mutex = pool.mutex;
  std::condition_variable& changed = pool.changed;

  pool.Start(threads, [&]() {
    Compressor compressor(options.level > 0 ? libdeflate_alloc_compressor(options.level) : nullptr);
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] {
          return pool.stopping || nextJob >= n || inFlight == 0 || inFlight + EntryWeight(entries[nextJob]) <= budget;
        });
        if (pool.stopping || nextJob >= n) break;
        i = nextJob++;
        inFlight += EntryWeight(entries[i]);
      }
      Record r;
      if (options.level > 0 && !compressor) {
        r.error = "out of memory for the compressor";
      } else {
        // Thrown on this thread it would end the process; the writer
        // refuses the build with it instead.
        try {
          r = entries[i].fromZip ? BuildZipRecord(entries[i], options, zip.Get())
                                 : BuildFolderRecord(entries[i], options, compressor.get());
        } catch (const std::bad_alloc&) {
          r = Record();
          r.error = entries[i].shownName + ": out of memory for its data";
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      records[i] = std::move(r);
      ready[i] = true;
      changed.notify_all();
    }
  });

  uint64_t totalIn = 0;
  for (const PlannedEntry& e : entries) totalIn += EntryWeight(e);
  // Small jobs end before a progress line would tell anything.
  bool large = totalIn >= (uint64_t(64) << 20) || n >= 1000;
  ProgressLine progress(options.progress && large, n, totalIn);
  std::vector<uint8_t> directory;
  uint64_t bytesIn = 0, weightDone = 0;
  for (size_t i = 0; i < n; ++i) {
    Record r;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return bool(ready[i]); });
      r = std::move(records[i]);
      inFlight -= EntryWeight(entries[i]);
    }
    changed.notify_all();
    if (!r.error.empty()) return fail(r.error);
    if (position + int64_t(r.bytes.size()) > Zip::MaxArchiveSize)
      return fail(entries[i].shownName + ": the archive would pass 2^31 - 1 bytes here, more than the stub can address");
    if (!WriteAll(fd, r.bytes.data(), r.bytes.size())) return fail(output + ": write failed: " + strerror(errno));
    Zip::AppendCentralHeader(directory, r.fields, entries[i].name, r.centralExtra, entries[i].comment, uint32_t(position));
    position += int64_t(r.bytes.size());
    bytesIn += r.fields.uncompressedSize;
    weightDone += EntryWeight(entries[i]);
    progress.Update(i + 1, weightDone);
  }
  pool.Stop();

  // ---- central directory and end record --------------------------------------
  int64_t directoryOffset = position;
  if (directoryOffset + int64_t(directory.size()) + int64_t(Zip::EndRecordSize) + int64_t(options.comment.size()) > Zip::MaxArchiveSize)
    return fail("the central directory would pass 2^31 - 1 bytes, more than the stub can address");
  if (options.comment.size() > Zip::MaxCommentSize) return fail("the archive comment is over " + std::to_string(Zip::MaxCommentSize) + " bytes");
  Zip::AppendEndRecord(directory, uint16_t(n), uint32_t(directory.size()), uint32_t(directoryOffset), options.comment);
  if (!WriteAll(fd, directory.data(), directory.size())) return fail(output + ": write failed: " + strerror(errno));
  position += int64_t(directory.size());

  if (options.checksumAt && !WritePeChecksum(fd, options.checksumAt, error)) return fail(output + ": " + error);
  if (!out.Commit(error)) return false;

  summary.entries = n;
  summary.bytesIn = bytesIn;
  summary.bytesOut = uint64_t(position);
  summary.archiveBytes = uint64_t(position) - options.stub.size() - options.block.size();
  return true;
}
