// The e-mail requests (see src-da/da-email.h).
#include "src-da/da-email.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "src-da/cv-error.h"
#include "src-da/da-request.h"
#include "websupport/sd-txf.h"

namespace {

// Appends one tagged field: "Email" with "1" becomes ":_:_:Email", a newline, "1" and a newline.
// The value goes by length, so NUL bytes inside it are copied too.
void field(std::string& out, const char* name, const char* value, size_t length) {
  out += ":_:_:";
  out += name;
  out += '\n';
  out.append(value, length);
  out += '\n';
}

void field(std::string& out, const char* name, const char* value) { field(out, name, value, strlen(value)); }

// The reply of a parse: the tagged fields in their order, ending at the
// first NUL byte.
void compose(const emf_fields& f, std::string& reply) {
  reply.clear();
  field(reply, "Email", "1");
  const std::pair<const char*, const char*> headers[] = {
      {"From", f.from}, {"Date", f.date}, {"To", f.to}, {"Cc", f.cc}, {"Subject", f.subject}};
  for (const auto& h : headers) {
    // An empty header leaves out its whole field, tag included.
    if (*h.second != '\0') field(reply, h.first, h.second);
  }
  if (f.body_length > 0) field(reply, "Body", f.body_text, static_cast<size_t>(f.body_length));
  if (f.attachment_count >= 1) {
    field(reply, "Attach_N", std::to_string(f.attachment_count).c_str());
    for (int i = 0; i < f.attachment_count; i++) {
      field(reply, "Attach_Name", f.names[i]);
      field(reply, "Attach_Content", f.contents[i], static_cast<size_t>(f.lengths[i]));
    }
  }
  // The cut covers the whole reply: a NUL in the body also drops every attachment field after it.
  size_t nul = reply.find('\0');
  if (nul != std::string::npos) reply.resize(nul);
}

// Runs one parse between emf_init and emf_release and turns its outcome into a reply or an error
// text. Both are copied into the caller's strings before the release. On failure reply is left
// alone, so callers clear it first.
template <class Parse>
int fields(Parse parse, std::string& reply, std::string& error) {
  char text[EMF_ERROR_SIZE] = "";
  emf_context c;
  emf_init(&c, text);
  emf_fields f;
  int r = parse(&c, text, &f);
  if (r == 0) {
    compose(f, reply);
  } else {
    error = text;
  }
  emf_release(&c);
  return r == 0 ? 0 : -1;
}

// The bytes in a sealed memory file for the worker's input.
int worker_input(const char* bytes, size_t length, int* fd) {
  *fd = memfd_create("tqvf-email", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (*fd < 0) return -1;
  for (size_t done = 0; done < length;) {
    ssize_t w = write(*fd, bytes + done, length - done);
    if (w <= 0) {
      // A failed write leaves no descriptor behind, so the caller has nothing to close.
      close(*fd);
      *fd = -1;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  // Sealing has to follow the last write, since F_SEAL_WRITE refuses later ones; F_SEAL_SEAL then
  // fixes the set of seals.
  fcntl(*fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
  // Writing left the offset at the end, where a reader of this descriptor would meet end-of-file
  // at once.
  lseek(*fd, 0, SEEK_SET);
  return 0;
}

}  // namespace

int da_email_fields(const char* data, size_t length, std::string& reply, std::string& error) {
  reply.clear();
  // Checked before the length is narrowed to int for emf_from_memory.
  if (length > EMF_MESSAGE_MAX) {
    error = "cannot read " + std::to_string(length) + " bytes of email data";
    return -1;
  }
  return fields([&](emf_context* c, char* text, emf_fields* f) {
    return emf_from_memory(c, text, f, data, static_cast<int>(length));
  }, reply, error);
}

int da_email_file_fields(const char* path, std::string& reply, std::string& error) {
  reply.clear();
  return fields([&](emf_context* c, char* text, emf_fields* f) { return emf_from_file(c, text, f, path); }, reply,
                error);
}

// Puts the message (EML_M) or the decoded path into a memory file, runs a worker of the matching
// kind on it and unpacks the worker's output.
int da_email_request(const DaRunConfig& config, char* error, int code, const char* body, int length,
                     std::string& reply) {
  reply.clear();
  bool memory = code == TXF_EML_M;
  std::string path;
  if (!memory) {
    path = da_decode_path(body, length);
    // A path is a text: one with a NUL in it names no file.
    if (path.find('\0') != std::string::npos) return da_error(error, "no email file");
  }
  const char* input = memory ? body : path.data();
  // A negative length becomes 0 here, as the cast alone would make it a huge size; the next check
  // then refuses it.
  size_t input_length = memory ? static_cast<size_t>(length > 0 ? length : 0) : path.size();
  if (memory && (length <= 0 || length > EMF_MESSAGE_MAX)) {
    return da_error(error, "cannot read %d bytes of email data", length);
  }
  int fd = -1;
  if (worker_input(input, input_length, &fd) != 0) return da_error(error, "cannot allocate %d bytes", length);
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
  // The first byte of the output is the worker's status: "0" is followed by the reply, anything
  // else by an error message. The message goes through "%s" so that a percent sign in it stays
  // plain text.
  if (out.empty() || out[0] != '0') return da_error(error, "%s", out.empty() ? "no reply" : out.c_str() + 1);
  reply.assign(out, 1, std::string::npos);
  return 0;
}
