// Whether a path may be served by the media route "/run.mul*": only the
// key of an indexed music or video item (file volume, MUL table, file type
// 2 or 3), byte for byte; a picture, an item of another table, a path the
// index does not hold, or an index that cannot be asked gives no file.
#ifndef WEBSERVER_PAGES_MEDIA_KEY_H
#define WEBSERVER_PAGES_MEDIA_KEY_H

#include "webserver/pages/index-client.h"

// 1 when the path is such a key, else 0. Opens and closes a handle of its
// own; safe on any thread (the client is).
int isIndexedMediaKey(IndexClient& index, const char* path);

#endif
