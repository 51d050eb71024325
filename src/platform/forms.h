#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "component.h"
#include "controls.h"
#include "layout.h"

namespace platform {

// "OnClick" = "FormClick": an event of the form or of a component, bound to a handler by name.
struct TEventBinding {
  std::string_view Event;
  std::string_view Handler;
};

// A child component of a form description: "TLabel" or "TTimer".
struct TComponentDescription {
  std::string_view ClassName;
  std::string_view Name;
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::string_view Caption;
  bool Enabled = true;
  std::vector<TEventBinding> Events;
};

// The design values of a window: applied when the window is created, before its OnCreate runs.
struct TFormDescription {
  std::string_view ClassName;
  std::int32_t Left = 0, Top = 0;
  std::int32_t ClientWidth = 0, ClientHeight = 0;
  TBorderIcons BorderIcons = 0;
  TFormBorderStyle BorderStyle = bsSizeable;
  std::string_view Caption;
  TPosition Position = poDesigned;
  std::vector<TEventBinding> Events;
  std::vector<TComponentDescription> Components;
};

// One published handler of form class F, found by its name.
template <class F>
struct TPublished {
  using Notify = void (F::*)(TObject*);
  using Close = void (F::*)(TObject*, TCloseAction&);
  using Mouse = void (F::*)(TObject*, TMouseButton, TShiftState, int, int);
  constexpr TPublished(std::string_view name, Notify m) : Name(name), notify(m) {}
  constexpr TPublished(std::string_view name, Close m) : Name(name), close(m) {}
  constexpr TPublished(std::string_view name, Mouse m) : Name(name), mouse(m) {}
  std::string_view Name;
  Notify notify = nullptr;
  Close close = nullptr;
  Mouse mouse = nullptr;
};

template <class F, std::size_t N>
TMethod FindPublished(F* self, const TPublished<F> (&table)[N], std::string_view name) {
  for (const auto& entry : table) {
    if (entry.Name != name) continue;
    if (entry.notify) return TNotifyEvent([self, m = entry.notify](TObject* s) { (self->*m)(s); });
    if (entry.close)
      return TCloseEvent(
          [self, m = entry.close](TObject* s, TCloseAction& a) { (self->*m)(s, a); });
    return TMouseEvent([self, m = entry.mouse](TObject* s, TMouseButton b, TShiftState st, int x,
                                               int y) { (self->*m)(s, b, st, x, y); });
  }
  return {};
}

// A top-level window. Its size is the size of its client area; its place is that of its frame.
class TForm : public TComponent {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnClick;
  TCloseEvent OnClose;
  TMouseEvent OnMouseDown;

  void SetBorderStyle(TFormBorderStyle style);
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderIcons(TBorderIcons icons);
  TBorderIcons BorderIcons() const { return border_icons_; }
  void SetShowInTaskBar(TShowInTaskbar value);
  TShowInTaskbar ShowInTaskBar() const { return show_in_taskbar_; }
  void SetCaption(std::string_view caption);
  const std::string& Caption() const { return caption_; }
  void SetColor(TColor color);
  TColor Color() const { return color_; }
  void SetPosition(TPosition position);

  // A value equal to the present one sends nothing to the window system. While the window is
  // shown, the values follow where the window manager or the user puts it.
  void SetLeft(std::int32_t value);
  void SetTop(std::int32_t value);
  // Below 0 counts as 0.
  void SetWidth(std::int32_t value);
  void SetHeight(std::int32_t value);
  std::int32_t Left() const;
  std::int32_t Top() const;
  // Places the window where the placement rule puts it on monitor `monitor` (the display
  // system's index): an X11 window by its frame's corner (Left, then Top), a layer surface by
  // its distances from the monitor's edges, which the compositor keeps.
  void SetPlace(const core::TBarPlace& place, int monitor);
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

  // Asks the window manager what frame the window will get, and goes on without waiting: for a
  // window with decorations that is not shown yet, where a window manager runs that answers.
  void RequestFrameExtents();
  // Takes an answer to that question that has come meanwhile, without waiting for one.
  void TakeFrameAnswer();
  // The window manager's frame around the window, once it has reported one: when asked, or
  // when it shows the window. None without a window manager.
  std::optional<core::TFrameExtents> FrameExtents() const;
  // Runs when the window manager reports another frame for the shown window than it had.
  TNotifyEvent OnFrameChange;

  // Showing runs OnShow first, each time; a window that the handler hides again never appears.
  void SetVisible(bool visible);
  // A minimised window is still visible.
  bool Visible() const { return visible_; }
  TWindowState WindowState() const;
  void Show();  // visible, raised, and restored when minimised
  void Hide();
  // Runs OnClose with the preset action: caFree for the main window (ends the application),
  // caHide for any other (hides it).
  void Close();
  // Draws pending changes at once.
  void Repaint();
  bool HandleAllocated() const;
  bool Active() const;

 protected:
  virtual const TFormDescription* Description() const { return nullptr; }
  virtual TMethod MethodAddress(std::string_view name);
  // Runs after the description has made the components and before OnCreate.
  virtual void Loaded() {}

 private:
  friend class TApplication;
  friend class TControl;
  friend struct TFormAccess;
  friend struct TFormEvents;
  struct Native;
  void CreateFromDescription();
  void BindEvent(TComponent* target, const TEventBinding& binding);
  void CreateHandle();
  void ApplyBorderStyle();
  void ApplyLimits();
  void ApplySize();
  void ApplyPlace();
  void ApplyTaskbarHint();
  void MouseDown(int button, unsigned state, int x, int y);
  // The window system asks the window to close.
  void CloseAsked();
  // The window system reports the client's place on the screen and its size: the window may
  // have moved.
  void WindowConfigured(int x, int y, std::int32_t width, std::int32_t height);
  // Where the window system has the shown window: its frame's corner, or its client's for a
  // window without decorations. Asks the X server: several round trips.
  std::pair<int, int> ShownPlaceNow() const;
  // Takes the window's place from the window system, when it may have moved since last taken.
  void TakeMovedPlace();
  // Compares where the shown window is with the last move asked of it. AskAgain when it
  // landed with its client where its frame was asked: moves ask for the client's place from
  // then on, and the one that landed wrong is to be asked again.
  enum class TLanding { Landed, NotYet, AskAgain };
  TLanding LearnHowMovesLand(int left, int top);
  // The window manager reports a frame.
  void FrameExtentsChanged();
  // A window manager that is starting may drop the map request of a window shown meanwhile:
  // the window stays unmapped for good. A shown window not mapped after a while is mapped
  // again; the check is dropped once the window is mapped or hidden.
  void CheckMapLater(unsigned wait_ms);
  void StopMapCheck();
  // Once the shown window is mapped: asks again for its place where it stands elsewhere.
  void CheckShownPlace();
  void MapAgainIfDropped();

  std::unique_ptr<Native> native_;
  TFormBorderStyle border_style_ = bsSizeable;
  TBorderIcons border_icons_ = biSystemMenu | biMinimize | biMaximize;
  TShowInTaskbar show_in_taskbar_ = stDefault;
  std::string caption_;
  TColor color_ = clDefault;
  TPosition position_ = poDesigned;
  // The place is asked of the window system only when needed after a move: asking takes
  // several round trips, and a window is configured several times while it is mapped.
  std::int32_t left_ = 0, top_ = 0;
  bool place_moved_ = false;
  std::int32_t width_ = 320, height_ = 240;
  bool visible_ = false;
};

}  // namespace platform
