// The "/run.img*" responder against fixture records of the media table:
// the sizes of the edge list, each picture format, the skin pictures that
// stand for a missing or broken one, and the 503 answers.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/imaging/image-fixture.h"
#include "tests/pages/page-fixture.h"
#include "webserver/thumbs/thumb-responder.h"

namespace {

using namespace imgtest;
using pagetest::FakeConnection;

// The skin pictures are solid colours, so a test tells them from the
// quadrant pictures of the records and from each other.
Raster solid(int w, int h, uint8_t v) {
  // All three channels get the same value, so the raster is a pure grey that one number describes.
  Raster r;
  rasterAllocate(&r, w, h);
  std::fill(r.rgb.begin(), r.rgb.end(), v);
  return r;
}
// The two greys lie 100 apart while isGrey allows less than 12 either way, so one skin picture
// can't pass for the other.
constexpr int kNoThumbGrey = 100, kVideoGrey = 200;

// Each test asks for a picture by row id through ask(), which calls the responder directly on a
// fake connection, then decodes the answer with picture() and checks its size and colours. The
// records come from SetUp, so the ids used in the case tables refer to the list there.
class ThumbResponder : public pagetest::PageWorld {
 public:
  // The cases' arrangements reach the world through a pointer.
  using PageWorld::index;
  using PageWorld::root;
  using PageWorld::setText;

 protected:
  // Ids 1 to 5 are good pictures, one for each format; 6 to 10 each break one thing.
  // FailuresAnswer503WithPlainText calls this again for each case, so it has to build the whole
  // world from nothing.
  void SetUp() override {
    PageWorld::SetUp();
    std::filesystem::create_directories(root + "/skin/default/image");
    // A BMP of our own is the quadrant writer's 24-bit form over a solid raster.
    writeFile(kNoThumbPicture, bmpOfRaster(solid(50, 40, kNoThumbGrey)));
    writeFile(kNoThumbVideoPicture, bmpOfRaster(solid(50, 40, kVideoGrey)));
    Raster q = quadrants(400, 300);
    addFile(1, "JPEG", "pic one.jpeg", jpegOf(q));
    addFile(2, "PNG", "pic.png", pngOf(q));
    addFile(3, "GIF", "pic.gif", gifOf(40, 30, true));
    addFile(4, "BMP", "pic.bmp", bmpOf(400, 300, 24, false));
    addFile(5, "ICO", "pic.ico", icoOf({{64, dibOf(64, 64, 32, false, true)}}));
    // The bytes are those of record 1, so only the lower-case extension can make the answer
    // differ.
    addFile(6, "jpg", "lower.jpg", jpegOf(q));
    addFile(7, "EMF", "drawing.emf", "not decodable here");
    // The first 20 bytes are a real JPEG start, so the data looks like a JPEG at first and fails
    // only further in.
    addFile(8, "JPG", "corrupt.jpg", jpegOf(q).substr(0, 20) + std::string(300, '\x55'));
    addFile(9, "PNG", "huge.png", pngHeaderOnly(50000, 50000));
    // No file is written under this key and the stored thumbnail is empty, so both modes have to
    // fall back.
    addRecord(10, "JPG", root + "/deleted.jpg", "");
    // Row id 0 exists so that a non-numeric id, read as 0, finds a record.
    addRecord(0, "JPG", root + "/pic one.jpeg", jpegOf(quadrants(120, 90)));
  }
  std::string bmpOfRaster(const Raster& r) {
    // The fixture's writer draws quadrants; write a solid one by hand.
    std::string s = bmpOf(r.width, r.height, 24, false);
    // Bytes 10 to 13 of a BMP file hold the offset of its pixel data.
    size_t at = sy_get_le32(&s[10]);
    // BMP rows are padded to a multiple of 4 bytes: 50 pixels are 1200 bits, (1200 + 31) / 32 = 38
    // words, so 152 bytes for 150 of pixels.
    int stride = ((r.width * 24 + 31) / 32) * 4;
    // Only the raster's first byte is used, so this is right for a solid grey and nothing else.
    for (int y = 0; y < r.height; y++) memset(&s[at + (size_t)y * stride], r.rgb[0], r.width * 3);
    return s;
  }
  void addFile(int id, const char* ext, const std::string& name, const std::string& bytes) {
    writeFile(name, bytes);
    // Stored thumbnails are the indexer's small JPEGs.
    addRecord(id, ext, root + "/" + name, jpegOf(quadrants(120, 90)));
  }
  void addRecord(int id, const char* ext, const std::string& key, const std::string& thumb) {
    FakeIndexRecord r;
    r.volume = 0, r.table = 2, r.id = id;
    r.fields = {{"KEY", key}, {"EXT", ext}, {"THUMB", thumb}};
    index.addRecord(r);
  }
  FakeConnection ask(const std::map<std::string, std::string>& params) {
    FakeConnection c;
    c.params = params;
    serveThumbnail(c, index);
    // Checked after every request, so an early return on an error path that keeps a handle open
    // fails here too.
    EXPECT_EQ(index.openHandles(), 0);
    return c;
  }
  // The answer's picture, decoded.
  static Raster picture(const FakeConnection& c) {
    Raster r;
    std::string err;
    EXPECT_EQ(c.status, 200) << c.body;
    EXPECT_EQ(c.replyHeaders.count("Cache-Control"), 0u);
    EXPECT_EQ(c.replyHeaders.at("Content-Type"), "image/jpeg");
    EXPECT_EQ(decodeJpeg((const uint8_t*)c.body.data(), c.body.size(), 0, 0, &r, &err), 0) << err;
    return r;
  }
  static bool isGrey(const Raster& r, int v) {
    // Looks at the centre pixel alone, with a tolerance because JPEG doesn't keep colours exactly.
    // For 40 x 20 the offset is (10 * 40 + 20) * 3 = 1260.
    const uint8_t* p = &r.rgb[((size_t)(r.height / 2) * r.width + r.width / 2) * 3];
    return abs(p[0] - v) < 12 && abs(p[1] - v) < 12 && abs(p[2] - v) < 12;
  }
};

// The asked w x h is shrunk to fit the box with its proportions kept: 300 x 1000 in 160 x 120
// scales by 0.12 to 36 x 120. A smaller size such as 20 x 10 isn't enlarged, and a zero width
// counts as no size given.
TEST_F(ThumbResponder, SizesFollowTheBoxOfTypeAndMode) {
  struct {
    const char *type, *mode, *w, *h;
    int wantW, wantH;
  } cases[] = {
      {"1", "0", "1000", "500", 120, 60},
      {"5", "0", "400", "300", 160, 120},
      {"5", "0", "300", "1000", 36, 120},
      {"2", "0", "20", "10", 20, 10},
      {"2", "1", "20", "10", 20, 10},
      {"1", "1", nullptr, nullptr, 80, 60},
      {"0", "1", "2000", "3", 120, 1},  // far wider than 4:3: never below one pixel
      {"3", nullptr, "0", "7", 160, 120},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(std::string(k.type) + "/" + (k.mode ? k.mode : "-") + " " + (k.w ? k.w : "-") +
                 "x" + (k.h ? k.h : "-"));
    std::map<std::string, std::string> p = {{"rowid", "1"}, {"type", k.type}};
    // A null entry leaves the parameter out of the request, which is not the same as sending it
    // empty.
    if (k.mode) p["mode"] = k.mode;
    if (k.w) p["w"] = k.w, p["h"] = k.h;
    Raster r = picture(ask(p));
    EXPECT_EQ(r.width, k.wantW);
    EXPECT_EQ(r.height, k.wantH);
  }
}

TEST_F(ThumbResponder, EveryPictureFormatIsMadeFromTheFile) {
  for (const char* id : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE(id);
    FakeConnection c = ask({{"rowid", id}, {"type", "1"}, {"mode", "0"}});
    Raster r = picture(c);
    // Without w and h the answer fills the box whatever the source's size or shape, even for the
    // 40 x 30 GIF and the square icon.
    EXPECT_EQ(r.width, 120);
    EXPECT_EQ(r.height, 90);
    EXPECT_TRUE(hasQuadrants(r, 40));
    // The [] lookup yields an empty string for an absent header, so a missing one fails as well.
    EXPECT_FALSE(c.replyHeaders["Last-Modified"].empty());
  }
  // A non-numeric row id reads as 0 and is looked up as such.
  EXPECT_TRUE(hasQuadrants(picture(ask({{"rowid", "abc"}, {"type", "1"}})), 40));
}

TEST_F(ThumbResponder, BrokenOrMissingPicturesGetTheSkinPicture) {
  struct {
    const char* name;
    const char *rowid, *mode;
    int grey, wantW, wantH;
  } cases[] = {
      {"extension in lower case", "6", "0", kNoThumbGrey, 40, 20},
      {"no decoder for EMF", "7", "0", kNoThumbGrey, 40, 20},
      {"corrupt JPEG", "8", "0", kNoThumbGrey, 40, 20},
      {"PNG announcing 50000 x 50000", "9", "0", kNoThumbGrey, 40, 20},
      {"file gone", "10", "0", kNoThumbGrey, 40, 20},
      // Stored mode falls back at the box, not at the asked size.
      {"stored: no thumbnail", "10", "1", kVideoGrey, 80, 60},
      {"stored: record not found", "77", "1", kVideoGrey, 80, 60},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    struct rusage before, after;
    // ru_maxrss is the process's peak, so the difference shows only new growth. Decoding 50000 x
    // 50000 at 3 bytes a pixel would need about 7.5 GB, far over the 64 MiB allowed.
    getrusage(RUSAGE_SELF, &before);
    Raster r = picture(ask({{"rowid", k.rowid}, {"type", "1"}, {"mode", k.mode}, {"w", "40"},
                            {"h", "20"}}));
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KiB
    EXPECT_EQ(r.width, k.wantW);
    EXPECT_EQ(r.height, k.wantH);
    EXPECT_TRUE(isGrey(r, k.grey));
  }
  // A stored thumbnail that cannot be decoded is no thumbnail either.
  addRecord(11, "JPG", root + "/pic one.jpeg", "\xff\xd8\xff garbage");
  Raster r = picture(ask({{"rowid", "11"}, {"type", "1"}, {"mode", "1"}}));
  EXPECT_TRUE(isGrey(r, kVideoGrey));
}

TEST_F(ThumbResponder, FailuresAnswer503WithPlainText) {
  struct {
    const char* name;
    std::map<std::string, std::string> params;
    std::function<void(ThumbResponder*)> arrange;
    std::string body;
  } cases[] = {
      {"rowid missing", {{"type", "1"}}, nullptr, ""},
      {"rowid negative", {{"rowid", "-3"}, {"type", "1"}}, nullptr, ""},
      {"type missing", {{"rowid", "1"}}, nullptr, ""},
      {"server unreachable, stored mode",
       {{"rowid", "1"}, {"type", "1"}, {"mode", "1"}},
       [](ThumbResponder* t) { t->index.failCall("createHandle", "cannot connect(client)"); },
       "cannot connect(client)"},
      {"server unreachable, made on the spot",
       {{"rowid", "1"}, {"type", "1"}},
       [](ThumbResponder* t) { t->index.failCall("createHandle", "cannot connect(client)"); },
       "cannot connect(client)"},
      {"record not found, made on the spot", {{"rowid", "77"}, {"type", "1"}}, nullptr, "*"},
      {"no app_path for a non-picture",
       {{"rowid", "6"}, {"type", "1"}},
       [](ThumbResponder* t) { t->setText("SOFTWARE\\TQV", "app_path", ""); },
       "Cannot Get App Path"},
      {"stored fallback missing too",
       {{"rowid", "10"}, {"type", "1"}, {"mode", "1"}},
       [](ThumbResponder* t) { std::filesystem::remove(t->root + "/" + kNoThumbVideoPicture); },
       "Cannot Get Thumnail Data : Zero Size Data"},
      {"the answer is text, never HTML",
       {{"rowid", "1"}, {"type", "1"}},
       [](ThumbResponder* t) { t->index.failCall("getByID", "<script>alert(1)</script>"); },
       "<script>alert(1)</script>"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The framework has already run SetUp once and will run TearDown at the end, so this order
    // keeps the calls paired while giving each case a fresh world.
    TearDown();
    SetUp();
    // Clears what an earlier case may have set on these two calls; it must come before arrange,
    // which sets the failure for this case.
    for (const char* call : {"createHandle", "getByID"}) index.failCall(call, "");
    if (k.arrange) k.arrange(this);
    FakeConnection c = ask(k.params);
    EXPECT_EQ(c.status, 503);
    EXPECT_EQ(c.replyHeaders["Content-Type"], "text/plain; charset=euc-kr");
    EXPECT_TRUE(c.noCache);
    EXPECT_EQ(c.bodyKind, BODY_MEMORY);
    // The star stands for a message whose wording isn't fixed; it only has to be there.
    if (k.body == "*") {
      EXPECT_FALSE(c.body.empty());
    } else {
      EXPECT_EQ(c.body, k.body);
    }
  }
}

}  // namespace
