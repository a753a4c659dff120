// Reaching GTK's thread from another one: the work is posted to GTK's
// default main context and runs at its next turn.
//
// Invariant: gtkCallAndWait blocks its caller until the work has run on
// GTK's thread, so the work may use the caller's stack; it must never be
// called on GTK's own thread, which would wait for itself.
#ifndef HOSTS_GTK_THREAD_H
#define HOSTS_GTK_THREAD_H

#include <glib.h>

#include <functional>
#include <future>

inline void gtkPost(std::function<void()> f) {
  auto* held = new std::function<void()>(std::move(f));
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* fn = static_cast<std::function<void()>*>(p);
        (*fn)();
        delete fn;
        return G_SOURCE_REMOVE;
      },
      held);
}

template <typename T>
T gtkCallAndWait(const std::function<T()>& f) {
  std::promise<T> done;
  std::future<T> answer = done.get_future();
  gtkPost([&] { done.set_value(f()); });
  return answer.get();
}

#endif
