// The image makers: every format decodes to the right picture (rows,
// channels, palettes, masks), thumbnails come out at exactly the asked
// size, JPEG decodes scaled to the nearest size not below the asked one,
// and hostile or broken input is refused without taking its announced
// memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/imaging/image-fixture.h"
#include "tests/tqv-test-scratch.h"

namespace {

using namespace imgtest;

// Each test builds its input in memory with the imgtest makers, passes it to decodeImage,
// decodeJpeg or makeThumbnail, and compares the resulting Raster with the quadrant colours through
// hasQuadrants. The cases sit in tables that are walked under SCOPED_TRACE, so a failure names its
// row. No state passes from one test to another. Only the last test goes through the file system,
// in a scratch folder.
struct FormatCase {
  const char* name;
  std::string bytes;
  int slack;  // per channel: JPEG is lossy
};

std::vector<FormatCase> formatCases() {
  Raster q = quadrants(64, 48);
  // Only the JPEG gets slack, the other formats must match exactly. The 24-bit bitmap is 63 x 47
  // because an odd width forces row padding: 63 * 3 = 189 bytes are stored as 192, while 64 pixels
  // fill 192 with none left over.
  return {
      {"jpeg", jpegOf(q), 24},
      {"png", pngOf(q), 0},
      {"gif", gifOf(64, 48, false), 0},
      {"gif interlaced", gifOf(64, 48, true), 0},
      {"gif transparent onto white", gifOf(64, 48, false, true), 0},
      {"bmp 4-bit", bmpOf(64, 48, 4, false), 0},
      {"bmp 8-bit", bmpOf(64, 48, 8, false), 0},
      {"bmp 8-bit top-down", bmpOf(64, 48, 8, true), 0},
      {"bmp 24-bit", bmpOf(63, 47, 24, false), 0},
      {"bmp 32-bit bit fields", bmpOf(64, 48, 32, true), 0},
      {"ico 32-bit alpha", icoOf({{64, dibOf(64, 64, 32, false, true)}}), 0},
      {"ico 8-bit with mask", icoOf({{64, dibOf(64, 64, 8, false, true)}}), 0},
      {"ico png, largest entry chosen",
       icoOf({{16, dibOf(16, 16, 24, false, true)}, {64, pngOf(quadrants(64, 64))}}), 0},
  };
}

TEST(ImageDecode, EveryFormatGivesTheQuadrants) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.name);
    Raster r;
    std::string err;
    ASSERT_EQ(decodeImage((const uint8_t*)c.bytes.data(), c.bytes.size(), 0, 0, &r, &err), 0)
        << err;
    // The raster is packed without row padding, so the 63 x 47 bitmap must give 63 * 47 * 3 = 8883
    // bytes.
    EXPECT_EQ(r.rgb.size(), (size_t)r.width * r.height * 3);
    EXPECT_TRUE(hasQuadrants(r, c.slack));
  }
}

TEST(ImageDecode, JpegScalesToTheNearestSizeNotBelowTheWanted) {
  std::string jpeg = jpegOf(quadrants(800, 600));
  // The scale moves in eighths and must satisfy both sides: for 400 x 1 the height alone would
  // allow 1/8, but the width needs 4/8, which gives 400 x 300.
  struct {
    int wantW, wantH, gotW, gotH;
  } cases[] = {
      {100, 75, 100, 75},    // 1/8
      {101, 75, 200, 150},   // one pixel wider needs 2/8
      {160, 120, 200, 150},  // 2/8
      {400, 1, 400, 300},    // 4/8
      {801, 600, 800, 600},  // never enlarged
      {0, 0, 800, 600},      // full size
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.wantW) + "x" + std::to_string(c.wantH));
    Raster r;
    std::string err;
    ASSERT_EQ(decodeJpeg((const uint8_t*)jpeg.data(), jpeg.size(), c.wantW, c.wantH, &r, &err), 0);
    EXPECT_EQ(r.width, c.gotW);
    EXPECT_EQ(r.height, c.gotH);
    EXPECT_TRUE(hasQuadrants(r, 24));
  }
}

TEST(ImageThumb, ComesOutAtExactlyTheAskedSize) {
  std::string sources[] = {jpegOf(quadrants(400, 300)), bmpOf(400, 300, 24, false),
                           gifOf(30, 20, false)};
  // Several shapes differ from the sources' so that bars around the picture would show. A 4:3
  // picture fitted into 36 x 120 would cover only 27 rows in the middle, and the sampled rows 30
  // and 90 would miss it. 300 x 200 also makes the 30 x 20 GIF grow.
  struct {
    int w, h;
  } sizes[] = {{120, 60}, {160, 120}, {36, 120}, {20, 10}, {1, 1}, {300, 200}};
  for (const std::string& src : sources)
    for (auto& s : sizes) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
      std::string jpeg, err;
      ASSERT_EQ(makeThumbnail((const uint8_t*)src.data(), src.size(), s.w, s.h, &jpeg, &err), 0)
          << err;
      Raster r;
      ASSERT_EQ(decodeJpeg((const uint8_t*)jpeg.data(), jpeg.size(), 0, 0, &r, &err), 0);
      EXPECT_EQ(r.width, s.w);
      EXPECT_EQ(r.height, s.h);
      // At 1 x 1 all four sample points fall on the same pixel, which cannot have four colours.
      // The slack is wider than for plain decoding because a JPEG source has been through lossy
      // coding twice.
      if (s.w >= 20 && s.h >= 10) {
        EXPECT_TRUE(hasQuadrants(r, 40));
      }
    }
}

TEST(ImageDecode, HostileAndBrokenInputIsRefused) {
  std::string bmp = bmpOf(64, 48, 24, false);
  // The bitmap's own header starts after the 14-byte file header, with the width at offset 4 and
  // the height at 8. At three bytes a pixel the announced raster would take 7.5 billion bytes.
  std::string hugeBmp = bmp;
  sy_put_le32(&hugeBmp[14 + 4], 50000);
  sy_put_le32(&hugeBmp[14 + 8], 50000);
  // An 8-bit palette takes 256 * 4 = 1024 bytes and 500 are kept. icoOf writes the entry's size
  // from the cut string, so the entry itself still lies inside the file.
  std::string cutPalette = icoOf({{64, dibOf(64, 64, 8, false, true).substr(0, 40 + 500)}});
  std::string rle = bmp;
  sy_put_le32(&rle[14 + 16], 1);
  std::string jpeg = jpegOf(quadrants(64, 48));
  std::string corruptJpeg = jpeg.substr(0, 20) + std::string(200, '\x55');
  std::string gif = gifOf(64, 48, false);
  std::string ico = icoOf({{64, dibOf(64, 64, 32, false, true)}});
  std::string icoOutside = ico;
  // Adding the entry's size to this offset passes the largest signed 32-bit number, so a bounds
  // check done in that type would overflow.
  sy_put_le32(&icoOutside[6 + 12], 0x7ffffff0);
  std::string icoCount = ico;
  // 4000 entries would need 6 + 16 * 4000 = 64006 bytes, far more than the file has.
  sy_put_le16(&icoCount[4], 4000);
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no known format", "hello, world"},
      {"png announcing 50000 x 50000", pngHeaderOnly(50000, 50000)},
      {"png cut after its pixels began", pngOf(quadrants(64, 48)).substr(0, 60)},
      {"bmp announcing 50000 x 50000", hugeBmp},
      {"bmp cut short", bmp.substr(0, bmp.size() - 10)},
      {"bmp header only", bmp.substr(0, 20)},
      {"ico bitmap whose palette is cut", cutPalette},
      {"bmp rle", rle},
      {"jpeg with garbage after its header", corruptJpeg},
      {"jpeg cut inside its header", jpeg.substr(0, 8)},
      {"gif cut short", gif.substr(0, gif.size() / 2)},
      {"ico entry outside the file", icoOutside},
      {"ico directory longer than the file", icoCount},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, err;
    EXPECT_EQ(makeThumbnail((const uint8_t*)c.bytes.data(), c.bytes.size(), 40, 30, &out, &err), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(err.empty());
  }
}

TEST(ImageFile, OnlyRegularFilesAreRead) {
  TqvScratchDir scratch("image-file");
  const std::string dir = scratch.path();
  std::string fifo = dir + "/fifo", pic = dir + "/pic.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    // The block ends the stream's life, which flushes the picture to disk before it is read below.
    std::ofstream f(pic, std::ios::binary);
    f << bmpOf(32, 24, 24, false);
  }
  std::string out, err;
  // A FIFO with no writer would block a plain open for ever.
  EXPECT_EQ(makeThumbnailFromFile(fifo.c_str(), 16, 12, &out, &err), -1);
  EXPECT_EQ(makeThumbnailFromFile(dir.c_str(), 16, 12, &out, &err), -1);
  EXPECT_EQ(makeThumbnailFromFile((dir + "/missing").c_str(), 16, 12, &out, &err), -1);
  // The one success shows that the refusals above come from the kind of path and not from the
  // folder or the size.
  EXPECT_EQ(makeThumbnailFromFile(pic.c_str(), 16, 12, &out, &err), 0) << err;
  EXPECT_FALSE(out.empty());
}

}  // namespace
