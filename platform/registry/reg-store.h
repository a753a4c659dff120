// The registry: the hives HKLM and HKCU kept as REGEDIT4 text files
// (platform/registry/reg-hive.h) in the "registry" folder of the
// installation root, shared by every program of the system.
//
// Files: <root>/registry/HKLM.reg and HKCU.reg, and beside each a lock file
// (HKLM.lock, HKCU.lock) that is never replaced. The root is the one given
// to reg_set_root, else $TQV_ROOT, else ~/.local/share/tqv.
//
// Invariants:
// - A hive file is always whole: a change is written to a new temporary
//   file in the same folder, synced, and renamed over the hive, so a reader
//   sees the old or the new file, never a part of one.
// - Every change is a read-modify-write done while holding an exclusive
//   flock on the hive's lock file, so changes made by several processes (or
//   threads) at once are applied one after the other and none is lost.
//   Readers take no lock: the file they open stays whole while they read it.
// - A process keeps the last parse of each hive and reads it again while
//   the file is the same one (device, inode, size, modification and change
//   time, from one stat); a file changed less than two seconds before it
//   was parsed is parsed again at every read, so no change is ever missed,
//   whatever the file system's clock granularity or a time stamp put back
//   (see read_hive).
// - A hive that cannot be parsed is reported, never rewritten: a change to
//   it fails, so a damaged file is kept for the user to look at.
//
// Results: 0 success; 1 the key or the value does not exist (no message);
// -2 the caller's buffer is too small (the size needed is given back);
// -1 failure with one English line in msg (REG_MSG_SIZE bytes, may be null).
#ifndef PLATFORM_REGISTRY_REG_STORE_H
#define PLATFORM_REGISTRY_REG_STORE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/registry/reg-hive.h"

#define REG_MSG_SIZE 512

enum RegHiveId { REG_HKLM = 0, REG_HKCU = 1 };

// Sets the installation root for this process (a copy is kept); null goes
// back to the environment's choice. For tests and for programs given a root
// on their command line.
void reg_set_root(const char* root);

// The folder the hives live in: <root>/registry.
std::string reg_folder(void);

// Turns the fsync of every change off (0) or on (1, the default). Only for
// tests whose files live in a scratch folder; atomicity and the lock do not
// depend on it, only durability across a power cut does.
void reg_set_durable(int on);

// 1 when the key exists, 0 when not (or the hive cannot be read).
int reg_key_exists(int hive, const char* key);

// Reads one value. On entry *size is the buffer's capacity; on return it is
// the value's size in bytes (a text value counts its final NUL). -2 when the
// buffer is too small, with *size set to the size needed and nothing copied.
int reg_get_value(char* msg, int hive, const char* key, const char* name, uint32_t* type,
                  void* data, uint32_t* size);

// Sets one value, making the key and its ancestors when missing. A text
// value (REG_SZ, REG_EXPAND_SZ) is stored up to its first NUL and given one
// final NUL, whether or not the caller's size counted one. A name holding a
// byte below 0x20 is refused (reg_valid_value_name) before the hive is
// touched; such bytes in a value's data are kept in its hex form.
int reg_set_value(char* msg, int hive, const char* key, const char* name, uint32_t type,
                  const void* data, uint32_t size);

// Makes a key and its ancestors; 0 also when it existed.
int reg_create_key(char* msg, int hive, const char* key);

// Removes a value; 1 when the key or the value did not exist.
int reg_delete_value(char* msg, int hive, const char* key, const char* name);

// The values of one key, in file order.
int reg_list_values(char* msg, int hive, const char* key, std::vector<RegValue>* out);

// The names of the key's direct subkeys (the last part of each path, as
// first spelt), in file order.
int reg_list_subkeys(char* msg, int hive, const char* key, std::vector<std::string>* out);

#endif
