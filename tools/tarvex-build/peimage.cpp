// Reading the PE headers and the resource directory, replacing resource
// data in place, and the image checksum.
//
// Format notes (the PE/COFF format as Microsoft documents it, sections 3, 4
// and 6.9):
// - e_lfanew at 0x3C gives the "PE\0\0" signature; the COFF header (20
//   bytes) follows, then the optional header, whose PE32 form (magic 0x10B)
//   has CheckSum at 64 and the data directories at 96;
// - data directory 2 is the resource table (an RVA), 4 the certificate
//   table (a file offset, not an RVA);
// - the resource directory has three levels, type, name and language; an
//   entry's high bit marks a subdirectory (offset in the low 31 bits, from
//   the start of .rsrc) or, on its name, a length-prefixed UTF-16 name;
//   the leaves are IMAGE_RESOURCE_DATA_ENTRY: data RVA, size, code page.
#include "peimage.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "zipformat.h"

namespace {

constexpr size_t LfanewAt = 0x3C;
constexpr size_t CoffSize = 20;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr size_t ChecksumInOptional = 64;
constexpr size_t DirectoriesInOptional = 96;
constexpr size_t DirectoryCountInOptional = 92;
constexpr uint32_t ResourceDirectory = 2, SecurityDirectory = 4;
constexpr size_t SectionHeaderSize = 40;
constexpr uint32_t SubdirectoryBit = 0x80000000u;
constexpr size_t DirectoryHeaderSize = 16, DirectoryEntrySize = 8, DataEntrySize = 16;
// Far more than any stub has; they bound the walk of a hostile directory
// whose tables point back at each other.
constexpr int MaxResources = 4096;
constexpr size_t MaxDirectoryEntries = 16384;

}  // namespace

bool PeImage::Parse(const std::vector<uint8_t>& image, std::string& error) {
  *this = PeImage();
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
    error = "not a Windows program (no MZ header)";
    return false;
  }
  size_t pe = Zip::Get32(&image[LfanewAt]);
  if (pe > image.size() || image.size() - pe < 4 + CoffSize || memcmp(&image[pe], "PE\0\0", 4) != 0) {
    error = "not a PE image (no PE signature)";
    return false;
  }
  size_t coff = pe + 4;
  size_t sectionCount = Zip::Get16(&image[coff + 2]);
  size_t optionalSize = Zip::Get16(&image[coff + 16]);
  size_t optional = coff + CoffSize;
  if (optional + optionalSize > image.size() || optionalSize < DirectoriesInOptional || Zip::Get16(&image[optional]) != Pe32Magic) {
    error = "not a 32-bit PE image (PE32 optional header)";
    return false;
  }
  checksumAt_ = optional + ChecksumInOptional;
  uint32_t directories = Zip::Get32(&image[optional + DirectoryCountInOptional]);
  auto directory = [&](uint32_t index, uint32_t& where, uint32_t& size) {
    where = size = 0;
    if (index >= directories || DirectoriesInOptional + 8 * (index + 1) > optionalSize) return;
    where = Zip::Get32(&image[optional + DirectoriesInOptional + 8 * index]);
    size = Zip::Get32(&image[optional + DirectoriesInOptional + 8 * index + 4]);
  };
  uint32_t securityAt;
  directory(SecurityDirectory, securityAt, securitySize_);
  directory(ResourceDirectory, resourceRva_, resourceSize_);

  size_t table = optional + optionalSize;
  if (table + sectionCount * SectionHeaderSize > image.size()) {
    error = "the section table runs past the end of the file";
    return false;
  }
  headersEnd_ = table + sectionCount * SectionHeaderSize;
  for (size_t i = 0; i < sectionCount; ++i) {
    size_t at = table + i * SectionHeaderSize;
    Section s{Zip::Get32(&image[at + 12]), Zip::Get32(&image[at + 8]), Zip::Get32(&image[at + 20]), Zip::Get32(&image[at + 16])};
    if (s.rawSize && (s.rawAt > image.size() || image.size() - s.rawAt < s.rawSize)) {
      error = "a section's data runs past the end of the file";
      return false;
    }
    // The loader maps sections in ascending, disjoint address ranges; in an
    // image whose ranges overlap, an address (and so a resource) would lie
    // in more than one, and a new size could move it into another.
    if (!sections_.empty()) {
      const Section& last = sections_.back();
      if (s.rva < last.rva || s.rva - last.rva < std::max(last.virtualSize, last.rawSize)) {
        error = "the section table is damaged (sections overlap)";
        return false;
      }
    }
    sections_.push_back(s);
  }
  return Walk(image, error);
}

// The bytes of a section that the file holds: past its raw data the loader
// supplies zeros, which cannot be patched.
size_t PeImage::FileExtent(const Section& s) { return std::min(s.virtualSize ? s.virtualSize : s.rawSize, s.rawSize); }

const PeImage::Section* PeImage::SectionOf(uint32_t rva, size_t length) const {
  for (const Section& s : sections_) {
    size_t extent = FileExtent(s);
    if (rva >= s.rva && rva - s.rva <= extent && length <= extent - (rva - s.rva)) return &s;
  }
  return nullptr;
}

bool PeImage::Walk(const std::vector<uint8_t>& image, std::string& error) {
  if (!resourceRva_) return true;  // no resources
  const Section* rsrc = SectionOf(resourceRva_, DirectoryHeaderSize);
  if (!rsrc) {
    error = "the resource directory lies outside the file";
    return false;
  }
  // The extent of .rsrc that the file holds, and the extent of every
  // structure in it (directory tables, names, data entries): a data block's
  // room ends where the next structure or data block starts.
  const size_t base = rsrc->rawAt + (resourceRva_ - rsrc->rva);
  const size_t end = rsrc->rawAt + FileExtent(*rsrc);
  struct Extent {
    size_t start, end;
    size_t owner;  // the index of the resource whose data it is, SIZE_MAX for a structure
  };
  // The headers count as a structure: a section whose data overlaps them
  // (only a hostile image has one) must not have them patched as data.
  std::vector<Extent> extents{{0, headersEnd_, SIZE_MAX}};
  size_t visited = 0;
  auto inside = [&](size_t at, size_t length) { return at >= base && at <= end && length <= end - at; };
  auto nameAt = [&](uint32_t field, uint32_t& id, std::string& name) -> bool {
    id = 0;
    name.clear();
    if (!(field & SubdirectoryBit)) {
      id = field;
      return true;
    }
    size_t at = base + (field & ~SubdirectoryBit);
    if (!inside(at, 2)) return false;
    size_t length = Zip::Get16(&image[at]);
    if (!inside(at + 2, length * 2)) return false;
    extents.push_back({at, at + 2 + length * 2, SIZE_MAX});
    for (size_t i = 0; i < length; ++i) name += char(Zip::Get16(&image[at + 2 + 2 * i]) & 0x7F);
    return true;
  };
  // Entries of one directory table: (name field, target) pairs.
  auto entries = [&](size_t at, std::vector<std::pair<uint32_t, uint32_t>>& out) -> bool {
    out.clear();
    if (!inside(at, DirectoryHeaderSize)) return false;
    size_t count = size_t(Zip::Get16(&image[at + 12])) + Zip::Get16(&image[at + 14]);
    visited += count;
    if (visited > MaxDirectoryEntries || !inside(at + DirectoryHeaderSize, count * DirectoryEntrySize)) return false;
    extents.push_back({at, at + DirectoryHeaderSize + count * DirectoryEntrySize, SIZE_MAX});
    for (size_t i = 0; i < count; ++i) {
      size_t e = at + DirectoryHeaderSize + i * DirectoryEntrySize;
      out.emplace_back(Zip::Get32(&image[e]), Zip::Get32(&image[e + 4]));
    }
    return true;
  };
  const std::string broken = "the resource directory is damaged";
  std::vector<std::pair<uint32_t, uint32_t>> types, names, languages;
  if (!entries(base, types)) return error = broken, false;
  for (const auto& [typeField, typeTarget] : types) {
    ResourceEntry r;
    std::string typeName;
    if (!(typeTarget & SubdirectoryBit) || !nameAt(typeField, r.type, typeName) ||
        !entries(base + (typeTarget & ~SubdirectoryBit), names))
      return error = broken, false;
    for (const auto& [nameField, nameTarget] : std::vector<std::pair<uint32_t, uint32_t>>(names)) {
      if (!(nameTarget & SubdirectoryBit) || !nameAt(nameField, r.id, r.name) ||
          !entries(base + (nameTarget & ~SubdirectoryBit), languages))
        return error = broken, false;
      for (const auto& [languageField, dataTarget] : std::vector<std::pair<uint32_t, uint32_t>>(languages)) {
        size_t entryAt = base + dataTarget;
        if ((dataTarget & SubdirectoryBit) || !inside(entryAt, DataEntrySize) || resources_.size() >= MaxResources)
          return error = broken, false;
        extents.push_back({entryAt, entryAt + DataEntrySize, SIZE_MAX});
        r.language = uint16_t(languageField);
        r.entryAt = entryAt;
        r.size = Zip::Get32(&image[entryAt + 4]);
        const uint32_t rva = Zip::Get32(&image[entryAt]);
        const Section* holder = SectionOf(rva, r.size);
        if (!holder) return error = broken, false;
        r.dataAt = holder->rawAt + (rva - holder->rva);
        if (!inside(r.dataAt, r.size)) return error = broken, false;
        // Data may lie in a section of its own, whose file bytes a hostile
        // image can place inside .rsrc's: it may grow only to that
        // section's end, or its address would name bytes never mapped.
        r.room = uint32_t(std::min(end, holder->rawAt + FileExtent(*holder)) - r.dataAt);
        resources_.push_back(r);
      }
    }
  }
  for (size_t i = 0; i < resources_.size(); ++i)
    if (resources_[i].size) extents.push_back({resources_[i].dataAt, resources_[i].dataAt + resources_[i].size, i});
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.start < b.start; });
  std::vector<size_t> furthest(extents.size() + 1, 0);  // furthest[i]: the largest end of extents[0..i)
  for (size_t i = 0; i < extents.size(); ++i) furthest[i + 1] = std::max(furthest[i], extents[i].end);
  // Data that shares its bytes with a structure or with other data (only
  // a damaged or hostile image has such) gets no room: writing it would
  // change what it overlaps.
  for (size_t i = 0; i < resources_.size(); ++i) {
    ResourceEntry& r = resources_[i];
    auto byStart = [](const Extent& e, size_t at) { return e.start < at; };
    size_t first = size_t(std::lower_bound(extents.begin(), extents.end(), r.dataAt, byStart) - extents.begin());
    size_t next = first;
    bool shared = furthest[first] > r.dataAt;
    for (; next < extents.size() && extents[next].start == r.dataAt; ++next) shared |= extents[next].owner != i;
    // Until here r.room is what the data's section leaves it.
    size_t limit = std::min(next < extents.size() ? extents[next].start : end, r.dataAt + r.room);
    r.room = shared || limit < r.dataAt + r.size ? 0 : uint32_t(limit - r.dataAt);
  }
  return true;
}

const ResourceEntry* PeImage::Find(uint32_t type, uint32_t id, const std::string& name) const {
  for (const ResourceEntry& r : resources_)
    if (r.type == type && (id ? r.id == id : r.id == 0 && r.name == name)) return &r;
  return nullptr;
}

bool PeImage::Replace(std::vector<uint8_t>& image, const ResourceEntry& entry, const std::vector<uint8_t>& data,
                      std::string& error) {
  if (entry.size > entry.room) {
    error = "its data shares bytes with another part of the resource directory (a damaged image?)";
    return false;
  }
  if (data.size() > entry.room) {
    error = "the new data is " + std::to_string(data.size()) + " bytes, " + std::to_string(data.size() - entry.room) +
            " over the room of " + std::to_string(entry.room) + " the stub has for it";
    return false;
  }
  std::fill(image.begin() + long(entry.dataAt), image.begin() + long(entry.dataAt + std::max<size_t>(entry.size, data.size())), 0);
  std::copy(data.begin(), data.end(), image.begin() + long(entry.dataAt));
  Zip::Set32(&image[entry.entryAt + 4], uint32_t(data.size()));
  for (ResourceEntry& r : resources_)
    if (r.entryAt == entry.entryAt) r.size = uint32_t(data.size());
  return true;
}

void PeChecksum::Add(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i, ++position_) {
    uint8_t byte = position_ >= checksumAt_ && position_ < checksumAt_ + 4 ? 0 : data[i];
    if (pending_ < 0) {
      pending_ = byte;
      continue;
    }
    sum_ += uint32_t(pending_) | uint32_t(byte) << 8;
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    pending_ = -1;
  }
}

uint32_t PeChecksum::Value() const {
  uint32_t sum = sum_;
  if (pending_ >= 0) {  // an odd length: the last byte is a word of its own
    sum += uint32_t(pending_);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + uint32_t(position_);
}

bool WritePeChecksum(int fd, size_t checksumAt, std::string& error) {
  PeChecksum checksum(checksumAt);
  std::vector<uint8_t> buffer(1 << 20);
  for (off_t at = 0;;) {
    ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::string("reading back for the checksum failed: ") + strerror(errno);
      return false;
    }
    if (got == 0) break;
    checksum.Add(buffer.data(), size_t(got));
    at += got;
  }
  uint32_t value = checksum.Value();
  uint8_t field[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  if (pwrite(fd, field, 4, off_t(checksumAt)) != 4) {
    error = std::string("writing the checksum failed: ") + strerror(errno);
    return false;
  }
  return true;
}
