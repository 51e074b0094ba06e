// A PE32 image as far as the builder reads and changes it: the headers, the
// section table, the resource directory (every data entry, with the room it
// has before whatever follows it in .rsrc), the security directory of an
// Authenticode signature, and the image checksum.
//
// Resources are only ever replaced in place, within their room: the
// directory tables, the sections and the relocations stay as the linker
// wrote them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Resource types (winuser.h RT_*).
constexpr uint32_t ResourceIcon = 3, ResourceGroupIcon = 14, ResourceVersion = 16, ResourceManifest = 24;
// The manifest Windows reads at process creation (CREATEPROCESS_MANIFEST_RESOURCE_ID).
constexpr uint32_t ProcessManifestId = 1;

struct ResourceEntry {
  uint32_t type = 0;         // numeric type, 0 for a named one
  uint32_t id = 0;           // numeric name, 0 for a named one
  std::string name;          // a named resource's name (ASCII), else empty
  uint16_t language = 0;
  size_t entryAt = 0;        // file offset of its IMAGE_RESOURCE_DATA_ENTRY
  size_t dataAt = 0;         // file offset of its data
  uint32_t size = 0;         // bytes of data, as the directory says
  uint32_t room = 0;         // bytes it may grow to, up to what follows it; 0 when it overlaps another part
};

class PeImage {
 public:
  // Reads the headers and the resource directory of image. False with
  // *error when it is no PE32 image or its resource directory does not lie
  // within it.
  bool Parse(const std::vector<uint8_t>& image, std::string& error);

  // True when the security directory is not empty: a signature covers the
  // file, and any change to it breaks that signature.
  bool Signed() const { return securitySize_ != 0; }
  // Offset of the CheckSum field of the optional header.
  size_t ChecksumAt() const { return checksumAt_; }
  const std::vector<ResourceEntry>& Resources() const { return resources_; }
  // The first resource of this type and id (or name, when id is 0).
  const ResourceEntry* Find(uint32_t type, uint32_t id, const std::string& name = "") const;

  // Writes data over resource entry (of this image) and sets its size in
  // the directory; bytes of the old data beyond it become zero. False with
  // *error when data is larger than the entry's room.
  bool Replace(std::vector<uint8_t>& image, const ResourceEntry& entry, const std::vector<uint8_t>& data,
               std::string& error);

 private:
  bool Walk(const std::vector<uint8_t>& image, std::string& error);
  struct Section {
    uint32_t rva, virtualSize, rawAt, rawSize;  // rawAt + rawSize lie within the file
  };
  // The bytes of a section that the file holds.
  static size_t FileExtent(const Section& s);
  // The first section whose raw data holds length bytes at rva, or null.
  const Section* SectionOf(uint32_t rva, size_t length) const;

  std::vector<Section> sections_;
  std::vector<ResourceEntry> resources_;
  size_t checksumAt_ = 0;
  size_t headersEnd_ = 0;  // the headers and the section table end here
  uint32_t resourceRva_ = 0, resourceSize_ = 0, securitySize_ = 0;
};

// The image checksum of a file, the standard way (imagehlp's
// CheckSumMappedFile): the file as little-endian 16-bit words, the CheckSum
// field taken as zero, added with the carries folded back in, plus the
// file's length. Fed in pieces of any size, in order.
class PeChecksum {
 public:
  explicit PeChecksum(size_t checksumAt) : checksumAt_(checksumAt) {}
  void Add(const uint8_t* data, size_t size);
  uint32_t Value() const;

 private:
  size_t checksumAt_;
  uint64_t position_ = 0;
  uint32_t sum_ = 0;
  int pending_ = -1;  // the low byte of a word cut by a piece boundary
};

// Computes the checksum of the file behind fd (a PE image followed by
// anything) and writes it into its CheckSum field. False with *error.
bool WritePeChecksum(int fd, size_t checksumAt, std::string& error);
