// The EML message parser (see indexer/mail/ml-eml.h).
#include "indexer/mail/ml-eml.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <new>

#include "indexer/hwzi.h"
#include "indexer/ix-html.h"
#include "indexer/mail/ml-date.h"
#include "indexer/mail/ml-mime.h"

namespace {

// The numbers carry meaning: decodedOf takes codes from 10 up as text and blanks their zero bytes.
// A new binary type therefore needs a number below 10.
enum ContentCode {
  kNone = 0,
  kOctet = 1,
  kGif = 2,
  kJpeg = 3,
  kRfc822 = 4,
  kDeliveryStatus = 5,
  kText = 10,
  kHtml = 11,
  kPlain = 12,
  kAlternative = 20,
  kMixed = 21,
  kRelated = 22,
  kReport = 23,
  kOther = -1,
};

int contentCode(const MimeNode& n) {
  if (!n.hasContentType) return kNone;
  static const struct {
    const char* type;
    int code;
  } kTypes[] = {
      {"application/octet-stream", kOctet}, {"image/gif", kGif},
      {"image/jpeg", kJpeg},                {"message/rfc822", kRfc822},
      {"message/delivery-status", kDeliveryStatus}, {"text/html", kHtml},
      {"text/plain", kPlain},               {"multipart/alternative", kAlternative},
      {"multipart/mixed", kMixed},          {"multipart/related", kRelated},
      {"multipart/report", kReport},
  };
  std::string full = n.type + "/" + n.subtype;
  // A "text" type without subtype would read "text/" and miss the table, so it is settled before
  // the lookup.
  if (n.type == "text" && n.subtype.empty()) return kText;
  for (const auto& t : kTypes)
    if (full == t.type) return t.code;
  return kOther;
}

enum Disposition { kNoDisposition = 0, kAttachment = 1, kInline = 2, kOtherDisposition = -1 };

// Only the start of the value is compared, so text after the word "attachment" or "inline" does
// not matter. An unknown word gives its own code, which the level rules do not treat as a missing
// disposition.
int dispositionCode(const MimeNode& n) {
  if (n.disposition.empty()) return kNoDisposition;
  if (n.disposition.rfind("attachment", 0) == 0) return kAttachment;
  if (n.disposition.rfind("inline", 0) == 0) return kInline;
  return kOtherDisposition;
}

bool isTextCode(int code) { return code == kText || code == kPlain; }

// A part of the flat list the level rules keep.
struct Kept {
  // Points into the parsed MimeMessage, which must outlive the list; parse holds both until it
  // returns.
  const MimeNode* node;
  int code;
  int disposition;
  bool keep;  // false: never decoded, never returned
  std::string charset;
  std::string name;
  // False tells parse that an attachment still needs a numbered name.
  bool hasName = false;
};

// A part that holds just one line break counts as empty: it can still be kept, but it becomes an
// attachment without data.
bool hasContent(const MimeNode& n) { return !(n.raw.empty() || n.raw == "\n" || n.raw == "\r\n"); }

struct Walk {
  std::vector<Kept> kept;
  // An index and not a pointer, because the list may move its elements as it grows; -1 while no
  // body is chosen.
  int body = -1;
};

// The file name counts only for an attachment. Otherwise, and for an attachment without one, the
// description serves as the name.
Kept keptOf(const MimeNode& n, int code) {
  Kept k{&n, code, dispositionCode(n), true, n.charset, "", false};
  if (k.disposition == kAttachment && !n.filename.empty()) {
    k.name = n.filename;
    k.hasName = true;
  } else if (!n.description.empty()) {
    k.name = n.description;
    k.hasName = true;
  }
  return k;
}

// The index returned is what the rules store as the body choice.
int push(Walk& w, Kept k) {
  w.kept.push_back(std::move(k));
  return static_cast<int>(w.kept.size()) - 1;
}

// Declared ahead because handlePart and handleParts call each other: a nested multipart opens its
// children one level deeper.
void handleParts(const MimeNode& container, int level, Walk& w);

// The level rules, one part at a time; only the first rule that matches
// applies.
void handlePart(const MimeNode& n, int level, Walk& w) {
  int code = contentCode(n);
  bool content = hasContent(n);
  // Taken before this part is added. It lets an HTML part take over from a plain text chosen
  // earlier, while a text part never replaces a choice already made.
  bool chosenIsText = w.body >= 0 && isTextCode(w.kept[static_cast<size_t>(w.body)].code);
  // Level 3 is the inside of an alternative found at level 2. Only text and HTML pass, which also
  // ends the descent: nothing below level 3 is opened.
  if (level == 3 && !(isTextCode(code) || code == kHtml)) return;
  if ((level == 1 || level == 2) && code == kNone) {
    // A part without Content-Type is handled as plain text, whatever its disposition.
    Kept k = keptOf(n, kPlain);
    int i = push(w, k);
    if (content && w.body < 0) w.body = i;
    return;
  }
  if (level == 1) {
    if (code == kDeliveryStatus) {
      Kept k = keptOf(n, code);
      // The part stays in the list although it is never returned, so an unnamed one marked as
      // attachment still uses up a number in parse.
      k.keep = false;
      push(w, k);
    } else if (isTextCode(code)) {
      Kept k = keptOf(n, code);
      int i = push(w, k);
      // At the top level a text marked as attachment, or with an unknown disposition, is listed
      // but cannot become the body.
      if (content && w.body < 0 && (k.disposition == kNoDisposition || k.disposition == kInline)) w.body = i;
    } else if (code == kHtml) {
      Kept k = keptOf(n, code);
      int i = push(w, k);
      // Text followed by HTML ends with the HTML as body; with the HTML first, the later text
      // fails its own w.body < 0 test, so the result is the same.
      if (content && k.disposition == kNoDisposition && (w.body < 0 || chosenIsText)) w.body = i;
    } else if ((code == kAlternative || code == kMixed || code == kRelated) && !n.boundary.empty()) {
      handleParts(n, 2, w);
    } else {
      // Also reached by a nested multipart without a boundary and by a nested report, which are
      // kept as single parts and not opened.
      push(w, keptOf(n, code));
    }
    return;
  }
  // Levels 2 and 3.
  if (isTextCode(code)) {
    int i = push(w, keptOf(n, code));
    if (content && w.body < 0) w.body = i;
  } else if (code == kHtml) {
    int i = push(w, keptOf(n, code));
    if ((content && w.body < 0) || chosenIsText) w.body = i;
  } else if (code == kAlternative) {
    // An alternative is a container, so it is opened or dropped but never listed itself.
    if (!n.boundary.empty()) handleParts(n, 3, w);
  } else if (dispositionCode(n) != kNoDisposition) {
    // Below the top level, other types are kept only when they carry a disposition; the rest,
    // nested mixed and related containers among them, are dropped here.
    push(w, keptOf(n, code));
  }
}

void handleParts(const MimeNode& container, int level, Walk& w) {
  for (const MimeNode& c : container.children) handlePart(c, level, w);
}

// The bytes of a kept part, as written out (decoded now when the parse left
// the parts undecoded).
std::string decodedOf(const Kept& k, bool decoded) {
  const MimeNode& n = *k.node;
  // The decoded flag must match how parseMimeMessage was called: after a whole parse the bytes are
  // ready in the node, while for GetAttachment they are decoded here, and only for the wanted
  // part.
  if (n.encoding == "base64") return decoded ? n.decoded : mimeDecoded(n);
  if (n.encoding == "quoted-printable") {
    // A copy is changed, not the node. Zero bytes matter for text because the HTML conversion
    // takes a C string and would stop at the first one.
    std::string d = decoded ? n.decoded : mimeDecoded(n);
    // A zero byte of a text is a blank; of binary content it stays.
    if (k.code >= 10)
      for (char& c : d)
        if (c == '\0') c = ' ';
    return d;
  }
  if (!n.hasEncoding && k.disposition == kNoDisposition && n.headerText.find("The original message") != std::string::npos)
    return n.headerText + "\r\n" + n.raw;
  // Any other encoding, such as 7bit or 8bit, needs no decoding, so the raw bytes are the content.
  return n.raw;
}

// These names stand for text that bodyText can take without a conversion to code page 949. Case
// does not matter, so "EUC-KR" matches "euc-kr".
bool isKoreanCharset(const std::string& charset) {
  static const char* const kKorean[] = {"ks_c_5601-1987", "ks_c_5601", "ksc5601", "ksc_5601", "euc-kr", "euckr",
                                        "cp949", "x-windows-949", "windows-949", "uhc", "ks_c_5601-1989"};
  for (const char* k : kKorean)
    if (strcasecmp(k, charset.c_str()) == 0) return true;
  return false;
}

void trimTrailing(std::string& s) {
  while (!s.empty() && strchr("\t\n\v\f\r ", s.back()) != nullptr) s.pop_back();
}

// The readable text of a body part: its declared charset converted to code
// page 949, HTML turned into text, trailing white space removed.
std::string bodyText(const std::string& data, const std::string& charset, bool html, int lineMode) {
  std::string text;
  // A missing charset counts as Korean, so such bytes are not sent through the charset conversion.
  bool korean = charset.empty() || isKoreanCharset(charset);
  bool converted = false;
  if (!korean) converted = charsetToCp949(charset, data.data(), data.size(), text);
  // The bytes of a charset iconv does not know are copied as they are.
  if (!converted) text = data;
  // Set although nothing was converted: it keeps decodeTextHwzi below away from bytes whose
  // declared charset is known to be something else.
  if (!korean && !converted) converted = true;
  // The content is tested as well as the type, so HTML sent as text/plain is also turned into
  // readable text.
  if (html || looksLikeHtml(text)) {
    int cs = 0;
    char* t = htmlToMailText(text.c_str(), lineMode, &cs);
    if (t != nullptr) {
      // When the conversion gives an empty result, the text stays as it was before. The returned
      // buffer is ours and is released with free, not delete.
      if (*t != '\0') text = t;
      free(t);
    }
  } else if (!converted) {
    char err[HWZI_ERRBUF_SIZE] = "";
    std::string out;
    // Reached only by plain text with a Korean or missing charset. The result replaces the text
    // only when the decoding succeeds and gives something; otherwise the bytes stay unchanged.
    if (decodeTextHwzi(err, text.data(), static_cast<int>(text.size()), 0, out) == 0 && !out.empty()) text = out;
  }
  trimTrailing(text);
  return text;
}

// The caller owns the result; once it is in a ParsedEML, FreeParsedEML deletes it.
MailAddress* newAddress(const std::pair<std::string, std::string>& a) {
  MailAddress* m = new MailAddress;
  m->name = cleanDisplayName(a.first);
  m->address = a.second;
  return m;
}

// Tells whether a body can be read as quoted-printable when no header says so. "a=3Db" passes;
// "a=b" fails, and so does "=" at the end of a line, since two hex digits must follow.
bool allEqualsHex(const std::string& s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '=') continue;
    if (i + 2 >= s.size()) return false;
    if (!isxdigit(static_cast<unsigned char>(s[i + 1])) || !isxdigit(static_cast<unsigned char>(s[i + 2])))
      return false;
  }
  return true;
}

// "begin <mode> <name>" at the start of a body without Content-Type: the
// name and where the encoded lines start.
bool uuencodedBody(const std::string& body, std::string& name, size_t* dataStart) {
  // Traced on "begin 644 a.txt": p is 0, the mode starts at 6 and ends at 9, and the name runs
  // from 10 to the end of the line. Blank lines before "begin" are allowed.
  size_t p = body.find_first_not_of(" \t\r\n");
  if (p == std::string::npos || body.compare(p, 6, "begin ") != 0) return false;
  size_t mode = p + 6;
  size_t modeEnd = mode;
  while (modeEnd < body.size() && isdigit(static_cast<unsigned char>(body[modeEnd]))) modeEnd++;
  // At least one digit and then a blank are required, so a sentence such as "begin with this" is
  // not taken for an encoded file.
  if (modeEnd == mode || modeEnd >= body.size() || body[modeEnd] != ' ') return false;
  size_t lineEnd = body.find('\n', modeEnd);
  // Without a line break the name runs to the end of the body and the data is empty.
  if (lineEnd == std::string::npos) lineEnd = body.size();
  name = body.substr(modeEnd + 1, lineEnd - modeEnd - 1);
  if (!name.empty() && name.back() == '\r') name.pop_back();
  *dataStart = lineEnd < body.size() ? lineEnd + 1 : body.size();
  return true;
}

// Number 1 with a GIF gives "ATTACH001.gif". Types without a case of their own keep ".dat", as
// does a message/rfc822 part whose encoding is not "7bit".
std::string unnamedName(int counter, const Kept& k) {
  char name[32];
  const char* ext = ".dat";
  if (k.code == kGif) ext = ".gif";
  if (k.code == kJpeg) ext = ".jpg";
  if (k.code == kRfc822 && k.node->encoding == "7bit") ext = ".eml";
  if (isTextCode(k.code)) ext = ".txt";
  if (k.code == kHtml) ext = ".htm";
  snprintf(name, sizeof name, "ATTACH%03d%s", counter, ext);
  return name;
}

// A null buffer is allowed and drops the text; any other must hold EML_ERRBUF_SIZE bytes.
void setError(char* errbuf, const char* text) {
  if (errbuf != nullptr) snprintf(errbuf, EML_ERRBUF_SIZE, "%s", text);
}

// The check of the message's head before it is parsed: the text is cut into blocks at the blank line of its
// line-break form (CR LF CR LF when it holds one, else LF LF), empty blocks
// skipped. 0 when the first block holds a header line; else the failure.
const char* headProblem(const char* message, int length) {
  std::string text(message, static_cast<size_t>(length));
  std::string separator = text.find("\r\n\r\n") != std::string::npos ? "\r\n\r\n" : "\n\n";
  size_t p = 0;
  while (text.compare(p, separator.size(), separator) == 0) p += separator.size();
  // Nothing but blank lines was found, so there is no head to parse.
  if (p >= text.size()) return "Parsing Error";
  size_t end = text.find(separator, p);
  // Without a further separator the block is the rest of the text. A message of a single LF gets
  // here, since it holds no LF LF, and fails the next test.
  std::string block = text.substr(p, end == std::string::npos ? std::string::npos : end - p);
  // Lines cut at LF, empty ones skipped.
  if (block.find_first_not_of('\n') == std::string::npos) return "Parsing Error : NULL value returned from Split\n";
  return nullptr;
}

// Parses the message. With `wanted` set (GetAttachment) no body text is
// made and only the first attachment of that name is decoded and kept.
int parse(char* errbuf, const char* message, int length, ParsedEML** result, bool* multipart,
          const char* wanted = nullptr) {
  // Cleared first, so on any failure the caller holds null and has nothing to free.
  if (result != nullptr) *result = nullptr;
  if (message == nullptr) {
    setError(errbuf, "Input is null");
    return -1;
  }
  // A negative length means the message ends at its terminating zero.
  if (length < 0) length = static_cast<int>(strlen(message));
  const char* problem = length == 0 ? "Parsing Error" : headProblem(message, length);
  if (problem != nullptr) {
    setError(errbuf, problem);
    return -1;
  }
  // Owned here until the function returns. The list of kept parts points into it, so everything
  // put into the result must be a copy.
  std::unique_ptr<MimeMessage> working(new (std::nothrow) MimeMessage);
  if (!working) {
    setError(errbuf, "Parsing Error : pEML is NULL");
    return -1;
  }
  MimeMessage& m = *working;
  std::string err;
  // The last argument asks for the parts to be decoded at once. It is false when one attachment is
  // wanted, which spares the decoding of all the others.
  if (parseMimeMessage(message, static_cast<size_t>(length), m, err, wanted == nullptr) != 0) {
    setError(errbuf, "Parsing Error");
    return -1;
  }
  ParsedEML* r = new (std::nothrow) ParsedEML;
  if (r == nullptr) {
    setError(errbuf, "Converting Error (ConvertEML2ParsedEML)");
    return -1;
  }
  // Used where memory runs out after the result was created: it frees the half-filled result and
  // picks the text for the caller's kind of request.
  auto lost = [&] {
    FreeParsedEML(r);
    setError(errbuf, wanted != nullptr ? "Error : GetAttachment failure" : "Converting Error (ConvertEML2ParsedEML)");
    return -1;
  };
  // These flags make the first header of a name count. Subject has none, so a later Subject
  // replaces an earlier one.
  bool haveReceived = false, haveDate = false, haveFrom = false, haveTo = false, haveCc = false;
  int64_t received = 0, dated = 0;
  for (const auto& h : m.headers) {
    const std::string& name = h.first;
    const std::string& value = h.second;
    if (strcasecmp(name.c_str(), "Subject") == 0) {
      // Three readings: encoded words when both marks "=?" and "?=" occur, UTF-8 turned into code
      // page 949 when the bytes look like it, and otherwise the value as it stands.
      std::string s = value.find("=?") != std::string::npos && value.find("?=") != std::string::npos
                          ? decodeHeaderWords(value)
                          : (looksLikeUtf8Hwzi(value.c_str(), static_cast<int>(value.size())) ? utf8ToCp949(value)
                                                                                               : value);
      r->hasSubject = !s.empty();
      r->subject = s;
    } else if (strcasecmp(name.c_str(), "Received") == 0 && !haveReceived) {
      // The flag is set only by a date that could be read, so an unreadable first Received header
      // lets the next one be tried. Date works alike.
      haveReceived = parseReceivedDate(value, &received);
    } else if (strcasecmp(name.c_str(), "Date") == 0 && !haveDate) {
      haveDate = parseMailDate(value, &dated);
    } else if (strcasecmp(name.c_str(), "From") == 0 && !haveFrom) {
      // Unlike the dates, the flag is set before the value is parsed: an empty first From is not
      // made up for by a second. Only the first address of the list is used.
      haveFrom = true;
      auto list = parseAddressList(value);
      if (!list.empty()) r->from = newAddress(list[0]);
    } else if ((strcasecmp(name.c_str(), "To") == 0 && !haveTo) || (strcasecmp(name.c_str(), "Cc") == 0 && !haveCc)) {
      bool to = strcasecmp(name.c_str(), "To") == 0;
      (to ? haveTo : haveCc) = true;
      for (const auto& a : parseAddressList(value)) (to ? r->to : r->cc).push_back(newAddress(a));
    }
  }
  // The receipt time wins over the sender's own Date, which is used only when no Received header
  // gave a time.
  r->date = haveReceived ? received : haveDate ? dated : 0;
  // The mode comes from the line-break form of the message as a whole, not of the part, and is
  // passed on to the HTML conversion.
  int lineMode = memmem(message, static_cast<size_t>(length), "\r\n\r\n", 4) != nullptr ? 1 : 2;

  const MimeNode& root = m.root;
  int rootCode = contentCode(root);
  *multipart = root.multipart && !root.boundary.empty();
  // The level rules first build the complete list, then the loop decodes from it. The body must be
  // known before decoding, as a later HTML part may still replace the choice.
  if (*multipart) {
    Walk w;
    handleParts(root, 1, w);
    int counter = 0;
    for (size_t i = 0; i < w.kept.size(); i++) {
      Kept& k = w.kept[i];
      // Numbering comes before the skips below, so both entry points count alike: the attachment a
      // whole parse calls "ATTACH002.gif" is found by GetAttachment under the same name.
      if (k.disposition == kAttachment && !k.hasName) k.name = unnamedName(++counter, k);
      if (!k.keep) continue;
      // Only the wanted attachment is decoded (the first of its name).
      if (wanted != nullptr && (k.disposition != kAttachment || k.name != wanted || !r->attachments.empty()))
        continue;
      bool content = hasContent(*k.node);
      std::string data = content ? decodedOf(k, wanted == nullptr) : std::string();
      // The body is made only in a whole parse. A part can be the body and an attachment too, so
      // the attachment test below is separate and not an else.
      if (static_cast<int>(i) == w.body && content && !data.empty() && wanted == nullptr) {
        r->body = bodyText(data, k.charset, k.code == kHtml, lineMode);
        r->hasBody = !r->body.empty();
      }
      if (k.disposition == kAttachment) {
        // A record that cannot be had leaves the attachment out of a whole
        // parse; the one attachment asked for fails.
        BlobRecord* b = new (std::nothrow) BlobRecord;
        if (b == nullptr && wanted != nullptr) return lost();
        if (b == nullptr) continue;
        b->name = k.name;
        // Tells a part that came without content from one whose content decoded to nothing.
        b->hasData = content;
        b->data = data;
        b->length = static_cast<int>(data.size());
        r->attachments.push_back(b);
      }
    }
  } else {
    // A single part (or a multipart type without its boundary).
    std::string data;
    // Only the declared type sets this; bodyText still looks for HTML in the text itself.
    bool html = rootCode == kHtml;
    bool text = true;
    if (rootCode == kNone) {
      std::string name;
      size_t start = 0;
      if (allEqualsHex(root.raw)) {
        data = decodeQuotedPrintable(root.raw.data(), root.raw.size(), false);
      } else if (uuencodedBody(root.raw, name, &start)) {
        BlobRecord* b = new (std::nothrow) BlobRecord;
        if (b == nullptr) return lost();
        // The made-up name for a "begin" line without one is "ATTACH001.dat", as the part is given
        // the octet code.
        b->name = name.empty() ? unnamedName(1, Kept{&root, kOctet, kAttachment, true, "", "", false}) : name;
        b->data = decodeUuencoded(root.raw.data() + start, root.raw.size() - start);
        b->hasData = true;
        b->length = static_cast<int>(b->data.size());
        // Added whatever name is wanted; GetAttachment compares the names afterwards.
        r->attachments.push_back(b);
        // The whole body was the encoded file, so no body text is made from it.
        text = false;
      } else {
        data = root.raw;
      }
    } else if (isTextCode(rootCode) || rootCode == kHtml) {
      data = root.encoding == "base64" || root.encoding == "quoted-printable"
                 ? (wanted == nullptr ? root.decoded : mimeDecoded(root))
                 : root.raw;
    } else {
      // A single part of another type, or a multipart without boundary, gives neither body nor
      // attachment; the parse still succeeds with the headers alone.
      text = false;
    }
    if (text && !data.empty() && wanted == nullptr) {
      r->body = bodyText(data, root.charset, html, lineMode);
      r->hasBody = !r->body.empty();
    }
  }
  *result = r;
  return 0;
}

// Lower case, because looksLikeHtml lowers each word before comparing. Words must match whole.
const char* const kHtmlTags[] = {"html", "head", "body", "title", "meta", "p", "br", "div", "span", "table", "tr",
                                 "td", "th", "font", "b", "i", "u", "a", "img", "center", "hr", "ul", "ol", "li",
                                 "pre", "style", "script", "h1", "h2", "h3", "blockquote", "!doctype", "!--", "?xml"};

}  // namespace

// Tries the word after each "<" against the tag list and stops at the first hit. A "<" in front of
// an unknown word is passed over, so "<someone> wrote" alone does not make a text HTML.
bool looksLikeHtml(const std::string& text) {
  for (size_t p = text.find('<'); p != std::string::npos; p = text.find('<', p + 1)) {
    size_t end = text.find_first_of(" \t\r\n>", p + 1);
    std::string word = lowerAscii(text.substr(p + 1, (end == std::string::npos ? text.size() : end) - p - 1));
    if (word.size() > 127) word.resize(127);
    // A "<" followed by a blank, a line break or ">" ends the search with false, as in "a < b".
    if (word.empty()) return false;
    // A closing tag counts like its opening one: "/p" becomes "p".
    if (word[0] == '/') word.erase(0, 1);
    // Tested by prefix, since a comment's text may follow the mark without a blank, as in
    // "<!--note".
    if (word.rfind("!--", 0) == 0) return true;
    for (const char* t : kHtmlTags)
      if (word == t) return true;
  }
  return false;
}

std::string cleanDisplayName(const std::string& name) {
  // The marks are cut before the ends are stripped, because cutting leaves the blank that stood in
  // front of them. "Sales Dept. (E-mail)" becomes "Sales Dept. " and then "Sales Dept", the dot
  // being stripped too.
  std::string s = name;
  static const char kMark[] = "\\(E-mail\\)";
  size_t n = strlen(kMark);
  if (s.size() >= n && s.compare(s.size() - n, n, kMark) == 0) s.resize(s.size() - n);
  // GMime gives the name with its escapes undone.
  static const char kPlainMark[] = "(E-mail)";
  n = strlen(kPlainMark);
  if (s.size() >= n && s.compare(s.size() - n, n, kPlainMark) == 0) s.resize(s.size() - n);
  auto strip = [](unsigned char c) { return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '.'; };
  size_t b = 0;
  while (b < s.size() && strip(static_cast<unsigned char>(s[b]))) b++;
  size_t e = s.size();
  while (e > b && strip(static_cast<unsigned char>(s[e - 1]))) e--;
  // A name made up only of stripped characters gives an empty text, as b then equals e.
  return s.substr(b, e - b);
}

int ConvertEML2ParsedEML(char* errbuf, const char* message, int length, ParsedEML** result) {
  bool multipart = false;
  return parse(errbuf, message, length, result, &multipart);
}

int GetAttachment(char* errbuf, const char* message, int length, const char* name, BlobRecord** result) {
  *result = nullptr;
  ParsedEML* r = nullptr;
  bool multipart = false;
  // A null name is passed on as an empty one, since null would tell parse to do a whole parse.
  if (parse(errbuf, message, length, &r, &multipart, name != nullptr ? name : "") != 0) return -1;
  for (BlobRecord*& b : r->attachments) {
    if (name != nullptr && b->name == name) {
      *result = b;
      // The record passes to the caller, who releases it with FreeBlobRecord. Its slot is nulled
      // so that FreeParsedEML does not delete it as well.
      b = nullptr;
      break;
    }
  }
  // Read before the result is freed.
  bool none = r->attachments.empty();
  FreeParsedEML(r);
  if (*result != nullptr) return 0;
  // "Not found" covers any multipart message and "No attachment" a single part without one. A
  // single part whose attachment has another name gives an empty text, for which ReadAttachment
  // puts in its own.
  setError(errbuf, multipart ? "Not found" : none ? "No attachment" : "");
  return -1;
}

// Deletes the addresses and attachments the result owns, then the result; pointers taken from its
// texts are invalid afterwards.
void FreeParsedEML(ParsedEML* r) {
  if (r == nullptr) return;
  delete r->from;
  for (MailAddress* a : r->to) delete a;
  for (MailAddress* a : r->cc) delete a;
  for (BlobRecord* b : r->attachments) delete b;
  delete r;
}

// Null is allowed, as delete ignores it; DbxReader relies on that when it holds no attachment.
void FreeBlobRecord(BlobRecord* b) { delete b; }
