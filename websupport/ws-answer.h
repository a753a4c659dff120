// The reader of the shared search server's XML answer (root element
// ProxyResponse) into a ProxyResponseTree, and the small tag scanner it
// shares with the other answer readers.
//
// The reader is a streaming scanner, not a general XML parser: it knows the
// 79 element names of the answer format (case-sensitive), walks from tag to
// tag, and stores each element's text into the record open at that moment.
// Attributes are read and not used; a CDATA section gives its inner text
// as it stands, every other text has its character references decoded (the
// five named ones of XML and the numeric ones; a code point without a form
// in the Korean code page keeps its reference), so every text is plain and
// the pages escape it once. Unknown elements, unreadable tags
// and closing tags are passed over; an element that has no record to go to
// ends the parse with code -1.
//
// Bounds, since the answer comes from another machine: the scan never reads
// past the given length; a text is cut at ANSWER_TEXT_MAX bytes; a list
// holds at most ANSWER_LIST_MAX records (one more ends the parse with -1);
// numbers are read with their range clamped to int, Size to 64 bits.
#ifndef WEBSUPPORT_WS_ANSWER_H
#define WEBSUPPORT_WS_ANSWER_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "websupport/sd-msg.h"

#define ANSWER_TEXT_MAX 65536
#define ANSWER_LIST_MAX 10000

// One tag read by ReadAnswerTag.
struct AnswerTag {
  std::string name;
  bool closing = false;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// Reads the tag at text[*position] (a '<'): true with the tag and *position
// at its closing '>' (or at length when an attribute ran to the end); false
// when it is no readable tag.
bool ReadAnswerTag(const char* text, int length, int* position, AnswerTag* tag);

// The text of an element whose opening tag ends at text[*position] (a '>'):
// up to the next '<', or the inside of a CDATA section (then *position moves
// to the '>' of "]]>"). False when no '<' follows. no_cdata_end (may be
// null) is the scan's memory across its calls: the position from which no
// "]]>" follows once a search found none (start it at -1), so an answer of
// many unclosed sections is searched once, not once per section.
// was_cdata (may be null) tells whether the text came from a CDATA section.
bool ReadElementText(const char* text, int length, int* position, std::string* out, int* no_cdata_end = nullptr,
                     bool* was_cdata = nullptr);

// Replaces the character references of an XML text in place: &amp; &lt;
// &gt; &quot; &apos;, &#N; and &#xH; (in EUC-KR bytes). A reference that is
// malformed, names U+0000 or a code point without an EUC-KR form stays.
void DecodeAnswerReferences(std::string* text);

// Test seam: the bytes the calling thread's CDATA searches have looked at.
long long AnswerScanSteps(void);

// The clamped leading decimal number of a text (0 when none).
int AnswerNumber(const std::string& text);
// The same, clamped to 64 bits.
long long AnswerNumber64(const std::string& text);

// Kinds of hit records.
enum ProxyItemKind { ITEM_DOC = 7, ITEM_ETC = 10, ITEM_IMAGE = 22, ITEM_MAIL = 29, ITEM_MUSIC = 38,
                     ITEM_VIDEO = 72, ITEM_ATTACH = 0 };

// One hit. Each kind has its own fields (as the answer format lists them);
// the others stay at their defaults:
//   doc, etc:  RowID Key Path FileName DateTime Size Extension Icon Summary
//              Label SharedID SharedUserName SharedUserPosition SharedUserPhone
//   image:     RowID Key Path FileName DateTime Size Extension Icon Resolution
//              Width Height Label MultiMediaMeta Shared...
//   music:     RowID Key Path FileName DateTime Size Extension Icon RunningTime
//              Label MultiMediaMeta Shared...
//   video:     image's fields and RunningTime
//   mail:      SequenceNumber RowID Key MailTitle Size Summary Path Icon
//              ReceiveTime Sender Receiver CC AttachList MailType MailID
//              MailBoxID Label Shared...
//   attach:    SequenceNumber RowID Key Summary FileName FileType Size
//              Extension Icon Path MailTitle ReceiveTime Sender Receiver
//              MailKey Label Shared...
struct ProxyItem {
  int kind = ITEM_DOC;
  int SequenceNumber = 0;
  int RowID = -1;
  long long Size = -1;  // shared files of 2 GiB and more
  int Width = 0;
  int Height = 0;
  std::string Key, Path, FileName, DateTime, Extension, Icon, Summary, Resolution, RunningTime, Label,
      MultiMediaMeta, SharedID, SharedUserName, SharedUserPosition, SharedUserPhone, MailTitle, ReceiveTime,
      Sender, Receiver, CC, AttachList, MailType, MailID, MailBoxID, FileType, MailKey;
};

struct OptionItem { std::string OptionName, OptionValue; };
struct ExtItem { std::string ExtName, ExtCount; };
struct TypeItem { std::string TypeName, TypeCount; };
struct YearItem { int Year = 0, YearCount = 0; };
struct MonthItem { int Month = 0, MonthCount = 0; };

struct ResponseInfo {
  int ReturnCode = 0;
  std::string ReturnMessage;
  int TotalCount = 0;
  std::string HighlightKeyWord;
};

struct RequestInfo {
  std::string KeyWord;
  int DataCategory = -10;
  std::string SortField, SortOrder;
  int PageSize = -1;
  int PageNumber = -1;
  std::vector<OptionItem> OptionItems;
};

struct CategoryResult {
  int TotalCount = 0;
  std::vector<ExtItem> ExtItems;
  std::vector<YearItem> YearItems;
  std::vector<MonthItem> MonthItems;
  std::vector<ProxyItem> Items;
};

struct EMailResult {
  int TotalCount = 0;
  int SequenceCounter = 0;  // mail and attachment records made so far
  std::vector<TypeItem> TypeItems;
  std::vector<ExtItem> ExtItems;
  std::vector<YearItem> YearItems;
  std::vector<MonthItem> MonthItems;
  std::vector<ProxyItem> MailItems;
  std::vector<ProxyItem> AttachItems;
};

// Each member exists once its element was met.
struct ProxyResponseTree {
  std::unique_ptr<ResponseInfo> responseInfo;
  std::unique_ptr<RequestInfo> requestInfo;
  std::unique_ptr<CategoryResult> docResult;
  std::unique_ptr<EMailResult> emailResult;
  std::unique_ptr<CategoryResult> imageResult;
  std::unique_ptr<CategoryResult> videoResult;
  std::unique_ptr<CategoryResult> musicResult;
  std::unique_ptr<CategoryResult> etcResult;
};

class ProxyResponseReader {
 public:
  virtual ~ProxyResponseReader() = default;
  // 0 with code 0 and the tree (none when the text held no element); -1
  // with code -1 ("Input is NULL" in errbuf for no text). The caller frees
  // a tree with freeTree.
  int parse(char* errbuf, const char* text, int length, int* code, ProxyResponseTree** tree);
  int freeTree(ProxyResponseTree* tree);
};

#endif
