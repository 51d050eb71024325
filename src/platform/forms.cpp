#include "forms.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "application.h"
#include "display_text.h"
#include "errors.h"
#include "native.h"
#include "screen.h"
#include "timer.h"

namespace platform {

namespace {

// X has 16-bit coordinates and no empty windows: a size of 0 is kept as such and shown as 1,
// and places far outside the screen stay outside instead of wrapping around.
int ShownSize(std::int32_t value) {
  return std::clamp(value, 1, int(G_MAXSHORT));
}
int ShownPlace(std::int64_t value) {
  return int(std::clamp<std::int64_t>(value, -G_MAXSHORT, G_MAXSHORT));
}

bool IsResizable(TFormBorderStyle style) {
  return style == bsSizeable || style == bsSizeToolWin;
}

GdkWMDecoration Decorations(TFormBorderStyle style, TBorderIcons icons) {
  unsigned decorations = 0;
  switch (style) {
    case bsNone:
      return GdkWMDecoration(0);
    case bsSingle:
    case bsDialog:
    case bsToolWindow:
      decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE;
      break;
    case bsSizeable:
    case bsSizeToolWin:
      decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_RESIZEH;
      break;
  }
  if (icons & biSystemMenu) decorations |= GDK_DECOR_MENU;
  if (icons & biMinimize) decorations |= GDK_DECOR_MINIMIZE;
  if ((icons & biMaximize) && IsResizable(style)) decorations |= GDK_DECOR_MAXIMIZE;
  return GdkWMDecoration(decorations);
}

// Moving and closing are always offered, so a bar can be closed in every style.
GdkWMFunction Functions(TFormBorderStyle style, TBorderIcons icons) {
  unsigned functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (IsResizable(style)) functions |= GDK_FUNC_RESIZE;
  if (icons & biMinimize) functions |= GDK_FUNC_MINIMIZE;
  if ((icons & biMaximize) && IsResizable(style)) functions |= GDK_FUNC_MAXIMIZE;
  return GdkWMFunction(functions);
}

TMouseButton MouseButtonOf(int button) {
  switch (button) {
    case 1:
      return mbLeft;
    case 2:
      return mbMiddle;
    case 3:
      return mbRight;
    case 8:
      return mbExtra1;
    default:
      return mbExtra2;
  }
}

TShiftState ShiftStateOf(unsigned state) {
  TShiftState shift = 0;
  if (state & GDK_SHIFT_MASK) shift |= ssShift;
  if (state & GDK_MOD1_MASK) shift |= ssAlt;
  if (state & GDK_CONTROL_MASK) shift |= ssCtrl;
  if (state & GDK_BUTTON1_MASK) shift |= ssLeft;
  if (state & GDK_BUTTON3_MASK) shift |= ssRight;
  if (state & GDK_BUTTON2_MASK) shift |= ssMiddle;
  return shift;
}

void RequireType(bool matches, std::string_view event, std::string_view handler) {
  if (!matches)
    throw core::Exception("Handler " + std::string(handler) + " does not fit event " +
                          std::string(event));
}

template <class Event>
void Assign(Event& slot, TMethod&& method, const TEventBinding& binding) {
  RequireType(std::holds_alternative<Event>(method), binding.Event, binding.Handler);
  slot = std::get<Event>(std::move(method));
}

// Longer than a window manager takes to move a shown window as asked, or to frame one just shown.
constexpr gint64 kLandingUs = 500'000;

// Whether a mouse button is held down: the user may be dragging a window. One round trip.
bool PointerButtonHeld(GtkWidget* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
  GdkModifierType state{};
  gdk_window_get_device_position(WindowOf(window), gdk_seat_get_pointer(seat), nullptr, nullptr,
                                 &state);
  return state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK |
                  GDK_BUTTON5_MASK);
}

// Far longer than a window manager takes to map a window, short beside the wait of a user who
// has just logged in. A map dropped again is looked at after twice the wait, up to a minute.
constexpr unsigned kMapCheckMs = 1000;
constexpr unsigned kMapCheckMaxMs = 60'000;

}  // namespace

struct TFormEvents {
  static gboolean Delete(GtkWidget*, GdkEvent*, gpointer form) {
    Guard([&] { static_cast<TForm*>(form)->CloseAsked(); });
    return TRUE;  // the window lives on; Close decided what happens
  }

  // Presses and releases on the window's own surface are the form's, and end here: passed on,
  // the toolkit would deliver them to the window a second time.
  static gboolean Pressed(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (event->type == GDK_BUTTON_PRESS && !CameWhileBlocked(event->time))
      Guard([&] {
        static_cast<TForm*>(self)->MouseDown(int(event->button), event->state, int(event->x),
                                             int(event->y));
      });
    return TRUE;
  }

  static gboolean Released(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* form = static_cast<TForm*>(self);
    if (CameWhileBlocked(event->time)) return TRUE;
    const bool was_pressed = form->native_->left_pressed;
    form->native_->left_pressed = false;
    if (event->button == 1 && was_pressed && form->OnClick) Guard([&] { form->OnClick(form); });
    return TRUE;
  }

  static gboolean Configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
    // A hidden window keeps the place and size asked for it until it is shown again.
    if (!gtk_widget_get_mapped(widget)) return FALSE;
    static_cast<TForm*>(self)->WindowConfigured(event->x, event->y, event->width, event->height);
    return FALSE;
  }

  static gboolean PropertyChanged(GtkWidget*, GdkEventProperty* event, gpointer self) {
    if (IsFrameExtentsChange(event)) static_cast<TForm*>(self)->FrameExtentsChanged();
    return FALSE;
  }

  static gboolean Mapped(GtkWidget*, GdkEvent*, gpointer self) {
    auto* form = static_cast<TForm*>(self);
    form->StopMapCheck();
    Guard([&] { form->CheckShownPlace(); });
    return FALSE;
  }

  static gboolean MapCheckDue(gpointer self) {
    auto* form = static_cast<TForm*>(self);
    form->native_->map_check = 0;
    Guard([&] { form->MapAgainIfDropped(); });
    return FALSE;
  }
};

TForm::TForm(TComponent* owner) : TComponent(owner), native_(std::make_unique<Native>()) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref(window);
  native_->window = window;
  native_->layer = LayerSurfaces();
  if (native_->layer) MakeLayerSurface(GTK_WINDOW(window));
  native_->client = gtk_fixed_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(native_->client), "tastrum-form");
  gtk_container_add(GTK_CONTAINER(window), native_->client);
  gtk_widget_show(native_->client);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK);

  g_signal_connect(window, "delete-event", G_CALLBACK(TFormEvents::Delete), this);
  g_signal_connect(window, "button-press-event", G_CALLBACK(TFormEvents::Pressed), this);
  g_signal_connect(window, "button-release-event", G_CALLBACK(TFormEvents::Released), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(TFormEvents::Configure), this);
  g_signal_connect(window, "property-notify-event", G_CALLBACK(TFormEvents::PropertyChanged), this);
  g_signal_connect(window, "map-event", G_CALLBACK(TFormEvents::Mapped), this);
  ApplyLimits();
  ApplySize();
  ApplyPlace();
}

TForm::~TForm() {
  StopMapCheck();
  // The controls let go of their widgets before the window takes them down.
  DestroyComponents();
  gtk_widget_destroy(native_->window);
  g_object_unref(native_->window);
  if (native_->color != nullptr) g_object_unref(native_->color);
}

TMethod TForm::MethodAddress(std::string_view) {
  return {};
}

void TForm::CreateFromDescription() {
  const TFormDescription* description = Description();
  if (description == nullptr) {
    if (Application->RequireFormDescriptions)
      throw core::Exception("Form resource not found for this window class");
  } else {
    SetLeft(description->Left);
    SetTop(description->Top);
    SetWidth(description->ClientWidth);
    SetHeight(description->ClientHeight);
    SetBorderIcons(description->BorderIcons);
    SetBorderStyle(description->BorderStyle);
    SetCaption(description->Caption);
    SetPosition(description->Position);
    for (const TComponentDescription& part : description->Components) {
      TComponent* component = nullptr;
      if (part.ClassName == "TLabel") {
        auto* label = new TLabel(this);
        label->SetParent(this);
        label->SetLeft(part.Left);
        label->SetTop(part.Top);
        label->SetWidth(part.Width);
        label->SetHeight(part.Height);
        label->SetCaption(part.Caption);
        component = label;
      } else if (part.ClassName == "TTimer") {
        auto* timer = new TTimer(this);
        timer->SetEnabled(part.Enabled);
        component = timer;
      } else {
        throw core::Exception("Class " + std::string(part.ClassName) + " not found");
      }
      component->Name = part.Name;
      for (const TEventBinding& binding : part.Events) BindEvent(component, binding);
    }
    for (const TEventBinding& binding : description->Events) BindEvent(this, binding);
  }
  Loaded();
  CreateHandle();
}

void TForm::BindEvent(TComponent* target, const TEventBinding& binding) {
  TMethod method = MethodAddress(binding.Handler);
  if (std::holds_alternative<std::monostate>(method))
    throw core::Exception("Method " + std::string(binding.Handler) + " not found");
  const std::string_view event = binding.Event;
  if (target == this) {
    if (event == "OnCreate") return Assign(OnCreate, std::move(method), binding);
    if (event == "OnShow") return Assign(OnShow, std::move(method), binding);
    if (event == "OnClick") return Assign(OnClick, std::move(method), binding);
    if (event == "OnClose") return Assign(OnClose, std::move(method), binding);
    if (event == "OnMouseDown") return Assign(OnMouseDown, std::move(method), binding);
  } else if (auto* timer = dynamic_cast<TTimer*>(target)) {
    if (event == "OnTimer") return Assign(timer->OnTimer, std::move(method), binding);
  } else if (auto* control = dynamic_cast<TControl*>(target)) {
    if (event == "OnClick") return Assign(control->OnClick, std::move(method), binding);
  }
  throw core::Exception("Event " + std::string(event) + " not found");
}

void TForm::CreateHandle() {
  gtk_widget_realize(native_->window);
  ApplyBorderStyle();
  ApplyTaskbarHint();
}

bool TForm::HandleAllocated() const {
  return gtk_widget_get_realized(native_->window);
}

bool TForm::Active() const {
  return gtk_window_is_active(GTK_WINDOW(native_->window));
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  border_style_ = style;
  ApplyBorderStyle();
  ApplyLimits();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  border_icons_ = icons;
  ApplyBorderStyle();
}

void TForm::ApplyBorderStyle() {
  GdkWindow* window = WindowOf(native_->window);
  if (!IsX11(window)) return;
  Native& n = *native_;
  const gulong functions = Functions(border_style_, border_icons_);
  const gulong decorations = Decorations(border_style_, border_icons_);
  if (n.motif_set && n.motif_functions == functions && n.motif_decorations == decorations) return;
  // Both in one write of the Motif hints (flags, functions, decorations, input mode, status).
  // The toolkit's own calls each read the property back first: a round trip to the X server
  // each, several per window while the bars are built.
  constexpr gulong kFunctionsAndDecorations = 1 | 2;
  const gulong hints[5] = {kFunctionsAndDecorations, functions, decorations, 0, 0};
  const GdkAtom atom = gdk_atom_intern_static_string("_MOTIF_WM_HINTS");
  gdk_property_change(window, atom, atom, 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(hints), 5);
  n.motif_functions = functions;
  n.motif_decorations = decorations;
  n.motif_set = true;
}

void TForm::SetShowInTaskBar(TShowInTaskbar value) {
  show_in_taskbar_ = value;
  ApplyTaskbarHint();
}

void TForm::ApplyTaskbarHint() {
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(native_->window), show_in_taskbar_ == stNever);
}

void TForm::SetCaption(std::string_view caption) {
  caption_ = caption;
  gtk_window_set_title(GTK_WINDOW(native_->window), ToolkitText(core::ShownPart(caption_)).c_str());
}

void TForm::SetColor(TColor color) {
  color_ = color;
  Native& n = *native_;
  GtkStyleContext* style = gtk_widget_get_style_context(n.window);
  if (color & 0xFF000000) {
    // The toolkit's own colours, the default among them: the theme's.
    if (n.color != nullptr) {
      gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(n.color));
      g_clear_object(&n.color);
    }
    return;
  }
  char css[64];
  std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", color & 0xFF,
                (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  if (n.color == nullptr) {
    n.color = gtk_css_provider_new();
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(n.color),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  gtk_css_provider_load_from_data(n.color, css, -1, nullptr);
}

void TForm::SetPosition(TPosition position) {
  position_ = position;
}

// Each setter acts only on a change: a window that is where it is asked to be costs nothing,
// and Left, Top, Width and Height follow the window system (see WindowConfigured).

std::int32_t TForm::Left() const {
  if (!place_moved_ || !gtk_widget_get_mapped(native_->window) || native_->layer) return left_;
  const int left = ShownPlaceNow().first;
  return left != ShownPlace(left_) ? left : left_;
}

std::int32_t TForm::Top() const {
  if (!place_moved_ || !gtk_widget_get_mapped(native_->window) || native_->layer) return top_;
  const int top = ShownPlaceNow().second;
  return top != ShownPlace(top_) ? top : top_;
}

void TForm::SetLeft(std::int32_t value) {
  TakeMovedPlace();
  if (value == left_) return;
  left_ = value;
  ApplyPlace();
}

void TForm::SetTop(std::int32_t value) {
  TakeMovedPlace();
  if (value == top_) return;
  top_ = value;
  ApplyPlace();
}

void TForm::SetPlace(const core::TBarPlace& place, int monitor) {
  if (!native_->layer) {
    SetLeft(place.Left);
    SetTop(place.Top);
    return;
  }
  left_ = place.Left;
  top_ = place.Top;
  native_->place = place;
  native_->monitor = monitor;
  ApplyPlace();
}

void TForm::SetWidth(std::int32_t value) {
  value = std::max(value, 0);
  if (value == width_) return;
  width_ = value;
  ApplyLimits();
  ApplySize();
}

void TForm::SetHeight(std::int32_t value) {
  value = std::max(value, 0);
  if (value == height_) return;
  height_ = value;
  ApplyLimits();
  ApplySize();
}

void TForm::ApplyLimits() {
  // Explicit limits keep the toolkit from growing the window to its children's wishes.
  const bool resizable = IsResizable(border_style_);
  GdkGeometry limits{};
  limits.min_width = resizable ? 1 : ShownSize(width_);
  limits.min_height = resizable ? 1 : ShownSize(height_);
  limits.max_width = resizable ? G_MAXSHORT : ShownSize(width_);
  limits.max_height = resizable ? G_MAXSHORT : ShownSize(height_);
  Native& n = *native_;
  if (n.limits_set && n.limits.min_width == limits.min_width &&
      n.limits.min_height == limits.min_height && n.limits.max_width == limits.max_width &&
      n.limits.max_height == limits.max_height)
    return;
  GtkWindow* window = GTK_WINDOW(n.window);
  // The place is the user's own setting: window managers keep such a place exactly, where
  // they would push a place chosen by the program onto the screen.
  gtk_window_set_geometry_hints(
      window, nullptr, &limits,
      GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_USER_POS));
  // The window stays resizable for the toolkit: a fixed size is the limits' business. A window
  // that the toolkit holds fixed takes the size its children ask for, not the size it is given.
  n.limits = limits;
  n.limits_set = true;
}

void TForm::ApplySize() {
  // A layer surface is as large as its contents ask to be.
  if (native_->layer) {
    gtk_widget_set_size_request(native_->client, ShownSize(width_), ShownSize(height_));
    gtk_window_resize(GTK_WINDOW(native_->window), 1, 1);
    // The surface asks the compositor for the size its window has when it is shown: a window
    // not shown yet is given its size now, not only once it is shown.
    if (GdkWindow* window = WindowOf(native_->window);
        window != nullptr && !gtk_widget_get_mapped(native_->window))
      gdk_window_resize(window, ShownSize(width_), ShownSize(height_));
    return;
  }
  gtk_window_resize(GTK_WINDOW(native_->window), ShownSize(width_), ShownSize(height_));
}

void TForm::ApplyPlace() {
  // On a shown window this moves it now; on a hidden one it is the place it will be shown at.
  Native& n = *native_;
  if (n.layer) {
    // Sent again only on a change: the keeper asks every second. The same index may name a new
    // monitor once an output has gone and come back.
    GdkMonitor* monitor = gdk_display_get_monitor(gtk_widget_get_display(n.window), n.monitor);
    if (n.anchored == std::pair{n.place, monitor}) return;
    AnchorLayerSurface(GTK_WINDOW(n.window), n.monitor, n.place);
    n.anchored = {n.place, monitor};
    return;
  }
  std::int64_t x = left_, y = top_;
  if (gtk_widget_get_mapped(n.window)) {
    if (n.moves_place_client && n.frame) {
      x += n.frame->Left;
      y += n.frame->Top;
    }
    n.asked_place = Native::TAskedPlace{ShownPlace(x), ShownPlace(y), g_get_monotonic_time(),
                                        n.configured_at, PointerButtonHeld(n.window)};
  }
  gtk_window_move(GTK_WINDOW(n.window), ShownPlace(x), ShownPlace(y));
}

void TForm::WindowConfigured(int x, int y, std::int32_t width, std::int32_t height) {
  Native& n = *native_;
  // A window manager may answer a move that it refuses with the place the window keeps (icewm
  // keeps a window off its taskbar); a window seen elsewhere has been moved since.
  if (n.asked_place) n.asked_place->kept = n.asked_place->from == std::pair{x, y};
  n.configured_at = {x, y};
  // A window just shown is first configured with the size the toolkit made it with, before it
  // gets its own; such a size is no one's.
  if (!n.settled && width == ShownSize(width_) && height == ShownSize(height_)) n.settled = true;
  if (!n.settled) return;
  // A layer surface stands where its anchors put it; only its size is news.
  place_moved_ = !n.layer;
  // What the window manager or the user has made of the window is what it is. A value that is
  // shown clamped keeps the form it was asked for while the window shows it.
  if (width != ShownSize(width_)) width_ = width;
  if (height != ShownSize(height_)) height_ = height;
  // A move asked of the shown window is seen landing at once, so that one that landed the
  // wrong way is asked again before anyone looks.
  if (native_->asked_place) TakeMovedPlace();
}

std::pair<int, int> TForm::ShownPlaceNow() const {
  GtkWidget* window = native_->window;
  int left = 0, top = 0;
  // A window without decorations stands where its client does, whatever frame window the
  // window manager keeps around it. Otherwise, with the default north-west gravity, this is
  // the frame's corner, the same corner that gtk_window_move places.
  if (native_->motif_set && native_->motif_decorations == 0)
    gdk_window_get_origin(WindowOf(window), &left, &top);
  else
    gtk_window_get_position(GTK_WINDOW(window), &left, &top);
  return {left, top};
}

void TForm::TakeMovedPlace() {
  // A move asked while the user drags the window is not made: xfwm4 drops it and says nothing,
  // metacity and mutter answer with the place where the window stands. A move that the window
  // manager has neither made nor refused for good is looked at again, and its place asked is no
  // longer taken for the window's own.
  const auto& asked = native_->asked_place;
  const bool unsure = asked && (asked->while_pressed || !asked->kept) &&
                      g_get_monotonic_time() - asked->at >= kLandingUs;
  if (!place_moved_ && !unsure) return;
  place_moved_ = false;
  if (!gtk_widget_get_mapped(native_->window)) return;
  const auto [left, top] = ShownPlaceNow();
  switch (LearnHowMovesLand(left, top)) {
    case TLanding::AskAgain:
      return ApplyPlace();
    case TLanding::NotYet:
      // The place asked stays the window's own until a configure event shows it landed.
      return;
    case TLanding::Landed:
      break;
  }
  if (left != ShownPlace(left_)) left_ = left;
  if (top != ShownPlace(top_)) top_ = top;
}

void TForm::RequestFrameExtents() {
  GdkWindow* window = WindowOf(native_->window);
  // Shown, the window gets its frame reported without a question.
  if (!IsX11(window) || gtk_widget_get_mapped(native_->window)) return;
  if (!native_->motif_set || native_->motif_decorations == 0) return;
  if (WindowManagerAnswersFrameRequests(window)) platform::RequestFrameExtents(window);
}

void TForm::TakeFrameAnswer() {
  GdkWindow* window = WindowOf(native_->window);
  if (IsX11(window) && TakeFrameExtentsChange(window)) FrameExtentsChanged();
}

std::optional<core::TFrameExtents> TForm::FrameExtents() const {
  return native_->frame;
}

void TForm::FrameExtentsChanged() {
  // A window manager may take the report away when the window is hidden; the frame it had is
  // the one it gets back.
  if (!IsX11(WindowOf(native_->window))) return;
  const std::optional<core::TFrameExtents> frame = ReadFrameExtents(WindowOf(native_->window));
  if (!frame) return;
  // The window manager has taken the shown window: sizes from now on are its own.
  if (gtk_widget_get_mapped(native_->window)) native_->settled = true;
  if (frame == native_->frame) return;
  native_->frame = frame;
  if (gtk_widget_get_mapped(native_->window) && OnFrameChange) OnFrameChange(this);
}

TWindowState TForm::WindowState() const {
  GdkWindow* window = WindowOf(native_->window);
  const GdkWindowState state = window != nullptr ? gdk_window_get_state(window) : GdkWindowState(0);
  if (state & GDK_WINDOW_STATE_ICONIFIED) return wsMinimized;
  if (state & GDK_WINDOW_STATE_MAXIMIZED) return wsMaximized;
  return wsNormal;
}

TForm::TLanding TForm::LearnHowMovesLand(int left, int top) {
  Native& n = *native_;
  if (!n.asked_place) return TLanding::Landed;
  const int x = n.asked_place->x, y = n.asked_place->y;
  const gint64 asked_at = n.asked_place->at;
  // Some window managers (i3) put a shown window's client area, not its frame, where a move
  // asks: the frame then lands its own size short of the place. Moves of such a window ask for
  // its client's place from then on; a window manager that does it right turns that off again.
  // A window seen anywhere else in the first moments has not landed yet (the window manager's
  // own configures of a window it has just framed); later, it was kept or dragged elsewhere.
  const core::TFrameExtents frame = n.frame.value_or(core::TFrameExtents{});
  if (frame.Left == 0 && frame.Top == 0) {
    n.asked_place.reset();
    return TLanding::Landed;
  }
  const bool client_placed = left == x - frame.Left && top == y - frame.Top;
  if (!client_placed && (left != x || top != y) && g_get_monotonic_time() - asked_at < kLandingUs)
    return TLanding::NotYet;
  n.asked_place.reset();
  const bool learned = client_placed && !n.moves_place_client;
  if (client_placed || (left == x && top == y)) n.moves_place_client = client_placed;
  return learned ? TLanding::AskAgain : TLanding::Landed;
}

void TForm::SetVisible(bool visible) {
  if (visible == visible_) return;
  if (!visible) {
    TakeMovedPlace();  // where it was is where it comes back
    native_->asked_place.reset();
  }
  visible_ = visible;
  if (!visible) {
    StopMapCheck();
    gtk_widget_hide(native_->window);
    return;
  }
  if (OnShow) OnShow(this);
  if (!visible_) return;  // the handler hid the window again
  if (position_ == poDesktopCenter && Screen != nullptr) {
    left_ = (Screen->DesktopWidth() - width_) / 2;
    top_ = (Screen->DesktopHeight() - height_) / 2;
  }
  // Only remembered by the toolkit while the window is hidden; sent along when it is mapped.
  ApplyLimits();
  ApplySize();
  ApplyPlace();
  native_->settled = false;
  native_->check_shown_place = true;
  gtk_widget_show(native_->window);
  if (IsX11(WindowOf(native_->window))) CheckMapLater(kMapCheckMs);
}

void TForm::CheckShownPlace() {
  // Some window managers map a window that has just been shown where they like, whatever place
  // it asked for (i3: on the monitor that has the focus). Such a window is asked once more.
  Native& n = *native_;
  if (!n.check_shown_place || n.layer || !IsX11(WindowOf(n.window))) return;
  n.check_shown_place = false;
  const auto [left, top] = ShownPlaceNow();
  if (left == ShownPlace(left_) && top == ShownPlace(top_)) return;
  place_moved_ = false;
  ApplyPlace();
}

void TForm::CheckMapLater(unsigned wait_ms) {
  StopMapCheck();
  native_->map_check_ms = wait_ms;
  native_->map_check = g_timeout_add(wait_ms, &TFormEvents::MapCheckDue, this);
}

void TForm::StopMapCheck() {
  if (native_->map_check == 0) return;
  g_source_remove(native_->map_check);
  native_->map_check = 0;
}

void TForm::MapAgainIfDropped() {
  GdkWindow* window = WindowOf(native_->window);
  if (!visible_ || !IsX11(window) || MappedOnServer(window)) return;
  // Minimised at once, or still being framed: the window manager has it.
  if (TakenByWindowManager(window)) return;
  if (WindowManagerRuns(window)) SendMapRequest(window);
  // A window manager still starting drops this one too; one that starts later needs it.
  CheckMapLater(std::min(native_->map_check_ms * 2, kMapCheckMaxMs));
}

void TForm::Show() {
  SetVisible(true);
  if (!visible_ || WindowOf(native_->window) == nullptr) return;
  if (WindowState() == wsMinimized) gtk_window_deiconify(GTK_WINDOW(native_->window));
  gdk_window_raise(WindowOf(native_->window));
}

void TForm::Hide() {
  SetVisible(false);
}

void TForm::CloseAsked() {
  // Nobody closes a layer surface but the compositor, when its output goes away: the window is
  // hidden, and shown again with the output, as a window of a monitor unplugged.
  if (native_->layer) return SetVisible(false);
  Close();
}

void TForm::Close() {
  const bool is_main = Application != nullptr && Application->MainForm() == this;
  TCloseAction action = is_main ? caFree : caHide;
  if (OnClose) OnClose(this, action);
  // No handler of this program changes the preset, so a bar is hidden and the main window ends
  // the application; caNone keeps the window as it is.
  if (action == caHide) Hide();
  if (action == caFree && is_main) Application->Terminate();
}

void TForm::Repaint() {
  // Drawn at the next frame, which the pending events that follow let happen.
  if (WindowOf(native_->window) == nullptr) return;
  gtk_widget_queue_draw(native_->window);
  gdk_display_flush(gtk_widget_get_display(native_->window));
}

void TForm::MouseDown(int button, unsigned state, int x, int y) {
  if (button == 1) native_->left_pressed = true;
  if (OnMouseDown) OnMouseDown(this, MouseButtonOf(button), ShiftStateOf(state), x, y);
}

}  // namespace platform
