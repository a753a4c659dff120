// The sd library's thin file wrappers: each takes the caller's error buffer
// first and answers 0 (or the count, flag or runtime result it names), or a
// failure with the site-coded text below. Descriptors are ints; 0 is never
// closed. Files are binary.
#ifndef WEBSUPPORT_SD_FILE_H
#define WEBSUPPORT_SD_FILE_H

// Create or truncate for reading and writing: "cannot create a file '%s'".
int sd_create_file(char* errbuf, int* fd, const char* path);
// Open an existing file for reading and writing: "cannot open a file '%s' (C1684)".
int sd_open_file(char* errbuf, int* fd, const char* path);
// Closes fd when above 0; 0.
int sd_close_file(char* errbuf, int fd);
// Deletes; the runtime's result.
int sd_remove_file(char* errbuf, const char* path);
// "cannot seek a file %d to offset %d", "... to first", "... to last".
int sd_seek(char* errbuf, int fd, long long offset);
int sd_seek_start(char* errbuf, int fd);
int sd_seek_end(char* errbuf, int fd);
// Exactly n bytes: "cannot read %d bytes from file %d", "cannot write %d bytes to file %d".
int sd_read_file(char* errbuf, int fd, void* buffer, int n);
int sd_write_file(char* errbuf, int fd, const void* bytes, int n);
// Seek, then read or write; a short read gives "cannot read %d bytes from file %d at %d (C4781)".
int sd_read_at(char* errbuf, int fd, long long offset, void* buffer, int n);
int sd_write_at(char* errbuf, int fd, long long offset, const void* bytes, int n);
// Up to n bytes; the count, or "cannot read %d bytes from file %d (C0024)" and -1.
int sd_read_some(char* errbuf, int fd, void* buffer, int n);
// "cannot stat a file %d (C0025)", "cannot stat a file '%s' (C0026)".
int sd_file_size(char* errbuf, long long* size, int fd);
int sd_path_size(char* errbuf, long long* size, const char* path);
// The runtime's access result; "cannot access '%s' in mode %d (C0127)" when it fails.
int sd_access(char* errbuf, const char* path, int mode);
// "cannot stat a file %d (C0128)".
int sd_check_file(char* errbuf, int fd);
// 1 or 0; "cannot stat a file '%s' (C1029)" / "(C1030)" and -1.
int sd_is_directory(char* errbuf, const char* path);
int sd_is_regular_file(char* errbuf, const char* path);
// Empties errbuf and gives the runtime's result.
int sd_make_directory(char* errbuf, const char* path);
// Removes the files of a directory and then the directory (C16831-C16835);
// the process's working directory is the same afterwards.
int sd_remove_directory(char* errbuf, const char* path);

#endif
