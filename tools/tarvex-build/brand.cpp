// The stub's icon slots and version information, filled and read.
//
// Format notes: an icon resource is one RT_GROUP_ICON (GRPICONDIR: WORD
// reserved, WORD type 1, WORD count, then 14-byte entries: width, height,
// colour count, reserved, WORD planes, WORD bit count, DWORD bytes, WORD id)
// and one RT_ICON per entry, named by that id, holding the bare DIB.
#include "brand.h"

#include "peimage.h"
#include "zipformat.h"

namespace {

// Brands a stub by rewriting resources it already has, and reads the same resources back for a
// report. BrandStub parses the stub, then fills icon, version and elevation in turn on a copy,
// recomputes the checksum once they are all in, and swaps the copy in at the very end.
// ReadBranding only looks, and treats a resource it can't find as absent, not as an error. Both
// find resources through PeImage, and the fillers write through its Replace.
constexpr size_t GroupHeaderSize = 6, GroupEntrySize = 14;

// The result points at the listed entry itself, not at a copy; null means that no entry has the
// type.
const ResourceEntry* FirstOfType(const PeImage& pe, uint32_t type) {
  for (const ResourceEntry& r : pe.Resources())
    if (r.type == type) return &r;
  return nullptr;
}

// The group's bytes, when its entries lie within it.
bool GroupData(const std::vector<uint8_t>& image, const ResourceEntry& group, std::vector<uint8_t>& data) {
  // The count sits at bytes 4 and 5, so the header must be whole before it is read.
  if (group.size < GroupHeaderSize) return false;
  data.assign(image.begin() + long(group.dataAt), image.begin() + long(group.dataAt + group.size));
  size_t count = Zip::Get16(&data[4]);
  // Three entries, for example, need 6 + 3 * 14 = 48 bytes; longer data passes too.
  return GroupHeaderSize + count * GroupEntrySize <= data.size();
}

// A side is stored in one byte, which can't hold 256, so 0 stands for it; 48 stays 48.
int Side(uint8_t stored) { return stored ? stored : 256; }

bool FillIcon(std::vector<uint8_t>& image, PeImage& pe, const std::vector<IconImage>& icon, std::string& error) {
  const ResourceEntry* group = FirstOfType(pe, ResourceGroupIcon);
  std::vector<uint8_t> entries;
  if (!group || !GroupData(image, *group, entries)) {
    error = "the stub has no icon group to hold the icon";
    return false;
  }
  // Copied because the Replace calls in the loop may modify pe, while this entry is needed again
  // after them.
  const ResourceEntry groupEntry = *group;
  size_t count = Zip::Get16(&entries[4]);
  for (size_t i = 0; i < count; ++i) {
    size_t at = GroupHeaderSize + i * GroupEntrySize;
    int width = Side(entries[at]), height = Side(entries[at + 1]);
    uint16_t id = Zip::Get16(&entries[at + 12]);
    const ResourceEntry* slot = pe.Find(ResourceIcon, id);
    if (!slot) {
      error = "the stub's icon group names image " + std::to_string(id) + ", which it does not have";
      return false;
    }
    // The stub's group decides which sizes exist: each slot gets the best source image, scaled to
    // the slot's width and height.
    std::vector<uint8_t> dib = Dib32(Scaled(BestImageFor(icon, width, height), width, height));
    std::string why;
    if (!pe.Replace(image, *slot, dib, why)) {
      error = "the " + std::to_string(width) + "x" + std::to_string(height) + " icon slot: " + why;
      return false;
    }
    entries[at + 2] = 0;  // colour count: 0 for more than 256
    entries[at + 3] = 0;
    Zip::Set16(&entries[at + 4], 1);   // planes
    Zip::Set16(&entries[at + 6], 32);  // bit count
    // Must match the DIB just written, since the group states each image's length.
    Zip::Set32(&entries[at + 8], uint32_t(dib.size()));
  }
  // Written last, when every entry describes its new image; the edits were made in place, so the
  // group keeps its length.
  return pe.Replace(image, groupEntry, entries, error);
}

bool FillVersion(std::vector<uint8_t>& image, PeImage& pe, const Branding& branding, std::string& error) {
  const ResourceEntry* version = FirstOfType(pe, ResourceVersion);
  if (!version) {
    error = "the stub has no version information to replace";
    return false;
  }
  // The settings are applied on top of the stub's own values, parsed here first.
  VersionInfo info;
  if (!ParseVersionResource(image.data() + version->dataAt, version->size, info)) {
    error = "the stub's version information is damaged";
    return false;
  }
  if (!ApplyVersionSettings(branding.versionSettings, info, error)) return false;
  std::vector<uint8_t> data = BuildVersionResource(info);
  // The limit is the entry's room, not its present size, so the new data may be longer than the
  // old.
  if (data.size() > version->room) {
    error = "the version information needs " + std::to_string(data.size()) + " bytes, the stub has room for " +
            std::to_string(version->room);
    return false;
  }
  return pe.Replace(image, *version, data, error);
}

// The manifest Windows reads when it starts the program.
const ResourceEntry* ProcessManifest(const PeImage& pe) { return pe.Find(ResourceManifest, ProcessManifestId); }

// The entry's range must lie within the image; it is not checked here.
std::vector<uint8_t> DataOf(const std::vector<uint8_t>& image, const ResourceEntry& entry) {
  return std::vector<uint8_t>(image.begin() + long(entry.dataAt), image.begin() + long(entry.dataAt + entry.size));
}

// The level rewritten within the manifest's own bytes: its size, and so
// the resource directory, stay as they are.
bool FillElevation(std::vector<uint8_t>& image, PeImage& pe, Elevation elevation, std::string& error) {
  const ResourceEntry* manifest = ProcessManifest(pe);
  if (!manifest) {
    error = "the stub has no application manifest (RT_MANIFEST " + std::to_string(ProcessManifestId) +
            ") to hold the elevation";
    return false;
  }
  std::vector<uint8_t> data = DataOf(image, *manifest);
  if (!SetElevation(data, elevation, error)) {
    error = "the stub's manifest: " + error;
    return false;
  }
  return pe.Replace(image, *manifest, data, error);
}

}  // namespace

// On failure the caller's stub is unchanged and error says why.
bool BrandStub(std::vector<uint8_t>& stub, const Branding& branding, std::string& error) {
  PeImage pe;
  if (!pe.Parse(stub, error)) return false;
  // Checked before looking at what is asked for, so a signed stub is refused even with empty
  // branding.
  if (pe.Signed()) {
    error = "it is signed (its security directory holds a certificate), and changing its icon or version "
            "information would break that signature; brand the unsigned stub and sign the self-extractor afterwards";
    return false;
  }
  std::vector<uint8_t> image = stub;
  if (!branding.icon.empty() && !FillIcon(image, pe, branding.icon, error)) return false;
  if (!branding.versionSettings.empty() && !FillVersion(image, pe, branding, error)) return false;
  if (branding.elevation && !FillElevation(image, pe, *branding.elevation, error)) return false;
  // With no byte changed, the stub keeps the checksum field it came with.
  if (image == stub) return true;
  // The sum covers the finished image, so it has to follow every Replace; it is given the field's
  // position because a PE checksum leaves out its own field.
  PeChecksum checksum(pe.ChecksumAt());
  checksum.Add(image.data(), image.size());
  Zip::Set32(&image[pe.ChecksumAt()], checksum.Value());
  stub.swap(image);
  return true;
}

// Fails only when the image can't be parsed; whatever is missing or unreadable keeps its default
// in the report.
bool ReadBranding(const std::vector<uint8_t>& image, BrandReport& report, std::string& error) {
  report = BrandReport();
  PeImage pe;
  if (!pe.Parse(image, error)) return false;
  std::vector<uint8_t> entries;
  if (const ResourceEntry* group = FirstOfType(pe, ResourceGroupIcon); group && GroupData(image, *group, entries)) {
    size_t count = Zip::Get16(&entries[4]);
    for (size_t i = 0; i < count; ++i) {
      size_t at = GroupHeaderSize + i * GroupEntrySize;
      // Bit count and byte size are those the group entry states; the images themselves are not
      // opened.
      report.icons.push_back({Side(entries[at]), Side(entries[at + 1]), Zip::Get16(&entries[at + 6]), Zip::Get32(&entries[at + 8])});
    }
  }
  if (const ResourceEntry* version = FirstOfType(pe, ResourceVersion))
    report.haveVersion = ParseVersionResource(image.data() + version->dataAt, version->size, report.version);
  LevelAttribute level;
  // Receives the reason when no level is found, and is then dropped, as that is no failure here.
  std::string unread;
  if (const ResourceEntry* manifest = ProcessManifest(pe); manifest && FindLevelAttribute(DataOf(image, *manifest), level, unread))
    report.elevation = level.elevation;
  return true;
}
