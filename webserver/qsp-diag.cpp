#include "webserver/qsp-diag.h"

#include <errno.h>
#include <unistd.h>

void QspDiag::line(std::string_view text) const {
  std::string l;
  l.reserve(text.size() + 1);
  l.append(text);
  l += '\n';
  if (keep != nullptr) keep->append(l);
  if (fd < 0) return;
  size_t done = 0;
  while (done < l.size()) {
    ssize_t n = ::write(fd, l.data() + done, l.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a diagnostic that can't be written is lost, not fatal
    done += (size_t)n;
  }
}
