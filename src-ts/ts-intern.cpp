/*
 * Turns names of languages, character sets and document formats into small integer codes and back,
 * using constant tables. Incoming names are found by a linear scan; an unknown name gives -1, and
 * so does a null one, except that a null format text gives 0. Outgoing names are pointers to
 * static text, with "" for a code outside the table, so callers must not free them. The printed
 * format names are put together once, before any lookup needs them, and the ts_ functions only
 * forward to the bop_ ones.
 */
#include "src-ts/ts-intern.h"

#include <string.h>
#include <strings.h>

namespace {

// The index is the language code. Entry 0 is null and must not reach strcasecmp, which is why
// lookups start at 1.
const char* const kLanguages[] = {
    nullptr,   "KOREAN", "CHINESE", "JAPANESE", "ENGLISH", "UNIVERSAL", "USER0",  "USER1",      "USER2",
    "USER3",   "USER4",  "USER5",   "USER6",    "USER7",   "USER8",     "USER9",  "DANISH",     "DUTCH",
    "FINNISH", "FRENCH", "GERMAN",  "ITALIAN",  "NORWEGIAN", "PORTUGUESE", "SPANISH", "SWEDISH", "RUSSIAN",
};
constexpr int kLanguageCount = (int)(sizeof kLanguages / sizeof kLanguages[0]);

struct Charset {
  int code;
  const char* name;  // the first entry of a code is the name it prints as
};
// Aliases share a code, so order matters within it: ENGLISH gives 5, but 5 prints as USASCII.
const Charset kCharsets[] = {
    {1, "EUCKR"},     {1, "KSC5601"},    {2, "EUCCN"},    {2, "GB2312"},     {3, "EUCJP"},   {3, "JIS"},
    {4, "UTF8"},      {5, "USASCII"},    {5, "ENGLISH"},  {6, "BIG5"},       {7, "SJIS"},    {8, "USER0"},
    {9, "USER1"},     {10, "USER2"},     {11, "USER3"},   {12, "USER4"},     {13, "USER5"},  {14, "USER6"},
    {15, "USER7"},    {16, "USER8"},     {17, "USER9"},   {18, "LATIN1"},    {18, "DANISH"}, {18, "DUTCH"},
    {18, "FINNISH"},  {18, "FRENCH"},    {18, "GERMAN"},  {18, "ITALIAN"},   {18, "NORWEGIAN"}, {18, "PORTUGUESE"},
    {18, "SPANISH"},  {18, "SWEDISH"},   {19, "LATIN2"},  {20, "LATIN3"},    {21, "LATIN4"}, {22, "LATIN5"},
    {22, "TURKISH"},  {23, "LATIN6"},    {23, "NORDIC"},  {24, "LATIN7"},    {25, "LATIN8"}, {26, "LATIN9"},
    {27, "CYRILLIC"}, {27, "RUSSIAN"},   {28, "ARABIC"},  {29, "GREEK"},     {30, "HEBREW"}, {31, "THAI"},
};

struct Format {
  int code;
  const char* word;
};
const Format kFormats[] = {
    {0, "PLAIN"}, {1, "AUTO"}, {2, "HTML"}, {3, "HWP"},  {4, "DOC"},   {5, "XLS"},   {6, "PPT"},   {7, "PDF"},
    {8, "HWD"},   {9, "MP3"},  {20, "FMT0"}, {21, "FMT1"}, {22, "FMT2"}, {23, "FMT3"}, {24, "AUDIO"}, {128, "PRELOAD"},
};

// Printed names of the format values, built once: 25 codes, each with and
// without PRELOAD.
struct FormatNames {
  // Indexed by the PRELOAD flag, then by code. The longest texts, such as "PLAIN PRELOAD", need 14
  // bytes with the terminator.
  char text[2][25][24];
  FormatNames() {
    memset(text, 0, sizeof text);
    for (const Format& f : kFormats) {
      // PRELOAD's own code, 128, would index past the array; it appears only as the suffix.
      if (f.code >= 25) continue;
      strcpy(text[0][f.code], f.word);
      strcpy(text[1][f.code], f.word);
      strcat(text[1][f.code], " PRELOAD");
    }
  }
};
const FormatNames kFormatNames;

}  // namespace

int bop_language_code(const char* name) {
  if (!name) return -1;
  for (int i = 1; i < kLanguageCount; ++i)
    if (strcasecmp(name, kLanguages[i]) == 0) return i;
  return -1;
}

const char* bop_language_name(int code) { return (code >= 1 && code < kLanguageCount) ? kLanguages[code] : ""; }

int bop_charset_code(const char* name) {
  if (!name) return -1;
  for (const Charset& c : kCharsets)
    if (strcasecmp(name, c.name) == 0) return c.code;
  return -1;
}

const char* bop_charset_name(int code) {
  for (const Charset& c : kCharsets)
    if (c.code == code) return c.name;
  return "";
}

int bop_format_flags(const char* text) {
  if (!text) return 0;
  int flags = 0;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (!*p) return flags;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
    size_t len = (size_t)(p - start);
    if (len > 30) return -1;
    int code = -1;
    // The length test comes first because strncasecmp over len bytes alone would accept a prefix,
    // such as "P" for PLAIN.
    for (const Format& f : kFormats)
      if (strlen(f.word) == len && strncasecmp(start, f.word, len) == 0) code = f.code;
    if (code < 0) return -1;
    flags |= code;
  }
}

const char* bop_format_name(int value) {
  if (value < 0) return "";
  // "PDF PRELOAD" parses to 7 | 128 = 135; here 135 & 63 gives 7 again, and bit 128 picks the
  // suffixed text.
  int code = value & 63;
  // Codes 10 to 19 have no word, so their text is still the empty string left by the memset.
  if (code >= 25 || !kFormatNames.text[0][code][0]) return "";
  return kFormatNames.text[(value & FMT_PRELOAD) ? 1 : 0][code];
}

int ts_intern_language(const char* name) { return bop_language_code(name); }
int ts_intern_charset(const char* name) { return bop_charset_code(name); }
int ts_intern_format(const char* text) { return bop_format_flags(text); }
const char* ts_pname_language(int code) { return bop_language_name(code); }
const char* ts_pname_charset(int code) { return bop_charset_name(code); }
const char* ts_pname_format(int value) { return bop_format_name(value); }
