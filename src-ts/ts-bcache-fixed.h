// A fixed buffer-cache frame that is unfixed when its holder goes out of
// scope, so that every path of the code built on pages gives back what it
// fixed. Not copyable.
#ifndef SRC_TS_TS_BCACHE_FIXED_H
#define SRC_TS_TS_BCACHE_FIXED_H

#include <stdint.h>
#include <string.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-wsp-env.h"

class FixedPage {
 public:
  explicit FixedPage(int session) : session_(session) {}
  ~FixedPage() { release(); }
  FixedPage(const FixedPage&) = delete;
  FixedPage& operator=(const FixedPage&) = delete;

  int fix(int volume_id, int file_no, int32_t page_id, int mode) {
    release();
    return bcache_fix_page(wsp_bcache(), session_, &frame_, volume_id, file_no, page_id, mode);
  }
  int fresh(int volume_id, int file_no, int32_t page_id) {
    release();
    int r = bcache_new_page(wsp_bcache(), session_, &frame_, volume_id, file_no, page_id);
    if (r < 0) frame_ = nullptr;
    return r;
  }
  // A page just allocated, zeroed and marked dirty.
  int fresh_zeroed(int volume_id, int file_no, int32_t page_id) {
    int r = fresh(volume_id, file_no, page_id);
    if (r < 0) return r;
    memset(frame_->page, 0, BCACHE_PAGE_SIZE);
    dirty();
    return 0;
  }
  void release() {
    if (frame_ != nullptr) bcache_unfix_page(wsp_bcache(), session_, frame_);
    frame_ = nullptr;
  }
  // Drops the frame without writing it (a page given back to the volume).
  void discard() {
    if (frame_ == nullptr) return;
    buf_set_dirty(frame_, 0);
    bcache_discard(wsp_bcache(), session_, frame_);
    frame_ = nullptr;
  }
  void dirty() { buf_set_dirty(frame_, 1); }
  uint8_t* page() const { return frame_->page; }
  C_BUFFER* frame() const { return frame_; }
  bool held() const { return frame_ != nullptr; }
  C_BUFFER* take() {
    C_BUFFER* f = frame_;
    frame_ = nullptr;
    return f;
  }

 private:
  int session_;
  C_BUFFER* frame_ = nullptr;
};

#endif
