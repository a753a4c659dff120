// The machine's volume id: the twelve upper-case hexadecimal digits that
// the system sends to the shared search server to name this machine.
//
// It is made of the low 32 bits of the file-system id of "/" (statvfs),
// its four bytes lowest first, and the two fixed bytes 0x54 0x51; every
// program that forms the id uses this one helper, so all agree.
#ifndef WEBSUPPORT_WS_VOLUME_H
#define WEBSUPPORT_WS_VOLUME_H

// Room for the id and its NUL.
#define VOLUME_ID_SIZE 13

// 0, or -1 (an empty text) when the file system cannot be asked.
int getVolumeId(char buffer[VOLUME_ID_SIZE]);

#endif
