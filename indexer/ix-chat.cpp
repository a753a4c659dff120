/*
 * Turns a messenger's XML chat log into sessions with participants, text and start and end stamps,
 * and reads input without the log mark as HTML. XMLChatReader checks for the mark and then lets
 * ChatLogParse walk the tags once, front to back. Between tags the parser remembers the open
 * session, the enclosing element and whether a sender or a receiver is being named. A session is
 * finished when another SessionID appears or the log's end tag is met, and only finished ones are
 * returned. Their texts are then converted from UTF-8 to the Korean code page and cut to the body
 * limit. isMessengerChatLog judges the kind from the head of a file alone, without parsing.
 */
#include "indexer/ix-chat.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "indexer/ix-html.h"
#include "indexer/ix-read.h"
#include "indexer/iz-log.h"
#include "websupport/ws-answer.h"
#include "websupport/ws-korean.h"

namespace {

const char kLogMark[] = "<Log FirstSessionID=";
const int kHeadBytes = 300;
const size_t kNameMax = 256;  // SessionID and FriendlyName, with the NUL
const size_t kStampPartMax = 32;
// "오후" (afternoon) in UTF-8.
const char kAfternoon[] = "\xEC\x98\xA4\xED\x9B\x84";

enum ElementKind {
  kNone = 0, kLog = 1, kMessage = 2, kFrom = 3, kTo = 4, kUser = 5, kText = 6, kLeave = 7,
  kInvitation = 8, kInvitationResponse = 9, kFile = 10, kApplication = 11,
};

struct ElementRow {
  const char* name;
  int kind;
};

// Sorted by strcmp.
const ElementRow kElements[] = {
    {"Application", kApplication}, {"File", kFile},   {"From", kFrom},   {"Invitation", kInvitation},
    {"InvitationResponse", kInvitationResponse},      {"Leave", kLeave}, {"Log", kLog},
    {"Message", kMessage},         {"Text", kText},   {"To", kTo},       {"User", kUser},
    {"xml", kNone},                {"xml-stylesheet", kNone},
};

// A binary search that depends on the table's order, so a new name must go in its sorted place.
// "To" is compared with "Log" at 6 and then found at 9. An unknown name gives kNone, and its tag
// is passed over.
int chatElementKind(const std::string& name) {
  int low = 0, high = static_cast<int>(sizeof kElements / sizeof kElements[0]) - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = strcmp(name.c_str(), kElements[middle].name);
    if (c == 0) return kElements[middle].kind;
    if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return kNone;
}

const char* findText(const char* text, int length, int from, const char* needle) {
  // Keeps the subtraction below from going negative, which as a size_t would be a huge length. The
  // search is bounded by length, so the text needs no closing NUL.
  if (from >= length) return nullptr;
  return static_cast<const char*>(memmem(text + from, static_cast<size_t>(length - from), needle, strlen(needle)));
}

// The position just past the next needle, or the length.
int skipPast(const char* text, int length, int from, const char* needle) {
  const char* p = findText(text, length, from, needle);
  return p == nullptr ? length : static_cast<int>(p - text) + static_cast<int>(strlen(needle));
}

// Empty pieces are left out and a piece that is no number counts as 0, so callers check how many
// numbers came back. "2005-03-07" gives 2005, 3 and 7.
std::vector<int> splitNumbers(const std::string& text, char separator) {
  std::vector<int> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) out.push_back(atoi(piece.c_str()));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Keeps only a pointer to the text, which must outlive the parse. run is meant to be called once,
// after which sessions, dateTime and failed hold the outcome.
class ChatLogParse {
 public:
  ChatLogParse(const char* text, int length, int firstSession) : t_(text), n_(length), first_(firstSession) {}

  void run() {
    for (int i = 0; i < n_;) {
      if (t_[i] != '<') {
        i++;
        continue;
      }
      int p = i;
      AnswerTag tag;
      // After a broken tag the walk goes on just past its '<', so sessions that follow can still
      // be gathered. The failed flag matters to XMLChatReader only if none are.
      if (!ReadAnswerTag(t_, n_, &p, &tag) || p >= n_) {
        // A broken tag makes what was gathered untrustworthy.
        sessions.clear();
        current_.reset();
        failed = true;
        i++;
        continue;
      }
      i = act(tag, p + 1);
    }
    current_.reset();  // a session without its end is incomplete
  }

  std::vector<ChatSession> sessions;
  bool dateTime = false;
  bool failed = false;

 private:
  // Acts on a tag whose '>' lies just before next; the position to go on at.
  int act(const AnswerTag& tag, int next) {
    int kind = chatElementKind(tag.name);
    std::string value;
    switch (kind) {
      case kLog:
        if (tag.closing && current_) closeSession();
        return next;
      case kMessage:
      case kInvitation:
      case kInvitationResponse:
        if (kind != kMessage) dateTime = true;
        if (tag.closing) {
          // With no element open, a Text outside a message is skipped and not added to the
          // session.
          element_ = kNone;
          return next;
        }
        return message(tag, kind, next);
      case kFrom:
        role_ = tag.closing ? 0 : 1;
        return next;
      case kTo:
        role_ = tag.closing ? 0 : 2;
        return next;
      case kUser:
        if (!tag.closing && current_) user(tag);
        return next;
      case kText:
        if (tag.closing) return next;
        // Takes the raw bytes up to the next '<' and goes on at that '<', so the tag there is
        // acted on in its turn. Text inside any other element, such as Leave, is skipped whole.
        if (element_ == kMessage || element_ == kInvitation || element_ == kInvitationResponse) {
          const char* lt = static_cast<const char*>(memchr(t_ + next, '<', static_cast<size_t>(n_ - next)));
          int end = lt == nullptr ? n_ : static_cast<int>(lt - t_);
          if (end > next && current_) {
            current_->text.append(t_ + next, static_cast<size_t>(end - next));
            current_->text.push_back('\n');
          }
          return end;
        }
        return skipPast(t_, n_, next, "</Text>");
      case kLeave:
        if (tag.closing) {
          element_ = kNone;
        } else {
          element_ = kLeave;
          if (getAttribute(tag.attributes, "DateTime", value, kNameMax)) dateTime = true;
        }
        return next;
      case kFile:
        // The content is jumped over, so that tags inside it do not add users or text to the
        // session.
        return tag.closing ? next : skipPast(t_, n_, next, "</File>");
      case kApplication:
        return tag.closing ? next : skipPast(t_, n_, next, "</Application>");
      default:
        return next;
    }
  }

  int message(const AnswerTag& tag, int kind, int next) {
    element_ = kind;
    std::string id;
    // Without a SessionID the open session, if any, stays current and receives the text that
    // follows.
    if (!getAttribute(tag.attributes, "SessionID", id, kNameMax)) return next;
    int number = atoi(id.c_str());
    writeLog("SessionID = " + std::to_string(number), true, true);
    // A message of an earlier session is passed over whole: with a first session of 5, number 4 is
    // skipped and 5 is kept.
    if (number < first_) return skipPast(t_, n_, next, "</Message>");
    // The number alone is not enough, since currentId_ keeps its value after a session was closed
    // or dropped. Without the second test, the same number seen again would find no session to
    // write to.
    if (number != currentId_ || !current_) {
      if (current_) closeSession();
      current_ = std::make_unique<ChatSession>();
      current_->sessionId = number;
      currentId_ = number;
    }
    std::string value, date, time;
    if (getAttribute(tag.attributes, "DateTime", value, kNameMax)) dateTime = true;
    bool hasDate = getAttribute(tag.attributes, "Date", date, kStampPartMax);
    bool hasTime = getAttribute(tag.attributes, "Time", time, kStampPartMax);
    if (hasDate || hasTime) {
      std::string stamp = chatTimeStamp(date, time);
      // The first stamp stays as the start, while the end is overwritten by each later one.
      if (current_->startTime.empty()) current_->startTime = stamp;
      current_->endTime = stamp;
    }
    return next;
  }

  void user(const AnswerTag& tag) {
    std::string name;
    getAttribute(tag.attributes, "FriendlyName", name, kNameMax);
    // Names are kept once, in order of first appearance. A user without FriendlyName counts as an
    // empty name.
    if (std::find(participants_.begin(), participants_.end(), name) == participants_.end()) {
      participants_.push_back(name);
    }
    // Only a sender's name goes into the text, ahead of the message: sender A with the text "hi"
    // gives "A : hi" and a line break.
    if (role_ == 1) current_->text += name + " : ";
  }

  // Needs an open session, which callers check. It empties the participants so that the next
  // session starts with its own.
  void closeSession() {
    std::string joined;
    for (size_t k = 0; k < participants_.size(); k++) {
      if (k > 0) joined += ", ";
      joined += participants_[k];
    }
    current_->participants = joined;
    current_->textLength = static_cast<int>(current_->text.size());
    participants_.clear();
    sessions.push_back(std::move(*current_));
    current_.reset();
  }

  const char* t_;
  int n_;
  int first_;
  std::unique_ptr<ChatSession> current_;
  int currentId_ = 0;
  int element_ = kNone;
  // 1 inside From, 2 inside To, 0 outside both.
  int role_ = 0;
  std::vector<std::string> participants_;
};

// UTF-8 to the Korean code page; a failed conversion leaves the text.
void toKorean(std::string& text, int limit) {
  char* converted = DecodeUTF82Korean(text.c_str(), limit);
  if (converted == nullptr) return;
  text.assign(converted);
  free(converted);
}

}  // namespace

int getAttribute(const std::vector<std::pair<std::string, std::string>>& attributes, const char* name,
                 std::string& value, size_t size) {
  value.clear();
  for (const auto& a : attributes) {
    if (a.first != name) continue;
    // size counts a closing NUL, as for a C buffer, so 256 keeps at most 255 bytes. The first
    // attribute of that name wins.
    value = a.second.substr(0, size > 0 ? size - 1 : 0);
    return 1;
  }
  return 0;
}

// Builds "YYYYMMDDhhmmss". The date "2005-03-07" with the afternoon word, a blank and "3:04:05"
// gives hour 3 + 12, so "20050307150405". A date or time that does not split into exactly three
// numbers leaves its fields at 0.
std::string chatTimeStamp(const std::string& date, const std::string& time) {
  writeLog("Date - " + date + ", Time - " + time, true, true);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::vector<int> d = splitNumbers(date, '-');
  if (d.size() == 3) {
    year = d[0];
    month = d[1];
    day = d[2];
  }
  size_t blank = time.find(' ');
  std::vector<int> t = splitNumbers(blank == std::string::npos ? time : time.substr(blank + 1), ':');
  if (t.size() == 3) {
    hour = t[0];
    minute = t[1];
    second = t[2];
  }
  if (time.find(kAfternoon) != std::string::npos) hour += 12;
  char out[96];
  snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
  return out;
}

// Returns the kind: 1 for HTML text, 2 for a log with DateTime or an invitation, 3 for other logs.
// 0 means nothing was found and -1 an error, and result is then empty.
int XMLChatReader(char* errbuf, const char* text, int length, int bodyLimit, int firstSession,
                  std::unique_ptr<ChatLogResult>& result) {
  result.reset();
  if (text == nullptr) return 0;
  length = std::max(length, 0);
  if (findText(text, length, 0, kLogMark) == nullptr) {
    std::string title, body;
    if (HTML2TEXT(errbuf, text, length, title, 256, body, bodyLimit) != 0) return -1;
    result = std::make_unique<ChatLogResult>();
    result->kind = 1;
    result->texts.push_back(std::move(body));
    return 1;
  }
  ChatLogParse parse(text, length, firstSession);
  parse.run();
  if (parse.sessions.empty()) {
    strcpy(errbuf, parse.failed ? "Error in XMLChatReader" : "No result");
    return parse.failed ? -1 : 0;
  }
  result = std::make_unique<ChatLogResult>();
  result->kind = parse.dateTime ? 2 : 3;
  result->sessions = std::move(parse.sessions);
  for (ChatSession& s : result->sessions) {
    toKorean(s.participants, 0);
    toKorean(s.text, bodyLimit);
    // Cuts again because toKorean leaves the text at its full length when the conversion fails.
    // The length is then taken anew, as closeSession counted the bytes before conversion.
    if (bodyLimit > 0 && static_cast<int>(s.text.size()) > bodyLimit) s.text.resize(static_cast<size_t>(bodyLimit));
    s.textLength = static_cast<int>(s.text.size());
  }
  return result->kind;
}

// Returns 1 with *kind untouched when the file cannot be read. XMLChatReader may settle on another
// kind, because it sees the whole text and this sees only the first 300 bytes.
int isMessengerChatLog(char* errbuf, const char* path, int* kind) {
  std::string head;
  if (readRegularFileHead(errbuf, path, kHeadBytes, head) != 0) return 1;
  const char* mark = findText(head.data(), static_cast<int>(head.size()), 0, kLogMark);
  if (mark == nullptr) {
    *kind = 1;
    return 0;
  }
  // The search for DateTime starts behind the mark, so one that stands before the log element does
  // not count.
  int after = static_cast<int>(mark - head.data()) + static_cast<int>(strlen(kLogMark));
  *kind = findText(head.data(), static_cast<int>(head.size()), after, "DateTime=") != nullptr ? 2 : 3;
  return 0;
}
