// Windows icon files (.ico) for make --icon: reading every image of one
// (BMP-form DIBs of 1, 4, 8, 24 or 32 bits per pixel, or PNG), choosing and
// scaling the image for each of the stub's icon slots, and writing a slot's
// image as a 32-bit DIB with alpha and AND mask.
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
  std::vector<uint8_t> rgba;    // width * height * 4, top row first
};

// The largest image an icon file may hold, 256x256 (a 0 in ICONDIRENTRY).
constexpr int MaxIconSide = 256;

// Every image of an icon file, in directory order. False with *error for a
// file that is no icon, a directory or image that runs past the end of the
// file, a DIB of an unknown form or a PNG that does not decode.
bool ReadIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& error);

// The image to fill a width x height slot from: of that exact size, the one
// with the most colours; otherwise the smallest larger one (scaled down),
// else the largest smaller one (scaled up), the most colours first.
const IconImage& BestImageFor(const std::vector<IconImage>& images, int width, int height);

// image at width x height: itself when its size is that already; otherwise
// area averaging (box filter with fractional coverage) where it shrinks and
// bilinear interpolation where it grows, on premultiplied alpha.
IconImage Scaled(const IconImage& image, int width, int height);

// A 32-bit icon image as a resource holds it: BITMAPINFOHEADER (height
// doubled), BGRA rows bottom-up, then the AND mask (set where alpha is
// below half, for systems that draw without alpha).
std::vector<uint8_t> Dib32(const IconImage& image);
