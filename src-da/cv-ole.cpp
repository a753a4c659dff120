/*
 * Wraps libgsf's compound-file reader. open() lays an OLE2 view over the caller's bytes, and has()
 * and read() both find their stream from its root through child_at(). The references they get are
 * dropped before they return, while the two handles open() stores live until the destructor.
 */
#include "src-da/cv-ole.h"

#include <gsf/gsf.h>
#include <string.h>

#include "src-da/cv-error.h"

namespace {

// Returns a new reference the caller must unref, or null. "BodyText/Section0" finds BodyText in
// the root, then Section0 in that; a part sought below a plain stream gives null.
GsfInput* child_at(GsfInfile* root, const char* path) {
  std::string p = path;
  // The extra reference lets the loop unref the root like any other node.
  GsfInput* node = GSF_INPUT(g_object_ref(root));
  size_t at = 0;
  while (node != nullptr && at <= p.size()) {
    size_t slash = p.find('/', at);
    std::string part = p.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    GsfInput* next = nullptr;
    if (GSF_IS_INFILE(node)) next = gsf_infile_child_by_name(GSF_INFILE(node), part.c_str());
    g_object_unref(node);
    node = next;
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return node;
}

}  // namespace

CvOle::~CvOle() {
  if (infile_ != nullptr) g_object_unref(infile_);
  if (input_ != nullptr) g_object_unref(input_);
}

bool CvOle::open(const unsigned char* data, size_t n) {
  GsfInput* in = gsf_input_memory_new(data, static_cast<gsf_off_t>(n), FALSE);
  if (in == nullptr) return false;
  // Stored before the next step can fail, so the destructor releases it either way.
  input_ = in;
  GError* error = nullptr;
  GsfInfile* f = gsf_infile_msole_new(in, &error);
  if (error != nullptr) g_error_free(error);
  infile_ = f;
  return f != nullptr;
}

bool CvOle::has(const char* path) const {
  if (infile_ == nullptr) return false;
  GsfInput* c = child_at(GSF_INFILE(infile_), path);
  if (c == nullptr) return false;
  g_object_unref(c);
  return true;
}

int CvOle::read(const char* path, std::string& out, CvDoc* doc) const {
  out.clear();
  if (infile_ == nullptr) return CV_NO_FILE;
  GsfInput* c = child_at(GSF_INFILE(infile_), path);
  if (c == nullptr) return CV_NO_FILE;
  gsf_off_t size = gsf_input_size(c);
  // The declared size is checked and charged before out grows, so a refused stream costs no
  // allocation; the 512 MiB cap also holds without a doc.
  if (size < 0 || (doc != nullptr && !doc->take_inflated(size)) || size > (gsf_off_t)512 * 1024 * 1024) {
    g_object_unref(c);
    return CV_INPUT_TOO_LARGE;
  }
  out.resize(static_cast<size_t>(size));
  int r = CV_OK;
  if (size > 0 && gsf_input_read(c, static_cast<size_t>(size), reinterpret_cast<guint8*>(out.data())) == nullptr) {
    r = CV_BAD_FORMAT;
  }
  g_object_unref(c);
  return r;
}
