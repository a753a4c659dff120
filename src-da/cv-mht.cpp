// MHT / MHTML web archives through gmime: each part decoded of its
// transfer encoding by gmime; text/html parts through the HTML converter
// in the part's charset, text/plain parts through iconv (or the plain-text
// guess without a charset). The title is the first HTML part's TITLE.
#include <gmime/gmime.h>

#include <string>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-read.h"

namespace {

struct Walk {
  CvDoc* doc;
  bool titled = false;
};

void part(GMimeObject*, GMimeObject* object, gpointer data) {
  Walk* w = static_cast<Walk*>(data);
  if (!GMIME_IS_PART(object) || w->doc->full) return;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  bool html = g_mime_content_type_is_type(type, "text", "html");
  bool plain = g_mime_content_type_is_type(type, "text", "plain");
  if (!html && !plain) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
  if (content == nullptr) return;
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
  const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
  std::string text, title;
  const char* raw = reinterpret_cast<const char*>(bytes->data);
  if (html) {
    cv_html_text(raw, bytes->len, charset, text, &title);
    if (!w->titled && !title.empty()) {
      w->doc->summary.title = title;
      w->titled = true;
    }
  } else if (charset == nullptr || !cv_decode(charset, raw, bytes->len, text)) {
    cv_decode_guess(raw, bytes->len, text);
  }
  if (w->doc->want == CV_WANT_TEXT) {
    w->doc->add(text);
    w->doc->line();
  }
  g_object_unref(out);
}

}  // namespace

int cv_read_mht(const unsigned char* d, size_t n, CvDoc& doc) {
  static bool ready = false;
  if (!ready) {
    g_mime_init();
    ready = true;
  }
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(d), n);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  int r = CV_BAD_FORMAT;
  if (message != nullptr) {
    Walk w{&doc};
    g_mime_message_foreach(message, part, &w);
    g_object_unref(message);
    r = CV_OK;
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return r;
}
