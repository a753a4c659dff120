// Aggregated volumes: a volume name that the kernel configuration defines as
// an ordered list of member volumes, each on an engine daemon of this
// machine, and its tables, which stand for the member tables of the same
// name. The in-process operations hand an aggregated handle here; the
// members are reached through the library's own remote stubs
// (client/rpc/vrxc-rpc.h).
//
// Invariants:
// - a member is a remote volume with a link (no client name) and a session
//   of its own, on one-shot connections, opened in configuration order; an
//   open that fails on any member leaves no member link, session or volume
//   behind, and a member that names no daemon is refused before any member
//   is opened;
// - a global row id is member << shift | member row id on 32 unsigned bits
//   (T_VRXC_ROWID_SPLIT, vrxc-vvol-split.h): a member row id that does not
//   fit below 2^(32 - b) fails the select or retrieve that meets it, and a
//   global id whose member part names no member is refused before any
//   member call;
// - one operation at a time per aggregated volume: the operations of the
//   volume and of every table opened on it hold the volume's mutex from
//   their first member call to their last (a member table shares its
//   member volume's session, packet buffer and connection slot, so two
//   tables of one volume must not run at once either);
// - a closed volume's tables answer "invalid table handle" (-99) and touch
//   no member: the member objects went with the volume;
// - every member session writes into an error buffer of its own; an
//   operation copies a member's message into the caller's buffer only when
//   it passes that failure on, so a success leaves the caller's buffer as
//   it was;
// - a fan-out write sends to every member before it reads a reply, and
//   reads every reply it sent for, whatever failed: a member's own refusal
//   (its engine's answer, such as a key it does not hold) is ignored, a
//   member the change did not reach (no answer came) fails the call, with
//   that member's message behind "(host:port) ", once every member was
//   tried.
#ifndef CLIENT_LOCAL_VRXC_VVOL_H
#define CLIENT_LOCAL_VRXC_VVOL_H

#include <memory>
#include <mutex>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/api/vrxc-records.h"
#include "client/local/vrxc-local.h"
#include "client/local/vrxc-vvol-split.h"

// Widest lists a member's description may have: the merge is sized for
// them.
constexpr int VRXC_VVOL_DESCRIBE_MAX = 256;
// The deepest ranked page (offset + length) and the longest selection page
// of an aggregated table: what a daemon answers in one request.
constexpr int VRXC_VVOL_PAGE_MAX = 131072;

// One member: its remote link, session and volume, and the buffer its
// session writes its messages into.
struct T_VRXC_VVOL_MEMBER {
  T_VRXC_LINK* link = nullptr;
  T_VRXC_SESSION* session = nullptr;
  T_VRXC_VOLUME* volume = nullptr;
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
};

struct T_VRXC_VVOL {
  std::mutex lock;  // held through every operation of the volume and its tables
  // Sized once at the open (the sessions point into the elements' buffers).
  std::vector<T_VRXC_VVOL_MEMBER> members;
  T_VRXC_ROWID_SPLIT split = {};
  bool closed = false;
};

struct T_VRXC_VVOL_TABLE {
  std::shared_ptr<T_VRXC_VVOL> volume;      // its mutex guards these members too
  std::vector<T_VRXC_TABLE*> members;       // one per member volume, same order
  T_VRXC_ROWID_SPLIT split = {};
  int32_t field_count = 0;  // the bound field count every member call carries
  bool closed = false;
};

// ---- The aggregated records of handles ----
// The records live in a registry keyed by the client handle, beside the
// handle manager's entries (whose member_count tells that a record is
// there). The finders answer null for a plain handle or a record gone.
std::shared_ptr<T_VRXC_VVOL> vrxc_vvol_find(int volume);
std::shared_ptr<T_VRXC_VVOL_TABLE> vrxc_vvol_find_table(int table);
void vrxc_vvol_register(int volume, std::shared_ptr<T_VRXC_VVOL> v);
void vrxc_vvol_register_table(int table, std::shared_ptr<T_VRXC_VVOL_TABLE> t);
// Takes the record out of the registry (null when there is none).
std::shared_ptr<T_VRXC_VVOL> vrxc_vvol_unregister(int volume);
std::shared_ptr<T_VRXC_VVOL_TABLE> vrxc_vvol_unregister_table(int table);
// Closes every record still registered (the end of the local engine):
// member tables, then member volumes, sessions and links.
void vrxc_vvol_close_all(void);

// ---- Volumes ----
// Opens every member of the aggregated volume `name` (number `index` of
// the configuration) in order; on failure none stays open and the first
// failure's code and message are returned.
int vrxc_vvol_open(char* err, int index, const char* name, int mode, std::shared_ptr<T_VRXC_VVOL>* out);
// Closes the members (results ignored) and marks the record closed. 0.
int vrxc_vvol_close(T_VRXC_VVOL* v);
// The distinct table names of the members in first-seen order, from the
// caller's memory block list (emptied first).
int vrxc_vvol_list_tables(char* err, T_VRXC_VVOL* v, C_MBL* pool, char*** names, int* count);

// ---- Tables ----
// Opens table `name` on every member; the field count is the largest of
// the members'. On failure no member table stays open.
int vrxc_vvol_open_table(char* err, const std::shared_ptr<T_VRXC_VVOL>& v, const char* name,
                         std::shared_ptr<T_VRXC_VVOL_TABLE>* out, int* field_count);
// Closes every member table (results ignored). 0.
int vrxc_vvol_close_table(T_VRXC_VVOL_TABLE* t);
// Binds on each member in order; the first failure stops and is returned.
int vrxc_vvol_bind_field(char* err, T_VRXC_VVOL_TABLE* t, const char* list, int* count);

// Fan-out writes: 0, or the first member the change did not reach.
int vrxc_vvol_update(char* err, T_VRXC_VVOL_TABLE* t, char** values, int* lengths, int n, int language,
                     int charset);
int vrxc_vvol_update_bulk(char* err, T_VRXC_VVOL_TABLE* t, char** values, int* lengths, int f, int r, int language,
                          int charset);
int vrxc_vvol_update_by_key(char* err, T_VRXC_VVOL_TABLE* t, char** keys, int key_count, char** values, int* lengths,
                            int n, int language, int charset);
int vrxc_vvol_delete_by_key(char* err, T_VRXC_VVOL_TABLE* t, char** keys, int key_count, int to_trash);
// The sum of the members' counts (a member that failed adds 0).
int vrxc_vvol_update_selection(char* err, T_VRXC_VVOL_TABLE* t, const char* selection, char** values, int* lengths,
                               int n, int language, int charset, int* updated);
int vrxc_vvol_delete_selection(char* err, T_VRXC_VVOL_TABLE* t, const char* selection, int language, int charset,
                               int to_trash, int* deleted);

// By row id, on the member the id names.
int vrxc_vvol_update_by_id(char* err, T_VRXC_VVOL_TABLE* t, int row_id, char** values, int* lengths, int n,
                           int language, int charset);
// Every id on its member, whatever the earlier ones gave; the last one's
// result (0 for an empty list). All ids are checked before the first
// member call.
int vrxc_vvol_delete_by_id(char* err, T_VRXC_VVOL_TABLE* t, const int* row_ids, int count, int to_trash);
// The values point into the member session's buffer until the next
// operation of the volume.
int vrxc_vvol_read_record(char* err, T_VRXC_VVOL_TABLE* t, int row_id, char** values, int* lengths,
                          int* member_index, int* member_row_id);

// The merged description (gateway count 0); members whose schemas differ
// give "tables differ.".
int vrxc_vvol_describe(char* err, T_VRXC_VVOL_TABLE* t, C_MBL* pool, const VrxcTableDescription* d);

// ---- Search ----
// The members' selections one after another, paged over the whole.
int vrxc_vvol_select(char* err, T_VRXC_VVOL_TABLE* t, const char* where_text, const char* clause_text, int language,
                     int charset, int start, int* ids, int count, int* returned, int* total, char* text,
                     int text_size);
// The members' ranked rows merged by descending score, ties to the lower
// member; the search condition -1, 6 is set on every member first.
int vrxc_vvol_retrieve(char* err, T_VRXC_VVOL_TABLE* t, const char* where_text, const char* clause_text,
                       int language, int charset, int start, int* ids, unsigned int* ranks, int count, int* returned,
                       int* total, char* text, int text_size);
int vrxc_vvol_set_search_condition(char* err, T_VRXC_VVOL_TABLE* t, int type, int value);

// ---- The operations' frame ----
// Runs op(err, record) on the aggregated table's record under its
// volume's mutex; -99 with "invalid table handle" when the record or its
// volume was closed.
template <class Op>
int vrxc_vvol_table_op(char* err, int table, Op&& op) {
  std::shared_ptr<T_VRXC_VVOL_TABLE> t = vrxc_vvol_find_table(table);
  if (t == nullptr) return vrxc_set_message(err, "invalid table handle"), -99;
  std::lock_guard<std::mutex> g(t->volume->lock);
  if (t->closed || t->volume->closed) return vrxc_set_message(err, "invalid table handle"), -99;
  return op(err, t.get());
}

#endif
