// The volume registry: attached volumes by name, each with its
// configuration, disk and transaction state.
//
// Attaching claims the volume for this process before anything is written:
// the lock file "ts00000.sid" in the first log device holds an
// open-file-description write lock (F_OFD_SETLK) for as long as the volume
// stays attached, and its 4 bytes hold the owner's process id
// (little-endian int32). A second process is refused while the lock is
// held; the lock goes with the last descriptor, so an owner that exits or
// is killed frees the volume at once. Only then is an unfinished
// transaction rolled back (AUTO_VOLUME_RECOVERY); a volume whose recovery
// failed stays attached as not consistent and refuses writes.
//
// A volume id is the volume's slot in the registry; a slot stays taken from
// attach until the registry is finalised. Lookups go by the current name,
// which equals the attach name until a swap exchanges the current names of
// two volumes; volume handles are bound to the registry entry itself, and a
// swap or a replacement of a volume's files marks them for reopening
// (src-ts/ts-volmgr-handle.h).
//
// Lock order: the registry lock before a volume's lock.
#ifndef SRC_TS_TS_VOLMGR_H
#define SRC_TS_TS_VOLMGR_H

#include <pthread.h>

#include <atomic>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-vconf.h"
#include "src-ts/ts-vtx.h"
#include "src-ts/ts-wsp-spin.h"

#define VOLMGR_NAME_SIZE 32

struct C_VOLUME {
  int id;
  C_VOLUME_CONF conf;
  C_DISK disk;
  C_VOLUME_TX tx;
  char attach_name[VOLMGR_NAME_SIZE];
  char name[VOLMGR_NAME_SIZE];
  char* conf_path;
  int open;
  int sid_fd;  // the lock file, locked while attached; -1 none
  // 1 after a recovery or rollback that failed, even past its undo: the
  // volume answers not consistent until a rollback succeeds or a write
  // begin finds the logs consistent. Sessions that only read look at it
  // while another's rollback sets it.
  std::atomic<int> recovery_failed{0};
  // 1 while the transaction of a session that went could not be rolled
  // back (readers held it): the next begin that finds no holder rolls it
  // back first; until then only dirty readers begin.
  std::atomic<int> rollback_left;
};

// The registry. The mutex serialises attach, create, swap and disk-file
// replacement (it is held across their I/O); the spin lock guards the
// count, the slot pointers and the current names for the lookups, which
// take nothing else.
struct C_VOLUME_MANAGER {
  C_VOLUME** volumes;
  int capacity;
  int count;
  pthread_mutex_t lock;
  T_WSP_SPIN names_lock;
};

// Attaches the named volumes in order; the first failure finalises all. The
// registry becomes the kernel's (volmgr_current) until it is finalised.
int volmgr_init(char* msg, C_VOLUME_MANAGER* m, const char* const* names, const char* const* paths, int count,
                int capacity);
// Closes and frees every volume; stops at the first that cannot be closed.
int volmgr_finalize(char* msg, C_VOLUME_MANAGER* m);
// The registry the kernel's handles bind to: the workspace's once start-up
// has built it, else the one built last and not yet finalised, else null.
C_VOLUME_MANAGER* volmgr_current(void);
int volmgr_attach_volume(char* msg, C_VOLUME_MANAGER* m, const char* name, const char* conf_path);

// Lookups by current name (exact, case-sensitive); a name not attached
// gives "volume '%s' not exists.".
int volmgr_find(char* msg, C_VOLUME_MANAGER* m, const char* name, int* index);
C_VOLUME* volmgr_volume(C_VOLUME_MANAGER* m, int index);
int volmgr_volume_consistent(char* msg, C_VOLUME_MANAGER* m, const char* name, int* flag);
// *flag 1 when the volume's disk has been created.
int volmgr_volume_created(char* msg, C_VOLUME_MANAGER* m, const char* name, int* flag);
// 0 when attached and created, else -1 ("volume '%s' not created.").
int volmgr_volume_exists(char* msg, C_VOLUME_MANAGER* m, const char* name);
// The device directories of the volume's configuration; the arrays stay
// the volume's, valid while it is open.
int volmgr_get_volume_devices(char* msg, C_VOLUME_MANAGER* m, const char* name, char*** devices, int* count);
int volmgr_get_log_devices(char* msg, C_VOLUME_MANAGER* m, const char* name, char*** devices, int* count);
int volmgr_get_temp_devices(char* msg, C_VOLUME_MANAGER* m, const char* name, char*** devices, int* count);
int volmgr_segment_count(char* msg, C_VOLUME_MANAGER* m, const char* name, int* count);
int volmgr_volume_id(char* msg, C_VOLUME_MANAGER* m, const char* name, int* id);
// The id of a registered volume, -1 for any other pointer.
int volmgr_id_of_entry(C_VOLUME_MANAGER* m, const C_VOLUME* v);

// vol_monitor (src-ts/ts-volinfo.h) of the named volume with a session of
// its own; the arrays hold one entry per segment file.
int volmgr_monitor_volume(char* msg, C_VOLUME_MANAGER* m, const char* name, char* state, char* version,
                          char* created, char* updated, uint32_t* magic, uint32_t* age, int* page_size,
                          int* max_segment_bytes, double* r1, double* r2, int* last_page_id, int* last_segment,
                          int* last_page, int* segment_count, double* file_bytes, double* free_bytes, int* flag,
                          int* spare, int* free_extents, int* free_pages);

// Writes the process id into every attached volume's lock file, stopping at
// the first failure. Volumes attached in read-only mode hold no lock file
// and are left alone.
int volmgr_set_owner_process(char* msg, C_VOLUME_MANAGER* m, int pid);

// Exchanges the current names of two volumes, after marking their handles
// for reopening, so that the handles reach the other volume once reopened.
// With swap_back the pair must have been swapped before ("volumes not
// swapped before."); volumes that carry their own names answer 1 with
// "original volumes.".
int volmgr_swap_volumes(char* msg, C_VOLUME_MANAGER* m, const char* name1, const char* name2, int swap_back);

// The buffer cache's read-only hot pages for the named volume; the arrays
// are the caller's and must stay valid until the detach.
int volmgr_attach_hot_buffer(char* msg, C_VOLUME_MANAGER* m, const char* name, int32_t* page_ids,
                             const void** sources, int32_t* offsets, int count);
int volmgr_detach_hot_buffer(char* msg, C_VOLUME_MANAGER* m, const char* name);
// The same for a volume in hand; texts go to the session's buffer.
int vol_attach_hot_buffer(C_VOLUME* v, int session, int32_t* page_ids, const void** sources, int32_t* offsets,
                          int count);
void vol_detach_hot_buffer(C_VOLUME* v);

// Creates (formats) the named volume under the registry lock and the
// volume's write lock, then builds its state anew from its configuration
// file. "volume busy." while a table handle has a table of it open.
int volmgr_create_volume(char* msg, C_VOLUME_MANAGER* m, const char* name, int size_mb);
// Replaces the volume's segment files by ts%05d.<segment_ext> 0 ..
// segment_count-1 of its volume devices and its age files by
// ts%05d.<age_ext> 0 .. age_count-1 of its log devices, under the registry
// lock and the volume's write lock; an uncreated volume is created first.
// The volume's handles are marked for reopening. A failure puts every old
// file back and the offered files under their own names.
int volmgr_replace_disk_files(char* msg, C_VOLUME_MANAGER* m, const char* name, const char* segment_ext,
                              int segment_count, const char* age_ext, int age_count);
// The replacement itself, for a caller that holds both locks. Pages not
// yet written go to the old files first. Extensions are three letters,
// digits or '_' other than the set's own ("invalid file extension '%s'.").
int ReplaceDiskFiles(char* msg, C_VOLUME* v, const char* segment_ext, int segment_count, const char* age_ext,
                     int age_count);

// Creates (formats) the volume's disk with clean logs and fresh ages.
int vol_create(C_VOLUME* v, int session, int size_mb);
// *flag 1 when the volume's log holds no unfinished transaction and its
// segment files are whole (C_DISK::damage empty).
int vol_is_consistent(C_VOLUME* v, char* msg, int* flag);
// 0 when the volume may take a write: not when its segment files are not
// whole ("volume '%s' not consistent (%s)." with the reason), nor while a
// failed recovery left its log unfinished ("volume '%s' not consistent
// (recovery failed)."; the mark goes once the log is finished).
int vol_check_writable(C_VOLUME* v, char* msg);
// Write transactions of a volume, refused as vol_check_writable says.
int vol_begin_write(C_VOLUME* v, int session);
int vol_commit_write(C_VOLUME* v, int session);
int vol_rollback_write(C_VOLUME* v, int session, int* count);

#endif
