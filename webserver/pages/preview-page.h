// PreviewPage (cgi_mode 4 and 5): one indexed item in a preview frame, or
// (cgi_mode 5) the stored captures of one visited web page (the web cache
// page). Every failure ends on html/tqv_pre_n_dup_err.html with the fixed
// preview message (item-error.h), as an ordinary page.
//
// Templates and their cells, row 0 of each array; text cells unless named:
// - html/tqv_preview_doc.html   preview_result_doc   [KEY, BODY], and
//   preview_name (text): KEY's file name, after its last "/" (empty for
//   the shared server's previews, whose answer names no file)
// - html/tqv_preview_mail.html  preview_result_mail  [KEY, BODY]
// - html/tqv_preview_web.html   preview_result_web   [KEY, URL, time
//   "YYYY-MM-DD hh:mm", HTML]; the HTML is written only into the srcdoc of
//   a frame with sandbox="" (no script, no same origin), never into the page
// - html/tqv_preview_music.html preview_result_music and
//   html/tqv_preview_video.html preview_result_video [obscured KEY,
//   obscured TITLE] (hex), for the media route "/run.mul*"
// - html/tqv_preview_msg.html   preview_result_msg   [start time, time,
//   CHATTER, BODY]; BODY is an html cell: escaped whole (a "<b>" in it
//   too), then its line breaks, the highlight markers kept
// - html/tqv_preview_etc.html   preview_result_etc   [KEY, TITLE,
//   ZIP_NAME_LIST, BODY]
// - html/tqv_cache_web.html (cgi_mode 5): see PreviewWebCache.
// BODY cells keep the highlight markers (templates write them through
// encodePre). Every page gets tqv_dir, host_info (the origin the request
// came in on for local music and video, else empty), open_item,
// highlight_query (texts) and cgi_target (integer). Display copies of keys
// are in the page code page; the obscured keys are of the raw bytes.
//
// Invariants:
// - An item is read only from the table of its preview type; a type
//   without a preview (4 pictures, anything outside the table) reads
//   nothing and shows the error page.
// - The shared server's previews (cgi_target 2) are in preview-remote.cpp:
//   its text previews fetched by this server, its music and video played
//   by the page from the shared server with the obscured request key.
#ifndef WEBSERVER_PAGES_PREVIEW_PAGE_H
#define WEBSERVER_PAGES_PREVIEW_PAGE_H

#include <stdint.h>

#include <string>

#include "webserver/pages/page-base.h"

class PreviewPage : public PageBase {
 public:
  int Run(char* errbuf) override;

  int PreviewDocument(char* errbuf);
  int PreviewMail(char* errbuf);
  int PreviewWebHistory(char* errbuf);
  int PreviewMusic(char* errbuf);
  int PreviewVideo(char* errbuf);
  int PreviewMessenger(char* errbuf);
  int PreviewEtc(char* errbuf);
  // cgi_mode 5 (preview-web-cache.cpp): web_cache_url, web_cache_title,
  // web_cache_link (the URL when it is http or https, else empty; texts),
  // web_cache_data (64 x 3: record id, capture time in the Korean long
  // form, "img/no_image.gif"), web_cache_cnt (rows filled), the tabs
  // ct_item / ct_max_cnt with row 0 "통합검색", and the request's search
  // fields. 0, or -1 with the engine's text in errbuf.
  int PreviewWebCache(char* errbuf);
  // The shared server's preview text (preview-remote.cpp): 0 with the
  // answer, or the fetch's failure (an answer cut at its limit too) with
  // the text in errbuf.
  int PreviewRemote(char* errbuf, const std::string& host, uint32_t port, std::string& answer);
  // cgi_target 2: the type's array from the shared server and its
  // template; 0, or -1 with the failure in errbuf. Text previews are text
  // cells (the server's "<b>" as the highlight markers); the media rows
  // hold open_item and no key: the request key stays in this server.
  int previewServer(char* errbuf, std::string& templatePath);

 private:
  // The highlight scheme of the table and one read of preview_id; 0, or -1
  // with the message in errbuf.
  int readItem(char* errbuf, int volume, int table, int bodyNumber, const char* fields,
               ItemFieldValues* out);
  int previewMedia(char* errbuf, const char* array);
  void putRow(const char* array, const std::vector<std::string>& cells);
};

PageBase* makePreviewPage();

#endif
