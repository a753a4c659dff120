// The answer to "/run.img*": a JPEG thumbnail of an indexed picture of the
// file volume's media table, the record's stored thumbnail (mode 1) or one
// made from the file itself, or a fixed picture of the skin folder that
// stands for a missing one.
//
// Invariants:
// - A 200 answer always carries a decodable JPEG of the size the request
//   works out to (thumb-size.h), never an empty or partial body: a stored
//   thumbnail or a picture that cannot be decoded, a missing file, or a
//   picture above the image makers' limits gets the skin picture instead.
// - A 503 answer carries the no-cache headers and the failure text as
//   text/plain (never as HTML); a 200 answer never carries them.
// - Every handle the responder makes is destroyed before it returns; texts
//   from the index client are held in a buffer of the client's size.
// - Runs on the server's worker threads, many at once; nothing is shared.
#ifndef WEBSERVER_THUMBS_THUMB_RESPONDER_H
#define WEBSERVER_THUMBS_THUMB_RESPONDER_H

#include <string>

#include "webserver/page-connection.h"
#include "webserver/pages/index-client.h"

// The picture standing for a record that is no picture (made-on-the-spot
// mode) and for a stored thumbnail that cannot be served, below app_path.
extern const char* const kNoThumbPicture;       // "skin/default/image/nothumb.bmp"
extern const char* const kNoThumbVideoPicture;  // "skin/default/image/nothumb_video.bmp"

// Reads rowid, type, mode, w and h of the request and answers it; 0 when a
// picture was answered, 1 when the error answer was sent. app_path is read
// from the registry when a skin picture is needed.
int serveThumbnail(PageConnection& connection, IndexClient& index);

#endif
