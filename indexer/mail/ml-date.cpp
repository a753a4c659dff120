// Mail dates (see indexer/mail/ml-date.h).
#include "indexer/mail/ml-date.h"

#include "indexer/iz-date.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

namespace {

// Turns the text of a mail date into seconds since 1970. The text is first cut into words at white
// space, with a parenthesised comment kept as one word, and each word is then sorted by its first
// character into weekday, month, zone, time, day or year. Flags for the parts already read decide
// what a bare number means, so the order of the numbers matters. A Received value is first reduced
// to its date words and then goes through the same parser.
constexpr size_t kWordMax = 1023;

struct Zone {
  const char* name;
  int offset;  // hhmm, signed
};

const Zone kZones[] = {
    {"A", -100},    {"ADT", -300},  {"AHST", -900}, {"AST", -400},  {"AT", -200},   {"BRST", -300},
    {"BST", 100},   {"BT", 300},    {"CADT", 1030}, {"CAST", 930},  {"CAT", -900},  {"CCT", 800},
    {"CDT", -500},  {"CET", 100},   {"CST", -600},  {"EADT", 1100}, {"EAST", 1000}, {"EDT", -400},
    {"EET", 200},   {"EST", -500},  {"FST", 200},   {"FWT", 100},   {"GMT", 0},     {"GST", 1000},
    {"HDT", -900},  {"HST", -1000}, {"IDLE", 1200}, {"IDLW", -1200}, {"IDT", 300},  {"INST", 530},
    {"IST", 200},   {"IT", 330},    {"JST", 900},   {"JT", 730},    {"KDT", 1000},  {"KST", 900},
    {"M", -1200},   {"MDT", -600},  {"MEST", 200},  {"MET", 100},   {"MEWT", 100},  {"MST", -700},
    {"N", 100},     {"NDT", -230},  {"NFST", -330}, {"NFT", -330},  {"NST", 630},   {"NT", -1100},
    {"NZDT", 1300}, {"NZST", 1200}, {"NZT", 1200},  {"PDT", -700},  {"PST", -800},  {"ROK", 900},
    {"SSMT", 700},  {"SST", 200},   {"SWT", 100},   {"UT", 0},      {"UTC", 0},     {"WADT", 800},
    {"WAST", 700},  {"WAT", -100},  {"WET", 0},     {"Y", 1200},    {"YDT", -800},  {"YST", -900},
    {"Z", 0},       {"ZP4", 400},   {"ZP5", 500},   {"ZP6", 600},
};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The afternoon and morning words, in code page 949 and in UTF-8.
const char* const kPm[] = {"PM", "\xBF\xC0\xC8\xC4", "\xEC\x98\xA4\xED\x9B\x84"};
const char* const kAm[] = {"AM", "\xBF\xC0\xC0\xFC", "\xEC\x98\xA4\xEC\xA0\x84"};

// Matches the whole name without regard to case; on a miss *offset is left as it was.
bool zoneOf(const std::string& name, int* offset) {
  for (const Zone& z : kZones) {
    if (strcasecmp(z.name, name.c_str()) == 0) {
      *offset = z.offset;
      return true;
    }
  }
  return false;
}

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  auto push = [&] {
    // The lambda drops empty words, so callers may read w[0] of each word without a test.
    if (!w.empty()) out.push_back(w.substr(0, kWordMax));
    w.clear();
  };
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      push();
    } else if (c == '(') {
      push();
      // The comment ends at the first ')', or at the end of the text when there is none. Its inner
      // spaces stay in the word, and i is set to end - 1 so that the loop's own step lands just
      // after it.
      size_t close = text.find(')', i);
      size_t end = close == std::string::npos ? text.size() : close + 1;
      w = text.substr(i, end - i);
      push();
      i = end - 1;
    } else {
      w.push_back(c);
    }
  }
  push();
  return out;
}

bool isOneOf(const std::string& w, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (w == list[i]) return true;
  return false;
}

// The number of digits as written picks the rule: "04" gives 2004, "99" gives 1999, and "104" has
// three digits and gives 2004.
int fullYear(int value, size_t digits) {
  if (digits >= 4 || value >= 1000) return value;
  if (digits == 3) return 1900 + value;
  return value < 50 ? 2000 + value : 1900 + value;
}

}  // namespace

bool parseMailDate(const std::string& text, int64_t* seconds) {
  int year = 1900, month = 1, day = 0, hour = 0, minute = 0, second = 0;
  bool seenDay = false, seenMonth = false, seenYear = false, seenTime = false, seenZone = false, pm = false;
  // Minutes east of universal time, subtracted from the minute at the end: 10:00 with +0900 passes
  // minute -540, which timegm normalizes to 01:00.
  int zoneMinutes = 0;
  for (const std::string& w : words(text)) {
    // With all five parts read, the remaining words are ignored, so a trailing comment can't
    // replace a numeric zone.
    if (seenDay && seenMonth && seenYear && seenTime && seenZone) break;
    unsigned char first = static_cast<unsigned char>(w[0]);
    int zone = 0;
    if (isalpha(first)) {
      bool matched = false;
      for (const char* d : kDays) {
        // Only three letters are compared, so "Mon," and "Monday" are both skipped.
        if (strncasecmp(w.c_str(), d, 3) == 0) matched = true;
      }
      if (matched) continue;
      std::string m = w;
      if (!m.empty() && m.back() == ',') m.pop_back();
      for (int i = 0; i < 12 && !matched; i++) {
        if (strcasecmp(m.c_str(), kMonths[i]) == 0) {
          month = i + 1;
          seenMonth = matched = true;
        }
      }
      if (matched) continue;
      if (zoneOf(w, &zone)) {
        // Division and remainder both keep the sign in C++, so -230 gives -120 - 30 = -150
        // minutes.
        zoneMinutes = (zone / 100) * 60 + zone % 100;
        seenZone = true;
        continue;
      }
    } else if (first == '(' && w.size() >= 2 && w.back() == ')') {
      if (zoneOf(w.substr(1, w.size() - 2), &zone)) {
        zoneMinutes = (zone / 100) * 60 + zone % 100;
        seenZone = true;
      }
      continue;
    } else if ((first == '+' || first == '-') && w.size() == 5 && allDigits(w.substr(1))) {
      // The sign is left out of the number and applied afterwards: "-0330" gives 330, then 3 * 60
      // + 30 = 210, then -210.
      int v = atoi(w.c_str() + 1);
      zoneMinutes = (v / 100) * 60 + v % 100;
      if (first == '-') zoneMinutes = -zoneMinutes;
      seenZone = true;
      continue;
    } else if (isdigit(first)) {
      if (w.find(':') != std::string::npos) {
        int h = 0, m = 0, s = 0;
        char tail = 0;
        // The extra %c catches trailing characters: "10:20:30x" converts four items and "10:20"
        // two, and both are refused because exactly three are required.
        if (sscanf(w.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) == 3) {
          hour = h;
          minute = m;
          second = s;
          seenTime = true;
        }
        continue;
      }
      std::string digits = w;
      bool comma = !digits.empty() && digits.back() == ',';
      if (comma) digits.pop_back();
      if (!allDigits(digits)) continue;
      int value = atoi(digits.c_str());
      // A four-digit number with a comma, such as "2004,", goes on to the year rule below.
      if (comma && !(digits.size() == 4)) {
        // "12," after a day is a month number; a day with its comma stays a day.
        if (seenDay && !seenMonth && value >= 1 && value <= 12) {
          month = value;
          seenMonth = true;
        } else if (!seenDay) {
          day = value;
          seenDay = true;
        }
        continue;
      }
      // One or two digits are a day unless day and month are known and the year is not. In "12 Jan
      // 04" the 12 becomes the day and the 04 the year 2004.
      if (digits.size() <= 2 && !(seenDay && seenMonth && !seenYear)) {
        day = value;
        seenDay = true;
      } else if (digits.size() <= 4) {
        if (!seenYear) {
          year = fullYear(value, digits.size());
          seenYear = true;
        }
      }
      continue;
    }
    // Reached by words that no branch above has claimed; the comparison is byte for byte.
    if (isOneOf(w, kPm, 3)) pm = true;
    if (isOneOf(w, kAm, 3)) pm = false;
  }
  // One part is enough for success, and the others keep their starting values. An AM/PM word alone
  // doesn't count, and *seconds is not written on failure.
  if (!(seenDay || seenMonth || seenYear || seenTime || seenZone)) return false;
  // 3 PM becomes 15, while 12 PM is noon already and stays 12.
  if (pm && hour < 12) hour += 12;
  // The zone's offset moves the clock reading to universal time.
  *seconds = seenZone ? static_cast<int64_t>(makeUniversalTime(year, month, day, hour, minute - zoneMinutes, second))
                      : static_cast<int64_t>(makeLocalTime(year, month, day, hour, minute, second));
  return true;
}

bool parseReceivedDate(const std::string& value, int64_t* seconds) {
  static const char* const kKeywords[] = {"from", "by", "via", "with", "id", "for"};
  size_t semi = value.find(';');
  if (semi == std::string::npos) return false;
  std::string rest = value.substr(semi + 1);
  // The date runs to the next keyword (or ';') after the first ';'.
  std::string date;
  for (const std::string& w : words(rest)) {
    // words() splits only at white space and comments, so a ';' may stand at the head of a longer
    // word.
    bool keyword = w == ";" || w[0] == ';';
    for (const char* k : kKeywords)
      if (strcasecmp(w.c_str(), k) == 0) keyword = true;
    if (keyword) break;
    if (!date.empty()) date.push_back(' ');
    date += w;
  }
  if (date.empty()) return false;
  return parseMailDate(date, seconds);
}
