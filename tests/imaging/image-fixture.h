// Pictures the image tests make for themselves: a four-colour quadrant
// picture (top left red, top right green, bottom left blue, bottom right
// white) written in each format the decoders read, so a decoder that turns
// rows, swaps channels or misreads a palette shows a wrong quadrant.
#ifndef TESTS_IMAGING_IMAGE_FIXTURE_H
#define TESTS_IMAGING_IMAGE_FIXTURE_H

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "imaging/img-decode.h"
#include "imaging/img-thumb.h"
#include "sys/sy-bytes.h"

namespace imgtest {

struct Rgb {
  int r, g, b;
};
inline const Rgb kQuadrant[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

inline Rgb quadrantAt(int x, int y, int w, int h) {
  return kQuadrant[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
}

inline Raster quadrants(int w, int h) {
  Raster r;
  rasterAllocate(&r, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      Rgb c = quadrantAt(x, y, w, h);
      uint8_t* p = &r.rgb[((size_t)y * w + x) * 3];
      p[0] = (uint8_t)c.r, p[1] = (uint8_t)c.g, p[2] = (uint8_t)c.b;
    }
  return r;
}

inline std::string jpegOf(const Raster& r) {
  std::string out, err;
  encodeJpeg(r, &out, &err);
  return out;
}

inline std::string pngOf(const Raster& r) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = r.width;
  image.height = r.height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, r.rgb.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, r.rgb.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A PNG signature and IHDR announcing w x h, with a correct checksum and no
// pixel data.
inline std::string pngHeaderOnly(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  uint8_t chunk[4 + 4 + 13 + 4];
  sy_put_be32(chunk, 13);
  memcpy(chunk + 4, "IHDR", 4);
  sy_put_be32(chunk + 8, w);
  sy_put_be32(chunk + 12, h);
  chunk[16] = 8, chunk[17] = 2, chunk[18] = 0, chunk[19] = 0, chunk[20] = 0;
  sy_put_be32(chunk + 21, (uint32_t)crc32(0, chunk + 4, 17));
  s.append((const char*)chunk, sizeof chunk);
  return s;
}

inline int gifWrite(GifFileType* gif, const GifByteType* bytes, int n) {
  ((std::string*)gif->UserData)->append((const char*)bytes, n);
  return n;
}

// The quadrants as a GIF of four palette colours; colour 3 (white) marked
// transparent when asked, which must come out white as well.
inline std::string gifOf(int w, int h, bool interlace, bool transparentWhite = false) {
  std::string out;
  int e = 0;
  GifFileType* gif = EGifOpen(&out, gifWrite, &e);
  GifColorType colours[4];
  for (int i = 0; i < 4; i++)
    colours[i] = {(GifByteType)kQuadrant[i].r, (GifByteType)kQuadrant[i].g,
                  (GifByteType)kQuadrant[i].b};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, w, h, 2, 0, map);
  if (transparentWhite) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 3;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, 0, 0, w, h, interlace, nullptr);
  // With interlace the lines are given in the interlaced order.
  std::vector<int> order;
  if (interlace) {
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; p++)
      for (int y = start[p]; y < h; y += step[p]) order.push_back(y);
  } else {
    for (int y = 0; y < h; y++) order.push_back(y);
  }
  std::vector<GifPixelType> line(w);
  for (int y : order) {
    for (int x = 0; x < w; x++) line[x] = (GifPixelType)((y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0));
    EGifPutLine(gif, line.data(), w);
  }
  EGifCloseFile(gif, &e);
  GifFreeMapObject(map);
  return out;
}

// A device-independent bitmap of the quadrants: 40-byte header, bottom-up
// unless topDown; bits 4 or 8 (palette), 24, or 32 (bit fields). For an icon the height is doubled and an
// AND mask follows, with the bottom right quadrant masked out.
inline std::string dibOf(int w, int h, int bits, bool topDown, bool icon) {
  std::string s(40, '\0');
  uint8_t* p = (uint8_t*)s.data();
  sy_put_le32(p, 40);
  sy_put_le32(p + 4, (uint32_t)w);
  int32_t hh = (icon ? 2 * h : h) * (topDown ? -1 : 1);
  sy_put_le32(p + 8, (uint32_t)hh);
  sy_put_le16(p + 12, 1);
  sy_put_le16(p + 14, (uint16_t)bits);
  sy_put_le32(p + 16, bits == 32 && !icon ? 3 : 0);
  if (bits == 32 && !icon) {
    // Masks in B G R order of bytes: red in the top byte of three.
    uint8_t m[12];
    sy_put_le32(m, 0x00ff0000), sy_put_le32(m + 4, 0x0000ff00), sy_put_le32(m + 8, 0x000000ff);
    s.append((const char*)m, 12);
  }
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); i++) {
      Rgb c = kQuadrant[i % 4];
      s += (char)c.b, s += (char)c.g, s += (char)c.r, s += '\0';
    }
  }
  int stride = ((w * bits + 31) / 32) * 4;
  for (int i = 0; i < h; i++) {
    int y = topDown ? i : h - 1 - i;
    std::string row(stride, '\0');
    for (int x = 0; x < w; x++) {
      int q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
      Rgb c = kQuadrant[q];
      if (bits == 8) {
        row[x] = (char)q;
      } else if (bits == 4) {
        row[x / 2] = (char)(row[x / 2] | (x % 2 ? q : q << 4));
      } else {
        int n = bits / 8;
        row[x * n] = (char)c.b, row[x * n + 1] = (char)c.g, row[x * n + 2] = (char)c.r;
        if (n == 4) row[x * n + 3] = (char)(icon && q == 3 ? 0 : 255);
      }
    }
    s += row;
  }
  if (icon) {
    int mstride = ((w + 31) / 32) * 4;
    for (int i = 0; i < h; i++) {
      int y = topDown ? i : h - 1 - i;
      std::string row(mstride, '\0');
      for (int x = 0; x < w; x++)
        if (y >= h / 2 && x >= w / 2) row[x / 8] = (char)(row[x / 8] | (0x80 >> (x % 8)));
      s += row;
    }
  }
  return s;
}

inline std::string bmpOf(int w, int h, int bits, bool topDown) {
  std::string dib = dibOf(w, h, bits, topDown, false);
  std::string s(14, '\0');
  uint8_t* p = (uint8_t*)s.data();
  p[0] = 'B', p[1] = 'M';
  sy_put_le32(p + 2, (uint32_t)(14 + dib.size()));
  int stride = ((w * bits + 31) / 32) * 4;
  sy_put_le32(p + 10, (uint32_t)(14 + dib.size() - (size_t)stride * h));
  return s + dib;
}

// An ICO holding the given pictures (each a DIB or a PNG) of the given
// sizes, in that order.
inline std::string icoOf(const std::vector<std::pair<int, std::string>>& pictures) {
  std::string s(6 + 16 * pictures.size(), '\0');
  uint8_t* p = (uint8_t*)s.data();
  sy_put_le16(p + 2, 1);
  sy_put_le16(p + 4, (uint16_t)pictures.size());
  size_t at = s.size();
  for (size_t i = 0; i < pictures.size(); i++) {
    uint8_t* e = (uint8_t*)s.data() + 6 + 16 * i;
    e[0] = e[1] = (uint8_t)(pictures[i].first & 255);
    sy_put_le16(e + 4, 1);
    sy_put_le16(e + 6, 32);
    sy_put_le32(e + 8, (uint32_t)pictures[i].second.size());
    sy_put_le32(e + 12, (uint32_t)at);
    at += pictures[i].second.size();
  }
  for (auto& pic : pictures) s += pic.second;
  return s;
}

// The colour at the centre of each quadrant, within `slack` per channel.
inline ::testing::AssertionResult hasQuadrants(const Raster& r, int slack) {
  int w = r.width, h = r.height;
  int xs[2] = {w / 4, w * 3 / 4}, ys[2] = {h / 4, h * 3 / 4};
  for (int qy = 0; qy < 2; qy++)
    for (int qx = 0; qx < 2; qx++) {
      const uint8_t* p = &r.rgb[((size_t)ys[qy] * w + xs[qx]) * 3];
      Rgb want = kQuadrant[qy * 2 + qx];
      if (abs(p[0] - want.r) > slack || abs(p[1] - want.g) > slack || abs(p[2] - want.b) > slack)
        return ::testing::AssertionFailure()
               << "quadrant " << qy * 2 + qx << " is " << (int)p[0] << "," << (int)p[1] << ","
               << (int)p[2];
    }
  return ::testing::AssertionSuccess();
}

}  // namespace imgtest

#endif
