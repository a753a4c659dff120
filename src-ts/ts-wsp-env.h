// What the storage layers below the workspace need of it, and no more: the
// message buffer of a session, the workspace's default buffer, the buffer
// cache, the open-file table, the disk of a volume id, the working memory
// and a temporary session for work that runs outside any call.
//
// The page store, the B-trees, the key directory, the inverted file and the
// transactions include this header instead of ts-wsp.h, so that none of them
// depends on the sessions, handles, volume registry or start-up that sit
// above them; ts-wsp.cpp defines these functions over the current workspace.
//
// Invariants: every function answers for the current workspace (the one
// ts_sys_set_workspace last named); the message buffers are never null;
// wsp_bcache() is never null, though the cache it names holds no frames
// until start-up builds it; wsp_heap() and vol_get_disk() are null while
// what they name does not exist.
#ifndef SRC_TS_TS_WSP_ENV_H
#define SRC_TS_TS_WSP_ENV_H

struct C_BUFFER_CACHE;
struct C_DISK;
struct C_OPEN_FILE_TABLE;
struct C_PAGE_HEAP;

// The message buffer of the session in the low 16 bits of session_no. A
// session number outside the pool, or a session without a buffer, gives the
// workspace's default message buffer, so a text always has somewhere to go.
char* session_message_buffer(int session_no);

// The workspace's own message buffer, for calls that give none.
char* wsp_default_message(void);

// The buffer cache of the current workspace.
C_BUFFER_CACHE* wsp_bcache(void);

// The working memory of the current workspace, null while the kernel is not
// initialised.
C_PAGE_HEAP* wsp_heap(void);

// The open-file table of the current workspace.
C_OPEN_FILE_TABLE* wsp_oftab(void);

// The disk of an open volume, null when none is open under that id.
C_DISK* vol_get_disk(int volume_id);
// Registers (or with null forgets) the disk of a volume id; -1 outside the
// registry's capacity.
int vol_set_disk(int volume_id, C_DISK* disk);

// Creates a session handle: 0 with *out set, or -1 with "cannot create a
// kernel session handle (%d,%d,%d)." (in use, free, slot count) after the
// allowed waits for a free slot. With CONNECTION_TIME_OUT above 0 a full
// pool first gives up one session idle that long.
int new_session_handle(char* msg, int* out);

// Releases a session slot: 0, or -1 with "invalid session handle %d,%d,%d
// (C103)." when the generation does not match or the slot is outside the
// pool or not in use.
int hnd_free_session(char* msg, int handle);

// Points the session's message buffer at buf (null: the default buffer).
// A session number outside the pool is ignored.
void session_set_message_buffer(int session_no, char* buf);

#ifdef __cplusplus
// Test and tool helper: a temporary session whose message buffer is the
// caller's, freed on every path when the object goes.
class WspTempSession {
 public:
  explicit WspTempSession(char* msg) : handle_(-1), status_(new_session_handle(msg, &handle_)) {
    if (status_ == 0) session_set_message_buffer(handle_, msg);
  }
  ~WspTempSession() {
    if (status_ == 0) hnd_free_session(nullptr, handle_);
  }
  WspTempSession(const WspTempSession&) = delete;
  WspTempSession& operator=(const WspTempSession&) = delete;
  int status() const { return status_; }
  int handle() const { return handle_; }

 private:
  int handle_;
  int status_;
};
#endif

#endif  // SRC_TS_TS_WSP_ENV_H
