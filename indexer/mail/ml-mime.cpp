// The shared MIME layer over GMime (see indexer/mail/ml-mime.h).
#include "indexer/mail/ml-mime.h"

#include <errno.h>
#include <gmime/gmime.h>
#include <iconv.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace {

void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Raw 8-bit header text is read as UTF-8 when it is valid UTF-8, else as
// code page 949, the two forms Korean mail carries.
GMimeParserOptions* newOptions() {
  GMimeParserOptions* options = g_mime_parser_options_new();
  static const char* kFallback[] = {"UTF-8", "CP949", nullptr};
  g_mime_parser_options_set_fallback_charsets(options, kFallback);
  return options;
}

bool sameAscii(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string streamBytes(GMimeStream* stream) {
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

std::string unfold(const char* raw) {
  std::string out;
  bool lineStart = false;
  for (const char* p = raw; *p != '\0'; p++) {
    if (*p == '\r' || *p == '\n') {
      lineStart = true;
      continue;
    }
    if (lineStart) {
      while (*p == ' ' || *p == '\t') p++;
      if (*p == '\0') break;
      if (!out.empty() && strncmp(p, "=?", 2) != 0) out.push_back(' ');
      lineStart = false;
      if (*p == '\r' || *p == '\n') {
        lineStart = true;
        continue;
      }
    }
    out.push_back(*p);
  }
  size_t start = out.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : out.substr(start);
}

// The first header of that name in a GMime header list, unfolded.
bool headerOf(GMimeObject* object, const char* name, std::string& value) {
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  int n = list != nullptr ? g_mime_header_list_get_count(list) : 0;
  for (int i = 0; i < n; i++) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    if (strcasecmp(g_mime_header_get_name(h), name) == 0) {
      const char* raw = g_mime_header_get_raw_value(h);
      value = unfold(raw != nullptr ? raw : "");
      return true;
    }
  }
  return false;
}

struct Walk {
  int parts = 0;
  bool decode = true;
};

thread_local long decodeCount = 0;

void fillNode(GMimeObject* object, MimeNode& node, int depth, Walk& walk) {
  std::string value;
  node.hasContentType = headerOf(object, "Content-Type", value);
  GMimeContentType* ct = g_mime_object_get_content_type(object);
  if (node.hasContentType && ct != nullptr) {
    node.type = lowerAscii(g_mime_content_type_get_media_type(ct));
    node.subtype = lowerAscii(g_mime_content_type_get_media_subtype(ct));
    const char* charset = g_mime_content_type_get_parameter(ct, "charset");
    if (charset != nullptr) node.charset = charset;
  }
  node.hasEncoding = headerOf(object, "Content-Transfer-Encoding", value);
  if (node.hasEncoding) node.encoding = lowerAscii(value);
  if (headerOf(object, "Content-Disposition", value)) {
    size_t end = value.find_first_of("; \t");
    node.disposition = lowerAscii(value.substr(0, end));
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(object);
    const char* name = d != nullptr ? g_mime_content_disposition_get_parameter(d, "filename") : nullptr;
    if (name != nullptr) node.filename = utf8ToCp949(name);
  }
  if (headerOf(object, "Content-Description", value)) node.description = decodeHeaderWords(value);
  char* headers = g_mime_object_get_headers(object, nullptr);
  if (headers != nullptr) {
    node.headerText = headers;
    g_free(headers);
  }

  if (GMIME_IS_MULTIPART(object)) {
    node.multipart = true;
    GMimeMultipart* m = GMIME_MULTIPART(object);
    const char* boundary = g_mime_multipart_get_boundary(m);
    if (boundary != nullptr) node.boundary = boundary;
    if (depth >= kMimeMaxDepth) return;
    int n = g_mime_multipart_get_count(m);
    for (int i = 0; i < n && walk.parts < kMimeMaxParts; i++) {
      walk.parts++;
      node.children.emplace_back();
      fillNode(g_mime_multipart_get_part(m, i), node.children.back(), depth + 1, walk);
    }
    return;
  }
  GMimeStream* out = g_mime_stream_mem_new();
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner != nullptr) g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out);
    node.raw = streamBytes(out);
    if (walk.decode) node.decoded = node.raw;
  } else if (GMIME_IS_PART(object)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (content != nullptr) {
      GMimeStream* source = g_mime_data_wrapper_get_stream(content);
      if (source != nullptr) {
        g_mime_stream_reset(source);
        g_mime_stream_write_to_stream(source, out);
        g_mime_stream_reset(source);
        node.raw = streamBytes(out);
      }
      if (walk.decode) {
        decodeCount++;
        GMimeStream* decoded = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(content, decoded);
        node.decoded = streamBytes(decoded);
        g_object_unref(decoded);
      }
    }
  }
  g_object_unref(out);
}

std::string runDecoder(GMimeContentEncoding encoding, const char* data, size_t length, bool uuBegun) {
  GMimeEncoding state;
  g_mime_encoding_init_decode(&state, encoding);
  if (uuBegun) state.state |= GMIME_UUDECODE_STATE_BEGIN;
  std::string out(g_mime_encoding_outlen(&state, length) + 16, '\0');
  size_t n = g_mime_encoding_flush(&state, data, length, out.data());
  out.resize(n);
  return out;
}

// A converter between two sets, opened once a thread and set back to its
// first state for every text: opening one reads the converter's tables
// again, which cost far more than a header or a body converts.
class Converters {
 public:
  ~Converters() {
    for (Entry& e : entries_) iconv_close(e.cd);
  }
  iconv_t get(const char* from, const char* to) {
    for (Entry& e : entries_)
      if (e.from == from && e.to == to) {
        iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
        return e.cd;
      }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    if (entries_.size() >= kKept) {
      iconv_close(entries_.front().cd);
      entries_.erase(entries_.begin());
    }
    entries_.push_back({from, to, cd});
    return cd;
  }

 private:
  static constexpr size_t kKept = 8;
  struct Entry {
    std::string from, to;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

// Appends the bytes converted from one set into another. At a byte the
// converter refuses, skip says how many bytes to drop and whether to keep
// the first; a sequence cut at the end is dropped. The converter writes
// straight into out, which grows when it runs out of room: a small
// output buffer makes iconv convert ahead and then again a step that
// goes through UCS-4, as UTF-8 to CP949 does.
bool convert(const char* from, const char* to, const char* data, size_t length, std::string& out,
             const std::function<size_t(const char* at, size_t left, bool* keep)>& skip) {
  static thread_local Converters converters;
  iconv_t cd = converters.get(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  constexpr size_t kRoomMin = 64;
  char* in = const_cast<char*>(data);
  size_t left = length;
  size_t used = out.size();
  out.resize(used + length + kRoomMin);
  while (left > 0) {
    char* o = &out[used];
    size_t room = out.size() - used;
    size_t r = iconv(cd, &in, &left, &o, &room);
    used = static_cast<size_t>(o - out.data());
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      out.resize(out.size() + std::max(left, kRoomMin) * 2);
      continue;
    }
    if (errno == EINVAL) break;
    bool keep = false;
    size_t n = skip(in, left, &keep);
    if (keep) {
      if (used == out.size()) out.resize(out.size() + kRoomMin);
      out[used++] = *in;
    }
    in += n;
    left -= n;
  }
  out.resize(used);
  return true;
}

}  // namespace

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

int parseMimeMessage(const char* data, size_t length, MimeMessage& out, std::string& err, bool decode) {
  initOnce();
  out = MimeMessage();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(data, length);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeParserOptions* options = newOptions();
  GMimeMessage* message = g_mime_parser_construct_message(parser, options);
  g_mime_parser_options_free(options);
  g_object_unref(parser);
  g_object_unref(stream);
  if (message == nullptr) {
    err = "no message";
    return -1;
  }
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
  int n = g_mime_header_list_get_count(list);
  for (int i = 0; i < n; i++) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* raw = g_mime_header_get_raw_value(h);
    out.headers.emplace_back(g_mime_header_get_name(h), unfold(raw != nullptr ? raw : ""));
  }
  GMimeObject* root = g_mime_message_get_mime_part(message);
  Walk walk;
  walk.decode = decode;
  if (root != nullptr) fillNode(root, out.root, 0, walk);
  g_object_unref(message);
  return 0;
}

const std::string* mimeHeader(const MimeMessage& message, const char* name) {
  for (const auto& h : message.headers)
    if (sameAscii(h.first, name)) return &h.second;
  return nullptr;
}

bool charsetToCp949(const std::string& charset, const char* data, size_t length, std::string& out) {
  initOnce();
  // GMime knows the aliases iconv lacks (ks_c_5601-1987 and the like).
  const char* name = g_mime_charset_iconv_name(charset.c_str());
  std::string utf8;
  auto drop = [](const char*, size_t, bool* keep) {
    *keep = false;
    return size_t{1};
  };
  if (name == nullptr || !convert(name, "UTF-8", data, length, utf8, drop)) return false;
  out += utf8ToCp949(utf8);
  return true;
}

std::string utf8ToCp949(const std::string& text) {
  // ASCII is the same in both, and most headers are nothing else.
  bool ascii = true;
  for (unsigned char c : text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return text;
  std::string out;
  bool ok = convert("UTF-8", "CP949", text.data(), text.size(), out, [](const char* at, size_t left, bool* keep) {
    unsigned char lead = static_cast<unsigned char>(*at);
    size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    bool whole = n > 0 && n <= left;
    for (size_t k = 1; whole && k < n; k++) whole = (static_cast<unsigned char>(at[k]) & 0xC0) == 0x80;
    // A character without a form: its whole sequence goes; a byte that is
    // no UTF-8 is kept as it is.
    *keep = !(errno == EILSEQ && whole);
    return *keep ? size_t{1} : n;
  });
  return ok ? out : text;
}

std::string decodeHeaderWords(const std::string& value) {
  std::string out, runCharset, runBytes;
  auto flush = [&] {
    if (runBytes.empty()) return;
    if (!charsetToCp949(runCharset, runBytes.data(), runBytes.size(), out)) out += runBytes;
    runBytes.clear();
  };
  size_t pos = 0;
  while (pos < value.size()) {
    size_t start = value.find("=?", pos);
    size_t q1 = start == std::string::npos ? start : value.find('?', start + 2);
    size_t q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
    size_t end = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
    if (end == std::string::npos || q2 != q1 + 2) {
      // Not an encoded word: the rest (or this "=?") is text.
      size_t stop = start == std::string::npos || end == std::string::npos ? value.size() : start + 2;
      flush();
      runCharset.clear();
      out.append(value, pos, stop - pos);
      pos = stop;
      continue;
    }
    std::string between = value.substr(pos, start - pos);
    bool blanksOnly = between.find_first_not_of(" \t") == std::string::npos;
    std::string charset = value.substr(start + 2, q1 - start - 2);
    size_t star = charset.find('*');  // RFC 2231 language
    if (star != std::string::npos) charset.resize(star);
    char kind = value[q1 + 1];
    std::string text = value.substr(q2 + 1, end - q2 - 1);
    std::string bytes = kind == 'B' || kind == 'b'   ? decodeBase64(text.data(), text.size())
                        : kind == 'Q' || kind == 'q' ? decodeQuotedPrintable(text.data(), text.size(), true)
                                                     : text;
    if (!(blanksOnly && !runBytes.empty() && sameAscii(runCharset, charset.c_str()))) {
      flush();
      if (!blanksOnly || out.empty() || runCharset.empty()) out += between;
      runCharset = charset;
    }
    runBytes += bytes;
    pos = end + 2;
  }
  flush();
  return out;
}

namespace {

void addMailboxes(InternetAddressList* list, std::vector<std::pair<std::string, std::string>>& out, int depth) {
  int n = list != nullptr ? internet_address_list_length(list) : 0;
  for (int i = 0; i < n && out.size() < static_cast<size_t>(kMimeMaxParts); i++) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      if (depth < kMimeMaxDepth) addMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out, depth + 1);
      continue;
    }
    const char* name = internet_address_get_name(a);
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    out.emplace_back(utf8ToCp949(name != nullptr ? name : ""), addr != nullptr ? addr : "");
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseAddressList(const std::string& value) {
  initOnce();
  std::vector<std::pair<std::string, std::string>> out;
  GMimeParserOptions* options = newOptions();
  InternetAddressList* list = internet_address_list_parse(options, value.c_str());
  g_mime_parser_options_free(options);
  if (list != nullptr) {
    addMailboxes(list, out, 0);
    g_object_unref(list);
  }
  return out;
}

std::string decodeBase64(const char* data, size_t length) {
  return runDecoder(GMIME_CONTENT_ENCODING_BASE64, data, length, false);
}

std::string decodeQuotedPrintable(const char* data, size_t length, bool underscoreBlank) {
  if (!underscoreBlank) return runDecoder(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, data, length, false);
  std::string text(data, length);
  for (char& c : text)
    if (c == '_') c = ' ';
  return runDecoder(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, text.data(), text.size(), false);
}

std::string decodeUuencoded(const char* data, size_t length) {
  return runDecoder(GMIME_CONTENT_ENCODING_UUENCODE, data, length, true);
}

std::string mimeDecoded(const MimeNode& node) {
  if (node.type == "message" && node.subtype == "rfc822") return node.raw;
  decodeCount++;
  GMimeContentEncoding e = node.hasEncoding ? g_mime_content_encoding_from_string(node.encoding.c_str())
                                            : GMIME_CONTENT_ENCODING_DEFAULT;
  if (e == GMIME_CONTENT_ENCODING_BASE64 || e == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
      e == GMIME_CONTENT_ENCODING_UUENCODE)
    return runDecoder(e, node.raw.data(), node.raw.size(), false);
  return node.raw;
}

long mimeDecodeCount() { return decodeCount; }
