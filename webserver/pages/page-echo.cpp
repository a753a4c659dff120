/*
 * Copies a request's search state from its record into the template store. putRequestEcho derives
 * the target label and tab order from cgi_target, then hands the search fields to putSearchEcho.
 * Both only read the record, so it must be filled beforehand.
 */
#include "webserver/pages/page-echo.h"

#include "webserver/pages/page-tabs.h"
#include "webserver/pages/request-record.h"

// Leaves out cgi_target and open_item, which putRequestEcho adds itself.
void putSearchEcho(QCgi& s, const RequestRecord& r) {
  s.put("ui_query", r.ui_query);
  s.put("search_query", r.search_query);
  s.put("sort_field", r.sort_field);
  s.put("sort_order", r.sort_order);
  s.put("cur_page_num", r.cur_page_num);
  s.put("search_category", r.search_category);
  s.put("ignore_query", r.ignore_query);
  s.put("extension", r.extension);
  s.put("mail_option", r.mail_option);
  s.put("cgi_mode", r.cgi_mode);
  s.put("search_range", r.search_range);
  s.put("search_folder", r.search_folder);
  s.put("search_s_date", r.search_s_date);
  s.put("search_e_date", r.search_e_date);
  s.put("calender_s_date", r.calender_s_date);
  s.put("calender_e_date", r.calender_e_date);
  s.put("mail_sender", r.mail_sender);
  s.put("mail_receiver", r.mail_receiver);
  s.put("mail_folder", r.mail_folder);
  s.put("web_url", r.web_url);
  s.put("file_size", r.file_size);
  s.put("resolution", r.resolution);
  s.put("running_time", r.running_time);
  s.put("chat_user", r.chat_user);
  s.put("preview_id", r.preview_id);
  s.put("web_cache_id", r.web_cache_id);
  s.put("tagging_id", r.tagging_id);
}

void putRequestEcho(QCgi& s, const RequestRecord& r) {
  // Stays empty for a target that is neither local nor server, and putCategoryTabs is still called
  // with it.
  std::string order;
  if (r.cgi_target == kTargetLocal) order = localMenuOrder();
  else if (r.cgi_target == kTargetServer) order = kSharedServerMenuOrder;
  s.put("target_str", searchTargetLabel(r.cgi_target));
  putCategoryTabs(s, order, r.search_category);
  putSearchEcho(s, r);
  s.put("cgi_target", r.cgi_target);
  // checkPassword() clears open_item once it accepts a password, so an echo made after that does
  // not carry the password into the page.
  s.put("open_item", r.open_item);
}
