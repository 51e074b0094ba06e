// Arbitrary bytes as what branding reads: an icon file (make --icon), a
// VS_VERSIONINFO, and the head of a self-extractor (list -v reads its PE
// headers, resource directory, icon group and version information). The
// first input byte picks which; the rest is the input.
//
// Fails (abort) when an icon file that reads yields more images than the
// stub has slots, an image of the wrong size or a slot image of the wrong
// length, when branding a PE image that
// parsed breaks its own resource directory, and through the sanitizers on
// any memory or undefined-behaviour fault.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "brand.h"
#include "icon.h"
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
  if (BrandStub(data, branding, error)) Check(pe.Parse(data, error));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> data(bytes + 1, bytes + size);
  switch (bytes[0] % 3) {
    case 0: FuzzIcon(data); break;
    case 1: {
      VersionInfo info;
      ParseVersionResource(data.data(), data.size(), info);
      break;
    }
    case 2: FuzzPe(data); break;
  }
  return 0;
}
