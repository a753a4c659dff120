// The preview page's frame and its seven local loaders.
#include "webserver/pages/preview-page.h"

#include <string.h>

#include <new>

#include "indexer-client/hwzs.h"
#include "webserver/pages/item-error.h"
#include "webserver/pages/page-cut.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/page-links.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/search-kinds.h"

namespace {

// The engine's highlight field numbers of a body text and of a media body.
constexpr int kTextBody = 210;
constexpr int kMediaBody = 512;

// Ties a preview_type to its loader and its template, so the array a loader fills and the page
// that reads it are picked together.
struct PreviewKind {
  int type;
  int (PreviewPage::*load)(char*);
  const char* templ;
};

// Type 4 has no row, so Run finds no kind for it and fails before anything is read.
const PreviewKind kKinds[] = {
    {1, &PreviewPage::PreviewDocument, "html/tqv_preview_doc.html"},
    {2, &PreviewPage::PreviewMail, "html/tqv_preview_mail.html"},
    {3, &PreviewPage::PreviewWebHistory, "html/tqv_preview_web.html"},
    {5, &PreviewPage::PreviewMusic, "html/tqv_preview_music.html"},
    {6, &PreviewPage::PreviewVideo, "html/tqv_preview_video.html"},
    {7, &PreviewPage::PreviewMessenger, "html/tqv_preview_msg.html"},
    {8, &PreviewPage::PreviewEtc, "html/tqv_preview_etc.html"},
};

// An answer with fewer values than fields asked for yields an empty text instead of a read past
// the end. The reference points into v or to the shared empty string, so it must not outlive v.
const std::string& at(const ItemFieldValues& v, size_t i) {
  static const std::string none;
  return i < v.values.size() ? v.values[i] : none;
}

}  // namespace

// Gives null instead of throwing when memory runs out, so the caller has to test the result.
PageBase* makePreviewPage() { return new (std::nothrow) PreviewPage; }

// The array's width is the number of cells given, and their order in the loader's braces is the
// column order the template reads.
void PreviewPage::putRow(const char* array, const std::vector<std::string>& cells) {
  QCgi& s = *store();
  s.declareArray(array, 1, (int)cells.size());
  for (size_t c = 0; c < cells.size(); c++) s.putArray(array, 0, (int)c, cells[c]);
}

// Sets the highlight scheme first, then reads on the same search handle. The loaders index the
// values by the position of each name in fields, so changing a field list means changing the at()
// numbers with it.
int PreviewPage::readItem(char* errbuf, int volume, int table, int bodyNumber, const char* fields,
                          ItemFieldValues* out) {
  IndexClient& index = *services().index;
  if (setHighlight(index, searchHandle(), errbuf, volume, table, record()->highlight_query,
                   bodyNumber) != 0) {
    // A highlight failure gets this fixed message, whereas a failed read below leaves errbuf as
    // getByID left it.
    setPageError(errbuf, " cannot get vol,table id.(C3238)\n");
    return -1;
  }
  if (index.getByID(errbuf, searchHandle(), volume, table, record()->preview_id, fields, out) != 0)
    return -1;
  return 0;
}

int PreviewPage::PreviewDocument(char* errbuf) {
  ItemFieldValues v;
  if (readItem(errbuf, HWZI_VOLUME_FILE, HWZI_TABLE_DOC, kTextBody, "KEY BODY", &v) != 0) return -1;
  const std::string key = displayCopy(at(v, 0));
  putRow("preview_result_doc", {key, at(v, 1)});
  // The file's name, the heading above its path (no trail byte of the
  // page code page is a "/", so the display copy splits where the path does).
  store()->put("preview_name", getNamePart(key));
  return 0;
}

int PreviewPage::PreviewMail(char* errbuf) {
  ItemFieldValues v;
  if (readItem(errbuf, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, kTextBody, "KEY BODY", &v) != 0) return -1;
  putRow("preview_result_mail", {displayCopy(at(v, 0)), at(v, 1)});
  return 0;
}

int PreviewPage::PreviewWebHistory(char* errbuf) {
  ItemFieldValues v;
  IndexClient& index = *services().index;
  // readItem does not fit here: the highlight is set on the stored-page table, while the first
  // read goes to the visit table.
  if (setHighlight(index, searchHandle(), errbuf, HWZI_VOLUME_HIST, HWZI_TABLE_HIST_HTML,
                   record()->highlight_query, kTextBody) != 0) {
    setPageError(errbuf, " cannot get vol,table id.(C3238)\n");
    return -1;
  }
  if (index.getByID(errbuf, searchHandle(), HWZI_VOLUME_HIST, HWZI_TABLE_HIST, record()->preview_id,
                    "KEY URL TIME HTML", &v) !=
      0) {
    // The call's name is appended to the text already in errbuf; the bound leaves one byte for the
    // terminator.
    strncat(errbuf, "PreviewWebHistory->HWZS_GetByID", PAGE_ERRBUF_SIZE - strlen(errbuf) - 1);
    return -1;
  }
  std::string html = at(v, 3);
  if (html.empty()) {
    // The visit's own record may leave the page to the stored-page table.
    ItemFieldValues stored;
    // The visit's KEY, value 0, is the lookup key here. The field list is "KEY HTML", so the page
    // is value 1 below, not value 3 as in the visit.
    if (index.getByKey(errbuf, searchHandle(), HWZI_VOLUME_HIST, HWZI_TABLE_HIST_HTML, at(v, 0), "KEY HTML",
                       &stored) != 0) {
      strncat(errbuf, "PreviewWebHistory->HWZS_GetByKey", PAGE_ERRBUF_SIZE - strlen(errbuf) - 1);
      return -1;
    }
    html = at(stored, 1);
  }
  putRow("preview_result_web", {at(v, 0), at(v, 1), formatDateTimeDashed(at(v, 2)), html});
  return 0;
}

int PreviewPage::previewMedia(char* errbuf, const char* array) {
  // The media route of this server, at the address the browser used: a
  // fixed port would not play where the server listens on another.
  store()->put("host_info", record()->server_origin);
  ItemFieldValues v;
  if (readItem(errbuf, HWZI_VOLUME_FILE, HWZI_TABLE_MUL, kMediaBody, "KEY TITLE", &v) != 0) return -1;
  const std::string key = obscured(at(v, 0));
  // An empty result counts as a failure only when there was something to obscure; an item without
  // a KEY passes with an empty cell. TITLE follows the same rule below.
  if (key.empty() && !at(v, 0).empty()) {
    setPageError(errbuf, " Encryption Path Error.(C1000)\n");
    return -1;
  }
  const std::string title = obscured(at(v, 1));
  if (title.empty() && !at(v, 1).empty()) {
    setPageError(errbuf, " Encryption FileName Error.(C1001)\n");
    return -1;
  }
  putRow(array, {key, title});
  return 0;
}

int PreviewPage::PreviewMusic(char* errbuf) { return previewMedia(errbuf, "preview_result_music"); }
int PreviewPage::PreviewVideo(char* errbuf) { return previewMedia(errbuf, "preview_result_video"); }

int PreviewPage::PreviewMessenger(char* errbuf) {
  ItemFieldValues v;
  // The values come as KEY 0, TITLE 1, BODY 2, START_TIME 3, TIME 4, CHATTER 5; the row takes 3,
  // 4, 5 and 2, so KEY and TITLE are not shown.
  if (readItem(errbuf, HWZI_VOLUME_FILE, HWZI_TABLE_CHAT, kTextBody, "KEY TITLE BODY START_TIME TIME CHATTER",
               &v) != 0)
    return -1;
  // A chat partner writes the body: all of it is escaped (a "<b>" of theirs
  // too: the bold of matched words comes from the engine's markers) before
  // its line breaks become tags, so none of its markup reaches the page.
  putRow("preview_result_msg", {formatDateTime(at(v, 3)), formatDateTime(at(v, 4)), at(v, 5),
                                newlinesToBr(escapeHtmlText(at(v, 2)))});
  return 0;
}

int PreviewPage::PreviewEtc(char* errbuf) {
  ItemFieldValues v;
  if (readItem(errbuf, HWZI_VOLUME_FILE, HWZI_TABLE_ETC, kTextBody, "KEY TITLE ZIP_NAME_LIST BODY", &v) != 0)
    return -1;
  // KEY alone goes through displayCopy, being a path; the other values are passed on as the engine
  // gave them.
  putRow("preview_result_etc", {displayCopy(at(v, 0)), at(v, 1), at(v, 2), at(v, 3)});
  return 0;
}

int PreviewPage::Run(char* errbuf) {
  const std::string app = getAppPath();
  QCgi& s = *store();
  const RequestRecord& r = *record();
  s.put("tqv_dir", app);
  // The empty default must come before the loaders: the media previews overwrite it with an
  // address, which a later put would wipe out.
  s.put("host_info", "");
  std::string path;
  // Starting at -1 lets a branch that only sets a message fall through to the error page.
  int rc = -1;
  if (r.cgi_target == kTargetLocal) {
    // The mode is looked at only for the local target; for the shared server, cgi_mode 5 is
    // handled like an ordinary preview.
    if (r.cgi_mode == 5) {
      rc = PreviewWebCache(errbuf);
      path = pageFilePath(app, "html/tqv_cache_web.html");
    } else {
      const PreviewKind* kind = nullptr;
      for (const PreviewKind& k : kKinds)
        if (k.type == r.preview_type) kind = &k;
      if (kind == nullptr) {
        setPageError(errbuf, "invalid category.\n");
      } else {
        rc = (this->*kind->load)(errbuf);
        path = pageFilePath(app, kind->templ);
      }
    }
  } else if (r.cgi_target == kTargetServer) {
    // path goes in as the application directory and comes back as the full template path. After a
    // failure it is not used, since rc is tested first.
    path = app;
    rc = previewServer(errbuf, path);
  } else {
    setPageError(errbuf, "runscript failed\n");
  }
  if (rc == 0) {
    s.put("open_item", r.open_item);
    s.put("highlight_query", r.highlight_query);
    s.put("cgi_target", r.cgi_target);
    // A template that fails to run ends on the same error page as a failed loader, so Run then
    // returns what showItemErrorPage gives.
    if (runPageScript(path) == 0) return 0;
    setPageError(errbuf, "runscript failed\n");
  }
  return showItemErrorPage(*this, s, kPreviewErrorText);
}
