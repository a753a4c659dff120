// Fuzz program of the frames pstread answers the Outlook reader with: the
// length head checked against the reply cap, the fields decoded, every
// typed reply read from them, and a message that reads as one split into
// its recipients and composed as a MIME message, as saving does. The
// seeds are pstread's replies to a walk of a store the test PST writer
// made (open, folders, messages, a read, an attachment, a failure, an
// HTML body).
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "indexer/mail/ml-oo-eml.h"
#include "indexer/mail/ml-pstframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (8u << 20)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  uint32_t length = 0;
  std::string err;
  if (pstFrameLength(bytes, kPstReplyMax, &length, &err) != 0) return 0;
  PstFrame f;
  if (decodePstFrame(std::string(bytes + 4, std::min<size_t>(size - 4, length)), &f, &err) != 0) return 0;
  PstStoreInfo store;
  readPstStoreInfo(f, &store, &err);
  PstFolderList folders;
  readPstFolderList(f, &folders, &err);
  std::vector<uint32_t> nids;
  readPstNids(f, &nids, &err);
  PstReadRequest request;
  readPstReadRequest(f, &request, &err);
  std::string text;
  readPstBytes(f, &text, &err);
  pstFailText(f);
  PstMessageInfo m;
  if (readPstMessageInfo(f, &m, &err) == 0) {
    std::vector<OutlookRecipient> to, cc;
    splitOutlookRecipients(m, &to, &cc);
    outlookSubject(m.subject);
    composeOutlookEml(m, text);
  }
  return 0;
}
