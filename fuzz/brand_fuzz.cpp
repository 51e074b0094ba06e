// Arbitrary bytes as what branding reads: an icon file (make --icon), a
// VS_VERSIONINFO, the head of a self-extractor (list -v reads its PE
// headers, resource directory, icon group, version information, manifest
// and main dialog), an application manifest (make --elevation) and a dialog
// template (make --banner). The first input byte picks which; the rest is
// the input.
//
// Fails (abort) when an icon file that reads yields more images than the
// stub has slots, an image of the wrong size or a slot image of the wrong
// length, when branding a PE image that parsed breaks its own resource
// directory or does not read back the level or banner it wrote, when
// rewriting a manifest's level changes its size or leaves a level that does
// not read back, when a banner written into a template that reads does not
// read back or its own one makes the template longer, and through the
// sanitizers on any memory or undefined-behaviour fault.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "brand.h"
#include "dialog.h"
#include "icon.h"
#include "manifest.h"
#include "peimage.h"
#include "versioninfo.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

void FuzzIcon(const std::vector<uint8_t>& data) {
  std::vector<IconImage> images;
  std::string error;
  if (!ReadIconFile(data, StubIconSlots, images, error)) return;
  Check(!images.empty() && images.size() <= StubIconSlots.size());
  for (const IconImage& i : images) Check(i.rgba.size() == size_t(i.width) * size_t(i.height) * 4);
  for (int side : {32, 16}) {
    IconImage slot = Scaled(BestImageFor(images, side, side), side, side);
    Check(Dib32(slot).size() == 40 + size_t(side) * side * 4 + size_t((side + 31) / 32 * 4) * side);
  }
}

void FuzzPe(std::vector<uint8_t> data) {
  BrandReport report;
  std::string error;
  ReadBranding(data, report, error);
  PeImage pe;
  if (!pe.Parse(data, error)) return;
  // Branding within the rooms that parsing found must leave a directory
  // that parses again.
  Branding branding;
  branding.versionSettings = {{"CompanyName", "Fuzz"}};
  IconImage pixel;
  pixel.width = pixel.height = 1;
  pixel.bitCount = 32;
  pixel.rgba = {1, 2, 3, 255};
  branding.icon = {pixel};
  branding.elevation = Elevation::Admin;
  branding.banner = "Fuzz";
  if (!BrandStub(data, branding, error)) return;
  Check(pe.Parse(data, error));
  Check(ReadBranding(data, report, error) && report.elevation == Elevation::Admin && report.banner == "Fuzz");
}

// Banners of every alignment written over a template whose banner reads:
// each reads back, and the one it had gives a template of no more bytes.
void FuzzDialog(const std::vector<uint8_t>& data) {
  std::u16string banner;
  std::string error;
  if (!ReadBanner(data, banner, error)) return;
  for (const std::u16string& text : {std::u16string(), std::u16string(u"a"), std::u16string(u"ab"), std::u16string(BannerRoom, u'x')}) {
    std::vector<uint8_t> rewritten = data;
    std::u16string back;
    Check(SetBanner(rewritten, text, error) && ReadBanner(rewritten, back, error) && back == text);
  }
  // The bytes between controls may be anything; written anew they are
  // zero, and writing again changes nothing more.
  std::vector<uint8_t> once = data;
  Check(SetBanner(once, banner, error) && once.size() <= data.size());
  std::vector<uint8_t> twice = once;
  Check(SetBanner(twice, banner, error) && twice == once);
}

// Every level written over a manifest whose level reads: the same size,
// and the level reads back.
void FuzzManifest(const std::vector<uint8_t>& data) {
  LevelAttribute found;
  std::string error;
  if (!FindLevelAttribute(data, found, error)) return;
  for (const ElevationLevel& level : ElevationLevels) {
    std::vector<uint8_t> rewritten = data;
    if (!SetElevation(rewritten, level.elevation, error)) {
      Check(rewritten == data);
      continue;
    }
    Check(rewritten.size() == data.size());
    Check(FindLevelAttribute(rewritten, found, error) && found.elevation == level.elevation);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> data(bytes + 1, bytes + size);
  switch (bytes[0] % 5) {
    case 0: FuzzIcon(data); break;
    case 1: {
      VersionInfo info;
      ParseVersionResource(data.data(), data.size(), info);
      break;
    }
    case 2: FuzzPe(data); break;
    case 3: FuzzManifest(data); break;
    case 4: FuzzDialog(data); break;
  }
  return 0;
}
