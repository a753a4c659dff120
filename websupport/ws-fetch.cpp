/*
 * Fetches a page and hands back its body, going on to the address of a META refresh where the page
 * has one that counts. HTMLGET makes up to three passes: each builds a fresh HTMLInfo, fetches it
 * and, for HTML or plain text, has HTMLAnalysis scan the body. The scan decides whether the next
 * pass takes the address it left in the buffer or the body becomes the result. An HTMLInfo lives
 * for one pass, so whatever the result needs is copied before it is freed.
 */
#include "websupport/ws-fetch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "websupport/ws-html.h"
#include "websupport/ws-sockerr.h"
#include "websupport/ws-url.h"

namespace {

char* copy_bytes(const char* bytes, int n) {
  char* out = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (out == nullptr) return nullptr;
  if (n > 0) memcpy(out, bytes, static_cast<size_t>(n));
  out[n] = '\0';
  return out;
}

// length is the count received and copy_length the bytes kept, which differ for text with a NUL
// inside: "ab", NUL, "cd" gives length 5 and the body "ab". calloc leaves moved at 0 and final_url
// null, which free accepts.
HTMLResult* make_result(const char* url, const char* body, int copy_length, int length, const HTMLInfo* info,
                        int maximum) {
  HTMLResult* r = static_cast<HTMLResult*>(calloc(1, sizeof(HTMLResult)));
  if (r == nullptr) return nullptr;
  r->url = strdup(url);
  r->body = copy_bytes(body, copy_length);
  r->length = length;
  r->status = info->status;
  r->content_kind = info->content_kind;
  // The body readers stop once more than the maximum has come.
  r->cut = maximum > 0 && length > maximum ? 1 : 0;
  return r;
}

}  // namespace

void FreeHTMLResult(HTMLResult* result) {
  if (result == nullptr) return;
  free(result->url);
  free(result->body);
  free(result->final_url);
  free(result);
}

// i stands on a '<' while p is moved over the tag or the whole element by the helper for its kind.
// memo is shared by the skips of one scan, so it must not outlive this body.
int HTMLAnalysis(HTMLInfo* info, char* next, int capacity) {
  if (info == nullptr || info->body == nullptr) return -1;
  const char* body = info->body;
  int length = info->body_length;
  std::string base;
  bool use_base = false;
  char refresh[HTML_URL_MAX] = "";
  int delay = 0;
  bool follow = false;
  bool stop = false;
  if (next != nullptr && capacity > 0) next[0] = '\0';
  HtmlScanMemo memo;
  for (int i = 0; i < length && !stop; i++) {
    if (body[i] != '<') continue;
    int offset = 0, closing = 0;
    int id = RecognizeHtmlTag(body + i + 1, length - i - 1, &offset, &closing);
    int p = i;
    if (closing) {
      SkipTag(body, length, &p);
    } else if (id == TAG_BASE) {
      char href[HTML_URL_MAX];
      ReadBaseHref(body, length, &p, offset, href);
      if (href[0] != '\0') {
        if (strncasecmp(href, "http://", 7) == 0) {
          base = href;
          use_base = true;
        } else {
          // Drops an earlier base too, so the refresh is resolved against the page's own URL
          // again.
          base.clear();
        }
      }
    } else if (id == TAG_BODY) {
      // Only what comes ahead of the body tag is looked at; a refresh inside the body is not
      // followed.
      stop = true;
    } else if (id == TAG_COMMENT) {
      SkipPastCommentEnd(body, length, &p, &memo);
    } else if (id == TAG_FORM || id == TAG_SCRIPT || id == TAG_SELECT || id == TAG_STYLE) {
      // The content is stepped over so that markup in a script's strings is not read as tags. If
      // that skip fails, only the opening tag is passed and the scan goes on behind it.
      if (SkipToClosingTag(body, length, &p, id, &memo) != 0) SkipTag(body, length, &p);
    } else if (id == TAG_META) {
      int charset = 0;
      int r = ReadMetaTag(body, length, &p, offset, &delay, refresh, &charset);
      if (r == 1) {
        // A page that refreshes to its own URL is merely reloading, and following it would use up
        // the passes.
        if (info->url == nullptr || strcmp(refresh, info->url) != 0) {
          info->flags |= 2;
          // A delay of 60 is followed; 61 only sets the flag, and the scan goes on to later tags.
          if (delay <= 60) {
            follow = true;
            stop = true;
          }
        } else {
          refresh[0] = '\0';
        }
        delay = 0;
      } else if (r == 2 && info->meta_charset == 0) {
        info->meta_charset = charset;
      }
    } else {
      SkipTag(body, length, &p);
    }
    if (follow && refresh[0] != '\0') {
      const char* against = use_base && !base.empty() ? base.c_str() : info->url;
      int kind = 0;
      // A target that does not resolve to kind 1 turns the answer into 0 with next emptied. stop
      // stays set, so no later refresh is tried.
      if (next == nullptr || ResolveUrl(against, refresh, next, capacity, &kind) != 0 || kind != 1) {
        if (next != nullptr && capacity > 0) next[0] = '\0';
        follow = false;
      }
    }
    if (p > i) i = p;
  }
  return follow ? 1 : 0;
}

int HTMLGET(char* errbuf, const char* url, HTMLResult** result, int maximum, int flags,
            const HttpFetchProfile* profile) {
  const HttpFetchProfile& p = profile != nullptr ? *profile : kWebServerFetchProfile;
  *result = nullptr;
  if (url == nullptr) {
    snprintf(errbuf, WS_ERRBUF_SIZE, "URL is NULL");
    return -1;
  }
  // Room for 2048 characters or the asked URL's length, whichever is more: a URL of 3000 gives a
  // buffer of 3001 with its NUL.
  size_t n = strlen(url) < 2048 ? 2048 : strlen(url);
  std::string requested = url;
  std::string current = url;
  std::vector<char> next(n + 1, '\0');
  bool waited_out = false;
  bool followed = false;  // current came from a page's refresh
  for (int pass = 0; pass < 3; pass++) {
    HTMLInfo* info = MakeHTMLInfo(current.c_str());
    if (info == nullptr) {
      snprintf(errbuf, WS_ERRBUF_SIZE, "HTMLInfo is NULL");
      return -1;
    }
    int r = FetchWithRedirects(info, p.body_wait, maximum, followed ? flags | HTTP_FOLLOWED : flags, &p);
    // A final answer without a body (608) is a failed fetch like the
    // others, told by its status; "HTML is NULL" is kept for a success
    // that still brought nothing.
    if (r == 0 && info->body == nullptr) {
      FreeHTMLInfo(info);
      snprintf(errbuf, WS_ERRBUF_SIZE, "HTML is NULL");
      return -1;
    }
    if (r != 0) {
      if (info->server_address != nullptr) {
        snprintf(errbuf, WS_ERRBUF_SIZE, "%s (%s)", p.error_text(info->status), info->server_address);
      } else {
        snprintf(errbuf, WS_ERRBUF_SIZE, "%s", p.error_text(info->status));
      }
      // Read before info is freed. The next pass asks for the same current again, and the message
      // stays in errbuf in case no pass is left.
      bool again = info->status == HTTP_BODY_WAIT;
      FreeHTMLInfo(info);
      if (!again) return -1;
      waited_out = true;
      continue;
    }
    waited_out = false;
    if (info->content_kind != CONTENT_HTML && info->content_kind != CONTENT_PLAIN) {
      *result = make_result(requested.c_str(), info->body, info->body_length, info->body_length, info, maximum);
      FreeHTMLInfo(info);
      return 0;
    }
    int a = HTMLAnalysis(info, next.data(), static_cast<int>(next.size()));
    if (a == 1) {
      current = next.data();
      // Never reset, so a repeated fetch of the refresh target carries HTTP_FOLLOWED as well.
      followed = true;
      FreeHTMLInfo(info);
      continue;
    }
    if (a != 0) {
      FreeHTMLInfo(info);
      snprintf(errbuf, WS_ERRBUF_SIZE, "HTMLAnalysis Error");
      return -1;
    }
    std::string final_url = (info->flags & 1) != 0 && info->redirect != nullptr
                                ? std::string(info->redirect).substr(0, n)
                                : current;
    HTMLResult* out = make_result(requested.c_str(), info->body, static_cast<int>(strlen(info->body)),
                                  info->body_length, info, maximum);
    if (out != nullptr && final_url != requested) {
      out->moved = 1;
      out->final_url = strdup(final_url.c_str());
    }
    FreeHTMLInfo(info);
    *result = out;
    return 0;
  }
  // The last pass decides: a wait that ran out gives -1 with its message, a page asking for
  // another refresh gives 1.
  return waited_out ? -1 : 1;
}
