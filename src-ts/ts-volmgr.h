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
// A volume id is the volume's slot in the registry.
#ifndef SRC_TS_TS_VOLMGR_H
#define SRC_TS_TS_VOLMGR_H

#include <pthread.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-vconf.h"
#include "src-ts/ts-vtx.h"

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
  int recovery_failed;
};

struct C_VOLUME_MANAGER {
  C_VOLUME** volumes;
  int capacity;
  int count;
  pthread_mutex_t lock;
};

// Attaches the named volumes in order; the first failure finalises all.
int volmgr_init(char* msg, C_VOLUME_MANAGER* m, const char* const* names, const char* const* paths, int count,
                int capacity);
// Closes and frees every volume; stops at the first that cannot be closed.
int volmgr_finalize(char* msg, C_VOLUME_MANAGER* m);
int volmgr_attach_volume(char* msg, C_VOLUME_MANAGER* m, const char* name, const char* conf_path);
// Exact match on the current names; "volume '%s' not exists.".
int volmgr_find(char* msg, C_VOLUME_MANAGER* m, const char* name, int* index);
C_VOLUME* volmgr_volume(C_VOLUME_MANAGER* m, int index);
int volmgr_volume_consistent(char* msg, C_VOLUME_MANAGER* m, const char* name, int* flag);

// Creates (formats) the volume's disk with clean logs and fresh ages.
int vol_create(C_VOLUME* v, int session, int size_mb);
// Write transactions of a volume; a volume that failed recovery refuses
// to begin with "volume '%s' not consistent (recovery failed)."
int vol_begin_write(C_VOLUME* v, int session);
int vol_commit_write(C_VOLUME* v, int session);
int vol_rollback_write(C_VOLUME* v, int session, int* count);

#endif
