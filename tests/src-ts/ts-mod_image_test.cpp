// The image adapters over a stand-in decoder program (the value's bytes are
// the pixels, with a trailer of width, 1, 1) and a stand-in indexing module
// (the first 43 pixel bytes and the last 24 reversed are the features):
// pixels by reference kind, the decoding failures that become warnings,
// the features handed to a callback, the key texts of a similar-image
// search, and IMAGE values indexed through the table layer.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-mod-image.h"
#include "src-ts/ts-mod-imgf.h"
#include "src-ts/ts-mod-ref.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-data_kernel_fixture.h"

namespace {

TEST(ImageKeys, TheStrongestFeaturesOfEachVectorLargestFirst) {
  uint8_t first[IMX_VECTOR_A_SIZE] = {};
  uint8_t second[IMX_VECTOR_B] = {};
  first[5] = 200;
  first[12] = 150;
  first[40] = 150;  // equal values keep their index order
  second[3] = 7;
  char keys[IMX_SEARCH_KEYS][IMX_KEY_SIZE];
  int n = opimf_make_image_keys(first, second, keys);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(keys[0], "005200");
  EXPECT_STREQ(keys[1], "012150");
  EXPECT_STREQ(keys[2], "040150");
  EXPECT_STREQ(keys[3], "103007");
  // Full vectors give ten keys each; the eleventh largest is left out.
  for (int i = 0; i < IMX_VECTOR_A; i++) first[i] = (uint8_t)(i + 1);
  for (int i = 0; i < IMX_VECTOR_B; i++) second[i] = (uint8_t)(100 - i);
  n = opimf_make_image_keys(first, second, keys);
  ASSERT_EQ(n, IMX_SEARCH_KEYS);
  EXPECT_STREQ(keys[0], "042043");
  EXPECT_STREQ(keys[9], "033034");
  EXPECT_STREQ(keys[10], "100100");
  EXPECT_STREQ(keys[19], "109091");
}

class ImageModules : public DataKernelFolder {
 protected:
  void SetUp() override {
    DataKernelFolder::SetUp();
    install_product("vrx040.mod");
    install_fixture("image_index.mod", IMX_MODULE_FILE);
    install_fixture("image_decoder", IMAGE_DECODER_PROGRAM);
    install_fixture("image_filter.mod", IMG_MODULE_FILE);
    write_conf();
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
  }
  // What a feature callback was given.
  struct Features {
    int calls = 0;
    std::vector<uint8_t> first, second;
  };
  static void keep_features(const uint8_t* a, int count_a, const uint8_t* b, int count_b, void* user) {
    auto* f = static_cast<Features*>(user);
    f->calls++;
    f->first.assign(a, a + count_a);
    f->second.assign(b, b + count_b);
  }
  int index_value(int kind, const std::string& value, Features* f) {
    return opimf_index_image_field(msg_, mod_table(), keep_features, f, value.data(), (int32_t)value.size(), kind,
                                   REF_RULE_NONE, nullptr, nullptr, nullptr, 0);
  }
};

TEST_F(ImageModules, PixelsByReferenceKind) {
  std::string twelve = std::string(TQV_SOURCE_DIR) + "/tests/data/docfetch/root/sub/twelve.txt";
  const struct {
    int kind;
    std::string value;
    int result;
    std::string pixels;
    int32_t width;
    const char* warning;
  } cases[] = {
      {REF_PLAIN, "abc", 0, "abc", 3, nullptr},
      {REF_LOCAL, twelve, 0, "twelve bytes", 12, nullptr},
      {REF_LOCAL | REF_PART, "7 5 " + twelve, 0, "bytes", 5, nullptr},
      {REF_PLAIN, "", 0, "", 0, nullptr},
      // Undecodable: a warning, no pixels, no failure.
      {REF_PLAIN, "FAIL", 0, "", 0, "Warning: "},
      {REF_PLAIN, "SHORT image", 0, "", 0, "Warning: decoder output too short (10 bytes).\n"},
      {REF_LOCAL, twelve + ".missing", 0, "", 0, "Warning: cannot access file '"},
      // A malformed PART value is a failure.
      {REF_LOCAL | REF_PART, "seven five " + twelve, -3, "", 0, nullptr},
  };
  for (const auto& c : cases) {
    int before = logged("Warning: ");
    void* memory = nullptr;
    const uint8_t* pixels = nullptr;
    int32_t size = -1;
    int32_t trailer[3] = {-7, -7, -7};
    int r = opimf_image_reference_data(msg_, &mod_table()->ref, c.kind, REF_RULE_NONE, nullptr, nullptr, nullptr, 0,
                                       nullptr, c.value.data(), (int32_t)c.value.size(), &memory, &pixels, &size,
                                       trailer);
    EXPECT_EQ(r, c.result) << c.value << ": " << msg_;
    EXPECT_EQ(std::string((const char*)pixels, (size_t)size), c.pixels) << c.value;
    EXPECT_EQ(trailer[0], c.width) << c.value;
    EXPECT_EQ(trailer[1], c.pixels.empty() ? 0 : 1) << c.value;
    if (c.pixels.empty()) {
      EXPECT_EQ(memory, nullptr) << c.value;
    }
    sfile_mem_free(wsp_heap(), memory);
    if (c.warning != nullptr) {
      EXPECT_EQ(logged("Warning: "), before + 1) << log_text();
      EXPECT_EQ(logged(c.warning), 1) << log_text();
      EXPECT_EQ(msg_[0], 0);
    } else {
      EXPECT_EQ(logged("Warning: "), before) << log_text();
    }
  }
}

TEST_F(ImageModules, FeaturesGoToTheCallbackOnceWhenThereArePixels) {
  Features f;
  ASSERT_EQ(index_value(REF_PLAIN, "pixel row", &f), 0) << msg_;
  EXPECT_EQ(f.calls, 1);
  ASSERT_EQ(f.first.size(), (size_t)IMX_VECTOR_A);
  ASSERT_EQ(f.second.size(), (size_t)IMX_VECTOR_B);
  EXPECT_EQ(std::string(f.first.begin(), f.first.begin() + 9), "pixel row");
  EXPECT_EQ(f.first[9], 0);
  EXPECT_EQ(std::string(f.second.begin(), f.second.begin() + 3), "wor");
  // No value, nothing decoded, or a decoder output of only a trailer: the
  // callback is not called and the result is 0.
  for (std::string v : {std::string(), std::string("FAIL"), std::string("SHORT"), std::string("ONLY")}) {
    Features none;
    EXPECT_EQ(index_value(REF_PLAIN, v, &none), 0) << v << ": " << msg_;
    EXPECT_EQ(none.calls, 0) << v;
  }
  // The module's own failure keeps its message.
  Features bad;
  EXPECT_LT(index_value(REF_PLAIN, "WIDE", &bad), 0);
  EXPECT_STREQ(msg_, "bad image width -1");
  EXPECT_EQ(bad.calls, 0);
}

TEST_F(ImageModules, KeysForASimilarImageSearch) {
  std::string value(20, '\0');
  value[5] = (char)200;
  value[12] = (char)150;
  std::vector<std::string> got;
  auto keep = [](const char (*keys)[IMX_KEY_SIZE], int count, void* user) {
    for (int i = 0; i < count; i++) static_cast<std::vector<std::string>*>(user)->push_back(keys[i]);
  };
  ASSERT_EQ(opimf_image_keys_for_search(msg_, mod_table(), keep, &got, value.data(), (int32_t)value.size(), REF_PLAIN,
                                        REF_RULE_NONE, nullptr, nullptr, nullptr, 0),
            0)
      << msg_;
  // The second vector is the pixels reversed: 150 stands at 7, 200 at 14.
  EXPECT_EQ(got, (std::vector<std::string>{"005200", "012150", "114200", "107150"}));
}

TEST_F(ImageModules, WithoutTheIndexingModuleAnImageFails) {
  std::filesystem::remove(data_ + "/" IMX_MODULE_FILE);
  Features f;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(index_value(REF_PLAIN, "pixels", &f), -1);
    EXPECT_STREQ(msg_, "image indexing module not installed.");
  }
  // An empty value needs no module.
  EXPECT_EQ(index_value(REF_PLAIN, "", &f), 0) << msg_;
  EXPECT_EQ(f.calls, 0);
}

// The second image path: the image filter module decodes, the first
// indexing instance extracts.
TEST_F(ImageModules, TheImageFilterModulePath) {
  std::string twelve = std::string(TQV_SOURCE_DIR) + "/tests/data/docfetch/root/sub/twelve.txt";
  auto index = [&](int kind, const std::string& value, Features* f) {
    return opimg_index_image(msg_, mod_table(), keep_features, f, value.data(), (int32_t)value.size(), kind,
                             REF_RULE_NONE, nullptr, nullptr, nullptr, 0);
  };
  Features f;
  ASSERT_EQ(index(REF_PLAIN, "pixel row", &f), 0) << msg_;
  EXPECT_EQ(f.calls, 1);
  EXPECT_EQ(std::string(f.first.begin(), f.first.begin() + 9), "pixel row");
  Features local;
  ASSERT_EQ(index(REF_LOCAL, twelve, &local), 0) << msg_;
  EXPECT_EQ(std::string(local.first.begin(), local.first.begin() + 12), "twelve bytes");
  EXPECT_EQ(mod_table()->imx2.slot.loaded.load(), 0);  // the first instance served
  // Undecodable or unreadable: a warning naming the reference (never the
  // bytes of a value), nothing handed on, 0.
  const struct {
    int kind;
    std::string value;
    std::string warning;
  } undecodable[] = {
      {REF_PLAIN, "BAD bytes", "Warning: not an image (---).\n"},
      {REF_PLAIN, "MUTE bytes", "Warning: failed to decode image contents. (---).\n"},
      {REF_LOCAL, twelve + ".missing", "Warning: cannot access file '"},
  };
  for (const auto& c : undecodable) {
    Features none;
    EXPECT_EQ(index(c.kind, c.value, &none), 0) << c.value << ": " << msg_;
    EXPECT_EQ(none.calls, 0);
    EXPECT_EQ(logged(c.warning), 1) << log_text();
  }
  EXPECT_EQ(logged("bytes (---)"), 0) << log_text();
  // The module's failure after a fetch names the file.
  std::string wide = dir_ + "/wide.img";
  write(wide, "WIDE image");
  Features bad;
  EXPECT_LT(index(REF_LOCAL, wide, &bad), 0);
  EXPECT_STREQ(msg_, "bad image width -1 (wide.img)");
  EXPECT_EQ(bad.calls, 0);
  // Key texts come the same way.
  std::vector<std::string> got;
  auto keep = [](const char (*keys)[IMX_KEY_SIZE], int count, void* user) {
    for (int i = 0; i < count; i++) static_cast<std::vector<std::string>*>(user)->push_back(keys[i]);
  };
  std::string value(20, '\0');
  value[5] = (char)200;
  ASSERT_EQ(opimg_image_keys(msg_, mod_table(), keep, &got, value.data(), (int32_t)value.size(), REF_PLAIN,
                             REF_RULE_NONE, nullptr, nullptr, nullptr, 0),
            0)
      << msg_;
  EXPECT_EQ(got, (std::vector<std::string>{"005200", "114200"}));
}

TEST_F(ImageModules, WithoutTheImageFilterModuleItsPathFails) {
  std::filesystem::remove(data_ + "/" IMG_MODULE_FILE);
  Features f;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(opimg_index_image(msg_, mod_table(), keep_features, &f, "x", 1, REF_PLAIN, REF_RULE_NONE, nullptr,
                                nullptr, nullptr, 0),
              -1);
    EXPECT_STREQ(msg_, "image filter module not installed.");
  }
}

// IMAGE values of an indexed field go through the adapters when a record
// is stored.
TEST_F(ImageModules, ImageFieldsAreIndexedThroughTheTableLayer) {
  char docs[] = "DOCS";
  int session = -1, volume = -1, table = -1, count = 0;
  ASSERT_EQ(ts_sys_create_volume(msg_, docs, 0), 0) << msg_;
  ASSERT_EQ(ts_session_connect(msg_, &session), 0) << msg_;
  ASSERT_EQ(ts_volume_open(msg_, session, docs, 0, &volume), 0) << msg_;
  ASSERT_EQ(ts_volume_bot(msg_, volume, 1, 0, 0), 0) << msg_;
  char* names[] = {(char*)"id", (char*)"picture"};
  char* types[] = {(char*)"STRING PRIMARY", (char*)"IMAGE NULL"};
  ASSERT_EQ(ts_volume_create_table(msg_, volume, (char*)"PIC", names, types, 2, nullptr, 0), 0) << msg_;
  ASSERT_EQ(ts_table_open(msg_, volume, (char*)"PIC", &table, &count), 0) << msg_;
  char* one[] = {(char*)"picture"};
  ASSERT_EQ(ts_table_create_index(msg_, table, (char*)"ix_picture", one, 1), 0) << msg_;
  auto insert = [&](std::string id, std::string picture) {
    char* values[] = {id.data(), picture.data()};
    int lengths[] = {(int)id.size(), (int)picture.size()};
    return ts_table_insert_record(msg_, table, values, lengths, 0, 0);
  };
  EXPECT_EQ(insert("1", "pixels"), 0) << msg_;
  EXPECT_EQ(insert("2", "FAIL"), 0) << msg_;  // undecodable: stored unindexed
  EXPECT_LT(insert("3", "WIDE"), 0);
  EXPECT_NE(strstr(msg_, "bad image width -1"), nullptr) << msg_;
  ts_table_close(msg_, table);
}

}  // namespace
