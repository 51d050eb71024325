#pragma once

#include <cstdint>

#include "component.h"

namespace platform {

// Ticks through the event loop. A tick that falls due while the loop is blocked comes once,
// late; the next one falls due one interval after it was delivered.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner) : TComponent(owner) {}
  ~TTimer() override;

  TNotifyEvent OnTimer;

  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  std::uint32_t Interval() const { return interval_; }

 private:
  static int Tick(void* self);
  void Restart();
  bool enabled_ = true;
  std::uint32_t interval_ = 1000;
  unsigned source_ = 0;
};

}  // namespace platform
