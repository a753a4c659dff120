// Bounded text utilities of the indexing engine: the base64 decoder of the
// media program's thumbnails, the fixed-size tokenizer and the number and
// character texts.
//
// base64Decode never writes past outSize: it refuses an output area smaller
// than 3 * ceil(n / 4) for n input bytes, which bounds every alphabet input.
// StaticTokenizer keeps at most kMaxTokens tokens and kMaxDelimiters
// delimiters; beyond either bound it stops and reports it, and never writes
// past its arrays.
#ifndef INDEXER_IZ_TEXT_H
#define INDEXER_IZ_TEXT_H

#include <stdint.h>

#include <string>
#include <vector>

// 0, or -1 with the reason in err (HWZI_ERRBUF_SIZE bytes).
int base64Decode(char* err, char* out, const unsigned char* in, int inLength, char** outPointer,
                 int outSize, unsigned* outLength);

class StaticTokenizer {
 public:
  static constexpr int kMaxTokens = 10000;
  static constexpr int kMaxDelimiters = 100;

  // 0; 1 when the text had more tokens or the set more delimiters than the
  // bounds (the first kMaxTokens tokens are kept, the extra delimiters are
  // not used).
  int Tokenize(const char* delimiters, const char* text);
  // Copies the first token; 1 when there is none.
  int First(char* out);
  // Copies the next token; 1 after the last.
  int Next(char* out);
  int Count() const { return count_; }

 private:
  bool isDelimiter(char c) const;
  void copy(int i, char* out) const;

  const char* text_ = nullptr;
  char delimiters_[kMaxDelimiters] = {};
  int delimiterCount_ = 0;
  int32_t starts_[kMaxTokens] = {};
  int32_t lengths_[kMaxTokens] = {};
  int count_ = 0;
  bool iterating_ = false;
  int next_ = 0;
};

// The growable tokenizer: no bound but memory.
class Tokenizer {
 public:
  int Tokenize(const char* delimiters, const char* text);
  // Starts an iteration at the first token; Next returns 1 until then.
  void Rewind();
  int Next(std::string& out);
  int Count() const { return static_cast<int>(starts_.size()); }

 private:
  const char* text_ = nullptr;
  std::string delimiters_;
  std::vector<int> starts_;
  std::vector<int> lengths_;
  bool iterating_ = false;
  size_t next_ = 0;
};

// The text has no token when blanks and tabs are the delimiters.
bool isBlankText(const char* text);

// Number and character texts: "%d", "%f", the one character.
std::string intToString(int value);
std::string floatToString(float value);
std::string charToString(char c);
// The length, 0 for null.
int safeStrlen(const char* text);
bool isNonZero(int value);
int minInt(int a, int b);

#endif
