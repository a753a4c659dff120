// Where the Outlook Express stores of this computer lie, and how their file
// names are spelt: the store folder is our own setting OE_STORE_ROOT under
// HKLM SOFTWARE\TQV\Config\Index (the folder that holds Folders.dbx, copied
// there by set-up or tqv-reg), and a store file's name is kept as
// Folders.dbx gives it, in code page 949.
//
// Invariants:
// - Nothing here writes to the process's standard streams: a registry that
//   cannot be read is one log line (a closed pipe must not end the engine).
// - A store's name stays code page 949 wherever the engine keeps or
//   compares it (folder maps, M_BOX_ID, the purge's names); only the file
//   system sees another form: the UTF-8 spelling when a file of that name
//   exists, else the raw bytes. A path the detector reports maps back the
//   same way (raw when it is not UTF-8 that code page 949 can spell), so a
//   name makes the round trip unchanged.
// Error buffers hold HWZI_ERRBUF_SIZE bytes.
#ifndef INDEXER_MAIL_ML_DBX_ROOT_H
#define INDEXER_MAIL_ML_DBX_ROOT_H

#include <stdint.h>

#include <string>

#include "platform/config/registry-values.h"

// The value that names the store folder.
#define OE_STORE_ROOT_VALUE kRegOeStoreRoot
// The folder store in the store folder.
#define OE_FOLDER_STORE "Folders.dbx"

// 0 with the store folder (an existing directory, its real path, no
// trailing "/"), or 1 with "cannot read registry for 'Store Root'\n\terror
// code is 2" when the value is missing or empty, "cannot get strings\n\t
// error code is %d" when it cannot be expanded, "cannot get long path\n
// error code is %d" (errno) when it names no directory.
int getOeStoreRoot(char* err, std::string& out);

// Reads a value of hive (REG_HKLM, REG_HKCU) into data (*size bytes room;
// on return the bytes read): 0, or 1 after logging "Error: Register open
// error" or "Error: Register read error" and "\tError code is %d".
int queryRegistryValue(int hive, const char* key, const char* name, char* data, uint32_t* size);

enum DbxNameWay { kDbxNameToDisk = 0, kDbxNameFromDisk = 1 };
// A store file name in the other spelling: to disk, code page 949 to UTF-8;
// from disk, UTF-8 to code page 949. A name the conversion refuses comes
// back unchanged.
std::string dbxConvertName(const std::string& name, DbxNameWay way);

// The path of the store named storeName (code page 949) in folder: its
// UTF-8 spelling when a file of that name exists there, else its raw name.
std::string dbxStorePath(const std::string& folder, const std::string& storeName);

// The store name of a path on disk: the part after its last "/", mapped
// from disk.
std::string dbxStoreNameOfPath(const std::string& path);

#endif
