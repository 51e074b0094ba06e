// Icon files read, images chosen and scaled, slot images written.
//
// Format notes (the .ico file and the icon resource):
// - ICONDIR: WORD reserved 0, WORD type 1 (2 is a cursor), WORD count; then
//   count ICONDIRENTRYs of 16 bytes: width, height (0 means 256), colour
//   count, reserved, planes, bit count, DWORD bytes, DWORD file offset;
// - an image is either a PNG file (Windows Vista on) or a DIB without the
//   BITMAPFILEHEADER: BITMAPINFOHEADER with biHeight twice the icon's
//   height, the palette (for 8 bits or fewer), the XOR bitmap and the 1-bit
//   AND mask, both bottom-up with rows padded to 32 bits;
// - a 32-bit DIB carries alpha in its fourth byte; one whose alpha is all
//   zero is an old one that relies on its mask.
#include "icon.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include <png.h>

#include "zipformat.h"

namespace {

constexpr size_t DirHeaderSize = 6, DirEntrySize = 16;
constexpr uint16_t TypeIcon = 1;
constexpr size_t InfoHeaderSize = 40;  // BITMAPINFOHEADER; the V4 and V5 forms are longer
constexpr uint32_t CompressionNone = 0;  // BI_RGB
const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Icon files and DIBs are little-endian, as ZIP is.
using Zip::Get16;
using Zip::Get32;
using Zip::Put16;
using Zip::Put32;

size_t Stride(int width, int bits) { return (size_t(width) * size_t(bits) + 31) / 32 * 4; }

// pixels: decode them too, rather than only read and check the header.
bool DecodePng(const uint8_t* data, size_t size, bool pixels, IconImage& image, std::string& error) {
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    error = std::string("a PNG image that does not decode (") + png.message + ")";
    return false;
  }
  if (png.width < 1 || png.height < 1 || png.width > MaxIconSide || png.height > MaxIconSide) {
    error = "a PNG image of " + std::to_string(png.width) + "x" + std::to_string(png.height) + ", larger than icons are (" +
            std::to_string(MaxIconSide) + "x" + std::to_string(MaxIconSide) + ")";
    png_image_free(&png);
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  image.width = int(png.width);
  image.height = int(png.height);
  image.bitCount = 32;
  image.png = true;
  if (!pixels) {
    png_image_free(&png);
    return true;
  }
  image.rgba.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    error = std::string("a PNG image that does not decode (") + png.message + ")";
    png_image_free(&png);
    return false;
  }
  return true;
}

// listedHeight: the height the directory entry gives (0 meaning 256), for
// the few writers that do not double biHeight; pixels as for DecodePng.
bool DecodeDib(const uint8_t* data, size_t size, int listedHeight, bool pixels, IconImage& image, std::string& error) {
  if (size < InfoHeaderSize || Get32(data) < InfoHeaderSize || Get32(data) > size) {
    error = "an image that is neither a PNG nor a DIB (no BITMAPINFOHEADER)";
    return false;
  }
  const size_t headerSize = Get32(data);
  const int32_t width = int32_t(Get32(data + 4)), doubled = int32_t(Get32(data + 8));
  const int bits = Get16(data + 14);
  const uint32_t compression = Get32(data + 16);
  uint32_t colours = Get32(data + 32);
  const bool undoubled = listedHeight == doubled && listedHeight == width;
  if (width < 1 || width > MaxIconSide || doubled < 1 || (!undoubled && (doubled / 2 > MaxIconSide || doubled % 2))) {
    error = "a DIB of " + std::to_string(width) + "x" + std::to_string(doubled) +
            " (an icon image is 1 to 256 pixels wide and its header gives twice its height)";
    return false;
  }
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) || compression != CompressionNone) {
    error = "a DIB of " + std::to_string(bits) + " bits per pixel" + (compression ? ", compressed," : "") +
            " (readable are uncompressed 1, 4, 8, 24 and 32 bits)";
    return false;
  }
  const int height = undoubled ? doubled : doubled / 2;
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  if (bits > 8) colours = 0;
  const size_t paletteAt = headerSize, xorAt = paletteAt + colours * 4;
  const size_t xorStride = Stride(width, bits), andStride = Stride(width, 1);
  const size_t andAt = xorAt + xorStride * size_t(height);
  // A 32-bit image may go without its mask; the others need it.
  const bool haveMask = andAt + andStride * size_t(height) <= size;
  if (andAt > size || (!haveMask && bits != 32)) {
    error = "a " + std::to_string(width) + "x" + std::to_string(height) + " DIB whose pixels run past its " +
            std::to_string(size) + " bytes";
    return false;
  }
  image.width = width;
  image.height = height;
  image.bitCount = bits;
  if (!pixels) return true;
  image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = data + xorAt + size_t(height - 1 - y) * xorStride;
    for (int x = 0; x < width; ++x) {
      uint8_t* out = &image.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      const uint8_t* bgr;
      if (bits >= 24) {
        bgr = row + size_t(x) * size_t(bits / 8);
        out[3] = bits == 32 ? bgr[3] : 0xFF;
        anyAlpha |= bits == 32 && bgr[3] != 0;
      } else {
        unsigned index = (row[size_t(x) * size_t(bits) / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
        bgr = data + paletteAt + (index < colours ? index : 0) * 4;
        out[3] = 0xFF;
      }
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
    }
  }
  // Without alpha, the mask tells which pixels show.
  if (bits < 32 || !anyAlpha) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* mask = haveMask ? data + andAt + size_t(height - 1 - y) * andStride : nullptr;
      for (int x = 0; x < width; ++x) {
        bool transparent = mask && (mask[x / 8] >> (7 - x % 8) & 1);
        uint8_t* out = &image.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        out[3] = transparent ? 0 : 0xFF;
      }
    }
  }
  return true;
}

// One axis of a resampling: each output sample as a weighted sum of input
// samples, for n inputs and m outputs.
struct Tap {
  int from;
  std::vector<float> weights;
};

std::vector<Tap> Taps(int n, int m) {
  std::vector<Tap> taps(static_cast<size_t>(m));
  const double scale = double(n) / double(m);
  for (int i = 0; i < m; ++i) {
    Tap& t = taps[size_t(i)];
    if (m < n) {
      // Area averaging: the input pixels under the output pixel's span,
      // the ones at its ends by the part they cover.
      double start = i * scale, end = (i + 1) * scale;
      t.from = int(std::floor(start));
      for (int k = t.from; k < n && k < end; ++k) {
        double cover = std::min<double>(k + 1, end) - std::max<double>(k, start);
        t.weights.push_back(float(cover / scale));
      }
    } else {
      // Bilinear: between the two input pixels whose centres surround
      // this output pixel's centre, clamped at the edges.
      double at = (i + 0.5) * scale - 0.5;
      at = std::clamp(at, 0.0, double(n - 1));
      t.from = std::min(int(std::floor(at)), n - 1);
      double frac = at - t.from;
      t.weights.push_back(float(1 - frac));
      if (t.from + 1 < n) t.weights.push_back(float(frac));
    }
  }
  return taps;
}

}  // namespace

bool ReadIconFile(const std::vector<uint8_t>& file, const std::vector<IconSize>& slots, std::vector<IconImage>& images,
                  std::string& error) {
  images.clear();
  if (file.size() < DirHeaderSize || Get16(&file[0]) != 0 || Get16(&file[2]) != TypeIcon) {
    error = file.size() < DirHeaderSize ? "too short for an icon file (" + std::to_string(file.size()) + " bytes)"
                                        : "not an icon file (no ICONDIR of type 1)";
    return false;
  }
  const size_t count = Get16(&file[4]);
  if (count == 0) {
    error = "an icon file without images";
    return false;
  }
  if (count > MaxIconImages) {
    error = "the icon directory lists " + std::to_string(count) + " images; an icon holds one per size and colour depth, " +
            "and at most " + std::to_string(MaxIconImages) + " are read";
    return false;
  }
  if (DirHeaderSize + count * DirEntrySize > file.size()) {
    error = "the icon directory is cut short: " + std::to_string(count) + " images need " +
            std::to_string(DirHeaderSize + count * DirEntrySize) + " bytes, the file has " + std::to_string(file.size());
    return false;
  }
  // Each image's header, which the choice goes by; its pixels wait.
  std::vector<IconImage> listed(count);
  auto decode = [&](size_t i, bool pixels, IconImage& image) {
    const uint8_t* entry = &file[DirHeaderSize + i * DirEntrySize];
    const size_t bytes = Get32(entry + 8), offset = Get32(entry + 12);
    const std::string which = "image " + std::to_string(i + 1);
    if (offset > file.size() || bytes > file.size() - offset || bytes == 0) {
      error = which + " lies outside the file (" + std::to_string(bytes) + " bytes at offset " + std::to_string(offset) +
              " of a file of " + std::to_string(file.size()) + ")";
      return false;
    }
    const uint8_t* data = &file[offset];
    bool png = bytes >= sizeof PngSignature && memcmp(data, PngSignature, sizeof PngSignature) == 0;
    std::string why;
    const int listedHeight = entry[1] ? entry[1] : MaxIconSide;
    if (!(png ? DecodePng(data, bytes, pixels, image, why) : DecodeDib(data, bytes, listedHeight, pixels, image, why))) {
      error = which + ": " + why;
      return false;
    }
    return true;
  };
  for (size_t i = 0; i < count; ++i)
    if (!decode(i, false, listed[i])) return false;
  std::vector<size_t> chosen;
  for (const IconSize& slot : slots) {
    size_t i = size_t(&BestImageFor(listed, slot.width, slot.height) - listed.data());
    if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
  }
  std::sort(chosen.begin(), chosen.end());
  for (size_t i : chosen) {
    IconImage image;
    if (!decode(i, true, image)) return false;
    images.push_back(std::move(image));
  }
  return true;
}

const IconImage& BestImageFor(const std::vector<IconImage>& images, int width, int height) {
  auto area = [](const IconImage& i) { return long(i.width) * i.height; };
  const IconImage* best = nullptr;
  // Ranks: 0 exact, 1 larger (smaller area better), 2 smaller (larger area better).
  auto rank = [&](const IconImage& i) {
    if (i.width == width && i.height == height) return 0;
    return i.width >= width && i.height >= height ? 1 : 2;
  };
  for (const IconImage& i : images) {
    if (!best) {
      best = &i;
      continue;
    }
    int r = rank(i), b = rank(*best);
    if (r != b) {
      if (r < b) best = &i;
      continue;
    }
    if (r == 1 && area(i) != area(*best)) {
      if (area(i) < area(*best)) best = &i;
      continue;
    }
    if (r == 2 && area(i) != area(*best)) {
      if (area(i) > area(*best)) best = &i;
      continue;
    }
    if (i.bitCount > best->bitCount) best = &i;
  }
  return *best;
}

IconImage Scaled(const IconImage& image, int width, int height) {
  if (image.width == width && image.height == height) return image;
  const int w = image.width, h = image.height;
  // Premultiplied, in floating point.
  std::vector<float> source(size_t(w) * size_t(h) * 4);
  for (size_t p = 0; p < size_t(w) * size_t(h); ++p) {
    float alpha = image.rgba[p * 4 + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) source[p * 4 + size_t(c)] = image.rgba[p * 4 + size_t(c)] * alpha;
    source[p * 4 + 3] = alpha * 255.0f;
  }
  // Across, then down.
  std::vector<Tap> across = Taps(w, width), down = Taps(h, height);
  std::vector<float> middle(size_t(width) * size_t(h) * 4, 0.0f), target(size_t(width) * size_t(height) * 4, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < width; ++x) {
      const Tap& t = across[size_t(x)];
      for (size_t k = 0; k < t.weights.size(); ++k)
        for (int c = 0; c < 4; ++c)
          middle[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] +=
              t.weights[k] * source[(size_t(y) * size_t(w) + size_t(t.from) + k) * 4 + size_t(c)];
    }
  for (int y = 0; y < height; ++y) {
    const Tap& t = down[size_t(y)];
    for (int x = 0; x < width; ++x)
      for (size_t k = 0; k < t.weights.size(); ++k)
        for (int c = 0; c < 4; ++c)
          target[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] +=
              t.weights[k] * middle[((size_t(t.from) + k) * size_t(width) + size_t(x)) * 4 + size_t(c)];
  }
  IconImage out;
  out.width = width;
  out.height = height;
  out.bitCount = image.bitCount;
  out.png = image.png;
  out.rgba.assign(size_t(width) * size_t(height) * 4, 0);
  for (size_t p = 0; p < size_t(width) * size_t(height); ++p) {
    float alpha = std::clamp(target[p * 4 + 3], 0.0f, 255.0f);
    uint8_t a = uint8_t(std::lround(alpha));
    out.rgba[p * 4 + 3] = a;
    if (a == 0) continue;
    for (int c = 0; c < 3; ++c)
      out.rgba[p * 4 + size_t(c)] = uint8_t(std::lround(std::clamp(target[p * 4 + size_t(c)] * 255.0f / alpha, 0.0f, 255.0f)));
  }
  return out;
}

std::vector<uint8_t> Dib32(const IconImage& image) {
  const int w = image.width, h = image.height;
  const size_t andStride = Stride(w, 1);
  const size_t xorBytes = size_t(w) * size_t(h) * 4, andBytes = andStride * size_t(h);
  std::vector<uint8_t> out;
  out.reserve(InfoHeaderSize + xorBytes + andBytes);
  Put32(out, uint32_t(InfoHeaderSize));
  Put32(out, uint32_t(w));
  Put32(out, uint32_t(2 * h));
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits per pixel
  Put32(out, CompressionNone);
  Put32(out, uint32_t(xorBytes + andBytes));
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolution, colours used, colours important
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &image.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      bool shows = p[3] != 0;
      out.push_back(shows ? p[2] : 0);
      out.push_back(shows ? p[1] : 0);
      out.push_back(shows ? p[0] : 0);
      out.push_back(p[3]);
    }
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(andStride, 0);
    for (int x = 0; x < w; ++x)
      if (image.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] < 0x80) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}
