#include "timer.h"

#include <gtk/gtk.h>

#include "application.h"

namespace platform {

TTimer::~TTimer() {
  if (source_ != 0) g_source_remove(source_);
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::Restart() {
  if (source_ != 0) {
    g_source_remove(source_);
    source_ = 0;
  }
  // Ticks come only from a running event loop; GLib counts the next interval from the moment a
  // tick was delivered, so a late tick comes once and missed ones are not made up.
  if (enabled_ && interval_ > 0) source_ = g_timeout_add(interval_, &TTimer::Tick, this);
}

int TTimer::Tick(void* self) {
  auto* timer = static_cast<TTimer*>(self);
  Guard([&] {
    if (timer->OnTimer) timer->OnTimer(timer);
  });
  return TRUE;
}

}  // namespace platform
