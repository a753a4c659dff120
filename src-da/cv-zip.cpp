/*
 * Opens a zip archive over the caller's bytes, notes its member names and inflates single members
 * on request. Until open succeeds, has and encrypted answer false and read answers CV_NO_FILE.
 * Names are matched as the raw bytes stored in the archive, the same form that names_ holds.
 */
#include "src-da/cv-zip.h"

#include <string.h>
#include <zip.h>

#include "src-da/cv-error.h"

CvZip::~CvZip() {
  if (archive_ != nullptr) zip_discard(archive_);
}

bool CvZip::open(const unsigned char* data, size_t n) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(data, n, 0, &error);
  if (src == nullptr) {
    zip_error_fini(&error);
    return false;
  }
  archive_ = zip_open_from_source(src, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive_ == nullptr) {
    // The archive takes over the source only when the open succeeds; after a failure it is still
    // ours to free.
    zip_source_free(src);
    return false;
  }
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count && i < CV_MEMBERS_MAX; i++) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    names_.push_back(name != nullptr ? name : "");
  }
  return true;
}

bool CvZip::has(const char* name) const {
  return archive_ != nullptr && zip_name_locate(archive_, name, ZIP_FL_ENC_RAW) >= 0;
}

bool CvZip::encrypted(const char* name) const {
  zip_stat_t st;
  if (archive_ == nullptr || zip_stat(archive_, name, ZIP_FL_ENC_RAW, &st) != 0) return false;
  return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

int CvZip::read(const char* name, std::string& out, CvDoc& doc, size_t max_bytes) const {
  out.clear();
  zip_stat_t st;
  if (archive_ == nullptr || zip_stat(archive_, name, ZIP_FL_ENC_RAW, &st) != 0) return CV_NO_FILE;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return CV_PASSWORD;
  if (!(st.valid & ZIP_STAT_SIZE)) return CV_BAD_FORMAT;
  // max_bytes is compared first, so a member refused by it is never charged to the document's
  // budget.
  if (st.size > max_bytes || !doc.take_inflated(static_cast<int64_t>(st.size))) return CV_INPUT_TOO_LARGE;
  zip_file_t* f = zip_fopen(archive_, name, ZIP_FL_ENC_RAW);
  if (f == nullptr) return CV_BAD_FORMAT;
  out.resize(st.size);
  zip_uint64_t got = 0;
  while (got < st.size) {
    zip_int64_t r = zip_fread(f, out.data() + got, st.size - got);
    // One call may return less than asked, hence the loop. If a member declares 100 bytes and
    // yields 60, out keeps those 60 and the result is CV_BAD_FORMAT.
    if (r <= 0) break;
    got += static_cast<zip_uint64_t>(r);
  }
  zip_fclose(f);
  out.resize(got);
  return got == st.size ? CV_OK : CV_BAD_FORMAT;
}
