// The indexing engine's web fetch (see indexer/ix-fetch.h).
#include "indexer/ix-fetch.h"

#include <stdio.h>
#include <string.h>

namespace {

struct CodeText {
  int code;
  const char* text;
};

const CodeText kTexts[] = {
    {600, "General error"},
    {601, "Input error"},
    {602, "IP resolve failed"},
    {603, "Connect Timeout"},
    {604, "Connection refused"},
    {605, "Host is down"},
    {606, "Host is unreachable"},
    {607, "Retry failed"},
    {608, "Network R/W error"},
    {609, "Network read error"},
    {610, "Network write error"},
    {611, "URL generation error"},
    {612, "Bad redirection"},
    {613, "Too many redirection"},
    {614, "Not supported scheme"},
    {615, "Read timeout"},
    {616, "Server stops working"},
    {617, "Can't get HTTP Header"},
    {618, "Redirection failed"},
    {619, "Too long URL"},
    {620, "HTTP Header NOT EXIST"},
    {621, "Abnormal HTTP Header"},
    {622, "HTML is too large"},
    {623, "HTML size mismatch"},
    {624, "Binary file"},
    {700, "Data related error"},
    {701, "Not supported type"},
    {702, "Not supported language"},
    {703, "Over CGI limit"},
    {800, "Decompression failed"},
    {801, "Not GZIP format"},
    {802, "Check errno"},
    {803, "Stream error"},
    {804, "Data error"},
    {805, "Memory error"},
    {806, "Buffer error"},
    {807, "Version error"},
    {808, "Size error(0)"},
    {809, "Unknown error"},
    {900, "Management error"},
    {901, "Filtered host"},
    {902, "Filtered domain"},
    {903, "Filtered sub-url"},
    {904, "Filtered sub-url-front"},
    {905, "Filtered over CGI count"},
};

// The two formatted texts are at most 29 characters; the C library's texts
// get the larger area.
thread_local char formatted[30];
thread_local char systemText[128];

const HttpFetchProfile kProfile = {HWZI_FETCH_BODY_WAIT, HWZI_FETCH_HEADER_WAIT, httpErrorText, 0, 1};

int kindOfThisBuild(int kind) {
  switch (kind) {
    case CONTENT_HTML: return HWZI_CONTENT_HTML;
    case CONTENT_PLAIN: return HWZI_CONTENT_PLAIN;
    case CONTENT_OCTETS: return HWZI_CONTENT_OCTETS;
    case CONTENT_AUDIO: return HWZI_CONTENT_AUDIO;
    case CONTENT_IMAGE: return HWZI_CONTENT_IMAGE;
    case CONTENT_VIDEO: return HWZI_CONTENT_VIDEO;
    default: return HWZI_CONTENT_NONE;
  }
}

}  // namespace

const char* httpErrorText(int code) {
  if (code < 200) {
    // The GNU form gives either its own static text or the area filled.
    return strerror_r(code, systemText, sizeof systemText);
  }
  if (code < 600) {
    snprintf(formatted, sizeof formatted, "HTTP %d", code);
    return formatted;
  }
  for (const CodeText& t : kTexts) {
    if (t.code == code) return t.text;
  }
  snprintf(formatted, sizeof formatted, "Unknown error : %d", code);
  return formatted;
}

const HttpFetchProfile& hwziFetchProfile() { return kProfile; }

int fetchPage(char* errbuf, const char* url, HTMLResult** result, int maximum, int flags) {
  int r = HTMLGET(errbuf, url, result, maximum, flags | HTTP_FOLLOWED, &kProfile);
  if (r == 0 && *result != nullptr) (*result)->content_kind = kindOfThisBuild((*result)->content_kind);
  return r;
}
