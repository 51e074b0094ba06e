// Branded self-extractors: make --icon fills the stub's icon slots from an
// icon file of any of the usual forms, make --version-info its version
// information, make --elevation its manifest's execution level, make
// --banner the status line of its main dialog (the template the builder
// writes is the one windres compiles with that text); each is refused when
// the input is bad, the stub signed, a text too long or the manifest not in
// the expected form; the PE stays valid for other tools, gets its checksum
// and can be signed afterwards. ProductName leads the caption, the banner
// and FileDescription, FileVersion the product's version.
//
// The stub here carries the real resources: resources.rc, the drawn icon and
// the generated version information, compiled with the cross toolchain's
// windres and linked into a tiny program padded to the stub's size. Icon
// files are written in code from seeded pixels, in each form (32-bit DIB
// with alpha, 8- and 4-bit DIBs with palette and mask, PNG), so every
// expected pixel is known.
#include <gtest/gtest.h>

#include <string.h>

#include <cstdint>
#include <functional>
#include <random>
#include <regex>

#include <png.h>

#include "brand.h"
#include "builder_support.h"
#include "dialog.h"
#include "icon.h"
#include "manifest.h"
#include "peimage.h"
#include "state.h"
#include "versioninfo.h"
#include "zipformat.h"

// A level by its option's name in test names and messages (found by
// argument-dependent lookup, so beside the type's namespace).
static void PrintTo(const ElevationLevel& level, std::ostream* os) { *os << level.option; }

namespace {

using namespace BuilderTest;

// ---- seeded images and icon files written in code ----------------------------------

struct Rgba {
  // The four channels are straight, not multiplied by alpha: a half transparent red keeps 255 in
  // r. The DIB writers put the bytes out as blue, green, red, alpha, while PngOf keeps this order.
  uint8_t r, g, b, a;
};

// At() does no bounds check, so pixels must hold exactly width * height entries before it is
// called. Several helpers build a Picture with its size first and an empty vector, then push the
// pixels row by row from the top.
struct Picture {
  int width, height;
  std::vector<Rgba> pixels;  // top row first
  const Rgba& At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Random opaque and transparent pixels: the transparent ones keep a colour,
// which a slot must not show.
Picture Seeded(int width, int height, uint32_t seed) {
  // The C++ standard fixes the sequence mt19937 yields for a seed, so a seed names the same
  // picture on every platform and a failing pixel can be reproduced.
  std::mt19937 rng(seed);
  Picture p{width, height, {}};
  for (int i = 0; i < width * height; ++i) {
    uint32_t v = rng();
    // The low three bits choose the kind: about one pixel in eight is fully transparent, one in
    // eight takes its alpha from the top byte and the rest are opaque. For v = 0x80402001 the low
    // bits are 1, so alpha is 0x80, with r 0x20, g 0x40 and b 0x80.
    uint8_t alpha = (v & 7) == 0 ? 0 : (v & 7) == 1 ? uint8_t(v >> 24) : 0xFF;
    p.pixels.push_back({uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), alpha});
  }
  return p;
}

// Icon files, DIBs and PE structures are little-endian, so the low byte goes first whatever the
// host's byte order is.
void Put16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}
// The low half goes first: 0x01020304 is appended as 04 03 02 01. The conversion to uint16_t drops
// the upper half, which the second call then writes.
void Put32(std::string& out, uint32_t v) {
  Put16(out, uint16_t(v));
  Put16(out, uint16_t(v >> 16));
}

// A BITMAPINFOHEADER as icons carry it. Its height is twice the image's because it counts the
// colour rows and the rows of the mask that follows them, so a 32x32 image says 64.
std::string InfoHeader(int width, int height, int bits, uint32_t colours) {
  std::string h;
  Put32(h, 40);
  Put32(h, uint32_t(width));
  Put32(h, uint32_t(2 * height));
  Put16(h, 1);
  Put16(h, uint16_t(bits));
  // The last six fields are compression, image size, two resolutions, colours used and colours
  // important. With the 16 bytes before them they make up the 40 the first field promises.
  for (uint32_t v : {0u, 0u, 0u, 0u, colours, 0u}) Put32(h, v);
  return h;
}

// Builds the one-bit mask that follows the colour rows, asking the callback for each pixel so that
// alpha and palette images can share it. A set bit means transparent, and the leftmost pixel is
// the highest bit of its byte.
std::string AndMask(const Picture& p, const std::function<bool(int, int)>& transparent) {
  std::string mask;
  // DIB rows are padded to whole 32-bit words. A width of 16 gives 47 / 32 * 4 = 4 bytes although
  // two would hold the bits, and a width of 48 gives 79 / 32 * 4 = 8.
  size_t stride = size_t((p.width + 31) / 32 * 4);
  // Rows are stored bottom first, so the picture's last row is written first. The colour rows run
  // in the same direction, and the two must agree or the mask would be upside down against the
  // image.
  for (int y = p.height - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < p.width; ++x)
      if (transparent(x, y)) row[size_t(x) / 8] = char(row[size_t(x) / 8] | (0x80 >> (x % 8)));
    mask += row;
  }
  return mask;
}

// A 32-bit DIB with alpha.
std::string Dib32Of(const Picture& p) {
  // No palette follows a 32-bit header, hence the colour count of 0. A row of four-byte pixels is
  // already a multiple of four bytes, so no padding is needed here as it is in PaletteDib.
  std::string out = InfoHeader(p.width, p.height, 32, 0);
  for (int y = p.height - 1; y >= 0; --y)
    for (int x = 0; x < p.width; ++x) {
      const Rgba& c = p.At(x, y);
      out += {char(c.b), char(c.g), char(c.r), char(c.a)};
    }
  // A pixel is masked out when its alpha is below half. FillBothSlotsAs32BitImages checks the mask
  // the builder writes against the same threshold.
  return out + AndMask(p, [&](int x, int y) { return p.At(x, y).a < 0x80; });
}

// A palette DIB of 4 or 8 bits: pixel colours come from a seeded palette,
// transparency from the mask alone. *shown is what the slot must show.
std::string PaletteDib(int size, int bits, uint32_t seed, Picture& shown) {
  // One generator supplies the palette first, then an index and a hole for each pixel in turn.
  // Changing the order of these draws changes every picture built from the seed, though shown
  // would still match the DIB.
  std::mt19937 rng(seed);
  const int colours = 1 << bits;
  std::vector<Rgba> palette;
  for (int i = 0; i < colours; ++i) {
    uint32_t v = rng();
    palette.push_back({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0xFF});
  }
  std::vector<int> index(size_t(size) * size_t(size));
  std::vector<bool> hole(index.size());
  for (size_t i = 0; i < index.size(); ++i) {
    index[i] = int(rng() % uint32_t(colours));
    // About one pixel in five is a hole. Its index still names a random palette colour in the
    // image data, so a reader that ignored the mask would show that colour and fail the
    // comparison.
    hole[i] = rng() % 5 == 0;
  }
  shown = Picture{size, size, {}};
  // Holes are expected as all zero, colour included, which is how Agree wants a fully transparent
  // pixel to look in the slot.
  for (size_t i = 0; i < index.size(); ++i) shown.pixels.push_back(hole[i] ? Rgba{0, 0, 0, 0} : palette[size_t(index[i])]);
  std::string out = InfoHeader(size, size, bits, uint32_t(colours));
  // Palette entries are blue, green, red and a reserved byte. The reserved byte is 0 here, so a
  // reader that took it for alpha would make the whole image transparent.
  for (const Rgba& c : palette) out += {char(c.b), char(c.g), char(c.r), 0};
  // The row's length in bits is rounded up to 32-bit words: 16 pixels of 4 bits give 95 / 32 * 4 =
  // 8 bytes, 32 pixels of 8 bits give 287 / 32 * 4 = 32.
  size_t stride = size_t((size * bits + 31) / 32 * 4);
  for (int y = size - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < size; ++x) {
      int v = index[size_t(y) * size_t(size) + size_t(x)];
      size_t bit = size_t(x) * size_t(bits);
      // The leftmost pixel takes the high bits of its byte. With 4 bits, x = 0 is shifted by 8 - 4
      // - 0 = 4 and x = 1 by 8 - 4 - 4 = 0; with 8 bits the shift is always 0. The row starts as
      // zeros, so or-ing is enough.
      row[bit / 8] = char(row[bit / 8] | (v << (8 - bits - bit % 8)));
    }
    out += row;
  }
  // The mask comes from hole rather than from shown's alpha; shown only lends its width and height
  // to AndMask.
  return out + AndMask(shown, [&](int x, int y) { return hole[size_t(y) * size_t(size) + size_t(x)]; });
}

// Encodes with libpng's simplified API in two calls, the first only to learn the size. A failure
// gives an empty string, which then surfaces as a refused icon in the test that uses it.
std::string PngOf(const Picture& p) {
  png_image image;
  // libpng requires the control structure to be zeroed, its opaque pointer above all, before the
  // version and the format are filled in.
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(p.width);
  image.height = png_uint_32(p.height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba;
  for (const Rgba& c : p.pixels) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
  png_alloc_size_t size = 0;
  // With a null buffer nothing is written and size receives the number of bytes needed. The row
  // stride of 0 tells libpng that the rows are packed without gaps, as rgba is.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return "";
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return "";
  // The second call sets size to the bytes it really wrote, so the string is cut to that length
  // and no trailing zeros count as image data.
  out.resize(size);
  return out;
}

// One image of an icon file: what its directory entry claims and the bytes it points to. The two
// are independent, so a row can claim 0x0 for a 256-pixel PNG or give a header that disagrees with
// its entry.
struct IconPart {
  int width, height, bits;
  std::string data;
};

// Writes the six-byte header, a 16-byte entry for each part and then the images in the order of
// the entries. Nothing is checked, so tests can also build directories the reader must refuse.
std::string IcoFile(const std::vector<IconPart>& parts) {
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, uint16_t(parts.size()));
  // The first image starts right behind the directory, for two parts at 6 + 16 * 2 = 38. Each
  // entry then moves the offset on by its own size, which holds only while the data is appended in
  // the same order below.
  size_t offset = 6 + 16 * parts.size();
  for (const IconPart& p : parts) {
    // Width and height have one byte each, and by the format's convention 256 is stored as 0,
    // which is what the masking yields.
    out += char(p.width & 0xFF);
    out += char(p.height & 0xFF);
    // The colour count is 16 for 4-bit images. For 8-bit ones 1 << 8 = 256 does not fit the byte
    // and becomes 0, the value the format uses for 256 colours or more.
    out += char(p.bits <= 8 ? 1 << p.bits : 0);
    out += '\0';
    Put16(out, 1);
    Put16(out, uint16_t(p.bits));
    Put32(out, uint32_t(p.data.size()));
    Put32(out, uint32_t(offset));
    offset += p.data.size();
  }
  for (const IconPart& p : parts) out += p.data;
  return out;
}

// ---- the stub with the real resources -------------------------------------------

std::string ProjectVersion() {
  // The version is read from the project's own CMakeLists.txt so that the test stub carries the
  // version a real build would. It is empty if the project line does not match, and the step for
  // the version information then gets no version argument.
  std::string text = ReadFile(std::string(SFX_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch m;
  return std::regex_search(text, m, std::regex(R"(project\(\w+ VERSION ([0-9.]+))")) ? m[1].str() : "";
}

// Builds the stub once for the whole program, before the first test. The result is passed through
// the two statics: Path is set only after every step has succeeded, and a non-empty Error makes
// the fixtures skip their tests with that text as the reason.
class RealStub : public testing::Environment {
 public:
  static std::string Path, Error;
  void SetUp() override {
    // Missing tools are reported by name before any step runs, so a machine without the cross
    // compiler skips these tests instead of failing them.
    for (const char* tool : {"i686-w64-mingw32-gcc", "i686-w64-mingw32-windres", "python3"})
      if (!HaveTool(tool)) {
        Error = std::string(tool) + " is not installed";
        return;
      }
    const std::string source = SFX_SOURCE_DIR, dir = dir_.Path();
    WriteFile(dir_ / "tiny.c", "#include <windows.h>\nint WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { return 0; }\n");
    // The order matters: the icon, the version information and the padded dialog must exist before
    // resources.rc is compiled with their directory on its include path, and the link needs the
    // resulting object. The first step that fails ends the set-up with its command and error
    // output.
    for (const std::string& step :
         {"python3 " + Quote(source + "/scripts/make-icon.py") + " " + Quote(dir_ / "MnIcon.ico"),
          "python3 " + Quote(source + "/scripts/make-versioninfo.py") + " " + ProjectVersion() + " " + Quote(dir_ / "version.bin"),
          "i686-w64-mingw32-windres -I" + Quote(source + "/src") + " -O res " + Quote(source + "/src/maindialog.rc") + " " +
              Quote(dir_ / "maindialog.res"),
          "python3 " + Quote(source + "/scripts/pad-dialog.py") + " " + Quote(dir_ / "maindialog.res") + " " +
              Quote(dir_ / "maindialog.bin"),
          "i686-w64-mingw32-windres -I" + Quote(source + "/src") + " -I" + Quote(dir) + " -O coff " +
              Quote(source + "/src/resources.rc") + " " + Quote(dir_ / "res.o"),
          "i686-w64-mingw32-gcc -Os -s -mwindows -o " + Quote(dir_ / "linked.exe") + " " + Quote(dir_ / "tiny.c") + " " +
              Quote(dir_ / "res.o")}) {
      RunResult r = Shell(step);
      if (r.status != 0) {
        Error = step + ": " + r.err;
        return;
      }
    }
    std::string bytes = ReadFile(dir_ / "linked.exe");
    // The linked program may be smaller than the stub but not larger, since the resize below would
    // otherwise cut bytes off its end.
    if (bytes.size() > size_t(StubSize)) {
      Error = "the linked test stub is larger than the stub";
      return;
    }
    // Zero bytes appended after the last section belong to no section, so the image stays a valid
    // PE while the file gets the exact size the builder expects of a stub.
    bytes.resize(size_t(StubSize), '\0');
    Path = dir_ / "stub.exe";
    WriteFile(Path, bytes);
  }

 private:
  TempDir dir_;
};
std::string RealStub::Path, RealStub::Error;
// The call runs during static initialisation, ahead of main, and googletest takes ownership of the
// object. The variable exists only so that the call can stand at namespace scope. The two statics
// are defined before it, so they are constructed first.
const auto* const Registered = testing::AddGlobalTestEnvironment(new RealStub);

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The pixels of a slot of a PE image, decoded here from its 32-bit DIB.
struct Slot {
  // bits and groupBytes are what the group's directory says about the image, and dib is what the
  // icon resource holds. They are kept apart so that a test can compare the one with the other.
  int width = 0, height = 0, bits = 0;
  uint32_t groupBytes = 0;
  std::vector<uint8_t> dib;
  Picture picture;
};

// Reads the icon resources back without the builder's icon code; only the resource directory is
// walked with PeImage. Any failure returns an empty list, which the caller's check on the number
// of slots turns into a test failure.
std::vector<Slot> Slots(const std::vector<uint8_t>& image) {
  std::vector<Slot> slots;
  PeImage pe;
  std::string error;
  if (!pe.Parse(image, error)) return slots;
  const ResourceEntry* group = nullptr;
  for (const ResourceEntry& r : pe.Resources())
    if (r.type == ResourceGroupIcon && !group) group = &r;
  if (!group) return slots;
  const uint8_t* g = &image[group->dataAt];
  // Bytes 4 and 5 of the group's header are the number of images. Entries follow at offset 6 and
  // are 14 bytes long, two fewer than in an icon file, because they end in a 16-bit resource id
  // instead of a 32-bit file offset.
  for (int i = 0; i < (g[4] | g[5] << 8); ++i) {
    const uint8_t* e = g + 6 + 14 * i;
    Slot s;
    s.width = e[0];
    s.height = e[1];
    s.bits = e[6] | e[7] << 8;
    s.groupBytes = uint32_t(e[8] | e[9] << 8 | e[10] << 16 | e[11] << 24);
    const ResourceEntry* icon = pe.Find(ResourceIcon, uint32_t(e[12] | e[13] << 8));
    // An entry naming an icon that does not exist drops the slots read so far as well, so a broken
    // group cannot pass for a shorter one.
    if (!icon) return {};
    s.dib.assign(image.begin() + long(icon->dataAt), image.begin() + long(icon->dataAt + icon->size));
    s.picture = Picture{s.width, s.height, {}};
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width && s.bits == 32; ++x) {
        // Skips the 40-byte header and counts rows from the bottom: the top left pixel of a 32x32
        // slot is at 40 + 31 * 32 * 4 = 4008. For other depths the loop does not run and the
        // picture stays empty, so the depth must be checked before the pixels are used.
        const uint8_t* p = &s.dib[40 + (size_t(s.height - 1 - y) * size_t(s.width) + size_t(x)) * 4];
        s.picture.pixels.push_back({p[2], p[1], p[0], p[3]});
      }
    slots.push_back(s);
  }
  return slots;
}

// ---- icon forms, each into both slots ------------------------------------------------

// How a row's slots are expected: the picture itself (exact size) or one
// that a scaling must come close to.
struct IconRow {
  const char* name;
  std::function<std::string(Picture& want32, Picture& want16)> make;  // the .ico; fills the expected pictures
  // 0 where the image has the slot's exact size and must arrive unchanged, 1 where scaling may
  // round differently from the expected picture.
  int tolerance;  // per channel
};

// The colour a slot shows for an expected pixel: nothing where it is
// transparent.
bool Agree(const Rgba& got, const Rgba& want, int tolerance) {
  // A fully transparent pixel must be zero in every channel whatever the tolerance, so a colour
  // hidden under zero alpha, as Seeded and Blocks leave there, may not survive.
  if (want.a == 0) return got.a == 0 && got.r == 0 && got.g == 0 && got.b == 0;
  return std::abs(got.a - want.a) <= tolerance && std::abs(got.r - want.r) <= tolerance &&
         std::abs(got.g - want.g) <= tolerance && std::abs(got.b - want.b) <= tolerance;
}

// 4x4 blocks of one colour each, and in every block's corner 2x2 one
// opaque pixel and three transparent ones of another colour: area
// averaging on premultiplied alpha keeps the colour and quarters the alpha.
Picture Blocks(int size, uint32_t seed) {
  // size must be a multiple of 4, or the last block would write past the end of the pixels.
  std::mt19937 rng(seed);
  Picture p{size, size, std::vector<Rgba>(size_t(size) * size_t(size))};
  for (int by = 0; by < size; by += 4)
    for (int bx = 0; bx < size; bx += 4) {
      uint32_t v = rng();
      Rgba c{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0xFF};
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x) {
          bool corner = x < bx + 2 && y < by + 2;
          // Of the corner's four pixels only the first keeps the block's colour. The other three
          // are transparent with red and green inverted and blue full, so an average that ignored
          // alpha would visibly shift the colour.
          p.pixels[size_t(y) * size_t(size) + size_t(x)] =
              corner && (x != bx || y != by) ? Rgba{uint8_t(~c.r), uint8_t(~c.g), 0xFF, 0} : c;
        }
    }
  return p;
}

Picture Shrunk(const Picture& blocks, int size) {
  // One output pixel per (blocks.width / size) square; blocks are 4x4.
  int f = blocks.width / size;
  // Only factors of 2 and 4 give the right picture here: 64 to 32 and 64 to 16. With 2 a pixel
  // covers a quarter of a block, with 4 a whole one.
  Picture out{size, size, {}};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The integer division rounds down to the origin of the block: with f = 2, x = 3 reads from
      // source column 6, and 6 / 4 * 4 = 4.
      int bx = x * f / 4 * 4, by = y * f / 4 * 4;
      Rgba c = blocks.At(bx + 3, by + 3);  // the block's plain part
      bool corner = f == 2 && (x * f) % 4 == 0 && (y * f) % 4 == 0;
      // For f = 2 the corner's square has one opaque pixel of four, 255 / 4 = 63.75, so alpha is
      // 64. For f = 4 every pixel averages a block with 13 opaque pixels of 16, 255 * 13 / 16 =
      // 207.2, written as 255 - 48 = 207. In both cases the colour stays the block's own.
      out.pixels.push_back(corner ? Rgba{c.r, c.g, c.b, 64} : f == 4 ? Rgba{c.r, c.g, c.b, uint8_t(255 - 48)} : c);
    }
  return out;
}

// A horizontal ramp, opaque: bilinear growth keeps it a ramp.
Picture Ramp(int width, int height) {
  // Red rises from 0 to 255 across the width and green by 16 a row. width must be at least 2
  // because of the divisor, and height at most 16 or green would wrap round.
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back({uint8_t(x * 255 / (width - 1)), uint8_t(y * 16), 0x80, 0xFF});
  return p;
}

// Computes in floating point what the builder's enlargement must come within one step of. The
// source needs at least two pixels each way, because every sample blends a pixel with its right
// and lower neighbours.
Picture Grown(const Picture& ramp, int size) {
  Picture out{size, size, {}};
  auto sample = [&](int n, int i) {  // centres aligned, clamped at the edges
    // For 8 pixels grown to 32, output 0 maps to 0.5 * 8 / 32 - 0.5 = -0.375, clamped to 0, and
    // output 31 to 7.375, clamped to 7. The outermost outputs thus repeat the edge pixel instead
    // of reaching beyond it.
    double at = std::clamp((i + 0.5) * n / size - 0.5, 0.0, double(n - 1));
    // k stops at n - 2 so that k + 1 is still a pixel. At the right edge of 8, at = 7 gives k = 6
    // with a fraction of 1, which is pixel 7 alone.
    int k = std::min(int(at), n - 2);
    return std::pair<int, double>(k, at - k);
  };
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      auto [kx, fx] = sample(ramp.width, x);
      auto [ky, fy] = sample(ramp.height, y);
      // Blends along x in the two rows first and then between the rows. channel picks one colour
      // component, so the same arithmetic serves red, green and blue; alpha needs none, as the
      // ramp is opaque.
      auto mix = [&](auto channel) {
        double top = channel(ramp.At(kx, ky)) * (1 - fx) + channel(ramp.At(kx + 1, ky)) * fx;
        double bottom = channel(ramp.At(kx, ky + 1)) * (1 - fx) + channel(ramp.At(kx + 1, ky + 1)) * fx;
        return uint8_t(std::lround(top * (1 - fy) + bottom * fy));
      };
      out.pixels.push_back({mix([](const Rgba& c) { return c.r; }), mix([](const Rgba& c) { return c.g; }),
                            mix([](const Rgba& c) { return c.b; }), 0xFF});
    }
  return out;
}

// Each row returns an icon file and fills in what the 32 and 16 pixel slots must show. The order
// of the images in the directory varies between rows, so a reader that relied on position would
// fail at least one.
const IconRow IconRows[] = {
    {"Bmp32WithAlphaAtBothSizes",
     [](Picture& w32, Picture& w16) {
       w32 = Seeded(32, 32, 11);
       w16 = Seeded(16, 16, 12);
       return IcoFile({{16, 16, 32, Dib32Of(w16)}, {32, 32, 32, Dib32Of(w32)}});
     },
     0},
    {"Bmp8And4WithPalettesAndMasks",
     [](Picture& w32, Picture& w16) {
       std::string eight = PaletteDib(32, 8, 21, w32), four = PaletteDib(16, 4, 22, w16);
       return IcoFile({{32, 32, 8, eight}, {16, 16, 4, four}});
     },
     0},
    {"PngAtBothSizes",
     [](Picture& w32, Picture& w16) {
       w32 = Seeded(32, 32, 31);
       w16 = Seeded(16, 16, 32);
       return IcoFile({{32, 32, 32, PngOf(w32)}, {16, 16, 32, PngOf(w16)}});
     },
     0},
    {"MostColoursWinsAtTheSameSize",
     [](Picture& w32, Picture& w16) {
       // The pictures of the 4-bit images are thrown away: those images come first in the
       // directory and have the right sizes, so a reader that took the first match would show them
       // and miss the seeded 32-bit pictures.
       Picture poor;
       std::string four32 = PaletteDib(32, 4, 41, poor), four16 = PaletteDib(16, 4, 42, poor);
       w32 = Seeded(32, 32, 43);
       w16 = Seeded(16, 16, 44);
       return IcoFile({{32, 32, 4, four32}, {16, 16, 4, four16}, {32, 32, 32, PngOf(w32)}, {16, 16, 32, Dib32Of(w16)}});
     },
     0},
    {"DibsWhoseHeaderGivesTheHeightUndoubled",
     [](Picture& w32, Picture& w16) {
       w32 = Seeded(32, 32, 61);
       w16 = Seeded(16, 16, 62);
       std::string large = Dib32Of(w32), small = Dib32Of(w16);
       // The header's height sits at offset 8, little-endian. The doubled values 64 and 32 fit in
       // its low byte, so replacing that one byte is enough. The mask still follows the colour
       // rows, only the header no longer counts it.
       large[8] = 32;  // biHeight as the directory gives it, as a few writers do
       small[8] = 16;
       return IcoFile({{32, 32, 32, large}, {16, 16, 32, small}});
     },
     0},
    {"OnlyALargeImageScaledDown",
     [](Picture& w32, Picture& w16) {
       // Neither slot size is present, so both slots must be derived from the one 64x64 image, the
       // larger by a factor of 2 and the smaller by 4.
       Picture big = Blocks(64, 51);
       w32 = Shrunk(big, 32);
       w16 = Shrunk(big, 16);
       return IcoFile({{64, 64, 32, PngOf(big)}});
     },
     1},
    // As many entries as an icon may list, alternating between two images.
    {"EntriesAtTheBound",
     [](Picture& w32, Picture& w16) {
       w32 = Seeded(32, 32, 71);
       w16 = Seeded(16, 16, 72);
       // All images of one size are identical, so the expected pictures hold whichever of the
       // equal candidates the reader picks.
       std::vector<IconPart> parts;
       for (size_t i = 0; i < MaxIconImages; ++i)
         parts.push_back(i % 2 ? IconPart{16, 16, 32, Dib32Of(w16)} : IconPart{32, 32, 32, PngOf(w32)});
       return IcoFile(parts);
     },
     0},
    {"OnlyASmallImageScaledUp",
     [](Picture& w32, Picture& w16) {
       Picture small = Ramp(8, 8);
       w32 = Grown(small, 32);
       w16 = Grown(small, 16);
       return IcoFile({{8, 8, 32, Dib32Of(small)}});
     },
     1},
};

// googletest finds this by argument-dependent lookup and prints the row's name in messages;
// without it, it would dump the bytes of the struct.
void PrintTo(const IconRow& row, std::ostream* os) { *os << row.name; }

class IconForms : public testing::TestWithParam<IconRow> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so the bodies may rely on
    // RealStub::Path being a usable stub.
    if (!RealStub::Error.empty()) GTEST_SKIP() << RealStub::Error;
    MakeTree(dir_ / "src");
  }
  TempDir dir_;
};

// Goes the whole way through the command line tool: the icon file is written to disk, make fills
// the stub and the output's resources are decoded again by Slots.
TEST_P(IconForms, FillBothSlotsAs32BitImages) {
  Picture want32, want16;
  WriteFile(dir_ / "app.ico", GetParam().make(want32, want16));
  RunResult made = Make(RealStub::Path, dir_ / "src", dir_ / "out.exe", {"--icon", dir_ / "app.ico", "-q"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<Slot> slots = Slots(Bytes(ReadFile(dir_ / "out.exe")));
  ASSERT_EQ(slots.size(), StubIconSlots.size());
  for (const Slot& s : slots) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    // s is a reference into the vector, so its distance from the start is the slot's index. The
    // order of the output's group must match the order of StubIconSlots.
    const size_t at = size_t(&s - slots.data());
    ASSERT_EQ(s.width, StubIconSlots[at].width) << "the icon is read for the stub's own slots";
    ASSERT_EQ(s.height, StubIconSlots[at].height);
    // Must hold before any pixel is read: Slots decodes only 32-bit images and leaves the picture
    // of others empty.
    ASSERT_EQ(s.bits, 32);
    ASSERT_EQ(s.groupBytes, s.dib.size()) << "the group's entry gives the image's bytes";
    // Header, colour rows and padded mask rows: for 32x32 that is 40 + 4096 + 128 = 4264 bytes,
    // for 16x16 it is 40 + 1024 + 64 = 1128.
    ASSERT_EQ(s.dib.size(), 40 + size_t(s.width) * s.height * 4 + size_t((s.width + 31) / 32 * 4) * s.height);
    const Picture& want = s.width == 32 ? want32 : want16;
    ASSERT_EQ(want.pixels.size(), s.picture.pixels.size());
    // Every mismatch is counted, but only the first three are described, so a wholly wrong image
    // does not flood the output with a thousand messages.
    int wrong = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (!Agree(s.picture.At(x, y), want.At(x, y), GetParam().tolerance) && wrong++ < 3) {
          const Rgba &g = s.picture.At(x, y), &w = want.At(x, y);
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(g.r) << " " << int(g.g) << " " << int(g.b) << " "
                        << int(g.a) << ", want " << int(w.r) << " " << int(w.g) << " " << int(w.b) << " " << int(w.a);
        }
    EXPECT_EQ(wrong, 0);
    // The mask follows alpha, for systems that draw without it.
    size_t stride = size_t((s.width + 31) / 32 * 4), maskAt = 40 + size_t(s.width) * s.height * 4;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        // The shift binds tighter than the &, so the byte is moved right until the pixel's bit is
        // lowest and then isolated. For x = 0 the shift is 7, the highest bit.
        bool masked = s.dib[maskAt + size_t(s.height - 1 - y) * stride + size_t(x) / 8] >> (7 - x % 8) & 1;
        ASSERT_EQ(masked, s.picture.At(x, y).a < 0x80) << x << "," << y;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, IconForms, testing::ValuesIn(IconRows),
                         [](const testing::TestParamInfo<IconRow>& info) { return std::string(info.param.name); });

// ---- which images are decoded -------------------------------------------------------

// Only the images the slots choose are decoded, each once: a directory may
// list many, or one image many times, and needs no more memory for that.
struct ChoiceRow {
  // Rows for ReadIconFile alone, which is called directly with the stub's slot sizes; these tests
  // need neither the cross toolchain nor the built stub.
  const char* name;
  std::function<std::string()> make;  // the .ico
  std::vector<int> decoded;           // the widths of the images decoded, in directory order
};

const ChoiceRow ChoiceRows[] = {
    {"ExactSizesAmongOthers",
     [] {
       // The 48 and 256 pixel images serve no slot once 16 and 32 are there. An entry of 0x0
       // stands for 256x256. The chosen widths are expected as 16, 32 because that is their order
       // in the directory, not the order of the slots.
       return IcoFile({{48, 48, 32, Dib32Of(Seeded(48, 48, 81))}, {16, 16, 32, Dib32Of(Seeded(16, 16, 83))},
                       {32, 32, 32, PngOf(Seeded(32, 32, 82))}, {0, 0, 32, PngOf(Seeded(256, 256, 84))}});
     },
     {16, 32}},
    {"NearestLargerForBoth",
     [] { return IcoFile({{8, 8, 32, Dib32Of(Seeded(8, 8, 85))}, {48, 48, 32, Dib32Of(Seeded(48, 48, 86))}, {24, 24, 32, PngOf(Seeded(24, 24, 87))}}); },
     {48, 24}},
    {"OneImageListedAtTheBound",
     [] {
       // The directory is built by hand: the one entry IcoFile made is copied MaxIconImages times
       // and the image appended once. Both slots must then settle on the same image, and it must
       // be decoded a single time.
       std::string png = PngOf(Seeded(256, 256, 88));
       std::string ico = IcoFile({{0, 0, 32, png}});
       // Every entry points at the one image.
       std::string entry = ico.substr(6, 16);
       // Bytes 12 to 15 of an entry are the image's file offset. It has to be moved from behind
       // one entry to behind all of them, since the copies push the image back.
       Zip::Set32(reinterpret_cast<uint8_t*>(&entry[12]), uint32_t(6 + 16 * MaxIconImages));
       std::string out = ico.substr(0, 6);
       // Bytes 4 and 5 of the header are the number of entries, which still says 1 in the copied
       // header.
       Zip::Set16(reinterpret_cast<uint8_t*>(&out[4]), uint16_t(MaxIconImages));
       for (size_t i = 0; i < MaxIconImages; ++i) out += entry;
       return out + png;
     },
     {256}},
};

void PrintTo(const ChoiceRow& row, std::ostream* os) { *os << row.name; }

class IconChoice : public testing::TestWithParam<ChoiceRow> {};

TEST_P(IconChoice, DecodesOnlyTheImagesTheSlotsChoose) {
  std::vector<IconImage> images;
  std::string error;
  ASSERT_TRUE(ReadIconFile(Bytes(GetParam().make()), StubIconSlots, images, error)) << error;
  std::vector<int> widths;
  for (const IconImage& i : images) {
    widths.push_back(i.width);
    EXPECT_EQ(i.rgba.size(), size_t(i.width) * size_t(i.height) * 4);
  }
  // Comparing the whole list checks the choice, the order and that nothing is decoded twice at
  // once.
  EXPECT_EQ(widths, GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Directories, IconChoice, testing::ValuesIn(ChoiceRows),
                         [](const testing::TestParamInfo<ChoiceRow>& info) { return std::string(info.param.name); });

// ---- refusals ----------------------------------------------------------------------

struct RefusalRow {
  // options both prepares the input in the test's directory and returns the arguments naming it.
  // message is a fragment searched for in the error output, so the text around it may change
  // freely.
  const char* name;
  std::function<std::vector<std::string>(const TempDir&)> options;  // writes what they name
  std::string message;
  int status = 1;  // 2: a value no stub could take, a usage error
};

// n counts repetitions, not bytes: a two-byte UTF-8 character repeated 63 times is 126 bytes long
// but 63 characters in UTF-16.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A valid icon of one image, which the rows below damage in a single place so that only that
// damage can be the reason for the refusal.
std::string GoodIco() { return IcoFile({{16, 16, 32, Dib32Of(Seeded(16, 16, 7))}}); }

// Limits count UTF-16 units: the emoji takes a surrogate pair, so 16 of them are 32 units, one
// over 31. Rows with status 2 fail on the option's value alone; the icon rows fail on a file's
// contents and keep the default status 1.
const RefusalRow RefusalRows[] = {
    {"TextOneOverItsRoom", [](const TempDir&) { return std::vector<std::string>{"--version-info", "LegalCopyright=" + Repeat("x", 128)}; },
     "the LegalCopyright is 128 characters in UTF-16, 1 over the limit of 127", 2},
    {"CharactersOutsideTheBmpCountTwice",
     [](const TempDir&) { return std::vector<std::string>{"--version-info", "FileVersion=" + Repeat("\xF0\x9F\x98\x80", 16)}; },
     "the FileVersion is 32 characters in UTF-16, 1 over the limit of 31", 2},
    {"UnknownKey", [](const TempDir&) { return std::vector<std::string>{"--version-info", "Colour=red"}; },
     "unknown version information key \"Colour\"", 2},
    {"NumberOfFiveParts", [](const TempDir&) { return std::vector<std::string>{"--version-info", "FileVersionNumber=1.2.3.4.5"}; },
     "the FileVersionNumber \"1.2.3.4.5\" is no version number", 2},
    {"TextNotUtf8", [](const TempDir&) { return std::vector<std::string>{"--version-info", "Comments=caf\xE9"}; },
     "the Comments is not valid UTF-8", 2},
    {"BannerOneOverItsRoom", [](const TempDir&) { return std::vector<std::string>{"--banner", std::string(BannerRoom + 1, 'b')}; },
     "the banner is 64 characters in UTF-16, 1 over the limit of 63", 2},
    {"BannerOutsideTheCodePage", [](const TempDir&) { return std::vector<std::string>{"--banner", "\xE2\x98\x83"}; },
     "the banner cannot be stored: \"\xE2\x98\x83\" cannot be represented", 2},
    {"BannerWithAControlCharacter", [](const TempDir&) { return std::vector<std::string>{"--banner", "a\tb"}; },
     "the banner contains the control character \\x09 at byte 1", 2},
    {"ProductNameLedCaptionOutsideTheCodePage",
     [](const TempDir&) { return std::vector<std::string>{"--version-info", "ProductName=\xE6\x97\xA5"}; },
     "the caption cannot be stored: \"\xE6\x97\xA5\" cannot be represented in Windows-1252 (it follows ProductName unless given)", 2},
    {"IcoDirectoryCutShort",
     [](const TempDir& d) {
       std::string ico = GoodIco();
       // The header now promises three images, which need 6 + 3 * 16 = 54 bytes, while the file
       // written below ends after 6 + 16 + 8 = 30. Those are the two numbers in the message.
       ico[4] = 3;  // three images, one entry's room
       WriteFile(d / "bad.ico", ico.substr(0, 6 + 16 + 8));
       return std::vector<std::string>{"--icon", d / "bad.ico"};
     },
     "the icon directory is cut short: 3 images need 54 bytes, the file has 30"},
    {"IcoImagePastTheEnd",
     [](const TempDir& d) {
       std::string ico = GoodIco();
       // One missing byte is enough: the entry still gives the full size, so the image's end lies
       // one past the file's.
       WriteFile(d / "bad.ico", ico.substr(0, ico.size() - 1));
       return std::vector<std::string>{"--icon", d / "bad.ico"};
     },
     "image 1 lies outside the file"},
    {"IcoPngThatDoesNotDecode",
     [](const TempDir& d) {
       std::string png = PngOf(Seeded(16, 16, 9));
       // The signature and the IHDR chunk take the first 8 + 25 = 33 bytes and the closing IEND
       // chunk the last 12. They stay intact, so the file is still recognised as a PNG of the
       // right size and fails only when it is decoded.
       for (size_t i = 40; i < png.size() - 12; ++i) png[i] = char(png[i] ^ 0x5A);  // the image data, not its header
       WriteFile(d / "bad.ico", IcoFile({{16, 16, 32, png}}));
       return std::vector<std::string>{"--icon", d / "bad.ico"};
     },
     "image 1: a PNG image that does not decode"},
    {"IcoDirectoryOverTheBound",
     [](const TempDir& d) {
       // Every image is valid and the directory complete, so only the count, one over the bound,
       // can cause the refusal.
       std::vector<IconPart> parts(MaxIconImages + 1, IconPart{16, 16, 32, Dib32Of(Seeded(16, 16, 8))});
       WriteFile(d / "bad.ico", IcoFile(parts));
       return std::vector<std::string>{"--icon", d / "bad.ico"};
     },
     "the icon directory lists " + std::to_string(MaxIconImages + 1) + " images"},
    {"CursorFile",
     [](const TempDir& d) {
       std::string ico = GoodIco();
       // Byte 2 is the low byte of the type: 1 is an icon, 2 a cursor. The rest of the layout is
       // the same.
       ico[2] = 2;
       WriteFile(d / "bad.ico", ico);
       return std::vector<std::string>{"--icon", d / "bad.ico"};
     },
     "not an icon file (no ICONDIR of type 1)"},
};

void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

class BrandRefusals : public testing::TestWithParam<RefusalRow> {
 protected:
  void SetUp() override {
    if (!RealStub::Error.empty()) GTEST_SKIP() << RealStub::Error;
    MakeTree(dir_ / "src");
  }
  TempDir dir_;
};

TEST_P(BrandRefusals, SayWhyAndWriteNothing) {
  std::vector<std::string> options = GetParam().options(dir_);
  RunResult made = Make(RealStub::Path, dir_ / "src", dir_ / "out.exe", options);
  EXPECT_EQ(made.status, GetParam().status) << made.err;
  EXPECT_NE(made.err.find(GetParam().message), std::string::npos) << made.err;
  // The two kinds of failure end differently: status 1 says that nothing was written, status 2
  // points to the usage text.
  EXPECT_NE(made.err.find(GetParam().status == 1 ? "nothing written" : "--help for usage"), std::string::npos) << made.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, BrandRefusals, testing::ValuesIn(RefusalRows),
                         [](const testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

// ---- the stub, the PE and other tools ----------------------------------------------------

class BrandedPe : public testing::Test {
 protected:
  void SetUp() override {
    if (!RealStub::Error.empty()) GTEST_SKIP() << RealStub::Error;
    MakeTree(dir_ / "src");
    // The file has no 32 pixel image, so the large slot is scaled down from the 48 pixel PNG while
    // the small one is converted from a palette DIB. The tests of this fixture thus brand with
    // both a scaled and an exact image.
    WriteFile(dir_ / "app.ico", IcoFile({{48, 48, 32, PngOf(Seeded(48, 48, 5))}, {16, 16, 8, PaletteDib(16, 8, 6, ignored_)}}));
  }
  // Brands with the icon and four version strings that OtherToolsReadItAndSigningStillWorks looks
  // for in the listing, so the two must change together. extra comes after them on the command
  // line.
  RunResult MakeBranded(const std::string& stub, const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> options = {"--icon", dir_ / "app.ico", "--version-info", "CompanyName=Example Ltd",
                                        "--version-info", "FileVersion=2.1.0.7 beta", "--version-info",
                                        "ProductVersion=3.0", "--version-info", "Comments=Grüße, ½ € ✓", "-q"};
    options.insert(options.end(), extra.begin(), extra.end());
    return Make(stub, dir_ / "src", out, options);
  }
  TempDir dir_;
  // Receives the expected pixels PaletteDib reports; these tests look at the structure of the
  // file, not at its pixels.
  Picture ignored_;
};

// The checksum as Microsoft's CheckSumMappedFile defines it, spelled out
// here on its own: 16-bit words with the carries folded in, the field as
// zero, an odd last byte on its own, plus the length.
uint32_t ReferenceChecksum(std::string file, size_t field) {
  // file is passed by value, so zeroing the checksum field changes a copy and the caller's bytes
  // keep the stored value for comparison.
  memset(&file[field], 0, 4);
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    sum += uint8_t(file[i]) | (i + 1 < file.size() ? uint8_t(file[i + 1]) << 8 : 0);
    // Folds the carry back in at every step: 0xFFFF + 2 = 0x10001 becomes 0x0001 + 1 = 2. The sum
    // therefore never exceeds 16 bits between steps.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum + file.size());
}

TEST_F(BrandedPe, ChecksumIsTheStandardOneOverTheWholeFile) {
  std::vector<size_t> lengths;
  for (const char* extra : {"x", "xx"}) {  // stored entries a byte apart: files of both parities
    SCOPED_TRACE(extra);
    WriteFile(dir_ / "src/extra.txt", extra);
    ASSERT_EQ(MakeBranded(RealStub::Path, dir_ / "out.exe").status, 0);
    std::string file = ReadFile(dir_ / "out.exe");
    lengths.push_back(file.size());
    PeImage pe;
    std::string error;
    // Only the first StubSize bytes are the PE image; the archive behind them is no part of it.
    // The checksum, by contrast, covers the whole file.
    ASSERT_TRUE(pe.Parse(Bytes(file.substr(0, size_t(StubSize))), error)) << error;
    uint32_t stored;
    memcpy(&stored, &file[pe.ChecksumAt()], 4);
    EXPECT_EQ(stored, ReferenceChecksum(file, pe.ChecksumAt()));
    // Fed in pieces of awkward sizes, the same.
    PeChecksum pieces(pe.ChecksumAt());
    // The sizes run 1, 4, 13, 40, 121, 364, 72 and so on. Odd pieces end in the middle of a 16-bit
    // word, so the class must carry the half word over to the next call. In the loop's step, at
    // advances by the old size before the new one is computed.
    for (size_t at = 0, step = 1; at < file.size(); at += step, step = step * 3 % 1021 + 1)
      pieces.Add(reinterpret_cast<const uint8_t*>(file.data()) + at, std::min(step, file.size() - at));
    EXPECT_EQ(pieces.Value(), stored);
  }
  ASSERT_EQ(lengths.size(), 2u);
  // Proves that the two extra files really gave one even and one odd length; without this the odd
  // last byte could go untested unnoticed.
  EXPECT_NE(lengths[0] % 2, lengths[1] % 2);
}

TEST_F(BrandedPe, OtherToolsReadItAndSigningStillWorks) {
  // These tools are needed only here, so their absence skips this test alone and leaves the rest
  // of the fixture running.
  for (const char* tool : {"wrestool", "icotool", "osslsigncode", "openssl", "i686-w64-mingw32-objdump"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  ASSERT_EQ(MakeBranded(RealStub::Path, dir_ / "out.exe").status, 0);
  const std::string out = Quote(dir_ / "out.exe");
  RunResult objdump = Shell("i686-w64-mingw32-objdump -p " + out);
  ASSERT_EQ(objdump.status, 0) << objdump.err;
  EXPECT_NE(objdump.out.find("Resource Directory [.rsrc]"), std::string::npos);
  // wrestool rebuilds an icon file from the group and its images, and icotool lists that file.
  // Success means that an independent reader accepts both the group's entries and the images they
  // name.
  RunResult group = Shell("wrestool -x --type=group_icon " + out + " > " + Quote(dir_ / "group.ico") + " && icotool -l " +
                          Quote(dir_ / "group.ico"));
  ASSERT_EQ(group.status, 0) << group.err;
  EXPECT_EQ(Lines(group.out), (std::vector<std::string>{
                                  "--icon --index=1 --width=32 --height=32 --bit-depth=32 --palette-size=0",
                                  "--icon --index=2 --width=16 --height=16 --bit-depth=32 --palette-size=0"}));
  RunResult version = Shell("wrestool -l --type=16 " + out);
  EXPECT_NE(version.out.find("type=version"), std::string::npos) << version.out;
  RunResult listed = Builder("list -v " + out);
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* line : {"icon: 32x32 (32 bits, 4264 bytes), 16x16 (32 bits, 1128 bytes)",
                           "version information: file 2.1.0.7, product 3.0.0.0", "  CompanyName: Example Ltd",
                           "  FileVersion: 2.1.0.7 beta", "  Comments: Grüße, ½ € ✓", "  ProductName: Tarvex SFX32"})
    EXPECT_NE(listed.out.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << listed.out;

  // A self-signed certificate made on the spot: it is its own issuer, which is why the same file
  // serves as the CA file when the signature is verified.
  RunResult cert = Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Throwaway Test Signer' -keyout " +
                         Quote(dir_ / "key.pem") + " -out " + Quote(dir_ / "cert.pem"));
  ASSERT_EQ(cert.status, 0) << cert.err;
  RunResult sign = Shell("osslsigncode sign -certs " + Quote(dir_ / "cert.pem") + " -key " + Quote(dir_ / "key.pem") +
                         " -n 'Tarvex test' -in " + out + " -out " + Quote(dir_ / "signed.exe"));
  ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
  RunResult check = Shell("osslsigncode verify -CAfile " + Quote(dir_ / "cert.pem") + " -in " + Quote(dir_ / "signed.exe"));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // Signing appends a certificate table to the file, so the builder must still find and verify its
  // archive when that is no longer the last thing in it.
  EXPECT_EQ(Builder("verify -q " + Quote(dir_ / "signed.exe")).status, 0);

  // Branding what is signed would break its signature: refused, saying so.
  RunResult again = MakeBranded(dir_ / "signed.exe", dir_ / "again.exe");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("is signed (its security directory holds a certificate), and changing its icon or version "
                           "information would break that signature"),
            std::string::npos)
      << again.err;
  EXPECT_FALSE(fs::exists(dir_ / "again.exe"));
}

// A section table whose address ranges overlap is no image the loader
// maps: an address would lie in two sections, and a resource's new size
// could move its data into the other one. Refused before anything is read.
TEST_F(BrandedPe, OverlappingSectionsAreRefused) {
  std::string stub = ReadFile(RealStub::Path);
  auto get32 = [&](size_t at) { return uint32_t(uint8_t(stub[at]) | uint8_t(stub[at + 1]) << 8 | uint8_t(stub[at + 2]) << 16 | uint32_t(uint8_t(stub[at + 3])) << 24); };
  // The field at 0x3C gives the offset of the PE signature. The section headers follow the 4-byte
  // signature, the 20-byte file header and the optional header, whose size is read from offset 20;
  // each is 40 bytes long.
  size_t pe = get32(0x3C);
  size_t optionalSize = uint8_t(stub[pe + 20]) | uint8_t(stub[pe + 21]) << 8;
  size_t second = pe + 24 + optionalSize + 40;  // the second section header
  uint32_t firstRva = get32(second - 40 + 12);
  // Offset 12 of a section header is its virtual address. The second section now starts 16 bytes
  // into the first one's range; its file bytes are untouched, so only the overlap of addresses is
  // wrong.
  for (int i = 0; i < 4; ++i) stub[second + 12 + i] = char((firstRva + 0x10) >> (8 * i));
  WriteFile(dir_ / "overlapping.exe", stub);
  RunResult made = MakeBranded(dir_ / "overlapping.exe", dir_ / "out.exe");
  EXPECT_EQ(made.status, 1) << made.err;
  EXPECT_NE(made.err.find("the section table is damaged (sections overlap)"), std::string::npos) << made.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
}

// Resource data may lie in a section other than the directory's. When that
// section's file bytes fall inside .rsrc's (a hostile image), the data's
// room must still end where its own section ends: past it, a new size
// would name bytes the loader never maps, and the directory would no
// longer read back.
TEST_F(BrandedPe, DataRoomEndsWithItsOwnSection) {
  std::vector<uint8_t> stub = Bytes(ReadFile(RealStub::Path));
  auto get32 = [&](size_t at) { return uint32_t(stub[at] | stub[at + 1] << 8 | stub[at + 2] << 16 | uint32_t(stub[at + 3]) << 24); };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) stub[at + i] = uint8_t(v >> (8 * i));
  };
  PeImage pe;
  std::string error;
  ASSERT_TRUE(pe.Parse(stub, error)) << error;
  const ResourceEntry* slot = nullptr;
  for (const ResourceEntry& r : pe.Resources())
    if (r.type == ResourceIcon && (!slot || r.size > slot->size)) slot = &r;
  ASSERT_NE(slot, nullptr);
  // The section before .rsrc maps, at its own address, the first half of
  // the largest icon slot's bytes, and the slot's data entry is moved
  // there, its size shrunk to what that section holds.
  size_t pe32 = get32(0x3C);
  size_t count = stub[pe32 + 6] | stub[pe32 + 7] << 8;
  size_t optionalSize = stub[pe32 + 20] | stub[pe32 + 21] << 8;
  // Assumes that exactly one section follows .rsrc, which puts the one before it third from the
  // end. The check below confirms this by the name in the next header and stops the test if the
  // linker lays the sections out differently.
  size_t before = pe32 + 24 + optionalSize + 40 * (count - 3);  // the header of the section before .rsrc
  ASSERT_EQ(memcmp(&stub[before + 40], ".rsrc", 5), 0);
  const uint32_t half = slot->size / 2;
  put32(before + 8, half);             // VirtualSize
  put32(before + 16, half);            // SizeOfRawData
  put32(before + 20, uint32_t(slot->dataAt));  // PointerToRawData
  // A resource data entry starts with the data's virtual address, followed by its size. Taking the
  // address of the other section makes both section and data entry point at the same file bytes as
  // before, but through the other section's range.
  put32(slot->entryAt, get32(before + 12));    // the data's address: that section's
  put32(slot->entryAt + 4, half);
  // The altered image must still parse, so that the refusal below comes from the room computed for
  // the slot and not from a damaged section table.
  ASSERT_TRUE(pe.Parse(stub, error)) << error;

  IconImage pixel;
  pixel.width = pixel.height = 1;
  pixel.bitCount = 32;
  // A single opaque pixel is enough, since the size a slot needs depends on the slot and not on
  // the source image.
  pixel.rgba = {1, 2, 3, 255};
  Branding branding;
  branding.icon = {pixel};
  std::vector<uint8_t> branded = stub;
  // BrandStub works in place, so it gets a copy and the original remains for the comparison that
  // shows a refusal left no half-made change.
  EXPECT_FALSE(BrandStub(branded, branding, error));
  EXPECT_NE(error.find("icon slot"), std::string::npos) << error;
  EXPECT_EQ(branded, stub) << "a refused image stays untouched";
}

TEST_F(BrandedPe, StubReservesRoomForEveryTextAtItsLimit) {
  std::vector<uint8_t> stub = Bytes(ReadFile(RealStub::Path));
  PeImage pe;
  std::string error;
  ASSERT_TRUE(pe.Parse(stub, error)) << error;
  const ResourceEntry* version = pe.Find(ResourceVersion, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->size, VersionResourceRoom()) << "the stub's resource, padded, is the largest the builder writes";
  // The defaults as the builder would write them are the stub's bytes.
  VersionInfo defaults;
  ASSERT_TRUE(ParseVersionResource(&stub[version->dataAt], version->size, defaults));
  std::vector<uint8_t> rebuilt = BuildVersionResource(defaults);
  // Compares only as many bytes as the builder produced; the stub's resource may be longer by its
  // padding.
  EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), stub.begin() + long(version->dataAt)));

  std::vector<std::pair<std::string, std::string>> full;
  std::string wide = "\xC3\xA9";  // é: two bytes of UTF-8, one UTF-16 character
  // Each string fills its limit with a character of two UTF-8 bytes. Were the limit counted in
  // bytes anywhere, half the text would already exceed it.
  for (const VersionKey& k : VersionKeys) full.emplace_back(k.name, Repeat(wide, int(k.room)));
  Branding branding;
  branding.versionSettings = full;
  branding.banner = Repeat(wide, int(BannerRoom));
  const ResourceEntry* dialog = pe.Find(ResourceDialog, 0, MainDialogName);
  ASSERT_NE(dialog, nullptr);
  // Copied out because pe is parsed again after branding, and the size before must be compared
  // with the one after.
  const uint32_t dialogSize = dialog->size;
  ASSERT_TRUE(BrandStub(stub, branding, error)) << error;
  BrandReport report;
  ASSERT_TRUE(ReadBranding(stub, report, error)) << error;
  for (const VersionKey& k : VersionKeys) EXPECT_EQ(report.version.strings[k.name], Repeat(wide, int(k.room))) << k.name;
  EXPECT_EQ(report.banner, Repeat(wide, int(BannerRoom)));
  ASSERT_TRUE(pe.Parse(stub, error)) << error;
  EXPECT_EQ(pe.Find(ResourceDialog, 0, MainDialogName)->size, dialogSize) << "the banner is written within the zero bytes";
}

// The real stub's main dialog template.
std::vector<uint8_t> MainDialogOf(const std::vector<uint8_t>& image) {
  PeImage pe;
  std::string error;
  // The dialog is identified by name, so the numeric id is passed as 0. An image that does not
  // parse or has no such dialog gives an empty vector.
  const ResourceEntry* dialog = pe.Parse(image, error) ? pe.Find(ResourceDialog, 0, MainDialogName) : nullptr;
  return dialog ? std::vector<uint8_t>(image.begin() + long(dialog->dataAt), image.begin() + long(dialog->dataAt + dialog->size))
                : std::vector<uint8_t>();
}

// Every length the status line's title alignment can fall on: the
// template the builder writes is the one windres compiles from
// src/maindialog.rc with that text, followed by zero bytes only.
TEST_F(BrandedPe, TheBannersTemplateIsTheOneWindresCompiles) {
  const std::vector<uint8_t> stubTemplate = MainDialogOf(Bytes(ReadFile(RealStub::Path)));
  ASSERT_FALSE(stubTemplate.empty());
  const std::string source = SFX_SOURCE_DIR, rc = ReadFile(source + "/src/maindialog.rc");
  const std::string stubText = "\"Tarvex SFX32 - self-extracting archive\", IDC_MAIN_STATUS";
  // The text and its control id are replaced as one string further down, where a failed search
  // would make replace throw. The check names the cause if maindialog.rc changes its wording.
  ASSERT_NE(rc.find(stubText), std::string::npos);
  // A UTF-16 unit is two bytes and dialog items start on 4-byte boundaries, so padding alternates
  // with the length. The short lengths cover both cases and the empty text, 37 to 39 surround the
  // stub's own 38 characters, and the last two approach the limit.
  for (size_t length : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(37), size_t(38), size_t(39), BannerRoom - 1,
                        BannerRoom}) {
    std::string banner;
    for (size_t i = 0; i < length; ++i) banner += char('a' + i % 26);
    SCOPED_TRACE("a banner of " + std::to_string(length));
    std::string text = rc;
    text.replace(text.find(stubText), stubText.size(), "\"" + banner + "\", IDC_MAIN_STATUS");
    WriteFile(dir_ / "banner.rc", text);
    // The same two steps RealStub uses for the stub's own dialog, so want is padded in the same
    // way as the template the builder starts from.
    RunResult compiled = Shell("i686-w64-mingw32-windres -I" + Quote(source + "/src") + " -O res " + Quote(dir_ / "banner.rc") + " " +
                               Quote(dir_ / "banner.res") + " && python3 " + Quote(source + "/scripts/pad-dialog.py") + " " +
                               Quote(dir_ / "banner.res") + " " + Quote(dir_ / "banner.bin"));
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    const std::vector<uint8_t> want = Bytes(ReadFile(dir_ / "banner.bin"));
    std::vector<uint8_t> written = stubTemplate;
    // The banner is plain ASCII here, so each char widens to one UTF-16 unit without conversion.
    std::u16string wide(banner.begin(), banner.end()), back;
    std::string error;
    ASSERT_TRUE(SetBanner(written, wide, error)) << error;
    // Checked before the comparison, which walks over written and would run past want if that were
    // shorter.
    ASSERT_LE(written.size(), want.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), want.begin()));
    EXPECT_TRUE(std::all_of(want.begin() + long(written.size()), want.end(), [](uint8_t b) { return b == 0; }))
        << "windres's template is longer";
    ASSERT_TRUE(ReadBanner(written, back, error)) << error;
    EXPECT_TRUE(back == wide);
  }
  // The stub's own text gives the stub's template back.
  std::vector<uint8_t> again = stubTemplate;
  std::string error;
  ASSERT_TRUE(SetBanner(again, u"Tarvex SFX32 - self-extracting archive", error)) << error;
  EXPECT_TRUE(std::equal(again.begin(), again.end(), stubTemplate.begin()));
}

TEST(BannerTemplates, OtherFormsAreRefusedAndLeftAlone) {
  // A classic template of no controls, and the same with one (id 601, an
  // EDIT by ordinal, titled "x"), built here field by field.
  std::vector<uint8_t> none = {0x40, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 'A', 0, 0, 0};
  std::vector<uint8_t> one = none;
  // Offset 8 of the template is the number of controls, after four bytes each of style and
  // extended style. The template is 30 bytes long, so two zero bytes bring the first control to a
  // 4-byte boundary at 32.
  one[8] = 1;
  while (one.size() % 4) one.push_back(0);
  // Style and extended style, four coordinates, the id 0x0259 = 601, the class as 0xFFFF and
  // ordinal 0x81, the title \"x\" with its terminator and an empty creation data field: 28 bytes
  // in all.
  for (int b : {0, 0, 0, 0x50, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0x59, 0x02, 0xFF, 0xFF, 0x81, 0, 0x78, 0, 0, 0, 0, 0}) one.push_back(uint8_t(b));
  struct Row {
    const char* name;
    std::vector<uint8_t> dialog;
    const char* problem;  // nullptr: reads
  };
  // An extended template begins with version 1 and the signature 0xFFFF, where a classic one has
  // its style.
  std::vector<uint8_t> extended = {1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Removes the title, its terminator and the creation data, so the template ends right after the
  // control's class although the count still promises a whole control.
  std::vector<uint8_t> cut(one.begin(), one.end() - 6);
  std::vector<uint8_t> ordinalTitle = one;
  // The title's first unit is six bytes from the end. 0xFFFF there turns it into a reference to a
  // resource by number, so the control exists but has no text that could be read or replaced.
  ordinalTitle[ordinalTitle.size() - 6] = 0xFF;
  ordinalTitle[ordinalTitle.size() - 5] = 0xFF;
  const Row rows[] = {
      {"one_control", one, nullptr},
      {"extended", extended, "an extended template (DIALOGEX)"},
      {"no_status_line", none, "has no status line (control 601) with a text"},
      {"cut_short", cut, "cut short"},
      {"title_by_ordinal", ordinalTitle, "has no status line (control 601) with a text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::u16string banner;
    std::string error;
    // A copy, so that after a refusal it can be compared with the row's original bytes.
    std::vector<uint8_t> dialog = row.dialog;
    EXPECT_EQ(ReadBanner(dialog, banner, error), !row.problem);
    EXPECT_EQ(SetBanner(dialog, u"banner", error), !row.problem);
    if (!row.problem) {
      ASSERT_TRUE(ReadBanner(dialog, banner, error));
      EXPECT_TRUE(banner == u"banner");
      continue;
    }
    EXPECT_NE(error.find(row.problem), std::string::npos) << error;
    EXPECT_EQ(dialog, row.dialog);
  }
}

// What ProductName and FileVersion lead when the others are not given:
// make, then list --json reads the result back.
struct FollowerRow {
  // The five expected values are printed in this order by the script in the test: banner, caption,
  // FileDescription, ProductVersion and the product's number.
  const char* name;
  std::vector<std::string> options;
  std::string banner, caption, description, productVersion, productNumber;  // caption "" for none
};

const char* const StubBanner = "Tarvex SFX32 - self-extracting archive";
// Differs from the banner by the missing dash. Both must repeat what the stub's resources contain,
// since rows that do not brand a text expect to find it unchanged.
const char* const StubDescription = "Tarvex SFX32 self-extracting archive";

// 1.1.0 is the version compiled into the stub from CMakeLists.txt, so these rows have to follow
// it. Giving either product key stops the product's version from following the file's: with
// ProductVersionNumber=4.1 the string stays 1.1.0 although FileVersion is 2.5. Keys match
// regardless of case, as filedescription shows.
const FollowerRow FollowerRows[] = {
    {"unbranded", {}, StubBanner, "", StubDescription, "1.1.0", "1.1.0.0"},
    {"banner_alone", {"--banner", "Setup of Example"}, "Setup of Example", "", StubDescription, "1.1.0", "1.1.0.0"},
    {"product_name_leads", {"--version-info", "ProductName=Example Suite"}, "Example Suite", "Example Suite", "Example Suite", "1.1.0",
     "1.1.0.0"},
    {"given_ones_win",
     {"--version-info", "ProductName=Example", "--banner", "B", "--caption", "C", "--version-info", "filedescription=D"}, "B", "C", "D",
     "1.1.0", "1.1.0.0"},
    {"an_empty_product_name_leads_nothing", {"--version-info", "ProductName="}, StubBanner, "", StubDescription, "1.1.0", "1.1.0.0"},
    {"non_ascii_in_the_code_page", {"--version-info", "ProductName=Caf\xC3\xA9"}, "Caf\xC3\xA9", "Caf\xC3\xA9", "Caf\xC3\xA9", "1.1.0",
     "1.1.0.0"},
    {"file_version_leads", {"--version-info", "FileVersion=2.5 beta"}, StubBanner, "", StubDescription, "2.5 beta", "2.5.0.0"},
    {"file_version_number_leads_too", {"--version-info", "FileVersion=2.5", "--version-info", "FileVersionNumber=2.5.0.7"}, StubBanner, "",
     StubDescription, "2.5", "2.5.0.7"},
    {"product_version_given", {"--version-info", "FileVersion=2.5", "--version-info", "ProductVersion=3"}, StubBanner, "",
     StubDescription, "3", "3.0.0.0"},
    {"product_number_given", {"--version-info", "FileVersion=2.5", "--version-info", "ProductVersionNumber=4.1"}, StubBanner, "",
     StubDescription, "1.1.0", "4.1.0.0"},
};

void PrintTo(const FollowerRow& row, std::ostream* os) { *os << row.name; }

class Followers : public testing::TestWithParam<FollowerRow> {
 protected:
  void SetUp() override {
    if (!RealStub::Error.empty()) GTEST_SKIP() << RealStub::Error;
    MakeTree(dir_ / "src");
  }
  TempDir dir_;
};

TEST_P(Followers, CaptionBannerAndVersionsAsListReadsThem) {
  const FollowerRow& row = GetParam();
  std::vector<std::string> options = row.options;
  options.push_back("-q");
  RunResult made = Make(RealStub::Path, dir_ / "src", dir_ / "out.exe", options);
  ASSERT_EQ(made.status, 0) << made.err;
  // The script reads the JSON with Python's own parser, which also proves it well formed. The
  // configuration may be null or lack a caption; both print as an empty field.
  RunResult json = Shell(Quote(Tool()) + " list --json " + Quote(dir_ / "out.exe") +
                         " | python3 -c 'import json, sys; d = json.load(sys.stdin); b = d[\"branding\"]; v = b[\"version-info\"]; "
                         "c = d[\"configuration\"]; print(b[\"banner\"], c[\"caption\"] if c and \"caption\" in c else \"\", "
                         "v[\"FileDescription\"], v[\"ProductVersion\"], v[\"ProductVersionNumber\"], sep=\"|\")'");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, row.banner + "|" + row.caption + "|" + row.description + "|" + row.productVersion + "|" + row.productNumber + "\n");
  if (row.options.empty()) {
    // Compares the output's head with the whole stub, so not even the checksum field may be filled
    // in when nothing is branded.
    const std::string output = ReadFile(dir_ / "out.exe"), stub = ReadFile(RealStub::Path);
    EXPECT_TRUE(output.compare(0, stub.size(), stub) == 0) << "an unbranded build leaves the stub's bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, Followers, testing::ValuesIn(FollowerRows),
                         [](const testing::TestParamInfo<FollowerRow>& info) { return std::string(info.param.name); });

// The plan of --dry-run names what branding changes; what the stub has
// already changes nothing, and nothing is written.
TEST_F(BrandedPe, DryRunNamesWhatBrandingChanges) {
  const struct {
    std::vector<std::string> options;
    const char* stub;
  } rows[] = {
      {{"--banner", "Example"}, "branded: banner\n"},
      {{"--banner", "Tarvex SFX32 - self-extracting archive", "--elevation", "invoker"}, "as it is\n"},
      {{"--icon", dir_ / "app.ico", "--elevation", "admin"}, "branded: icon, elevation\n"},
  };
  // The second row asks for the banner and the level the stub already has. It expects the stub to
  // be called unchanged, so the plan must compare values and not merely note which options were
  // given.
  for (const auto& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--dry-run");
    RunResult planned = Make(RealStub::Path, dir_ / "src", dir_ / "out.exe", options);
    EXPECT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(planned.out.find(row.stub), std::string::npos) << planned.out;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
  }
}

// A stub whose main dialog has no zero bytes after it (its template alone,
// linked into a small program): a longer banner is refused with the number
// of characters that fit, which is exact; a program without the dialog
// cannot take one.
TEST_F(BrandedPe, StubsWithoutRoomForTheBannerAreRefused) {
  const std::string source = SFX_SOURCE_DIR;
  WriteFile(dir_ / "tiny.c", "#include <windows.h>\nint WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { return 0; }\n");
  // maindialog.rc is compiled directly here, without pad-dialog.py, and that leaves out the zero
  // bytes the normal stub has for a longer banner.
  RunResult linked = Shell("i686-w64-mingw32-windres -I" + Quote(source + "/src") + " -O coff " + Quote(source + "/src/maindialog.rc") +
                           " " + Quote(dir_ / "dialog.o") + " && i686-w64-mingw32-gcc -Os -s -mwindows -o " + Quote(dir_ / "tight.exe") +
                           " " + Quote(dir_ / "tiny.c") + " " + Quote(dir_ / "dialog.o"));
  ASSERT_EQ(linked.status, 0) << linked.err;
  std::string tight = ReadFile(dir_ / "tight.exe");
  ASSERT_LE(tight.size(), size_t(StubSize));
  tight.resize(size_t(StubSize), '\0');
  WriteFile(dir_ / "tight-stub.exe", tight);
  // The banner has exactly the length the option allows, so it passes the check of the value,
  // which would end with status 2, and is refused only for this stub's lack of room.
  RunResult refused = Make(dir_ / "tight-stub.exe", dir_ / "src", dir_ / "out.exe", {"--banner", std::string(BannerRoom, 'f')});
  EXPECT_EQ(refused.status, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(refused.err, m, std::regex("the banner is 63 characters; the stub's main dialog has room for ([0-9]+); "
                                                           "nothing written")))
      << refused.err;
  // The number said is the longest that fits, at least the stub's own text.
  const size_t fits = std::stoul(m[1].str());
  EXPECT_GE(fits, strlen("Tarvex SFX32 - self-extracting archive"));
  // The number in the message is tested from both sides: a banner of that length must be taken and
  // one of a single character more refused.
  RunResult longest = Make(dir_ / "tight-stub.exe", dir_ / "src", dir_ / "out.exe", {"-q", "--banner", std::string(fits, 'f')});
  EXPECT_EQ(longest.status, 0) << longest.err;
  RunResult over = Make(dir_ / "tight-stub.exe", dir_ / "src", dir_ / "out.exe", {"-q", "--banner", std::string(fits + 1, 'f')});
  EXPECT_EQ(over.status, 1) << over.err;
  std::string plain = PeStub(dir_);
  // The checks before this point have already run; the skip concerns only the last case, a program
  // without any dialog.
  if (plain.empty()) GTEST_SKIP() << "no mingw-w64 compiler";
  RunResult none = Make(plain, dir_ / "src", dir_ / "none.exe", {"--banner", "x"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("the stub has no main dialog (RT_DIALOG MAINDIALOG) to hold the banner"), std::string::npos) << none.err;
}

// A version string may hold what a terminal acts on, such as CSI as a C1
// control in UTF-8 (the builder refuses only C0 controls): list -v shows it
// escaped.
TEST_F(BrandedPe, ListShowsVersionStringsEscaped) {
  // The literal is split after \\x9B because a hex escape takes every hex digit that follows;
  // joined, it would swallow the 31. The two bytes are U+009B in UTF-8.
  RunResult made = Make(RealStub::Path, dir_ / "src", dir_ / "out.exe", {"-q", "--version-info", "Comments=a\xC2\x9B" "31mb"});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult listed = Builder("list -v " + Quote(dir_ / "out.exe"));
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("  Comments: a\\xC2\\x9B31mb\n"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("\xC2\x9B"), std::string::npos) << listed.out;
}

TEST_F(BrandedPe, BuildFileKeysBrandAsTheCommandLineDoes) {
  // A fixed time makes builds reproducible, so outputs can be compared byte for byte and any
  // difference is due to the settings.
  const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
  RunResult cli = Make(RealStub::Path, dir_ / "src", dir_ / "cli.exe",
                       {"-q", "--icon", dir_ / "app.ico", "--version-info", "CompanyName=Example \"Q\" Ltd",
                        "--version-info", "FileVersion=2.0"},
                       epoch);
  ASSERT_EQ(cli.status, 0) << cli.err;
  // A table, and an array of KEY=VALUE as on the command line; the icon's
  // path counts from the file's directory.
  for (const char* versionInfo : {"version-info = { CompanyName = 'Example \"Q\" Ltd', FileVersion = \"2.0\" }",
                                  "version-info = ['CompanyName=Example \"Q\" Ltd', \"FileVersion=2.0\"]"}) {
    SCOPED_TRACE(versionInfo);
    WriteFile(dir_ / "build.toml", std::string("icon = \"app.ico\"\n") + versionInfo + "\n");
    // Removes the previous round's output, so a build that reported success without writing could
    // not pass with the old file.
    fs::remove(dir_ / "file.exe");
    RunResult file = Make(RealStub::Path, dir_ / "src", dir_ / "file.exe", {"-q", "--config", dir_ / "build.toml"}, epoch);
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_TRUE(ReadFile(dir_ / "cli.exe") == ReadFile(dir_ / "file.exe"));
  }
  // An array element without an equals sign. The message must name the build file and the line,
  // and the status is that of a usage error.
  WriteFile(dir_ / "build.toml", "version-info = [\"CompanyName\"]\n");
  RunResult bad = Make(RealStub::Path, dir_ / "src", dir_ / "bad.exe", {"--config", dir_ / "build.toml"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("build.toml:1: version-info must be a table"), std::string::npos) << bad.err;
}

// ---- elevation: the level of the manifest ----------------------------------------------

// The manifest Windows reads when it starts the program (RT_MANIFEST 1),
// found through the resource directory of a file's head; false without one.
struct ManifestSpot {
  size_t at = 0, size = 0;  // file offset and bytes of its data
  std::string text;
};
bool ManifestOf(const std::string& file, ManifestSpot& spot) {
  PeImage pe;
  std::string error;
  // The length is checked first, so a short file is never parsed. The stub is the start of the
  // file, so offsets found in this head are valid for the whole file as well.
  if (file.size() < size_t(StubSize) || !pe.Parse(Bytes(file.substr(0, size_t(StubSize))), error)) return false;
  const ResourceEntry* manifest = pe.Find(ResourceManifest, ProcessManifestId);
  if (!manifest) return false;
  spot.at = manifest->dataAt;
  spot.size = manifest->size;
  spot.text = file.substr(spot.at, spot.size);
  return true;
}

// The level the XML asks for, read here with a pattern of the stub's form
// (not the builder's reader): the value and the blanks after it.
bool LevelIn(const std::string& manifest, std::string& value, std::string& blanks) {
  std::smatch m;
  // The raw string needs its own delimiter because the pattern contains a closing bracket followed
  // by a quote, which would otherwise end it.
  if (!std::regex_search(manifest, m, std::regex(R"re(<requestedExecutionLevel level="([A-Za-z]*)"( *)uiAccess="false"/>)re")))
    return false;
  value = m[1].str();
  blanks = m[2].str();
  return true;
}

class Elevations : public testing::TestWithParam<ElevationLevel> {
 protected:
  void SetUp() override {
    if (!RealStub::Error.empty()) GTEST_SKIP() << RealStub::Error;
    MakeTree(dir_ / "src");
  }
  RunResult MakeWith(const std::string& out, std::vector<std::string> options) {
    // Quiet mode, so that what remains on the error output is a warning or an error, and a fixed
    // time, so that outputs built with different options can be compared byte for byte.
    options.insert(options.begin(), "-q");
    return Make(RealStub::Path, dir_ / "src", dir_ / out, options, "SOURCE_DATE_EPOCH=1700000000");
  }
  TempDir dir_;
};

TEST_P(Elevations, ManifestReadsBackAsWrittenAndNothingElseChanges) {
  const ElevationLevel& level = GetParam();
  ASSERT_EQ(MakeWith("plain.exe", {}).status, 0);
  RunResult made = MakeWith("made.exe", {"--elevation", level.option});
  ASSERT_EQ(made.status, 0) << made.err;
  WriteFile(dir_ / "build.toml", std::string("elevation = \"") + level.option + "\"\n");
  ASSERT_EQ(MakeWith("file.exe", {"--config", dir_ / "build.toml"}).status, 0);
  const std::string plain = ReadFile(dir_ / "plain.exe"), output = ReadFile(dir_ / "made.exe");
  EXPECT_TRUE(ReadFile(dir_ / "file.exe") == output) << "the build file's key is the option";

  ManifestSpot before, after;
  ASSERT_TRUE(ManifestOf(plain, before));
  ASSERT_TRUE(ManifestOf(output, after));
  EXPECT_EQ(after.at, before.at);
  EXPECT_EQ(after.size, before.size) << "the resource keeps its size";
  std::string value, blanks, stubValue, stubBlanks;
  ASSERT_TRUE(LevelIn(after.text, value, blanks)) << after.text;
  ASSERT_TRUE(LevelIn(before.text, stubValue, stubBlanks)) << before.text;
  EXPECT_EQ(value, level.manifest);
  // The level is changed without moving anything behind it, by trading blanks for letters. The
  // stub has asInvoker and 12 blanks, 21 characters; requireAdministrator takes 20 and leaves one,
  // highestAvailable takes 16 and leaves five.
  EXPECT_EQ(value.size() + blanks.size(), stubValue.size() + stubBlanks.size());
  EXPECT_FALSE(blanks.empty()) << "a blank still separates the next attribute";

  if (level.elevation == DefaultElevation) {
    EXPECT_TRUE(output == plain) << "the stub's own level: the bytes of a build without the option";
    return;
  }
  // Only the manifest's level and the PE checksum differ.
  ASSERT_EQ(output.size(), plain.size());
  PeImage pe;
  std::string error;
  ASSERT_TRUE(pe.Parse(Bytes(output.substr(0, size_t(StubSize))), error)) << error;
  // Walks the whole file, archive included, and allows differences only within the manifest's
  // bytes and the four of the checksum.
  size_t changed = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == plain[i]) continue;
    ++changed;
    bool inManifest = i >= after.at && i < after.at + after.size, inChecksum = i >= pe.ChecksumAt() && i < pe.ChecksumAt() + 4;
    EXPECT_TRUE(inManifest || inChecksum) << "byte " << i << " changed";
  }
  // Guards the loop above, which would also pass if the option had done nothing.
  EXPECT_GT(changed, 0u);
}

TEST_P(Elevations, ListShowsTheLevelAndConfigOutRepeatsIt) {
  const ElevationLevel& level = GetParam();
  ASSERT_EQ(MakeWith("made.exe", {"--elevation", level.option}).status, 0);
  const std::string made = Quote(dir_ / "made.exe");
  RunResult verbose = Builder("list -v " + made);
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  // The leading line break ties the match to the start of a line, so the same words inside another
  // line do not count.
  EXPECT_NE(verbose.out.find(std::string("\nelevation: ") + level.option + " (requestedExecutionLevel " + level.manifest + ")\n"),
            std::string::npos)
      << verbose.out;
  RunResult json = Shell(Quote(Tool()) + " list --json " + made +
                         " | python3 -c 'import json, sys; print(json.load(sys.stdin)[\"branding\"][\"elevation\"])'");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, std::string(level.option) + "\n");
  RunResult config = Builder("list --config-out " + made + " > " + Quote(dir_ / "again.toml"));
  ASSERT_EQ(config.status, 0) << config.err;
  EXPECT_NE(ReadFile(dir_ / "again.toml").find(std::string("\nelevation = \"") + level.option + "\"\n"), std::string::npos);
  // Closes the circle: the settings listed from an output, used as a build file with the same
  // sources and time, must yield the same bytes again.
  ASSERT_EQ(MakeWith("again.exe", {"--config", dir_ / "again.toml"}).status, 0);
  EXPECT_TRUE(ReadFile(dir_ / "again.exe") == ReadFile(dir_ / "made.exe"));
}

TEST_P(Elevations, AProgramFilesDirectoryWarnsUnlessAdministratorRightsAreAsked) {
  const ElevationLevel& level = GetParam();
  RunResult made = MakeWith("made.exe", {"--elevation", level.option, "--default-dir", "C:\\Program Files\\Example"});
  ASSERT_EQ(made.status, 0) << made.err;
  bool warned = made.err.find("lies in C:\\Program Files, where only administrators may write") != std::string::npos;
  // An equivalence, not just a check that the warning appears: the highest available level must
  // still warn, because an ordinary user gets no administrator rights from it.
  EXPECT_EQ(warned, level.elevation != Elevation::Admin) << made.err;
  RunResult root = MakeWith("root.exe", {"--elevation", level.option, "--default-dir", "C:\\Example"});
  ASSERT_EQ(root.status, 0) << root.err;
  // In quiet mode a directory outside Program Files must leave the error output empty at every
  // level.
  EXPECT_EQ(root.err, "");
}

INSTANTIATE_TEST_SUITE_P(Levels, Elevations, testing::ValuesIn(ElevationLevels),
                         [](const testing::TestParamInfo<ElevationLevel>& info) { return std::string(info.param.option); });

// A stub that already asks for administrator rights: asking for them again
// leaves it as it is, asking for invoker gives back the stub's own
// manifest, blanks and all, and a Program Files directory needs no warning.
TEST_F(BrandedPe, ElevationRewritesBackAndForth) {
  std::vector<uint8_t> admin = Bytes(ReadFile(RealStub::Path));
  Branding branding;
  branding.elevation = Elevation::Admin;
  std::string error;
  // The stub is branded in memory by the library function itself, which gives the tool a stub
  // whose own level is not the default one.
  ASSERT_TRUE(BrandStub(admin, branding, error)) << error;
  WriteFile(dir_ / "admin-stub.exe", std::string(admin.begin(), admin.end()));
  const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
  auto make = [&](const std::string& out, std::vector<std::string> options) {
    options.push_back("-q");
    return Make(dir_ / "admin-stub.exe", dir_ / "src", dir_ / out, options, epoch);
  };
  ASSERT_EQ(make("plain.exe", {}).status, 0);
  ASSERT_EQ(make("again.exe", {"--elevation", "admin"}).status, 0);
  EXPECT_TRUE(ReadFile(dir_ / "again.exe") == ReadFile(dir_ / "plain.exe"));
  ASSERT_EQ(make("invoker.exe", {"--elevation", "invoker"}).status, 0);
  ManifestSpot stub, back;
  ASSERT_TRUE(ManifestOf(ReadFile(RealStub::Path), stub));
  ASSERT_TRUE(ManifestOf(ReadFile(dir_ / "invoker.exe"), back));
  // Going to administrator and back restores the manifest to the byte, which requires the blanks
  // used up by the longer name to be put back.
  EXPECT_EQ(back.text, stub.text);
  RunResult program = make("program.exe", {"--default-dir", "C:\\Program Files\\Example"});
  ASSERT_EQ(program.status, 0) << program.err;
  // No level is given on this command line, so the missing warning shows that the level was taken
  // from the stub's manifest.
  EXPECT_EQ(program.err, "") << "the stub's own level is read";
}

struct ElevationRefusal {
  const char* name;
  const char* from;  // bytes of the stub's manifest replaced by as many others; null: a stub without resources
  const char* to;
  const char* level;
  const char* message;
};

// The NoRoom rows move 11 of the 12 blanks in front of the attribute. The XML means the same, but
// after asInvoker only the separating blank is left, so the room is 9 characters. The last row
// shows that an unreadable level is refused even when the level asked for is the default.
const ElevationRefusal ElevationRefusals[] = {
    {"NoManifest", nullptr, nullptr, "admin", "the stub has no application manifest (RT_MANIFEST 1) to hold the elevation"},
    {"NoRoomForAdministrator", "level=\"asInvoker\"            uiAccess", "           level=\"asInvoker\" uiAccess", "admin",
     "the stub's manifest: its level has room for 9 characters, and requireAdministrator has 20"},
    {"NoRoomForHighest", "level=\"asInvoker\"            uiAccess", "           level=\"asInvoker\" uiAccess", "highest",
     "and highestAvailable has 16"},
    {"NoElement", "<requestedExecutionLevel", "<requestedExecutionLevex", "highest",
     "the stub's manifest: it has no requestedExecutionLevel element"},
    {"UnknownLevelEvenForInvoker", "\"asInvoker\"", "\"asInvokar\"", "invoker",
     "the stub's manifest: its level \"asInvokar\" is none of asInvoker highestAvailable requireAdministrator"},
};

void PrintTo(const ElevationRefusal& row, std::ostream* os) { *os << row.name; }

class ElevationRefused : public testing::TestWithParam<ElevationRefusal> {
 protected:
  void SetUp() override {
    if (!RealStub::Error.empty()) GTEST_SKIP() << RealStub::Error;
    MakeTree(dir_ / "src");
  }
  TempDir dir_;
};

TEST_P(ElevationRefused, SayWhyAndWriteNothing) {
  const ElevationRefusal& row = GetParam();
  std::string stub;
  if (row.from) {
    stub = dir_ / "changed-stub.exe";
    std::string bytes = ReadFile(RealStub::Path);
    // Equal lengths keep every later byte of the image in place, so the manifest's text is the
    // only thing that differs from the normal stub.
    ASSERT_EQ(strlen(row.from), strlen(row.to));
    size_t at = bytes.find(row.from);
    ASSERT_NE(at, std::string::npos) << row.from;
    bytes.replace(at, strlen(row.from), row.to);
    WriteFile(stub, bytes);
  } else {
    stub = PeStub(dir_);
    if (stub.empty()) GTEST_SKIP() << "no mingw-w64 compiler";
  }
  RunResult made = Make(stub, dir_ / "src", dir_ / "out.exe", {"--elevation", row.level});
  EXPECT_EQ(made.status, 1) << made.err;
  EXPECT_NE(made.err.find(row.message), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("nothing written"), std::string::npos) << made.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
  // Without the option the manifest is not read at all.
  RunResult plain = Make(stub, dir_ / "src", dir_ / "out.exe", {"-q"});
  // The same damaged stub must build when no level is asked for.
  EXPECT_EQ(plain.status, 0) << plain.err;
}

INSTANTIATE_TEST_SUITE_P(Stubs, ElevationRefused, testing::ValuesIn(ElevationRefusals),
                         [](const testing::TestParamInfo<ElevationRefusal>& info) { return std::string(info.param.name); });

TEST(BrandOptions, InHelpManPageAndCompletion) {
  RunResult help = Builder("make --help");
  EXPECT_NE(help.out.find("--icon FILE.ico"), std::string::npos);
  EXPECT_NE(help.out.find("--version-info KEY=VALUE"), std::string::npos);
  EXPECT_NE(help.out.find("--elevation LEVEL"), std::string::npos);
  // Each level with its manifest name, wherever the lines break.
  const std::string flowing = std::regex_replace(help.out, std::regex("\\s+"), " ");
  for (const ElevationLevel& level : ElevationLevels)
    EXPECT_NE(flowing.find(std::string(level.option) + " (" + level.manifest), std::string::npos) << level.option;
  for (const VersionKey& k : VersionKeys)
    EXPECT_NE(help.out.find(std::string(k.name) + " (" + std::to_string(k.room) + ")"), std::string::npos) << k.name;
  std::string man = ReadFile(std::string(SFX_SOURCE_DIR) + "/tools/tarvex-build/tarvex-build.1");
  ASSERT_FALSE(man.empty());
  // The man page's source writes each hyphen of an option as \\-, and the doubled backslashes in
  // the C++ string produce exactly that.
  EXPECT_NE(man.find("\\-\\-version\\-info"), std::string::npos);
  for (const VersionKey& k : VersionKeys)
    EXPECT_NE(man.find(std::string(k.name) + " (" + std::to_string(k.room) + ")"), std::string::npos) << k.name;
  EXPECT_NE(man.find("\\-\\-elevation admin"), std::string::npos);
  // Sources the completion script in a fresh bash and plays the shell's part: COMP_WORDS is the
  // command line so far and COMP_CWORD the index of the word being completed, here 3 for \"Co\".
  // The answer is read back from COMPREPLY.
  RunResult completion = Shell("bash -c '. " + Quote(std::string(SFX_SOURCE_DIR) + "/tools/tarvex-build/tarvex-build.bash") +
                               "; COMP_WORDS=(tarvex-build make --version-info Co); COMP_CWORD=3; _tarvex_build; "
                               "echo \"${COMPREPLY[*]}\"'");
  EXPECT_EQ(completion.out, "CompanyName= Comments=\n");
  RunResult levels = Shell("bash -c '. " + Quote(std::string(SFX_SOURCE_DIR) + "/tools/tarvex-build/tarvex-build.bash") +
                           "; COMP_WORDS=(tarvex-build make --elevation \"\"); COMP_CWORD=3; _tarvex_build; echo \"${COMPREPLY[*]}\"'");
  std::string words;
  // Expects the levels in the order of the builder's own table, so a level added there must be
  // added to the completion script too.
  for (const ElevationLevel& level : ElevationLevels) words += std::string(words.empty() ? "" : " ") + level.option;
  EXPECT_EQ(levels.out, words + "\n");
}

TEST(VersionSettings, NumbersFollowTheStringsUnlessGiven) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string file, product;
  };
  const Row rows[] = {
      {{{"FileVersion", "2.5"}}, "2.5.0.0", "1.1.0.0"},
      {{{"fileversion", "7.1.2.3 (beta)"}, {"ProductVersion", "release 9"}}, "7.1.2.3", "1.1.0.0"},
      {{{"FileVersion", "2.5"}, {"FileVersionNumber", "3.4.5.6"}, {"ProductVersionNumber", "65535.0.1"}}, "3.4.5.6",
       "65535.0.1.0"},
  };
  for (const Row& row : rows) {
    VersionInfo info;
    // Both numbers start from a known value, so a row can tell a number that was set from one that
    // was left alone.
    info.fileVersion = info.productVersion = *ParseVersionNumber("1.1.0.0");
    std::string error;
    ASSERT_TRUE(ApplyVersionSettings(row.settings, info, error)) << error;
    EXPECT_EQ(info.fileVersion.Text(), row.file);
    EXPECT_EQ(info.productVersion.Text(), row.product);
  }
  VersionInfo info;
  info.strings["ProductName"] = "Tarvex SFX32";
  std::string error;
  ASSERT_TRUE(ApplyVersionSettings({{"ProductName", ""}}, info, error));
  // The key must be gone from the map, not present with an empty value.
  EXPECT_EQ(info.strings.count("ProductName"), 0u) << "an empty value removes the string";
}

}  // namespace
