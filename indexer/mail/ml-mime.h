// The MIME layer shared by the two e-mail parsers (the indexing engine's
// EML parser and the filter daemon's e-mail requests): GMime splits the
// message into its header fields and its tree of parts and undoes the
// transfer encodings; this layer turns that tree into plain records and
// gives the text conversions both parsers apply on top (encoded words and
// declared charsets into code page 949).
//
// Invariants:
// - GMime is initialised once per process, on first use, from any thread.
// - Nothing here keeps state between calls; results belong to the caller.
// - A message is read only within its given length; a NUL inside it is a
//   byte like any other.
// - The tree holds at most kMimeMaxDepth levels below the message and at
//   most kMimeMaxParts parts in all: deeper or further parts are left out,
//   so a hostile nesting costs bounded memory and no deep recursion here.
// - Conversions never fail on bad bytes: a byte that is not valid in its
//   charset is dropped, a character with no code page 949 form is dropped.
#ifndef INDEXER_MAIL_ML_MIME_H
#define INDEXER_MAIL_ML_MIME_H

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

constexpr int kMimeMaxDepth = 8;
constexpr int kMimeMaxParts = 4096;

// One part of the message (the message itself is the root).
struct MimeNode {
  bool hasContentType = false;
  std::string type, subtype;  // lower case; empty without Content-Type
  std::string charset;        // the charset parameter as written, or empty
  std::string boundary;       // multipart only
  bool hasEncoding = false;
  std::string encoding;       // Content-Transfer-Encoding, lower case
  std::string disposition;    // first word of Content-Disposition, lower case
  std::string filename;       // filename parameter, code page 949
  std::string description;    // Content-Description, code page 949
  std::string headerText;     // the part's own header lines as written
  std::string raw;            // the content as the message holds it
  std::string decoded;        // the content with its transfer encoding undone
  bool multipart = false;
  std::vector<MimeNode> children;
};

struct MimeMessage {
  // The message's header fields in order (its Content-* fields are the
  // root's): name as written, value unfolded
  // (line breaks and the leading blanks of continuation lines removed; a
  // continuation that starts an encoded word is joined without a blank).
  std::vector<std::pair<std::string, std::string>> headers;
  MimeNode root;
};

// 0 with the message, or -1 with a message in err when GMime finds none.
// With decode false no part's content is decoded (every `decoded` stays
// empty): a caller that wants one part decodes it alone with mimeDecoded.
int parseMimeMessage(const char* data, size_t length, MimeMessage& out, std::string& err, bool decode = true);

// The content of a part of a message parsed without decoding, with its
// transfer encoding undone (base64, quoted-printable, uuencode; any other
// content as it stands), as the decoding parse would have given it.
std::string mimeDecoded(const MimeNode& node);
// How many part contents this thread has decoded so far (for the tests of
// the callers that decode one part alone).
long mimeDecodeCount();

// The first header of that name (ASCII case-insensitive), or null.
const std::string* mimeHeader(const MimeMessage& message, const char* name);

// Appends the bytes, in the named charset, to out in code page 949; false
// (out untouched) when iconv knows no such charset.
bool charsetToCp949(const std::string& charset, const char* data, size_t length, std::string& out);

// A UTF-8 text in code page 949 (bytes that are no UTF-8 are kept).
std::string utf8ToCp949(const std::string& text);

// The header value with its RFC 2047 encoded words decoded: each run of
// words of one charset is decoded whole (so a character split over two
// words survives) and converted from that charset to code page 949; the
// bytes of a charset iconv does not know are kept as they are. Blanks
// between two encoded words are dropped; other text is copied.
std::string decodeHeaderWords(const std::string& value);

// Base64 (skipping every byte outside the alphabet) and quoted-printable
// (soft line breaks removed; underscoreBlank for the Q words of headers)
// through GMime's decoders.
std::string decodeBase64(const char* data, size_t length);
std::string decodeQuotedPrintable(const char* data, size_t length, bool underscoreBlank);
// The lines after a "begin" line of a uuencoded body, up to "end".
std::string decodeUuencoded(const char* data, size_t length);

// The mailboxes of an address header's value (group members included), in
// order: display name (code page 949, encoded words decoded) and address.
std::vector<std::pair<std::string, std::string>> parseAddressList(const std::string& value);

// ASCII lower case.
std::string lowerAscii(std::string text);

#endif
