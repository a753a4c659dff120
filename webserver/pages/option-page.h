// OptionPage (cgi_mode 7, the address "/option.html"): the user's settings
// in the form of html/option.html, which the local-action page saves
// (option-save.h). It changes nothing.
//
// Template variables (page-escape.h's rule):
// - text cells: tqv_dir, search_menu_order, ext_menu_order, lock_passwd
//   (kKeepStoredPassword or empty), server_ip, folder_upload, use_tagging
//   (always empty), page_token; integers sel_lock_time and server_port (the
//   empty text when unreadable); the "checked"/empty states use_*_index,
//   use_idle, use_force, using_schedule, boot_start, view_file_*,
//   view_multimedia_*, view_image_*, use_auto_lock.
// - html cells: folder_to_index, folder_to_skip, ext_to_skip, skip_url,
//   schedule_list, search_menu, ext_menu: option lists whose every piece is
//   a display copy (page-text.h) escaped whole.
//
// Invariants:
// - Nothing derived from a stored lock password reaches the page: only
//   whether one is stored, as the placeholder.
// - A setting that cannot be read takes its failure value; only a template
//   that cannot be run fails the page.
#ifndef WEBSERVER_PAGES_OPTION_PAGE_H
#define WEBSERVER_PAGES_OPTION_PAGE_H

#include <string>

#include "webserver/pages/page-base.h"

// What lock_passwd holds while a password is stored; a save that gets it
// back keeps the stored password (compared exactly). Nobody types it.
extern const char kKeepStoredPassword[];

// One line "<option value=N>piece</option>\n" per non-empty piece between
// ";" (N counting from 0), each piece's display copy escaped; a line is cut
// to 1023 bytes (never inside the markup's closing tag is not promised:
// the cut keeps the first 1023 bytes, as the stored form always did).
std::string makeOptionList(const std::string& text);
// One line "<option value=N>name</option>\n" per piece of the ";"-list
// that reads as a category 1 to 8, in the text's order; other pieces
// skipped.
std::string makeCategoryOptions(const std::string& text);
// The stored schedule (8 characters an entry) as shown: "매일 " or "매주 "
// day "요일 ", then "오전 "/"오후 " and "HH시 MM분;", in the page code page;
// a shorter tail is ignored.
std::string decodeScheduleList(const std::string& stored);
// "일" to "토" for 0 to 6 (page code page), empty for any other number.
std::string weekdayName(int day);

class OptionPage : public PageBase {
 public:
  int Run(char* errbuf) override;
};

PageBase* makeOptionPage();

#endif
