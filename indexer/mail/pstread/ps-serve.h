// pstread's request loop: frames of indexer/mail/ml-pstframe.h read from a
// descriptor, each answered in one reply frame by the store reader.
//
// Invariants: a request's length is checked against kPstRequestMax before
// anything is sized; a malformed request gets a FAIL reply, a frame that
// cannot be read or a reply that cannot be written ends the loop. Only one
// request is served at a time, in order.
#ifndef INDEXER_MAIL_PSTREAD_PS_SERVE_H
#define INDEXER_MAIL_PSTREAD_PS_SERVE_H

// 0 at the end of the input, 1 when the descriptor failed or sent a frame
// that is not one.
int servePstRequests(int fd);

// The program: its limits, then the loop on descriptor 3.
int pstreadMain();

#endif
