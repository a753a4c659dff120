// TQV-U's windows on a real display (run under xvfb-run and
// dbus-run-session): the update window while a worker posts its files
// (the files done of those listed, the bar pulsing, a close asked by the
// window system refused, the hold after a download that succeeded) and
// the update programs' message dialog. Each keeps a screenshot in the
// build folder.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sys/sy-clock.h"
#include "tests/tqv-gtk-test.h"
#include "update/gtk/up-window.h"

namespace {

// Samples the window on GTK's thread every 10 ms while it runs. What the
// worker waits for (the files shown, the pulses) it reads through atomics.
struct Sampler {
  UpdateWindow* window;
  std::vector<std::string> texts;
  bool shot = false, closeAsked = false, stayedOpen = true;
  std::atomic<int> shownDone{-1}, pulsesSeen{0};
  std::atomic<bool> closeTried{false};
  guint source = 0;
  explicit Sampler(UpdateWindow* w) : window(w) {
    source = g_timeout_add(10, [](gpointer p) -> gboolean {
      auto* me = static_cast<Sampler*>(p);
      if (!gtk_widget_get_mapped(me->window->window())) return G_SOURCE_CONTINUE;
      std::string t = me->window->filesText();
      if (me->texts.empty() || me->texts.back() != t) me->texts.push_back(t);
      int done = -1;
      if (sscanf(t.c_str(), "파일 %d /", &done) == 1) me->shownDone.store(done);
      me->pulsesSeen.store(me->window->pulses());
      // Once the bar has moved, as the user sees it.
      if (!me->shot && me->window->pulses() > 0) {
        gtkKeepScreenshot(me->window->window(), "update-window");
        me->shot = true;
      }
      if (t == "파일 2 / 3" && !me->closeAsked) {
        gtk_window_close(GTK_WINDOW(me->window->window()));
        me->closeAsked = true;
        me->closeTried.store(true);
      } else if (me->closeAsked && !gtk_widget_get_visible(me->window->window())) {
        me->stayedOpen = false;
      }
      return G_SOURCE_CONTINUE;
    }, this);
  }
  ~Sampler() { g_source_remove(source); }
};

// Waits, in real time and for at most a minute, until cond holds: the
// window's main loop may lag far behind the worker on a busy machine, and
// the test is about what the window shows, not how soon.
bool waitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 6000 && !cond(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

TEST(UpdateWindow, ShowsTheFilesDonePulsesAndHoldsAfterTheDownload) {
  // Ten times faster: a step of the work is 60 real milliseconds.
  sy_clock_set_speed(10);
  UpdateWindow window;
  Sampler sampler(&window);
  int64_t workEnded = 0, took = 0;
  bool ok = runWithProgress(
      window,
      [&](ProgressView& v) {
        ProgressEvent e;
        e.kind = ProgressEvent::kStarted;
        e.listed = 3;
        v.post(e);
        e.kind = ProgressEvent::kFileDone;
        for (const char* path : {"bin/a", "data/b", "html/c.html"}) {
          sy_sleep_ms(600);
          e.done++;
          e.path = path;
          v.post(e);
          // Each step is seen before the next, and the close is asked
          // while the download still runs.
          int want = e.done;
          EXPECT_TRUE(waitFor([&] { return sampler.shownDone.load() >= want; })) << want;
          if (want == 2) {
            EXPECT_TRUE(waitFor([&] { return sampler.closeTried.load(); }));
          }
        }
        // The bar has moved at least twice before the download ends.
        EXPECT_TRUE(waitFor([&] { return sampler.pulsesSeen.load() >= 2; }));
        workEnded = sy_clock_ms();
        return true;
      },
      &took);
  int64_t shownAfter = sy_clock_ms() - workEnded;
  EXPECT_TRUE(ok);
  // Every text shown is one of the steps, in order, up to the last.
  const std::vector<std::string> steps = {"", "파일 0 / 3", "파일 1 / 3", "파일 2 / 3", "파일 3 / 3"};
  size_t at = 0;
  for (const std::string& t : sampler.texts) {
    while (at < steps.size() && steps[at] != t) at++;
    EXPECT_LT(at, steps.size()) << t;
  }
  EXPECT_EQ(sampler.texts.back(), "파일 3 / 3");
  EXPECT_TRUE(sampler.shot);
  EXPECT_TRUE(sampler.closeAsked);
  EXPECT_TRUE(sampler.stayedOpen);
  // 1.8 s of work and its hold, at a pulse each 150 ms.
  EXPECT_GE(window.pulses(), 2);
  EXPECT_GE(shownAfter, holdAfterDownloadMs(took));
  EXPECT_FALSE(gtk_widget_get_visible(window.window()));
  sy_clock_set_speed(1);
}

TEST(UpdateWindow, TheMessageDialogShowsItsCaptionAndTextUntilOk) {
  struct Row {
    const char* text;
    bool error;
    GtkMessageType type;
  } rows[] = {{"업데이트 도중 에러가 발생하였습니다. 다시 실행하여 주십시오.", true, GTK_MESSAGE_ERROR},
              {"updapply이(가) 이미 실행 중 입니다.", false, GTK_MESSAGE_INFO}};
  for (const Row& r : rows) {
    std::string title, text;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    int seen = 0;
    GtkDialogScript script([&](GtkWidget* d, int) {
      if (!GTK_IS_MESSAGE_DIALOG(d)) return false;
      seen++;
      title = gtk_window_get_title(GTK_WINDOW(d));
      gchar* t = nullptr;
      g_object_get(d, "text", &t, "message-type", &type, nullptr);
      text = t != nullptr ? t : "";
      g_free(t);
      if (seen == 1) gtkKeepScreenshot(d, r.error ? "update-error" : "update-info");
      gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
      return true;
    });
    showUpdateDialog("조렌 데스크톱 검색", r.text, r.error);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(title, "조렌 데스크톱 검색");
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(type, r.type);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
