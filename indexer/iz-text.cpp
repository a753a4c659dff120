/*
 * Decodes base64, cuts texts into tokens and formats small values. Both tokenizers work in two
 * stages: Tokenize records the start and length of each token, then the iteration copies tokens
 * out of the original text. They keep the caller's text pointer, so the text must stay alive and
 * unchanged until the iteration is over. StaticTokenizer starts its iteration with First,
 * Tokenizer with Rewind.
 */
#include "indexer/iz-text.h"

#include <stdio.h>
#include <string.h>

#include "indexer/hwzi.h"

namespace {

int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int base64Decode(char* err, char* out, const unsigned char* in, int inLength, char** outPointer,
                 int outSize, unsigned* outLength) {
  // The sum is done in 64 bits, so inLength + 3 cannot overflow. Five input bytes need 3 * (8 / 4)
  // = 6 bytes of output. A refusal here leaves *outPointer and *outLength unset.
  if (inLength < 0 || outSize < 0 || static_cast<int64_t>(outSize) < 3 * ((static_cast<int64_t>(inLength) + 3) / 4)) {
    snprintf(err, HWZI_ERRBUF_SIZE, "buffer overflow (C0012)");
    return -1;
  }
  *outPointer = out;
  *outLength = 0;
  memset(out, 0, static_cast<size_t>(outSize));
  unsigned written = 0;
  unsigned acc = 0;
  int pending = 0;
  bool sawPad = false;
  for (int i = 0; i < inLength; ++i) {
    if (in[i] == '=') {
      sawPad = true;
      break;
    }
    int v = base64Value(in[i]);
    // Bytes outside the alphabet, such as line breaks, are skipped and do not count towards a
    // group.
    if (v < 0) continue;
    // Four characters of 6 bits make three bytes: "TWFu" is 19, 22, 5, 46, together 0x4D616E,
    // which is "Man".
    acc = (acc << 6) | static_cast<unsigned>(v);
    if (++pending == 4) {
      out[written++] = static_cast<char>((acc >> 16) & 0xFF);
      out[written++] = static_cast<char>((acc >> 8) & 0xFF);
      out[written++] = static_cast<char>(acc & 0xFF);
      acc = 0;
      pending = 0;
    }
  }
  // One leftover character carries 6 bits, too few for a byte, so padding cannot complete it.
  // *outLength is still 0 on this and the next error, though whole groups may already be in out.
  if (pending == 1) {
    if (sawPad)
      snprintf(err, HWZI_ERRBUF_SIZE, "base64 encoding incomplete: at least 2 bits missing (C1012)");
    else
      snprintf(err, HWZI_ERRBUF_SIZE, "base64 encoding incomplete: at least %d bits truncated (C1011)", 24 - 6 * pending);
    return -1;
  }
  // Two or three leftover characters are accepted only when '=' marks the end; otherwise the input
  // counts as cut off, with 12 or 6 bits missing.
  if (pending > 1 && !sawPad) {
    snprintf(err, HWZI_ERRBUF_SIZE, "base64 encoding incomplete: at least %d bits truncated (C1011)", 24 - 6 * pending);
    return -1;
  }
  // Of 12 bits the upper 8 are the byte: "TQ==" gives 19 * 64 + 16 = 1232, and 1232 >> 4 is 77,
  // "M". Three characters hold 18 bits, of which the lowest 2 are dropped.
  if (pending == 2) {
    out[written++] = static_cast<char>((acc >> 4) & 0xFF);
  } else if (pending == 3) {
    out[written++] = static_cast<char>((acc >> 10) & 0xFF);
    out[written++] = static_cast<char>((acc >> 2) & 0xFF);
  }
  *outLength = written;
  return 0;
}

bool StaticTokenizer::isDelimiter(char c) const {
  // The search goes by count because the set has no closing NUL.
  return memchr(delimiters_, c, static_cast<size_t>(delimiterCount_)) != nullptr;
}

int StaticTokenizer::Tokenize(const char* delimiters, const char* text) {
  int over = 0;
  delimiterCount_ = 0;
  for (const char* d = delimiters ? delimiters : ""; *d; ++d) {
    if (delimiterCount_ == kMaxDelimiters) {
      over = 1;
      break;
    }
    delimiters_[delimiterCount_++] = *d;
  }
  text_ = text ? text : "";
  count_ = 0;
  iterating_ = false;
  next_ = 0;
  int i = 0;
  while (text_[i]) {
    while (text_[i] && isDelimiter(text_[i])) ++i;
    if (!text_[i]) break;
    int start = i;
    while (text_[i] && !isDelimiter(text_[i])) ++i;
    // Tested only once a further token is found, so a text with exactly kMaxTokens tokens still
    // returns 0.
    if (count_ == kMaxTokens) {
      over = 1;
      break;
    }
    starts_[count_] = start;
    lengths_[count_] = i - start;
    ++count_;
  }
  return over;
}

// No size is passed: out must hold the token's length plus one byte.
void StaticTokenizer::copy(int i, char* out) const {
  memcpy(out, text_ + starts_[i], static_cast<size_t>(lengths_[i]));
  out[lengths_[i]] = '\0';
}

int StaticTokenizer::First(char* out) {
  if (count_ == 0) return 1;
  iterating_ = true;
  copy(0, out);
  next_ = 1;
  return 0;
}

int StaticTokenizer::Next(char* out) {
  // The end also clears iterating_, so further calls return 1 until First is called again.
  if (!iterating_ || next_ >= count_) {
    iterating_ = false;
    return 1;
  }
  copy(next_++, out);
  return 0;
}

int Tokenizer::Tokenize(const char* delimiters, const char* text) {
  delimiters_ = delimiters ? delimiters : "";
  text_ = text ? text : "";
  starts_.clear();
  lengths_.clear();
  iterating_ = false;
  next_ = 0;
  size_t i = 0;
  for (;;) {
    while (text_[i] && delimiters_.find(text_[i]) != std::string::npos) ++i;
    if (!text_[i]) break;
    size_t start = i;
    while (text_[i] && delimiters_.find(text_[i]) == std::string::npos) ++i;
    starts_.push_back(static_cast<int>(start));
    lengths_.push_back(static_cast<int>(i - start));
  }
  return 0;
}

void Tokenizer::Rewind() {
  iterating_ = true;
  next_ = 0;
}

int Tokenizer::Next(std::string& out) {
  if (!iterating_ || next_ >= starts_.size()) {
    iterating_ = false;
    return 1;
  }
  out.assign(text_ + starts_[next_], static_cast<size_t>(lengths_[next_]));
  ++next_;
  return 0;
}

bool isBlankText(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p)
    if (*p != ' ' && *p != '\t') return false;
  return true;
}

std::string intToString(int value) { return std::to_string(value); }

std::string floatToString(float value) {
  // The largest float has 39 digits before the point; with sign, point and six decimals that is 47
  // characters, so 64 bytes are enough.
  char text[64];
  snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

std::string charToString(char c) { return std::string(1, c); }

int safeStrlen(const char* text) { return text == nullptr ? 0 : static_cast<int>(strlen(text)); }

bool isNonZero(int value) { return value != 0; }

int minInt(int a, int b) { return a < b ? a : b; }
