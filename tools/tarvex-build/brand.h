// Branding a stub: the vendor's icon into the stub's icon slots, the
// vendor's version information over the stub's, the execution level into
// its manifest and the banner into its main dialog, all in place
// (peimage.h), for make --icon, --version-info, --elevation and --banner;
// and reading them back for list -v.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "icon.h"
#include "manifest.h"
#include "versioninfo.h"

// The stub's icon slots (MnIcon in resources.rc): the sizes whose images
// an icon file is read for. BrandStub fills the slots the stub's group
// lists, each with the best of the images it is given.
inline const std::vector<IconSize> StubIconSlots = {{32, 32}, {16, 16}};

struct Branding {
  std::vector<IconImage> icon;  // the images of the vendor's icon file for the slots; none keeps the stub's
  std::vector<std::pair<std::string, std::string>> versionSettings;  // KEY=VALUE, in order
  std::optional<Elevation> elevation;  // none keeps the stub's manifest unread
  std::optional<std::string> banner;   // UTF-8 (dialog.h); none keeps the stub's

  bool Wanted() const { return !icon.empty() || !versionSettings.empty() || elevation || banner; }
};

// Changes the stub image: each image of its first icon group becomes the
// vendor's image best fitting that slot's size, as a 32-bit DIB, with the
// group's entry and the resource sizes to match; the version information
// takes the settings over the stub's own; the manifest's level becomes the
// elevation; the main dialog's status line starts with the banner; the
// image checksum is set anew. An image that all this leaves
// as it was stays untouched, checksum included (an elevation the stub
// already has). False with *error, the image untouched: a signed image
// (changing it would break the signature), no such resources, too little
// room (for a banner: how many characters fit), a setting refused
// (versioninfo.h), a manifest without its level in the expected form
// (manifest.h), a main dialog that is not in the classic form (dialog.h).
bool BrandStub(std::vector<uint8_t>& stub, const Branding& branding, std::string& error);

struct IconSlot {
  int width = 0, height = 0, bitCount = 0;
  uint32_t bytes = 0;
};

// What a self-extractor shows Windows: the images of its first icon group,
// its version information (haveVersion false without one), the level of
// its manifest (none without a manifest whose level reads) and the banner
// of its main dialog (none without one that reads).
struct BrandReport {
  std::vector<IconSlot> icons;
  bool haveVersion = false;
  VersionInfo version;
  std::optional<Elevation> elevation;
  std::optional<std::string> banner;  // UTF-8
};
// Reads it from the head of a file (its PE image). False with *error when
// the head is no PE image.
bool ReadBranding(const std::vector<uint8_t>& image, BrandReport& report, std::string& error);
