// The duplicate-file search as XML, called directly (no route leads to
// it): the copies of one item by its MD5 digest, newest first and at most
// thirty, and a stored digest that is not one asks the index nothing.
#include <string>

#include "tests/pages/page-fixture.h"
#include "tests/pages/xml-fixture.h"
#include "webserver/pages/xml-proxy.h"

namespace {

using namespace pagetest;
using xmltest::Answer;

// Thirty-two hex digits in both letter cases; the query expected at the end of the first test
// holds them unchanged, so folding the case would fail it.
const char kDigest[] = "0123456789abcdef0123456789ABCDEF";

class XmlDuplicates : public PageWorld {
 protected:
  // Return value of the latest search(), kept here because that method hands back the answer's
  // text.
  int result = 0;
  // Each call uses its own proxy on the shared index. The answer is serialized even when the
  // search fails, so a test can check what a failure leaves behind; the text is copied out before
  // exit.
  std::string search(const char* category, int32_t id) {
    FakeConnection c;
    c.params = {{"open_item", category}, {"preview_id", std::to_string(id)}};
    XmlProxy proxy(index);
    char errbuf[INDEX_ERRBUF_SIZE] = "";
    EXPECT_EQ(proxy.init(errbuf), 0) << errbuf;
    proxy.setRequest(&c);
    result = proxy.runDuplicateSearch(errbuf);
    XmlText text;
    std::string out = proxy.serialize(&text) == 0 ? std::string(text.data(), text.size()) : std::string();
    proxy.exit(errbuf);
    return out;
  }
  // The id also makes the key, so copies differ in path while sharing a digest.
  void addCopy(int volume, int table, int32_t id, const std::string& md5, const std::string& time) {
    index.addRecord({volume, table, id, {{"KEY", "/d/copy" + std::to_string(id) + ".jpg"}, {"TITLE", "copy"},
                                         {"MD5", md5}, {"TIME", time}, {"EXT", "JPG"}, {"RESOL_WIDTH", "64"},
                                         {"RESOL_HEIGHT", "48"}, {"M_ATTACH_NAME_LIST", "a.doc|"}}});
  }
};

TEST_F(XmlDuplicates, CopiesByDigestNewestFirstAtMostThirty) {
  struct Case {
    const char* category;
    int volume, table;
    const char* result;
    const char* item;
  } cases[] = {{"1", 0, 0, "DocResult", "DocItem"},   {"2", 1, 3, "EMailResult", "MailItem"},
               {"4", 0, 2, "ImageResult", "ImageItem"}, {"8", 0, 1, "EtcResult", "EtcItem"}};
  for (const Case& c : cases) {
    addCopy(c.volume, c.table, 1, kDigest, "19990101000000");
    Answer one(search(c.category, 1));
    ASSERT_EQ(result, 0) << c.category;
    // Records of earlier cases stay in the index with the same digest, so a count of 1 also shows
    // that the search keeps to its own category.
    EXPECT_EQ(one.one((std::string("/ProxyResponse/") + c.result + "/TotalCount").c_str()), "1") << c.category;
    EXPECT_EQ(one.one((std::string("//") + c.item + "/RowID").c_str()), "1") << c.category;
  }
  // 35 copies of a picture: the 30 newest, newest first.
  for (int i = 2; i <= 35; i++) addCopy(0, 2, i, kDigest, std::to_string(2000 + i) + "0101000000");
  // Item 1 dates from 1999 and items 2 to 35 from 2002 to 2035, so the thirty newest run from 35
  // down to 6.
  Answer many(search("4", 1));
  ASSERT_EQ(result, 0);
  EXPECT_EQ(many.one("//ImageResult/TotalCount"), "30");
  std::vector<std::string> ids = many.all("//ImageItem/RowID");
  ASSERT_EQ(ids.size(), 30u);
  EXPECT_EQ(ids.front(), "35");
  EXPECT_EQ(ids.back(), "6");
  EXPECT_EQ(many.one("//ImageItem[RowID='35']/Resonlution"), "64x48");
  EXPECT_EQ(many.childNames("/ProxyResponse"), (std::vector<std::string>{"ResponseInfo", "RequestInfo", "ImageResult"}));
  EXPECT_EQ(many.one("//ResponseInfo/TotalCount"), "30");
  EXPECT_EQ(index.lastIndexQuery(), std::string("MUL_MD5_INDEX = '") + kDigest + "'");
}

TEST_F(XmlDuplicates, NoDigestNoCategoryNoQuery) {
  // Thirty-one hex digits and a quote: the length is right, so only a check of the characters can
  // refuse it.
  addCopy(0, 0, 1, "0123456789abcdef0123456789abcde'", "20070101000000");
  addCopy(0, 0, 2, "", "20070101000000");
  // In turn: a malformed digest, an empty one, two categories without a search, and an id with no
  // record.
  struct Case {
    const char* category;
    int32_t id;
  } cases[] = {{"1", 1}, {"1", 2}, {"3", 1}, {"7", 1}, {"1", 99}};
  for (const Case& c : cases) {
    Answer a(search(c.category, c.id));
    EXPECT_EQ(result, -1) << c.category << "/" << c.id;
    // A declaration without a root is not well-formed, so Answer holds no document and the list is
    // empty.
    EXPECT_EQ(a.childNames("/ProxyResponse"), std::vector<std::string>{}) << "an answer reset to its declaration";
  }
  EXPECT_EQ(index.callCount("submitQuery"), 0);
  EXPECT_EQ(index.openHandles(), 0);
}

}  // namespace
