// RequestRecord: every parameter of one page request under the parameter's
// own name, read once by readRequest with its defaults. Every page reads the
// request through its record, never through the connection.
//
// Invariants:
// - After readRequest no integer field that the request did not give holds
//   anything but its default: -1 for "unchanged" fields, the named value for
//   "negative gives N" fields, 0 for the option fields that are read only
//   for cgi_mode 7 and 8 when another mode skipped them.
// - search_category starts equal to ui_category; search_query is a copy of
//   ui_query when the request gave none or an empty one.
// - Texts are the parameters' bytes up to their first zero byte.
#ifndef WEBSERVER_PAGES_REQUEST_RECORD_H
#define WEBSERVER_PAGES_REQUEST_RECORD_H

#include <stdint.h>

#include <string>

#include "webserver/page-connection.h"

// The tab order when none is given or stored: all eight categories.
extern const char kDefaultMenuOrder[];

struct RequestRecord {
  int32_t cgi_target = 0;
  int32_t cgi_mode = -1;
  int32_t ui_category = -1;
  int32_t search_category = -1;
  std::string ui_query;
  std::string search_query;
  std::string highlight_query;
  std::string ignore_query;
  int32_t re_search = -1;
  std::string extension;
  int32_t mail_option = -1;
  int32_t search_range = -1;
  std::string search_folder;
  std::string search_s_date;
  std::string search_e_date;
  std::string mail_sender;
  std::string mail_receiver;
  std::string mail_folder;
  std::string web_url;
  int32_t file_size = -1;
  int32_t resolution = -1;
  int32_t running_time = -1;
  std::string chat_user;
  std::string calender_s_date;
  std::string calender_e_date;
  int32_t cur_page_num = 1;
  std::string sort_field;
  int32_t sort_order = 0;
  int32_t preview_type = -1;
  int32_t preview_id = -1;
  int32_t web_cache_id = -1;
  int32_t tagging_id = -1;
  std::string owner;
  int32_t ajax_mode = 0;
  std::string id;
  int32_t connect = -1;
  std::string open_item;
  int32_t volume_id = 0;
  int32_t table_id = 0;
  int32_t use_file_index = 0;
  int32_t use_doc_index = 0;
  int32_t use_img_index = 0;
  int32_t use_music_index = 0;
  int32_t use_video_index = 0;
  int32_t use_etc_index = 0;
  int32_t use_history_index = 0;
  int32_t use_file_mail_index = 0;
  int32_t use_mail_index = 0;
  int32_t use_oo_index = 0;
  int32_t use_oe_index = 0;
  int32_t file_exist_check = 0;
  int32_t use_chat_index = 0;
  std::string folder_to_index;
  std::string folder_to_skip;
  std::string ext_to_skip;
  std::string skip_url;
  int32_t index_type = 0;
  std::string schedule_list;
  int32_t boot_start = 0;
  std::string search_menu_order;
  std::string ext_menu_order;
  int32_t use_tagging = 0;
  int32_t view_file = 0;
  int32_t view_image = 0;
  int32_t view_multimedia = 0;
  std::string server_ip;
  int32_t server_port = 0;
  int32_t using_schedule = 0;
  int32_t use_lock = 0;
  std::string lock_passwd;
  int32_t auto_lock = 0;
  int32_t lock_time = 30;
  int32_t use_flag = -1;
  std::string folder_upload;
  std::string open_file_path;
  std::string open_file_type;
  std::string open_mail_name;
  std::string open_mail_type;
  // Not a parameter: the origin the request came in on (requestOrigin in
  // page-gate.h), for addresses a page builds to this server.
  std::string server_origin;
};

// Fills the record from the connection's parameters. Always 0; errbuf is
// left as it is.
int readRequest(const PageConnection& conn, char* errbuf, RequestRecord& rec);

#endif
