// readRequest: the defaults of every field and the readings that differ by
// cgi_mode.
#include "tests/pages/page-fixture.h"

#include "webserver/pages/request-record.h"

namespace {

using pagetest::FakeConnection;

// Reads the parameters through a new connection and a new record on each call, so no value carries
// over between cases. The checks here do not stop the test: the record is returned even when
// readRequest fails.
RequestRecord read(const std::map<std::string, std::string>& params) {
  FakeConnection c;
  c.params = params;
  RequestRecord r;
  char errbuf[256] = "";
  EXPECT_EQ(readRequest(c, errbuf, r), 0);
  EXPECT_STREQ(errbuf, "");
  return r;
}

// Most number fields keep the -1 that a missing parameter gives, but a few have a default of their
// own, such as page 1 and a lock time of 30.
TEST(ReadRequest, NoParametersGiveTheDefaults) {
  RequestRecord r = read({});
  for (int32_t v : {r.cgi_mode, r.ui_category, r.search_category, r.re_search, r.mail_option,
                    r.search_range, r.file_size, r.resolution, r.running_time, r.tagging_id,
                    r.preview_id, r.preview_type, r.web_cache_id, r.connect, r.use_flag})
    EXPECT_EQ(v, -1);
  EXPECT_EQ(r.cur_page_num, 1);
  EXPECT_EQ(r.sort_order, 0);
  EXPECT_EQ(r.lock_time, 30);
  EXPECT_EQ(r.cgi_target, 0);
  EXPECT_EQ(r.ajax_mode, 0);
  EXPECT_EQ(r.search_menu_order, "");
  // The joined text is empty only if each of the five fields is.
  EXPECT_EQ(r.ui_query + r.search_query + r.open_item + r.id + r.lock_passwd, "");
}

TEST(ReadRequest, FieldsThatDependOnOthers) {
  // An empty search_query falls back to ui_query. Page 0 is kept while -5 becomes 1, and sort
  // order -2 becomes 0. ajax_mode 3 counts in mode 8 but not in mode 0, and in modes 7 and 8 a
  // missing or empty menu order becomes the full list 1 to 8.
  struct Case {
    std::map<std::string, std::string> params;
    std::string searchQuery;
    int32_t curPage, sortOrder, ajax, search;
    std::string menu;
  } cases[] = {
      {{{"ui_query", "a b"}}, "a b", 1, 0, 0, -1, ""},
      {{{"ui_query", "a"}, {"search_query", ""}}, "a", 1, 0, 0, -1, ""},
      {{{"ui_query", "a"}, {"search_query", "z"}}, "z", 1, 0, 0, -1, ""},
      {{{"cur_page_num", "0"}, {"sort_order", "-2"}}, "", 0, 0, 0, -1, ""},
      {{{"cur_page_num", "-5"}, {"sort_order", "3"}}, "", 1, 3, 0, -1, ""},
      {{{"cgi_mode", "0"}, {"ajax_mode", "3"}, {"ui_category", "4"}}, "", 1, 0, 0, 4, ""},
      {{{"cgi_mode", "8"}, {"ajax_mode", "3"}}, "", 1, 0, 3, -1, "1;2;3;4;5;6;7;8;"},
      {{{"cgi_mode", "7"}, {"search_menu_order", ""}}, "", 1, 0, 0, -1, "1;2;3;4;5;6;7;8;"},
      {{{"cgi_mode", "7"}, {"search_menu_order", "3;1;"}}, "", 1, 0, 0, -1, "3;1;"},
  };
  for (const Case& k : cases) {
    RequestRecord r = read(k.params);
    EXPECT_EQ(r.search_query, k.searchQuery);
    EXPECT_EQ(r.cur_page_num, k.curPage);
    EXPECT_EQ(r.sort_order, k.sortOrder);
    EXPECT_EQ(r.ajax_mode, k.ajax);
    EXPECT_EQ(r.search_category, k.search);
    // Both category fields are held to the same value: sending ui_category 4 alone also sets
    // search_category to 4.
    EXPECT_EQ(r.ui_category, k.search);
    EXPECT_EQ(r.search_menu_order, k.menu);
  }
}

TEST(ReadRequest, NumbersReadTheirLeadingDigitsAndStayIn32Bits) {
  // "9abc" reads as 9 and " +12" as 12, since a leading space and sign are accepted. "abc" gives 0
  // and not the -1 of a missing field, and twenty nines stop at INT32_MAX instead of wrapping.
  RequestRecord r = read({{"cgi_mode", "9abc"},
                          {"file_size", "abc"},
                          {"preview_id", "99999999999999999999"},
                          {"cgi_target", "-99999999999999999999"},
                          {"tagging_id", " +12"}});
  EXPECT_EQ(r.cgi_mode, 9);
  EXPECT_EQ(r.file_size, 0);
  EXPECT_EQ(r.preview_id, INT32_MAX);
  EXPECT_EQ(r.cgi_target, 0);  // negative gives 0
  EXPECT_EQ(r.tagging_id, 12);
}

TEST(ReadRequest, TextsEndAtAZeroByte) {
  // The length 5 is needed to carry the zero byte into the parameter; without it the string would
  // already end at "ab" and the test would prove nothing.
  RequestRecord r = read({{"ui_query", std::string("ab\0cd", 5)}});
  EXPECT_EQ(r.ui_query, "ab");
}

}  // namespace

namespace {

TEST(ReadRequest, OptionFieldsOnlyForTheOptionAndActionModes) {
  // volume_id and server_port are negative on purpose: both must read as 0 in every mode.
  std::map<std::string, std::string> p = {{"use_doc_index", "1"},     {"folder_to_index", "/a;/b"},
                                          {"open_file_path", "41"},   {"volume_id", "-4"},
                                          {"lock_passwd", "x"},       {"server_port", "-1"}};
  for (const char* mode : {"7", "8", "0"}) {
    p["cgi_mode"] = mode;
    RequestRecord r = read(p);
    // The modes are single digits, so the first character decides: 7 and 8 read the option fields,
    // 0 does not.
    bool options = mode[0] != '0';
    EXPECT_EQ(r.use_doc_index, options ? 1 : 0) << mode;
    EXPECT_EQ(r.folder_to_index, options ? "/a;/b" : "") << mode;
    EXPECT_EQ(r.open_file_path, options ? "41" : "") << mode;
    EXPECT_EQ(r.volume_id, 0) << mode;
    // using_schedule is never sent, so the option modes read it as missing and give -1, while mode
    // 0 skips the field and leaves it at 0.
    EXPECT_EQ(r.using_schedule, options ? -1 : 0) << mode;
    EXPECT_EQ(r.lock_passwd, "x") << mode;  // read in every mode
    EXPECT_EQ(r.server_port, 0) << mode;
  }
}

}  // namespace
