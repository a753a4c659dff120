// The shared MIME layer over GMime (see indexer/mail/ml-mime.h).
#include "indexer/mail/ml-mime.h"

#include <errno.h>
#include <gmime/gmime.h>
#include <iconv.h>
#include <string.h>

#include <algorithm>
#include <atomic>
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

namespace {

// The bytes of text from UTF-8 appended to out in code page 949 by iconv,
// by utf8ToCp949's rule; false when iconv has no such converter.
bool cp949ByIconv(const char* text, size_t length, std::string& out) {
  return convert("UTF-8", "CP949", text, length, out, [](const char* at, size_t left, bool* keep) {
    unsigned char lead = static_cast<unsigned char>(*at);
    size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    bool whole = n > 0 && n <= left;
    for (size_t k = 1; whole && k < n; k++) whole = (static_cast<unsigned char>(at[k]) & 0xC0) == 0x80;
    // A character without a form: its whole sequence goes; a byte that is
    // no UTF-8 is kept as it is.
    *keep = !(errno == EILSEQ && whole);
    return *keep ? size_t{1} : n;
  });
}

// iconv's answer for each character of the Basic Multilingual Plane, asked
// once a process for each block of 256 characters when a text first holds
// one of them: going through iconv for every text cost more than all the
// rest of reading a message. A block, once published, never changes.
class Cp949Blocks {
 public:
  // The form of c (c >= 0x80, not a surrogate): kNone when it has none,
  // kAsk when iconv gave something a table cannot hold; one byte below
  // 0x100, else the two bytes high first.
  static constexpr uint16_t kNone = 0xFFFF, kAsk = 0xFFFE;
  uint16_t form(uint32_t c) {
    const uint16_t* block = blocks_[c >> 8].load(std::memory_order_acquire);
    if (block == nullptr) block = build(c >> 8);
    return block == nullptr ? kAsk : block[c & 0xFF];
  }

 private:
  const uint16_t* build(uint32_t high) {
    std::lock_guard<std::mutex> hold(lock_);
    const uint16_t* done = blocks_[high].load(std::memory_order_relaxed);
    if (done != nullptr) return done;
    iconv_t cd = iconv_open("CP949", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    uint16_t* block = new uint16_t[256];
    for (uint32_t low = 0; low < 256; low++) {
      uint32_t c = high << 8 | low;
      char in[3], outBytes[8];
      size_t n = 0;
      if (c < 0x800) {
        in[n++] = static_cast<char>(0xC0 | (c >> 6));
      } else {
        in[n++] = static_cast<char>(0xE0 | (c >> 12));
        in[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      in[n++] = static_cast<char>(0x80 | (c & 0x3F));
      char* i = in;
      char* o = outBytes;
      size_t left = n, room = sizeof outBytes;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      size_t r = iconv(cd, &i, &left, &o, &room);
      size_t made = static_cast<size_t>(o - outBytes);
      const unsigned char* b = reinterpret_cast<const unsigned char*>(outBytes);
      if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF))
        block[low] = kAsk;
      else if (r == static_cast<size_t>(-1) && errno == EILSEQ && made == 0 && left == n)
        block[low] = kNone;
      else if (r != 0 || left != 0)
        block[low] = kAsk;
      else if (made == 1)
        block[low] = b[0];
      else if (made == 2 && b[0] >= 0x81 && (b[0] << 8 | b[1]) < kAsk)
        block[low] = static_cast<uint16_t>(b[0] << 8 | b[1]);
      else
        block[low] = kAsk;
    }
    iconv_close(cd);
    blocks_[high].store(block, std::memory_order_release);
    return block;
  }

  std::mutex lock_;
  std::atomic<const uint16_t*> blocks_[256] = {};
};

Cp949Blocks& cp949Blocks() {
  // Never destroyed: threads may convert while the process ends.
  static Cp949Blocks* blocks = new Cp949Blocks;
  return *blocks;
}

}  // namespace

std::string utf8ToCp949(const std::string& text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  // ASCII is the same in both, and most headers are nothing else.
  while (i < n && s[i] < 0x80) i++;
  if (i == n) return text;
  // No character is longer in code page 949 than in UTF-8.
  std::string out(text);
  unsigned char* o = reinterpret_cast<unsigned char*>(&out[0]) + i;
  Cp949Blocks& blocks = cp949Blocks();
  // Well-formed characters of two and three bytes go by the table; at
  // anything else (a malformed or cut sequence, a character past the
  // plane, one the table does not hold) iconv converts the rest, so the
  // answers are iconv's whatever its rules for those are.
  while (i < n) {
    unsigned char lead = s[i];
    if (lead < 0x80) {
      *o++ = lead;
      i++;
      continue;
    }
    uint32_t c = 0;
    size_t len = 0;
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      c = static_cast<uint32_t>(lead & 0x1F) << 6 | (s[i + 1] & 0x3F);
      len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      c = static_cast<uint32_t>(lead & 0x0F) << 12 | static_cast<uint32_t>(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      // Overlong forms and surrogates are malformed.
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) len = 3;
    }
    uint16_t form = len > 0 ? blocks.form(c) : Cp949Blocks::kAsk;
    if (form == Cp949Blocks::kAsk) {
      out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(&out[0])));
      if (!cp949ByIconv(text.data() + i, n - i, out)) return text;
      return out;
    }
    i += len;
    if (form == Cp949Blocks::kNone) continue;
    if (form >= 0x100) *o++ = static_cast<unsigned char>(form >> 8);
    *o++ = static_cast<unsigned char>(form & 0xFF);
  }
  out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(&out[0])));
  return out;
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
