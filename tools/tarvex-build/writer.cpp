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
#include <mutex>
#include <optional>
#include <thread>

#include <libdeflate.h>
#include <zlib.h>

#include "chunks.h"
#include "fd.h"
#include "peimage.h"
#include "selection.h"
#include "state.h"

namespace {

// What a job of the pool gives the writer: a whole entry, or one chunk of a
// big one (bytes: its compressed piece, or its plain bytes at level 0;
// fields: the chunk's CRC and uncompressedSize only).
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
  // Device and inode together identify a file, so a file renamed onto the path is caught. One
  // edited in place keeps both numbers and passes; its current bytes are then what is read.
  if (st.st_dev != device || st.st_ino != inode) {
    error = shown + ": replaced by another file since it was scanned";
    fd.Reset();
    return false;
  }
  return true;
}

// Reads until end of file instead of trusting the scanned size, which serves only to reserve
// memory. A file that shrank or grew since the scan is therefore taken as it is now, and the
// caller derives the CRC and sizes from the bytes really read.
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
    // Tested after each block, so a file that keeps growing stops the read at most one 65536-byte
    // buffer past the limit instead of filling memory.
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
  // The header must be made before the data is encrypted: the cipher's keys change with every
  // byte, and a reader decrypts the header first and carries the resulting keys into the data. On
  // failure data is still unencrypted and the caller must drop the entry.
  if (!crypto.MakeHeader(checkByte, header)) return false;
  crypto.Encrypt(data.data(), data.size());
  data.insert(data.begin(), header, header + sizeof header);
  return true;
}

// Builds the record of a file or directory from disk. The order is fixed: CRC over the plain
// bytes, then compression, then encryption, since encrypted bytes would no longer compress. A
// directory skips all three and gets a header with no data.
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
    // The output buffer is one byte smaller than the input, and libdeflate returns 0 when the
    // result does not fit. For 1000 bytes the buffer is 999, so a result of 1000 or more gives 0
    // and the entry is stored. Inputs of 0 or 1 byte are left out because there the buffer size
    // would wrap around or be 0. A null compressor (level 0) stores everything.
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
      // The check byte is the top byte of the CRC, so a CRC of 0x12345678 gives 0x12. It lets an
      // unpacker reject most wrong passwords before it decrypts the data.
      if (!Encrypt(*options.password, uint8_t(f.crc >> 24), data)) {
        r.error = entry.shownName + ": no random bytes for the encryption header";
        return r;
      }
      f.flags |= Zip::FlagEncrypted;
      f.versionNeeded = 20;
    }
  }
  // Tested after encryption, so the added header counts too, and before the cast below narrows the
  // size to 32 bits.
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

// Copies an entry from the source ZIP without unpacking it: the compressed bytes, method, CRC and
// uncompressed size are carried over. Only the flags, the extra fields and, when a password is
// applied, the encryption and compressed size change.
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
  // An entry that is already encrypted keeps its own encryption and password, since encrypting it
  // again would make it unreadable to unpackers. Directories stay plain.
  if (options.password && !(f.flags & Zip::FlagEncrypted) && !entry.isDirectory) {
    if (!Encrypt(*options.password, uint8_t(f.crc >> 24), data)) {
      r.error = entry.shownName + ": no random bytes for the encryption header";
      return r;
    }
    f.flags |= Zip::FlagEncrypted;
    // Raises the version to 20 for encryption but keeps a higher one that the source entry asks
    // for.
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
  // The headers store the length of the extra data in 16 bits. Fields that fitted in the source
  // ZIP can pass that limit once the Unicode path is appended, so both totals are tested after
  // joining.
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

// A unit of the pool's work: a whole entry, or one chunk of an entry that
// is read and written in chunks (Chunked).
struct Job {
  size_t entry = 0;
  bool chunk = false;
  uint64_t offset = 0;  // chunk: its place in the file
  size_t length = 0;    // chunk: its bytes
  bool last = false;    // chunk: the entry's last
};

// The bytes an entry's chunks are cut from: a file's, or the data that a
// ZIP entry's copy reads.
uint64_t ChunkedBytes(const PlannedEntry& e) { return e.fromZip ? e.fields.compressedSize : e.size; }
// Big files are compressed in chunks, and big entries of a ZIP copied in
// them, so that neither is held whole.
bool Chunked(const PlannedEntry& e) { return !e.isDirectory && ChunkedBytes(e) >= ChunkedFrom; }

// Exactly size bytes at offset; *error names what went wrong, starting with
// the file's name. A file shorter than the scan found has changed.
bool ReadChunk(int fd, const PlannedEntry& entry, uint64_t offset, uint8_t* data, size_t size, std::string& error) {
  while (size > 0) {
    ssize_t n = pread(fd, data, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = entry.shownName + ": " + (n < 0 ? strerror(errno) : "shorter than when it was scanned; it changed while being packed");
      return false;
    }
    data += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

// One thread's means for chunks: its compressor (none at level 0) and the
// buffer a chunk is read into, both made at its first chunk.
struct ChunkWork {
  std::unique_ptr<ChunkCompressor> compressor;
  std::vector<uint8_t> plain;
};

// A chunk of a ZIP entry's data, as it is.
Record CopyChunk(const PlannedEntry& entry, const Job& job, int zipFd) {
  Record r;
  r.bytes.resize(job.length);
  if (!ReadAt(zipFd, entry.dataOffset + int64_t(job.offset), r.bytes.data(), job.length))
    r.error = entry.shownName + ": the source ZIP could not be read";
  return r;
}

// compressor: the thread's libdeflate compressor, or none at level 0.
Record BuildChunk(const PlannedEntry& entry, const Job& job, libdeflate_compressor* compressor, ChunkWork& work) {
  Record r;
  if (work.plain.empty()) {
    work.plain.resize(ChunkSize);
    if (compressor) work.compressor = std::make_unique<ChunkCompressor>(compressor);
  }
  if (compressor && !work.compressor->Ready()) {
    r.error = "out of memory for the compressor";
    return r;
  }
  FileDescriptor fd;
  if (!OpenAsScanned(entry.hostPath, entry.shownName, entry.viaLink, entry.device, entry.inode, fd, r.error)) return r;
  uint8_t* plain = work.plain.data();
  if (!ReadChunk(fd.Get(), entry, job.offset, plain, job.length, r.error)) return r;
  uint8_t beyond;
  if (job.last && pread(fd.Get(), &beyond, 1, off_t(job.offset + job.length)) != 0) {
    r.error = entry.shownName + ": longer than when it was scanned; it changed while being packed";
    return r;
  }
  r.fields.crc = Zip::Crc32(0, plain, job.length);
  r.fields.uncompressedSize = uint32_t(job.length);
  if (!compressor)
    r.bytes.assign(plain, plain + job.length);
  else if (!work.compressor->Compress(plain, job.length, job.last, r.bytes, r.error))
    r.error = entry.shownName + ": " + r.error;
  return r;
}

// write may accept only part of the data: if 65536 of 100000 bytes are taken, the loop goes on
// with the remaining 34464. An interrupted call is repeated. On false, some bytes may already have
// been written.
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

// Reads the whole file as the scan found it, in pieces of buffer's size,
// and hands each to each.
bool ReadThrough(const PlannedEntry& entry, std::vector<uint8_t>& buffer,
                 const std::function<void(uint8_t*, size_t)>& each, std::string& error) {
  FileDescriptor fd;
  if (!OpenAsScanned(entry.hostPath, entry.shownName, entry.viaLink, entry.device, entry.inode, fd, error)) return false;
  for (;;) {
    ssize_t n = read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = entry.shownName + ": " + strerror(errno);
      return false;
    }
    if (n == 0) return true;
    each(buffer.data(), size_t(n));
  }
}

// The writer's side of a chunked entry: its local header with the CRC and
// sizes left open, the chunks in order as they come, and then the header
// again, complete (the output is a regular file, so the writer can go
// back). The encryption header's check byte is the top byte of the CRC
// (APPNOTE 6.1.6), needed before the first encrypted byte: with a password
// the file is read once for its CRC first. An entry that does not shrink is
// stored, as a whole one is: its data is then written again, from the file.
// An entry of a ZIP is copied so: its header complete from the start, its
// chunks as they are (encrypted when a password asks for it), and any
// descriptor after them, as BuildZipRecord writes a whole one.
class StreamedEntry {
 public:
  StreamedEntry(const WriteOptions& options, int fd, const PlannedEntry& entry)
      : options_(options), fd_(fd), entry_(entry) {}

  // read: told the bytes the CRC pass has read so far.
  bool Begin(int64_t& position, const std::function<void(uint64_t)>& read, std::string& error) {
    if (entry_.fromZip) return BeginCopy(position, error);
    fields_.dosTime = entry_.dosTime;
    fields_.versionNeeded = 10;
    fields_.externalAttributes = 0x20;  // FAT archive bit
    if (entry_.utf8Name) fields_.flags |= Zip::FlagUtf8;
    if (options_.level > 0) {
      fields_.method = Zip::MethodDeflated;
      fields_.versionNeeded = 20;
    }
    if (options_.password) {
      fields_.flags |= Zip::FlagEncrypted;
      fields_.versionNeeded = 20;
    }
    extra_ = entry_.addUnicodeExtra ? Zip::UnicodePathExtra(entry_.name, entry_.shownName) : std::string();
    centralExtra_ = extra_;
    headerAt_ = position;
    std::vector<uint8_t> header;
    Zip::AppendLocalHeader(header, fields_, entry_.name, extra_);
    if (!Put(header.data(), header.size(), position, error)) return false;
    dataAt_ = position;
    if (!options_.password) return true;
    std::vector<uint8_t> buffer(ChunkSize);
    uint64_t done = 0;
    uint32_t crc = 0;
    if (!ReadThrough(entry_, buffer, [&](uint8_t* data, size_t size) {
          crc = Zip::Crc32(crc, data, size);
          read(done += size);
        }, error))
      return false;
    firstCrc_ = crc;
    return StartEncryption(position, error);
  }

  bool Add(Record& chunk, int64_t& position, std::string& error) {
    if (entry_.fromZip) {
      if (crypto_) crypto_->Encrypt(chunk.bytes.data(), chunk.bytes.size());
      return Put(chunk.bytes.data(), chunk.bytes.size(), position, error);
    }
    crc_ = uint32_t(crc32_combine(crc_, chunk.fields.crc, z_off_t(chunk.fields.uncompressedSize)));
    plain_ += chunk.fields.uncompressedSize;
    packed_ += chunk.bytes.size();
    if (crypto_) crypto_->Encrypt(chunk.bytes.data(), chunk.bytes.size());
    return Put(chunk.bytes.data(), chunk.bytes.size(), position, error);
  }

  bool Finish(int64_t& position, std::string& error) {
    if (entry_.fromZip) {
      if (!(fields_.flags & Zip::FlagDescriptor)) return true;
      std::vector<uint8_t> descriptor;
      Zip::AppendDescriptor(descriptor, fields_);
      return Put(descriptor.data(), descriptor.size(), position, error);
    }
    if (options_.password && crc_ != firstCrc_) return Changed(error);
    // As for a whole entry: deflated only when that saves at least a byte.
    if (options_.level > 0 && packed_ >= plain_ && !StoreInstead(position, error)) return false;
    fields_.crc = crc_;
    fields_.uncompressedSize = uint32_t(plain_);
    fields_.compressedSize = uint32_t(position - dataAt_);
    std::vector<uint8_t> header;
    Zip::AppendLocalHeader(header, fields_, entry_.name, extra_);
    if (pwrite(fd_, header.data(), header.size(), off_t(headerAt_)) != ssize_t(header.size())) {
      error = options_.output + ": write failed: " + strerror(errno);
      return false;
    }
    return true;
  }

  const Zip::EntryFields& Fields() const { return fields_; }
  const std::string& CentralExtra() const { return centralExtra_; }
  int64_t HeaderAt() const { return headerAt_; }

 private:
  bool BeginCopy(int64_t& position, std::string& error) {
    fields_ = entry_.fields;
    if (entry_.utf8Name) fields_.flags |= Zip::FlagUtf8;
    const bool encrypt = options_.password && !(fields_.flags & Zip::FlagEncrypted);
    if (encrypt) {
      fields_.flags |= Zip::FlagEncrypted;
      fields_.versionNeeded = std::max<uint16_t>(fields_.versionNeeded, 20);
      if (uint64_t(fields_.compressedSize) + Zip::EncryptionHeaderSize > uint64_t(Zip::MaxArchiveSize)) {
        error = entry_.shownName + ": too large for the stub";
        return false;
      }
      fields_.compressedSize += uint32_t(Zip::EncryptionHeaderSize);
    }
    std::string unicode = entry_.addUnicodeExtra ? Zip::UnicodePathExtra(entry_.name, entry_.shownName) : std::string();
    extra_ = entry_.localExtra + unicode;
    centralExtra_ = entry_.centralExtra + unicode;
    if (extra_.size() > 0xFFFF || centralExtra_.size() > 0xFFFF) {
      error = entry_.shownName + ": its extra fields grow beyond 65535 bytes";
      return false;
    }
    headerAt_ = position;
    std::vector<uint8_t> header;
    Zip::AppendLocalHeader(header, fields_, entry_.name, extra_);
    if (!Put(header.data(), header.size(), position, error)) return false;
    dataAt_ = position;
    firstCrc_ = fields_.crc;
    return !encrypt || StartEncryption(position, error);
  }

  bool Put(const uint8_t* data, size_t size, int64_t& position, std::string& error) {
    if (position + int64_t(size) > Zip::MaxArchiveSize) {
      error = entry_.shownName + ": the archive would pass 2^31 - 1 bytes here, more than the stub can address";
      return false;
    }
    if (!WriteAll(fd_, data, size)) {
      error = options_.output + ": write failed: " + strerror(errno);
      return false;
    }
    position += int64_t(size);
    return true;
  }

  bool StartEncryption(int64_t& position, std::string& error) {
    crypto_.emplace(*options_.password);
    uint8_t header[Zip::EncryptionHeaderSize];
    if (!crypto_->MakeHeader(uint8_t(firstCrc_ >> 24), header)) {
      error = entry_.shownName + ": no random bytes for the encryption header";
      return false;
    }
    return Put(header, sizeof header, position, error);
  }

  bool Changed(std::string& error) {
    error = entry_.shownName + ": changed while being packed (read twice, it differed)";
    return false;
  }

  // Rewrites the data stored, from the file, over the deflated form (which
  // is no shorter) and cuts the output after it.
  bool StoreInstead(int64_t& position, std::string& error) {
    if (lseek(fd_, off_t(dataAt_), SEEK_SET) < 0) {
      error = options_.output + ": seek failed: " + strerror(errno);
      return false;
    }
    position = dataAt_;
    fields_.method = Zip::MethodStored;
    fields_.versionNeeded = options_.password ? 20 : 10;
    if (options_.password && !StartEncryption(position, error)) return false;
    std::vector<uint8_t> buffer(ChunkSize);
    uint64_t again = 0;
    uint32_t crc = 0;
    bool written = true;
    if (!ReadThrough(entry_, buffer, [&](uint8_t* data, size_t size) {
          crc = Zip::Crc32(crc, data, size);
          again += size;
          if (crypto_) crypto_->Encrypt(data, size);
          written = written && Put(data, size, position, error);
        }, error) || !written)
      return false;
    if (crc != crc_ || again != plain_) return Changed(error);
    if (ftruncate(fd_, off_t(position)) != 0) {
      error = options_.output + ": truncating failed: " + strerror(errno);
      return false;
    }
    return true;
  }

  const WriteOptions& options_;
  const int fd_;
  const PlannedEntry& entry_;
  Zip::EntryFields fields_;
  std::string extra_, centralExtra_;  // of the local header; of the central one
  int64_t headerAt_ = 0, dataAt_ = 0;  // where the local header and the data (any encryption header) start
  uint32_t crc_ = 0, firstCrc_ = 0;    // of the chunks so far; of the CRC pass
  uint64_t plain_ = 0, packed_ = 0;    // bytes of the chunks so far, before and after compression
  std::optional<Zip::ZipCrypto> crypto_;
};

// Progress on a terminal, at most ten times a second; every step is also
// told to the observer, when there is one.
class ProgressLine {
 public:
  ProgressLine(bool enabled, size_t entries, uint64_t bytes, const ProgressObserver& observer)
      : enabled_(enabled), entries_(entries), bytes_(bytes), observer_(observer) {}
  void Update(size_t done, uint64_t bytesDone) {
    if (observer_) observer_(done, bytesDone, bytes_);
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
  const ProgressObserver& observer_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Bytes of input that jobs taken but not yet written hold, at most (a job
// may pass it alone): how far the pool may run ahead of the writer. The
// writer raises it to two chunks per thread, so that a big entry keeps every
// thread busy.
constexpr uint64_t HeldBudget = uint64_t(128) << 20;

uint64_t EntryWeight(const PlannedEntry& e) { return e.fromZip ? e.fields.compressedSize : e.size; }
uint64_t JobWeight(const Job& job, const std::vector<PlannedEntry>& entries) {
  return job.chunk ? job.length : EntryWeight(entries[job.entry]);
}
// An entry's share of the progress: a chunked one with a password counts
// twice, being read once for its CRC before it is compressed.
uint64_t ProgressWeight(const PlannedEntry& e, const WriteOptions& options) {
  return EntryWeight(e) * (!e.fromZip && Chunked(e) && options.password ? 2 : 1);
}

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
      // The flag is set under the mutex so that a worker which has just tested its condition and
      // is about to sleep cannot miss the wake-up. The lock must be released before the joins,
      // because a worker finishing its current job needs it to store the result.
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (auto& t : threads_) t.join();
    // With the joined threads removed, a second Stop() has nothing left to join; joining a thread
    // twice would throw.
    threads_.clear();
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;  // under mutex

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

std::vector<std::string> SlowEntryWarnings(const std::vector<PlannedEntry>& entries) {
  std::vector<std::string> warnings;
  for (const PlannedEntry& e : entries) {
    uint64_t size = e.fromZip ? e.fields.uncompressedSize : e.size;
    if (e.isDirectory || size < SlowEntrySize) continue;
    warnings.push_back(e.shownName + " is " + HumanSize(size) + ": the stub takes some seconds per GiB to extract it, " +
                       "and its dialog shows the file's name in the status line meanwhile");
  }
  return warnings;
}

// The size is tested first, so the later tests can index the first bytes. The signature search
// covers the whole image, not only its start.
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
    // stat follows links, so a link to an input counts as that input. Empty names and inputs that
    // cannot be examined are passed over here.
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
  std::vector<Job> jobs;
  for (size_t i = 0; i < n; ++i) {
    if (!Chunked(entries[i])) {
      jobs.push_back({i, false, 0, 0, false});
      continue;
    }
    const uint64_t bytes = ChunkedBytes(entries[i]);
    for (uint64_t at = 0; at < bytes; at += ChunkSize) {
      size_t length = size_t(std::min<uint64_t>(ChunkSize, bytes - at));
      jobs.push_back({i, true, at, length, at + length == bytes});
    }
  }
  const size_t jobCount = jobs.size();
  unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = unsigned(std::min<size_t>(threads, std::max<size_t>(jobCount, 1)));
  const uint64_t budget = std::max<uint64_t>(HeldBudget, uint64_t(2) * threads * ChunkSize);
  std::vector<Record> records(jobCount);
  std::vector<bool> ready(jobCount, false);
  size_t nextJob = 0;
  uint64_t inFlight = 0;
  WorkerPool pool;
  std::mutex& mutex = pool.mutex;
  std::condition_variable& changed = pool.changed;

  pool.Start(threads, [&]() {
    Compressor compressor(options.level > 0 ? libdeflate_alloc_compressor(options.level) : nullptr);
    ChunkWork chunkWork;
    for (;;) {
      size_t j;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] {
          return pool.stopping || nextJob >= jobCount || inFlight == 0 ||
                 inFlight + JobWeight(jobs[nextJob], entries) <= budget;
        });
        if (pool.stopping || nextJob >= jobCount) break;
        j = nextJob++;
        inFlight += JobWeight(jobs[j], entries);
      }
      const PlannedEntry& entry = entries[jobs[j].entry];
      Record r;
      if (options.level > 0 && !compressor)
        r.error = "out of memory for the compressor";
      else if (jobs[j].chunk)
        r = entry.fromZip ? CopyChunk(entry, jobs[j], zip.Get()) : BuildChunk(entry, jobs[j], compressor.get(), chunkWork);
      else
        r = entry.fromZip ? BuildZipRecord(entry, options, zip.Get()) : BuildFolderRecord(entry, options, compressor.get());
      std::lock_guard<std::mutex> lock(mutex);
      records[j] = std::move(r);
      ready[j] = true;
      changed.notify_all();
    }
  });

  uint64_t totalIn = 0;
  for (const PlannedEntry& e : entries) totalIn += ProgressWeight(e, options);
  // Small jobs end before a progress line would tell anything.
  bool large = totalIn >= (uint64_t(64) << 20) || n >= 1000;
  ProgressLine progress(options.progress && large, n, totalIn, options.observer);
  std::vector<uint8_t> directory;
  uint64_t bytesIn = 0, weightDone = 0;
  std::optional<StreamedEntry> streamed;  // the chunked entry being written
  for (size_t j = 0; j < jobCount; ++j) {
    const Job& job = jobs[j];
    const size_t i = job.entry;
    Record r;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return bool(ready[j]); });
      r = std::move(records[j]);
      inFlight -= JobWeight(job, entries);
    }
    changed.notify_all();
    if (!r.error.empty()) return fail(r.error);
    if (job.chunk) {
      if (job.offset == 0) {
        streamed.emplace(options, fd, entries[i]);
        if (!streamed->Begin(position, [&](uint64_t read) { progress.Update(i, weightDone + read); }, error))
          return false;
      }
      if (!streamed->Add(r, position, error)) return false;
      uint64_t before = ProgressWeight(entries[i], options) - EntryWeight(entries[i]);  // the CRC pass's share
      progress.Update(i, weightDone + before + job.offset + job.length);
      if (!job.last) continue;
      if (!streamed->Finish(position, error)) return false;
      const Zip::EntryFields& f = streamed->Fields();
      Zip::AppendCentralHeader(directory, f, entries[i].name, streamed->CentralExtra(), entries[i].comment,
                               uint32_t(streamed->HeaderAt()));
      bytesIn += f.uncompressedSize;
      streamed.reset();
    } else {
      if (position + int64_t(r.bytes.size()) > Zip::MaxArchiveSize)
        return fail(entries[i].shownName + ": the archive would pass 2^31 - 1 bytes here, more than the stub can address");
      if (!WriteAll(fd, r.bytes.data(), r.bytes.size())) return fail(output + ": write failed: " + strerror(errno));
      Zip::AppendCentralHeader(directory, r.fields, entries[i].name, r.centralExtra, entries[i].comment, uint32_t(position));
      position += int64_t(r.bytes.size());
      bytesIn += r.fields.uncompressedSize;
    }
    weightDone += ProgressWeight(entries[i], options);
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
