// readRequest: the parameters in their fixed order with their defaults.
#include "webserver/pages/request-record.h"

#include <string.h>

#include "webserver/pages/page-gate.h"

// Copies a request's parameters into the RequestRecord that the pages work from. Texts pass
// through text(), which cuts at a zero byte; numbers are taken as they come or through orDefault,
// which replaces negatives. Order matters in places: cgi_mode decides whether the settings block
// is read, and the search fields derive from the ui_ fields read before them. Values are not
// checked against their valid ranges here, so each page has to handle unknown modes, types and
// targets itself. The default order below also serves localMenuOrder.
const char kDefaultMenuOrder[] = "1;2;3;4;5;6;7;8;";

namespace {

// Copies up to the first zero byte: a "%00" in a form value ends the text,
// as it would for every C reader of the record further down.
std::string text(const PageConnection& conn, const char* name) {
  std::string v = conn.getParam(name);
  size_t nul = v.find('\0');
  // A value that begins with a zero byte becomes empty, so the fallbacks for empty texts further
  // down apply to it too.
  if (nul != std::string::npos) v.resize(nul);
  return v;
}

// Only negatives are replaced; zero is kept as a real value. With a fallback of 30, -5 gives 30
// but 0 stays 0.
int32_t orDefault(const PageConnection& conn, const char* name, int32_t negative) {
  int32_t v = conn.getParamInt(name);
  return v < 0 ? negative : v;
}

}  // namespace

int readRequest(const PageConnection& conn, char* errbuf, RequestRecord& r) {
  (void)errbuf;
  r.cgi_mode = conn.getParamInt("cgi_mode");
  r.ui_category = conn.getParamInt("ui_category");
  // The category searched is the one chosen in the form; no parameter of its own is read for it.
  r.search_category = r.ui_category;
  r.ui_query = text(conn, "ui_query");
  r.search_query = text(conn, "search_query");
  // With ui_query "report" and no search_query, both fields hold "report"; when both are sent,
  // each keeps its own text.
  if (r.search_query.empty()) r.search_query = r.ui_query;
  r.ignore_query = text(conn, "ignore_query");
  r.re_search = conn.getParamInt("re_search");
  r.extension = text(conn, "extension");
  r.mail_option = conn.getParamInt("mail_option");
  r.search_range = conn.getParamInt("search_range");
  r.search_folder = text(conn, "search_folder");
  r.search_s_date = text(conn, "search_s_date");
  r.search_e_date = text(conn, "search_e_date");
  r.mail_sender = text(conn, "mail_sender");
  r.mail_receiver = text(conn, "mail_receiver");
  r.mail_folder = text(conn, "mail_folder");
  r.web_url = text(conn, "web_url");
  r.file_size = conn.getParamInt("file_size");
  r.resolution = conn.getParamInt("resolution");
  r.running_time = conn.getParamInt("running_time");
  r.chat_user = text(conn, "chat_user");
  r.calender_s_date = text(conn, "calender_s_date");
  r.calender_e_date = text(conn, "calender_e_date");
  r.tagging_id = conn.getParamInt("tagging_id");
  r.owner = text(conn, "owner");
  r.preview_id = conn.getParamInt("preview_id");
  // Taken unchecked: PreviewPage matches it against its own table and shows the error page for a
  // type it does not find.
  r.preview_type = conn.getParamInt("preview_type");
  r.web_cache_id = conn.getParamInt("web_cache_id");
  r.cur_page_num = orDefault(conn, "cur_page_num", 1);
  r.sort_field = text(conn, "sort_field");
  r.sort_order = orDefault(conn, "sort_order", 0);
  r.highlight_query = text(conn, "highlight_query");
  r.open_item = text(conn, "open_item");
  r.id = text(conn, "id");
  r.connect = conn.getParamInt("connect");
  // For other modes these fields stay as the caller's record held them, so the record must come in
  // initialised, and code serving other modes must not expect request values in them.
  if (r.cgi_mode == 7 || r.cgi_mode == 8) {
    r.ajax_mode = orDefault(conn, "ajax_mode", 0);
    r.use_file_index = orDefault(conn, "use_file_index", 0);
    r.use_doc_index = orDefault(conn, "use_doc_index", 0);
    r.use_img_index = orDefault(conn, "use_img_index", 0);
    r.use_music_index = orDefault(conn, "use_music_index", 0);
    r.use_video_index = orDefault(conn, "use_video_index", 0);
    r.use_etc_index = orDefault(conn, "use_etc_index", 0);
    r.use_history_index = orDefault(conn, "use_history_index", 0);
    r.use_file_mail_index = orDefault(conn, "use_file_mail_index", 0);
    r.use_mail_index = orDefault(conn, "use_mail_index", 0);
    r.use_oo_index = orDefault(conn, "use_oo_index", 0);
    r.use_oe_index = orDefault(conn, "use_oe_index", 0);
    r.file_exist_check = orDefault(conn, "file_exist_check", 0);
    r.use_chat_index = orDefault(conn, "use_chat_index", 0);
    r.folder_to_index = text(conn, "folder_to_index");
    r.folder_to_skip = text(conn, "folder_to_skip");
    r.ext_to_skip = text(conn, "ext_to_skip");
    r.skip_url = text(conn, "skip_url");
    r.index_type = orDefault(conn, "index_type", 0);
    r.schedule_list = text(conn, "schedule_list");
    r.boot_start = orDefault(conn, "boot_start", 0);
    r.search_menu_order = text(conn, "search_menu_order");
    // An empty order would leave no categories to list, so the full order stands in for it.
    if (r.search_menu_order.empty()) r.search_menu_order = kDefaultMenuOrder;
    r.ext_menu_order = text(conn, "ext_menu_order");
    r.use_tagging = orDefault(conn, "use_tagging", 0);
    r.view_file = orDefault(conn, "view_file", 0);
    r.view_image = orDefault(conn, "view_image", 0);
    r.view_multimedia = orDefault(conn, "view_multimedia", 0);
    r.volume_id = orDefault(conn, "volume_id", 0);
    r.table_id = orDefault(conn, "table_id", 0);
    r.folder_upload = text(conn, "folder_upload");
    // Unlike its neighbours this one skips orDefault, so a negative value reaches the record
    // unchanged.
    r.using_schedule = conn.getParamInt("using_schedule");
    r.open_file_path = text(conn, "open_file_path");
    r.open_file_type = text(conn, "open_file_type");
    r.open_mail_name = text(conn, "open_mail_name");
    r.open_mail_type = text(conn, "open_mail_type");
  }
  r.use_lock = orDefault(conn, "use_lock", 0);
  r.lock_passwd = text(conn, "lock_passwd");
  r.auto_lock = orDefault(conn, "auto_lock", 0);
  r.lock_time = orDefault(conn, "lock_time", 30);
  // Negatives become 0, the target-tab case, but large values pass: with 7, fillCategoryTabs shows
  // the shared server's tabs while PreviewPage::Run reports a failure.
  r.cgi_target = orDefault(conn, "cgi_target", 0);
  r.server_ip = text(conn, "server_ip");
  r.server_port = orDefault(conn, "server_port", 0);
  // Every negative collapses to -1, which keeps it distinct from an explicit 0.
  r.use_flag = orDefault(conn, "use_flag", -1);
  // Derived from the connection, not from a form field; previewMedia hands it to the page as the
  // address to play from.
  r.server_origin = requestOrigin(conn);
  return 0;
}
