// The privacy lock's state value L1 of SOFTWARE\TQV\Config\Lock, for every
// program that reads or sets it (the launcher locks, the pages unlock).
//
// Form (as read back through the registry scrambler): seven random
// printable characters, the state word at offsets 7 and 8, seven more
// random characters. "ON" means locked; anything else, a shorter text, or a
// value that cannot be read means unlocked. The random characters are new
// on every write.
#ifndef WEBSUPPORT_WS_LOCKSTATE_H
#define WEBSUPPORT_WS_LOCKSTATE_H

extern const char kLockKey[];

// 1 when the text holds "ON" at offsets 7 and 8.
int LockStateIsOn(const char* state);
// 1 when L1 reads locked.
int ReadLockIsOn(void);
// Writes a new L1 with the state word "ON" (on) or "OF"; 0 or -1.
int WriteLockState(int on);

#endif
