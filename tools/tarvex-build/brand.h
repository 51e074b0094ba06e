// Branding a stub: the vendor's icon into the stub's icon slots and the
// vendor's version information over the stub's, both in place (peimage.h),
// for make --icon and --version-info; and reading both back for list -v.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "icon.h"
#include "versioninfo.h"

// The stub's icon slots (MnIcon in resources.rc): the sizes whose images
// an icon file is read for. BrandStub fills the slots the stub's group
// lists, each with the best of the images it is given.
inline const std::vector<IconSize> StubIconSlots = {{32, 32}, {16, 16}};

struct Branding {
  std::vector<IconImage> icon;  // the images of the vendor's icon file for the slots; none keeps the stub's
  std::vector<std::pair<std::string, std::string>> versionSettings;  // KEY=VALUE, in order

  bool Wanted() const { return !icon.empty() || !versionSettings.empty(); }
};

// Changes the stub image: each image of its first icon group becomes the
// vendor's image best fitting that slot's size, as a 32-bit DIB, with the
// group's entry and the resource sizes to match; the version information
// takes the settings over the stub's own; the image checksum is set anew.
// False with *error, the image untouched: a signed image (changing it would
// break the signature), no such resources, too little room, a setting
// refused (versioninfo.h).
bool BrandStub(std::vector<uint8_t>& stub, const Branding& branding, std::string& error);

struct IconSlot {
  int width = 0, height = 0, bitCount = 0;
  uint32_t bytes = 0;
};

// What a self-extractor shows Windows: the images of its first icon group
// and its version information (haveVersion false without one).
struct BrandReport {
  std::vector<IconSlot> icons;
  bool haveVersion = false;
  VersionInfo version;
};
// Reads it from the head of a file (its PE image). False with *error when
// the head is no PE image.
bool ReadBranding(const std::vector<uint8_t>& image, BrandReport& report, std::string& error);
