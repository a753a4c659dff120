// The load protocol of the module adapters: each failure gives its exact
// message, fails only the operations that need the module, and the next use
// loads the module once its file is right.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "src-ts/ts-mod-html.h"
#include "src-ts/ts-mod-marc.h"
#include "src-ts/ts-mod-ucc.h"
#include "src-ts/ts-mod-zip.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

enum Broken { kMissing, kGarbage, kLacksEntry, kInitFails };

struct LoadCase {
  const char* adapter;
  Broken broken;
  const char* fixture;  // the module for kLacksEntry / kInitFails
  const char* expected;
};

// One adapter of each head, with its file and a call that needs it.
struct Adapters {
  explicit Adapters(const char* dir) {
    mod_zip_init(&zip, dir);
    mod_ucc_init(&ucc, dir);
    mod_marc_init(&marc, dir);
    mod_html_init(&html, dir, 4);
  }
  ~Adapters() {
    mod_zip_free(&zip);
    mod_ucc_free(&ucc);
    mod_marc_free(&marc);
    mod_html_free(&html);
  }
  const char* file(const std::string& a) {
    if (a == "zip") return ZIP_MODULE_FILE;
    if (a == "ucc") return UCC_MODULE_FILE;
    if (a == "marc") return MARC_MODULE_FILE;
    return HTML_FILTER_MODULE_FILE;
  }
  int use(const std::string& a, char* msg) {
    if (a == "zip") {
      uint8_t out[64];
      int len;
      return mod_zip_compress(msg, &zip, (const uint8_t*)"abc", 3, out, sizeof out, &len);
    }
    if (a == "ucc") {
      char out[64];
      int len;
      return mod_ucc_convert(msg, &ucc, UCC_UTF8_TO_KSC, "abc", 3, out, sizeof out, &len);
    }
    if (a == "marc") return mod_marc_load(msg, &marc);
    char out[64];
    int len;
    return mod_html_to_text(msg, &html, out, sizeof out, &len, "<p>x</p>", 8);
  }
  C_ZIP_MODULE zip;
  C_UCC_MODULE ucc;
  C_MARC_MODULE marc;
  C_HTML_FILTER_MODULE html;
};

const LoadCase kCases[] = {
    {"zip", kMissing, nullptr, "zip module not installed."},
    {"zip", kGarbage, nullptr, "zip module corrupted."},
    {"zip", kLacksEntry, "zip_half", "zip module corrupted."},
    {"ucc", kMissing, nullptr, "code converter module not installed."},
    {"ucc", kGarbage, nullptr, "code converter module corrupted."},
    {"ucc", kLacksEntry, "zip_half", "code converter module corrupted."},
    {"ucc", kInitFails, "ucc_noinit", "code tables missing."},
    {"marc", kMissing, nullptr, "marc parser module not installed."},
    {"marc", kGarbage, nullptr, "marc parser module corrupted."},
    {"marc", kLacksEntry, "zip_half", "marc parser module corrupted."},
    {"html", kMissing, nullptr, "html filter module not installed. (C6886)"},
    {"html", kGarbage, nullptr, "html filter module corrupted. (C6887)"},
    {"html", kLacksEntry, "zip_half", "html filter module not properly installed. (C63189)"},
};

// The product module that mends each adapter's case.
const char* product_of(const std::string& a) {
  if (a == "zip") return ZIP_MODULE_FILE;
  if (a == "ucc") return UCC_MODULE_FILE;
  if (a == "html") return HTML_FILTER_MODULE_FILE;
  return nullptr;  // no MARC module is built
}

TEST(ModuleLoad, EachFailureHasItsTextAndTheNextUseLoadsTheMendedFile) {
  for (const LoadCase& c : kCases) {
    SCOPED_TRACE(std::string(c.adapter) + " / " + c.expected);
    ModuleDir dir;
    Adapters a(dir.path());
    const char* file = a.file(c.adapter);
    if (c.broken == kGarbage) dir.install_garbage(file);
    if (c.broken == kLacksEntry || c.broken == kInitFails) dir.install_fixture(c.fixture, file);
    char msg[SY_MSG_SIZE] = "";
    EXPECT_LT(a.use(c.adapter, msg), 0);
    EXPECT_STREQ(msg, c.expected);
    // Only the adapter that needs the file fails: another one still works.
    if (strcmp(c.adapter, "zip") != 0) {
      dir.install_product(ZIP_MODULE_FILE);
      char other[SY_MSG_SIZE] = "";
      EXPECT_EQ(a.use("zip", other), 0) << other;
    }
    // A second try without a change fails the same way: nothing half
    // loaded is left behind.
    char again[SY_MSG_SIZE] = "";
    EXPECT_LT(a.use(c.adapter, again), 0);
    EXPECT_STREQ(again, c.expected);
    const char* product = product_of(c.adapter);
    if (!product) continue;
    dir.remove(file);
    dir.install_product(product);
    char fixed[SY_MSG_SIZE] = "";
    EXPECT_EQ(a.use(c.adapter, fixed), 0) << fixed;
  }
}

TEST(ModuleLoad, ADataLocationTooLongForAPathIsNotInstalled) {
  std::string long_dir(600, 'd');
  C_ZIP_MODULE z;
  mod_zip_init(&z, long_dir.c_str());
  char msg[SY_MSG_SIZE] = "";
  EXPECT_EQ(mod_zip_load(msg, &z), -1);
  EXPECT_STREQ(msg, "zip module not installed.");
  mod_zip_free(&z);
}

}  // namespace
