// The e-mail requests (see src-da/da-email.h).
#include "src-da/da-email.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "indexer/mail/ml-mime.h"
#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-read.h"
#include "src-da/da-request.h"

namespace {

enum BodyKind { kOtherKind = 0, kHtml = 1, kPlain = 2 };

int kindOf(const MimeNode& n) {
  if (!n.hasContentType) return kOtherKind;
  if (n.type == "text" && n.subtype == "html") return kHtml;
  if (n.type == "text" && n.subtype == "plain") return kPlain;
  return kOtherKind;
}

std::string cut(const std::string& s, size_t max) { return s.size() > max ? s.substr(0, max) : s; }

// The last header of that name, its encoded words decoded.
std::string headerValue(const MimeMessage& m, const char* name) {
  const std::string* last = nullptr;
  for (const auto& h : m.headers)
    if (strcasecmp(h.first.c_str(), name) == 0) last = &h.second;
  return last == nullptr ? std::string() : cut(decodeHeaderWords(cut(*last, DA_EMAIL_VALUE_MAX)), DA_EMAIL_VALUE_MAX);
}

std::string contentOf(const MimeNode& n) {
  return n.encoding == "base64" || n.encoding == "quoted-printable" ? n.decoded : n.raw;
}

void field(std::string& out, const char* name, const std::string& value) {
  out += ":_:_:";
  out += name;
  out += '\n';
  out += value;
  out += '\n';
}

int fail(std::string& error, const std::string& text) {
  error = text;
  return -1;
}

}  // namespace

bool da_is_eml_name(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".eml") == 0;
}

bool da_is_email_data(const char* data, size_t length) {
  int hits = 0;
  size_t pos = 0;
  while (pos < length) {
    const void* end = nullptr;
    for (size_t i = pos; i < length; i++) {
      if (data[i] == '\r' || data[i] == '\n') {
        end = data + i;
        break;
      }
    }
    if (end == nullptr) break;
    size_t stop = static_cast<size_t>(static_cast<const char*>(end) - data);
    std::string line(data + pos, std::min<size_t>(stop - pos, DA_EMAIL_VALUE_MAX));
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = lowerAscii(line.substr(0, colon));
      for (const char* word : {"from", "to", "mime-version"})
        if (name.find(word) != std::string::npos) hits++;
      if (hits > 2) return true;
    }
    pos = stop + 1;
  }
  return false;
}

int da_email_fields(const char* data, size_t length, bool checkData, std::string& reply, std::string& error) {
  reply.clear();
  if (checkData && !da_is_email_data(data, length)) return fail(error, "no email data");
  MimeMessage m;
  std::string err;
  if (parseMimeMessage(data, length, m, err) != 0) return fail(error, "cannot find head");
  const MimeNode& root = m.root;
  int kind = kindOf(root);
  bool split = root.multipart && !root.boundary.empty();
  if (kind == kOtherKind && !split) return fail(error, "cannot find boundary");
  std::string from = headerValue(m, "From"), to = headerValue(m, "To");
  if (from.empty()) return fail(error, "cannot find 'From' in data");
  if (to.empty()) return fail(error, "cannot find 'To' in data");

  // The body: the message itself, or its first part, or that part's first
  // sub-part when the first part is a multipart of its own.
  const MimeNode* body = &root;
  if (split) {
    if (root.children.empty()) return fail(error, "cannot find body text");
    body = &root.children[0];
    if (body->multipart) {
      if (body->children.empty()) return fail(error, "cannot find body text");
      body = &body->children[0];
    } else if (kindOf(*body) == kOtherKind) {
      return fail(error, "cannot find body boundary");
    }
  }
  std::string text = contentOf(*body);
  if (kindOf(*body) == kHtml) {
    std::string utf8;
    cv_html_text(text.data(), text.size(), body->charset.empty() ? nullptr : body->charset.c_str(), utf8, nullptr);
    text.clear();
    cv_write_cp949(utf8.data(), utf8.size(), text, DA_EMAIL_MAX);
  }
  // Blank lines are no text: the body starts at its first line of text.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return fail(error, "cannot find message in data");

  field(reply, "Email", "1");
  const char* const kHeaders[] = {"From", "Date", "To", "Cc", "Subject"};
  for (const char* name : kHeaders) {
    std::string v = strcmp(name, "From") == 0 ? from : strcmp(name, "To") == 0 ? to : headerValue(m, name);
    if (!v.empty()) field(reply, name, v);
  }
  field(reply, "Body", text);
  std::vector<const MimeNode*> attachments;
  for (size_t i = 1; split && i < root.children.size(); i++)
    if (root.children[i].disposition == "attachment") attachments.push_back(&root.children[i]);
  if (!attachments.empty()) {
    field(reply, "Attach_N", std::to_string(attachments.size()));
    for (const MimeNode* a : attachments) {
      field(reply, "Attach_Name", cut(a->filename, DA_EMAIL_NAME_MAX));
      field(reply, "Attach_Content", a->raw);
    }
  }
  // The reply ends at its first NUL byte.
  size_t nul = reply.find('\0');
  if (nul != std::string::npos) reply.resize(nul);
  return 0;
}

int da_email_request(const DaRunConfig& config, char* error, int code, const char* body, int length,
                     std::string& reply) {
  reply.clear();
  bool memory = code == 9;
  int fd = -1;
  if (memory) {
    if (length <= 0 || length > DA_EMAIL_MAX) return da_error(error, "cannot read %d bytes of email data", length);
    fd = memfd_create("tqvf-email", MFD_CLOEXEC);
    if (fd < 0 || write(fd, body, static_cast<size_t>(length)) != length) {
      if (fd >= 0) close(fd);
      return da_error(error, "cannot allocate %d bytes", length);
    }
    lseek(fd, 0, SEEK_SET);
  } else {
    std::string path = da_decode_path(body, length);
    if (!da_is_eml_name(path)) return da_error(error, "no email file");
    fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) close(fd);
      return da_error(error, "cannot open file '%s'", path.c_str());
    }
    if (st.st_size > DA_EMAIL_MAX) {
      close(fd);
      return da_error(error, "cannot read %lld bytes from file '%s' (at most %d)", static_cast<long long>(st.st_size),
                      path.c_str(), DA_EMAIL_MAX);
    }
  }
  std::string out;
  int signal = 0;
  int r = da_run_worker(config, memory ? "email-data" : "email", fd, out, &signal);
  close(fd);
  if (r == CV_CRASHED) {
    filter_error_text(error, DA_ERROR_SIZE, r, signal);
    return DA_EMAIL_FAULT;
  }
  if (r != CV_OK) {
    filter_error_text(error, DA_ERROR_SIZE, r, signal);
    return r;
  }
  if (out.empty() || out[0] != '0') return da_error(error, "%s", out.empty() ? "no reply" : out.c_str() + 1);
  reply.assign(out, 1, std::string::npos);
  return 0;
}
