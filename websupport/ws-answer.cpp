/*
 * Parses the bytes of a search answer into a ProxyResponseTree in one forward pass. parse finds
 * each '<', ReadAnswerTag splits the tag, LookupAnswerTag turns its name into a number, and apply
 * either opens a record or reads the value behind the tag and stores it. Closing tags are skipped,
 * so State remembers the latest container and lists, and a value goes to the last record added
 * there. A known element without the record it needs can end the parse, and then the partial tree
 * is deleted.
 */
#include "websupport/ws-answer.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "websupport/sd-msg.h"
#include "websupport/ws-korean.h"
#include "websupport/ws-lookup.h"

namespace {

// The bytes this thread's CDATA searches have looked at (AnswerScanSteps).
thread_local long long cdata_steps = 0;

// The element names, sorted by byte value; a name's id is its position.
const char* const ProxyResponseTags[] = {
    "AttachItem", "AttachList", "CC", "DataCategory", "DateFigure", "DateTime", "DetailOption", "DocItem",
    "DocResult", "EMailResult", "EtcItem", "EtcResult", "ExtCount", "ExtFigure", "ExtItem", "ExtName",
    "Extension", "FileName", "FileType", "Height", "HighlightKeyWord", "Icon", "ImageItem", "ImageResult",
    "Key", "KeyWord", "Label", "MailBoxID", "MailID", "MailItem", "MailKey", "MailTitle", "MailType", "Month",
    "MonthCount", "MonthItem", "MonthSelect", "MultiMediaMeta", "MusicItem", "MusicResult", "OptionItem",
    "OptionName", "OptionValue", "PageNumber", "PageSize", "Path", "ProxyResponse", "ReceiveTime", "Receiver",
    "RequestInfo", "Resolution", "ResponseInfo", "ReturnCode", "ReturnMessage", "RowID", "RunningTime",
    "SearchResult", "Sender", "SharedID", "SharedUserName", "SharedUserPhone", "SharedUserPosition", "Size",
    "SortField", "SortOrder", "Summary", "TotalCount", "TypeCount", "TypeFigure", "TypeItem", "TypeName",
    "UnifiedResult", "VideoItem", "VideoResult", "Width", "Year", "YearCount", "YearItem", "YearSelect",
};
static_assert(sizeof ProxyResponseTags / sizeof ProxyResponseTags[0] == 79,
              "the answer format has 79 elements");

// Each enumerator must equal the position of its name in ProxyResponseTags, since apply compares
// it with the number from the lookup: "DocItem" is entry 7 in both. A name added to one must go to
// the same place in the other, and the 79 in LookupAnswerTag must follow. Tag is appended where
// the plain name is also a type, as in EMailResultTag.
enum Tag {
  AttachItem, AttachList, CC, DataCategory, DateFigure, DateTime, DetailOption, DocItem, DocResult,
  EMailResultTag, EtcItem, EtcResult, ExtCount, ExtFigure, ExtItemTag, ExtName, Extension, FileName, FileType,
  Height, HighlightKeyWord, Icon, ImageItem, ImageResult, Key, KeyWord, Label, MailBoxID, MailID, MailItem,
  MailKey, MailTitle, MailType, Month, MonthCount, MonthItemTag, MonthSelect, MultiMediaMeta, MusicItem,
  MusicResult, OptionItemTag, OptionName, OptionValue, PageNumber, PageSize, Path, ProxyResponse, ReceiveTime,
  Receiver, RequestInfoTag, Resolution, ResponseInfoTag, ReturnCode, ReturnMessage, RowID, RunningTime,
  SearchResult, Sender, SharedID, SharedUserName, SharedUserPhone, SharedUserPosition, Size, SortField,
  SortOrder, Summary, TotalCount, TypeCount, TypeFigure, TypeItemTag, TypeName, UnifiedResult, VideoItem,
  VideoResult, Width, Year, YearCount, YearItemTag, YearSelect,
};

int LookupAnswerTag(const std::string& name) { return ws_exact_search(ProxyResponseTags, 79, name.c_str()); }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The hit fields each kind of record has.
bool has_field(int kind, int tag) {
  static const int kCommon[] = {RowID, Key, Label, SharedID, SharedUserName, SharedUserPosition, SharedUserPhone};
  for (int t : kCommon) {
    if (t == tag) return true;
  }
  static const int kFile[] = {Path, FileName, DateTime, Size, Extension, Icon};
  // These six fields are shared by the file kinds; mail and attachment list their own instead, so
  // DateTime is not taken for them.
  bool file = false;
  for (int t : kFile) file |= t == tag;
  switch (kind) {
    case ITEM_DOC:
    case ITEM_ETC:
      return file || tag == Summary;
    case ITEM_IMAGE:
      return file || tag == Resolution || tag == Width || tag == Height || tag == MultiMediaMeta;
    case ITEM_MUSIC:
      return file || tag == RunningTime || tag == MultiMediaMeta;
    case ITEM_VIDEO:
      return file || tag == Resolution || tag == Width || tag == Height || tag == RunningTime ||
             tag == MultiMediaMeta;
    case ITEM_MAIL:
      return tag == MailTitle || tag == Size || tag == Summary || tag == Path || tag == Icon ||
             tag == ReceiveTime || tag == Sender || tag == Receiver;
    case ITEM_ATTACH:
      return tag == Summary || tag == FileName || tag == Size || tag == Extension || tag == Icon || tag == Path ||
             tag == MailTitle || tag == ReceiveTime || tag == Sender || tag == Receiver;
    default:
      return false;
  }
}

// The caller has checked that the record has the field and that text is not empty. Size goes
// through AnswerNumber64, which does not stop at INT_MAX as AnswerNumber does.
void set_hit_field(ProxyItem* item, int tag, const std::string& text) {
  switch (tag) {
    case RowID: item->RowID = AnswerNumber(text); break;
    case Size: item->Size = AnswerNumber64(text); break;
    case Width: item->Width = AnswerNumber(text); break;
    case Height: item->Height = AnswerNumber(text); break;
    case Key: item->Key = text; break;
    case Path: item->Path = text; break;
    case FileName: item->FileName = text; break;
    case DateTime: item->DateTime = text; break;
    case Extension: item->Extension = text; break;
    case Icon: item->Icon = text; break;
    case Summary: item->Summary = text; break;
    case Resolution: item->Resolution = text; break;
    case RunningTime: item->RunningTime = text; break;
    case Label: item->Label = text; break;
    case MultiMediaMeta: item->MultiMediaMeta = text; break;
    case SharedID: item->SharedID = text; break;
    case SharedUserName: item->SharedUserName = text; break;
    case SharedUserPosition: item->SharedUserPosition = text; break;
    case SharedUserPhone: item->SharedUserPhone = text; break;
    case MailTitle: item->MailTitle = text; break;
    case ReceiveTime: item->ReceiveTime = text; break;
    case Sender: item->Sender = text; break;
    case Receiver: item->Receiver = text; break;
    default: break;
  }
}

// The parse's state: what is open now.
struct State {
  ProxyResponseTree* tree = nullptr;
  int no_cdata_end = -1;                     // ReadElementText's memory
  int result = -1;                           // the current result kind (a container tag), -1 none
  // Lists are remembered rather than records, because appending may move the records and leave a
  // pointer to one dangling.
  std::vector<ProxyItem>* items = nullptr;   // the list whose last record is the current item
  std::vector<ExtItem>* exts = nullptr;
  std::vector<YearItem>* years = nullptr;
  std::vector<MonthItem>* months = nullptr;
};

// Adds an empty record at the end, which the following value elements fill; a full list returns
// false, and apply ends the parse with that.
template <typename T>
bool append(std::vector<T>* list) {
  if (list->size() >= ANSWER_LIST_MAX) return false;
  list->emplace_back();
  return true;
}

CategoryResult* category(ProxyResponseTree* t, int tag) {
  switch (tag) {
    case DocResult: return t->docResult.get();
    case ImageResult: return t->imageResult.get();
    case VideoResult: return t->videoResult.get();
    case MusicResult: return t->musicResult.get();
    case EtcResult: return t->etcResult.get();
    default: return nullptr;
  }
}

std::unique_ptr<CategoryResult>* category_slot(ProxyResponseTree* t, int tag) {
  switch (tag) {
    case DocResult: return &t->docResult;
    case ImageResult: return &t->imageResult;
    case VideoResult: return &t->videoResult;
    case MusicResult: return &t->musicResult;
    case EtcResult: return &t->etcResult;
    default: return nullptr;
  }
}

// Applies one opening tag; false ends the parse.
bool apply(State* s, int tag, const char* text, int length, int* position) {
  ProxyResponseTree* t = s->tree;
  // A known element before ProxyResponse fails the whole answer; below here t is null only for
  // ProxyResponse itself.
  if (t == nullptr && tag != ProxyResponse) return false;
  switch (tag) {
    case ProxyResponse:
      if (s->tree == nullptr) s->tree = new ProxyResponseTree;
      s->result = ProxyResponse;
      return true;
    case ResponseInfoTag:
      if (!t->responseInfo) t->responseInfo = std::make_unique<ResponseInfo>();
      s->result = tag;
      return true;
    case RequestInfoTag:
      if (!t->requestInfo) t->requestInfo = std::make_unique<RequestInfo>();
      s->result = tag;
      return true;
    case DocResult: case ImageResult: case VideoResult: case MusicResult: case EtcResult: {
      std::unique_ptr<CategoryResult>* slot = category_slot(t, tag);
      if (!*slot) *slot = std::make_unique<CategoryResult>();
      s->result = tag;
      return true;
    }
    case EMailResultTag:
      if (!t->emailResult) t->emailResult = std::make_unique<EMailResult>();
      s->result = tag;
      return true;
    // Grouping elements leave the result kind alone: in the sequence DocResult, ExtFigure, ExtItem
    // the item still finds DocResult.
    case DateFigure: case DetailOption: case ExtFigure: case MonthSelect: case SearchResult: case TypeFigure:
    case UnifiedResult: case YearSelect:
      return true;
    case DocItem: case EtcItem: case ImageItem: case MusicItem: case VideoItem: {
      // The owner follows from the item's tag, not from the current result, so its container must
      // have been opened earlier but need not be the latest.
      int owner = tag == DocItem ? DocResult : tag == EtcItem ? EtcResult : tag == ImageItem ? ImageResult
                  : tag == MusicItem ? MusicResult : VideoResult;
      CategoryResult* c = category(t, owner);
      if (c == nullptr || !append(&c->Items)) return false;
      // The tag number itself is stored, and has_field tests it against the ITEM_ constants, so
      // the two must agree.
      c->Items.back().kind = tag;
      s->items = &c->Items;
      return true;
    }
    case MailItem: case AttachItem: {
      EMailResult* e = t->emailResult.get();
      std::vector<ProxyItem>* list = e == nullptr ? nullptr : tag == MailItem ? &e->MailItems : &e->AttachItems;
      if (list == nullptr || !append(list)) return false;
      list->back().kind = tag == MailItem ? ITEM_MAIL : ITEM_ATTACH;
      // Mails and attachments draw on one counter, which keeps their common order across the two
      // lists: mail, attachment, mail get n, n + 1, n + 2.
      list->back().SequenceNumber = e->SequenceCounter++;
      s->items = list;
      return true;
    }
    case OptionItemTag:
      return t->requestInfo && append(&t->requestInfo->OptionItems);
    case TypeItemTag:
      return t->emailResult && append(&t->emailResult->TypeItems);
    case ExtItemTag: case YearItemTag: case MonthItemTag: {
      // These items occur under categories and mail alike, so the latest container picks the list;
      // under ResponseInfo or RequestInfo neither pointer is set and the parse fails.
      CategoryResult* c = category(t, s->result);
      EMailResult* e = s->result == EMailResultTag ? t->emailResult.get() : nullptr;
      if (c == nullptr && e == nullptr) return false;
      if (tag == ExtItemTag) {
        s->exts = c != nullptr ? &c->ExtItems : &e->ExtItems;
        return append(s->exts);
      }
      if (tag == YearItemTag) {
        s->years = c != nullptr ? &c->YearItems : &e->YearItems;
        return append(s->years);
      }
      s->months = c != nullptr ? &c->MonthItems : &e->MonthItems;
      return append(s->months);
    }
    default:
      break;
  }
  // A value element.
  std::string v;
  bool cdata = false;
  // This also moves the parse position past the text, so that a '<' inside a CDATA section is not
  // taken for a tag.
  if (!ReadElementText(text, length, position, &v, &s->no_cdata_end, &cdata) || v.empty()) {
    // An empty text changes nothing, but its record must still exist.
    v.clear();
  }
  // CDATA is literal: "&lt;" stays four characters there but becomes '<' in plain text.
  if (!cdata) DecodeAnswerReferences(&v);
  if (v.size() > ANSWER_TEXT_MAX) v.resize(ANSWER_TEXT_MAX);
  bool empty = v.empty();
  switch (tag) {
    // These go to the last mail even when an attachment was opened after it; with no mail yet the
    // parse fails, whether or not the text is empty.
    case AttachList: case CC: case MailBoxID: case MailID: case MailType: {
      if (!t->emailResult || t->emailResult->MailItems.empty()) return false;
      if (empty) return true;
      ProxyItem& m = t->emailResult->MailItems.back();
      (tag == AttachList ? m.AttachList : tag == CC ? m.CC : tag == MailBoxID ? m.MailBoxID
                                          : tag == MailID ? m.MailID : m.MailType) = v;
      return true;
    }
    case FileType: case MailKey: {
      if (!t->emailResult || t->emailResult->AttachItems.empty()) return false;
      if (empty) return true;
      ProxyItem& a = t->emailResult->AttachItems.back();
      (tag == FileType ? a.FileType : a.MailKey) = v;
      return true;
    }
    case TotalCount:
      if (empty) return true;
      // The name occurs in several containers, so the latest one decides; under any other the
      // number is dropped without failing the parse.
      if (s->result == ResponseInfoTag && t->responseInfo) {
        t->responseInfo->TotalCount = AnswerNumber(v);
      } else if (s->result == EMailResultTag && t->emailResult) {
        t->emailResult->TotalCount = AnswerNumber(v);
      } else if (CategoryResult* c = category(t, s->result)) {
        c->TotalCount = AnswerNumber(v);
      }
      return true;
    case ReturnCode: case ReturnMessage: case HighlightKeyWord: {
      if (!t->responseInfo) return false;
      if (empty) return true;
      ResponseInfo* r = t->responseInfo.get();
      if (tag == ReturnCode) r->ReturnCode = AnswerNumber(v);
      if (tag == ReturnMessage) r->ReturnMessage = v;
      if (tag == HighlightKeyWord) r->HighlightKeyWord = v;
      return true;
    }
    case KeyWord: case DataCategory: case SortField: case SortOrder: case PageSize: case PageNumber: {
      if (!t->requestInfo) return false;
      if (empty) return true;
      RequestInfo* r = t->requestInfo.get();
      if (tag == KeyWord) r->KeyWord = v;
      if (tag == DataCategory) r->DataCategory = AnswerNumber(v);
      if (tag == SortField) r->SortField = v;
      if (tag == SortOrder) r->SortOrder = v;
      if (tag == PageSize) r->PageSize = AnswerNumber(v);
      if (tag == PageNumber) r->PageNumber = AnswerNumber(v);
      return true;
    }
    case OptionName: case OptionValue: {
      if (!t->requestInfo || t->requestInfo->OptionItems.empty()) return false;
      if (!empty) (tag == OptionName ? t->requestInfo->OptionItems.back().OptionName
                                     : t->requestInfo->OptionItems.back().OptionValue) = v;
      return true;
    }
    case TypeName: case TypeCount: {
      if (!t->emailResult || t->emailResult->TypeItems.empty()) return false;
      if (!empty) (tag == TypeName ? t->emailResult->TypeItems.back().TypeName
                                   : t->emailResult->TypeItems.back().TypeCount) = v;
      return true;
    }
    case ExtName: case ExtCount:
      // The list is remembered beyond its container: ExtName goes to the last ExtItem opened,
      // whatever result is current now.
      if (s->exts == nullptr || s->exts->empty()) return false;
      if (!empty) (tag == ExtName ? s->exts->back().ExtName : s->exts->back().ExtCount) = v;
      return true;
    case Year: case YearCount:
      if (s->years == nullptr || s->years->empty()) return false;
      if (!empty) (tag == Year ? s->years->back().Year : s->years->back().YearCount) = AnswerNumber(v);
      return true;
    case Month: case MonthCount:
      if (s->months == nullptr || s->months->empty()) return false;
      if (!empty) (tag == Month ? s->months->back().Month : s->months->back().MonthCount) = AnswerNumber(v);
      return true;
    // What remains are the hit fields. Unlike the record-bound cases above, one without a place is
    // ignored: a RunningTime in a document, or a Path before any item, lets the parse go on.
    default:
      // A hit field: the current item's, when its record has one.
      if (!empty && s->items != nullptr && !s->items->empty() && has_field(s->items->back().kind, tag)) {
        set_hit_field(&s->items->back(), tag, v);
      }
      return true;
  }
}

}  // namespace

// Text after the digits is ignored and text without digits gives 0: "12a" is 12. Values past int
// are clamped, so "3000000000" becomes 2147483647 rather than changing in the cast.
int AnswerNumber(const std::string& text) {
  long long n = strtoll(text.c_str(), nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// position enters at the '<' and leaves at the closing '>', or at length when the text runs out
// inside the tag, which still counts as a tag. On false it is unchanged, though tag may hold
// partial data.
bool ReadAnswerTag(const char* text, int length, int* position, AnswerTag* tag) {
  int i = *position + 1;
  while (i < length && text[i] == '?') i++;
  int start = i;
  while (i < length && text[i] != '\t' && text[i] != ' ' && text[i] != '>') i++;
  if (i == start) return false;
  tag->name.assign(text + start, static_cast<size_t>(i - start));
  tag->closing = false;
  tag->attributes.clear();
  if (tag->name[0] == '/') {
    tag->closing = true;
    tag->name.erase(0, 1);
  }
  while (i < length) {
    char c = text[i];
    if (c == '?' || c == '/') {
      i++;
    } else if (c == '>') {
      *position = i;
      return true;
    } else if (blank(c)) {
      while (i < length && blank(text[i])) i++;
      int name_start = i;
      while (i < length && text[i] != '=') i++;
      std::string name(text + name_start, static_cast<size_t>(i - name_start));
      // The value runs to its closing quote; without one the attribute takes
      // the rest of the text.
      if (i + 1 >= length || (text[i + 1] != '"' && text[i + 1] != '\'')) {
        *position = length;
        return true;
      }
      char quote = text[i + 1];
      int value_start = i + 2;
      // Searching for the same quote lets the value hold '>' and the other quote: b="x>'y" gives
      // x>'y.
      const char* close = static_cast<const char*>(memchr(text + value_start, quote, static_cast<size_t>(length - value_start)));
      if (close == nullptr) {
        *position = length;
        return true;
      }
      int value_end = static_cast<int>(close - text);
      tag->attributes.emplace_back(name, std::string(text + value_start, static_cast<size_t>(value_end - value_start)));
      i = value_end + 1;
    } else {
      // After a value a blank, '/', '?' or '>' must follow, so b="1"c="2" is no tag.
      return false;
    }
  }
  *position = length;
  return true;
}

long long AnswerNumber64(const std::string& text) {
  // strtoll clamps to its range and sets errno, which nobody needs here.
  return strtoll(text.c_str(), nullptr, 10);
}

namespace {

// The code point of a numeric reference's digits (between "&#" and ";"),
// 0 when malformed or past Unicode.
uint32_t reference_code_point(const std::string& digits) {
  bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  size_t i = hex ? 1 : 0;
  if (i >= digits.size() || digits.size() - i > 8) return 0;
  uint32_t v = 0;
  for (; i < digits.size(); i++) {
    char c = digits[i];
    int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return 0;
    v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    // Testing at each digit keeps v at 0x10FFFF or less, so the next multiplication by 16 fits 32
    // bits.
    if (v > 0x10FFFF) return 0;
  }
  return v;
}

}  // namespace

// Works in one pass from left to right whose output is not read again: "&amp;lt;" becomes "&lt;",
// not '<'.
void DecodeAnswerReferences(std::string* text) {
  if (text->find('&') == std::string::npos) return;
  static const struct { const char* name; char c; } kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(text->size());
  const std::string& s = *text;
  for (size_t i = 0; i < s.size(); i++) {
    // For "&lt;" the ';' is at i + 3 and the body has 3 - 1 = 2 characters; the limit of 12 allows
    // a body of 11.
    size_t semi = s[i] == '&' ? s.find(';', i + 1) : std::string::npos;
    // A reference is short; a far ';' belongs to something else.
    if (semi == std::string::npos || semi - i > 12) {
      out += s[i];
      continue;
    }
    std::string body = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (!body.empty() && body[0] == '#') {
      uint32_t cp = reference_code_point(body.substr(1));
      unsigned char bytes[2];
      // ASCII is one byte by itself; other code points go through UnicodeToKSC, whose result must
      // fit the two bytes. Where n is not above 0, the reference stays in the text as written.
      int n = cp == 0 ? 0 : cp < 0x80 ? (bytes[0] = static_cast<unsigned char>(cp), 1) : UnicodeToKSC(cp, bytes);
      if (n > 0) {
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        done = true;
      }
    } else {
      for (const auto& r : kNamed) {
        if (body == r.name) {
          out += r.c;
          done = true;
          break;
        }
      }
    }
    if (done) {
      i = semi;
    } else {
      // Just the '&' is copied, so a reference inside the failed body is still found: "&x&lt;" has
      // the body "x&lt", which is unknown, and ends as "&x<".
      out += s[i];
    }
  }
  // s refers to *text, so the result may replace it only after the loop.
  text->swap(out);
}

// The count adds up over calls on this thread, so one parse is measured by the difference of two
// readings.
long long AnswerScanSteps(void) { return cdata_steps; }

// position enters at the '>' of the opening tag. For plain text it leaves just before the next
// '<', so that the caller's i++ lands on it: with '>' at 3 and "ab" following, start is 4, at is 6
// and position becomes 5. After CDATA it leaves at the section's final '>'. False means no '<'
// follows, and position is unchanged.
bool ReadElementText(const char* text, int length, int* position, std::string* out, int* no_cdata_end,
                     bool* was_cdata) {
  out->clear();
  if (was_cdata != nullptr) *was_cdata = false;
  int start = *position + 1;
  const char* lt = start < length ? static_cast<const char*>(memchr(text + start, '<', static_cast<size_t>(length - start)))
                                  : nullptr;
  if (lt == nullptr) return false;
  int at = static_cast<int>(lt - text);
  static const char kOpen[] = "<![CDATA[";
  // A search that reached the end without "]]>" proves that a later start finds none either. With
  // 100 remembered, a section whose content begins at 250 is not scanned, so many unclosed
  // sections do not each cost a run to the end. The memory is valid for one text, hence its place
  // in State.
  bool searched_in_vain = no_cdata_end != nullptr && *no_cdata_end >= 0 && at + 9 >= *no_cdata_end;
  if (length - at >= 9 && memcmp(lt, kOpen, 9) == 0 && !searched_in_vain) {
    for (int k = at + 9; k + 3 <= length; k++) {
      cdata_steps++;
      if (memcmp(text + k, "]]>", 3) == 0) {
        out->assign(text + at + 9, static_cast<size_t>(k - at - 9));
        *position = k + 2;
        if (was_cdata != nullptr) *was_cdata = true;
        return true;
      }
    }
    if (no_cdata_end != nullptr) *no_cdata_end = at + 9;
  }
  out->assign(text + start, static_cast<size_t>(at - start));
  *position = at - 1;
  return true;
}

// On success the caller owns *tree and releases it with freeTree; it is null with code 0 when the
// text held no known element, as for length 0. On failure *tree is null and code is -1; errbuf is
// written here for a null text alone.
int ProxyResponseReader::parse(char* errbuf, const char* text, int length, int* code, ProxyResponseTree** tree) {
  *tree = nullptr;
  if (text == nullptr) {
    if (errbuf != nullptr) snprintf(errbuf, WS_ERRBUF_SIZE, "%s", "Input is NULL");
    *code = -1;
    return -1;
  }
  State s;
  for (int i = 0; i < length; i++) {
    if (text[i] != '<') continue;
    AnswerTag tag;
    int p = i;
    if (!ReadAnswerTag(text, length, &p, &tag)) continue;
    i = p;
    if (tag.closing) continue;
    int id = LookupAnswerTag(tag.name);
    // Unknown elements are passed over but not their content: known tags inside them still apply.
    if (id < 0) continue;
    if (!apply(&s, id, text, length, &i)) {
      delete s.tree;
      *code = -1;
      return -1;
    }
  }
  *tree = s.tree;
  *code = 0;
  return 0;
}

// Deleting null does nothing, so the null tree of an empty answer may be passed too.
int ProxyResponseReader::freeTree(ProxyResponseTree* tree) {
  delete tree;
  return 0;
}
