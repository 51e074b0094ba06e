// Windows icon files (.ico) for make --icon: reading the images of one
// (BMP-form DIBs of 1, 4, 8, 24 or 32 bits per pixel, or PNG) that the
// stub's icon slots choose, scaling the image for each slot, and writing a
// slot's image as a 32-bit DIB with alpha and AND mask.
//
// Pixels are held as straight (not premultiplied) RGBA, 8 bits each;
// scaling works on premultiplied alpha, so that the colour of transparent
// pixels never bleeds into the edges.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct IconImage {
  int width = 0, height = 0;
  int bitCount = 0;             // of the source: 32 for PNG and 32-bit DIBs
  bool png = false;
  std::vector<uint8_t> rgba;    // width * height * 4, top row first; empty when only the header was read
};

// The largest image an icon file may hold, 256x256 (a 0 in ICONDIRENTRY).
constexpr int MaxIconSide = 256;

// Images an icon file may list. An icon holds one image per size and
// colour depth it offers: a few dozen at most (ten sizes from 16 to 256 in
// three depths is 30). Each one listed costs a check of its header, and
// the directory of a file of 1.3 MB can list 65535 of them.
constexpr size_t MaxIconImages = 256;

struct IconSize {
  int width, height;
};

// The images of an icon file that fill slots of the given sizes, in
// directory order, each once. Every directory entry and every image's own
// header (its size and colour depth, which the choice goes by) is checked;
// only the images that BestImageFor chooses for a slot are decoded, so that
// the memory needed is that of the slots' images, whatever the directory
// lists. False with *error for a file that is no icon, lists more than
// MaxIconImages images, has a directory or image that runs past its end or
// a DIB of an unknown form, or when a chosen image does not decode.
bool ReadIconFile(const std::vector<uint8_t>& file, const std::vector<IconSize>& slots, std::vector<IconImage>& images,
                  std::string& error);

// The image to fill a width x height slot from: of that exact size, the one
// with the most colours; otherwise the smallest larger one (scaled down),
// else the largest smaller one (scaled up), the most colours first; the
// first listed of equals. Sizes and colour depths decide, so the choice
// from headers alone is the choice from the decoded images.
const IconImage& BestImageFor(const std::vector<IconImage>& images, int width, int height);

// image at width x height: itself when its size is that already; otherwise
// area averaging (box filter with fractional coverage) where it shrinks and
// bilinear interpolation where it grows, on premultiplied alpha.
IconImage Scaled(const IconImage& image, int width, int height);

// A 32-bit icon image as a resource holds it: BITMAPINFOHEADER (height
// doubled), BGRA rows bottom-up, then the AND mask (set where alpha is
// below half, for systems that draw without alpha).
std::vector<uint8_t> Dib32(const IconImage& image);
