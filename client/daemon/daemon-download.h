// The bulk streams of the volume downloads (see client/rpc/rpc-wire.h for
// their layout): written onto the connection fd, then the result; -10 when
// a send on the connection failed (no reply is sent then).
#ifndef CLIENT_DAEMON_DAEMON_DOWNLOAD_H
#define CLIENT_DAEMON_DAEMON_DOWNLOAD_H

int daemon_send_entire_volume(char* err, int socket, const char* volume_name);

// The kernel calls that list the files 7032 sends; tests replace them to
// stand for volumes of more files than a test can make (a segment file
// holds 400 MiB of pages, an age file the maps of 1,024 segments).
struct DaemonVolumeFiles {
  int (*used_volume_file_count)(char* err, int volume, int* count);
  int (*volume_file_path)(char* err, int volume, int index, char** path, int* bytes);
  int (*age_file_count)(char* err, int volume, int* count);
  int (*age_file_path)(char* err, int volume, int index, char** path, int* bytes);
};
void daemon_set_volume_files(const DaemonVolumeFiles* calls);  // null: the kernel's own
const DaemonVolumeFiles* daemon_default_volume_files(void);
int daemon_send_volume_patch(char* err, int socket, const char* source, const char* target, unsigned int target_id,
                             unsigned int target_age);

#endif
