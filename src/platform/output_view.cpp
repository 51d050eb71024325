#include "output_view.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace platform {

namespace {

// Longer rows are broken: Pango lays out a very long line slowly, and nobody reads it sideways.
constexpr std::size_t kRowCharacters = 500;
constexpr int kPad = 4;

struct ViewData {
  std::string text;
  std::vector<std::uint32_t> rows;  // where each row starts
  std::size_t widest = 0;           // characters of the widest row, at most
  int measured_width = 0;           // the widest row drawn so far, in pixels
  GtkAdjustment* h = nullptr;
  GtkAdjustment* v = nullptr;
  PangoLayout* layout = nullptr;
  int row_height = 0;  // 0 until measured
  int char_width = 1;
  std::size_t anchor = 0;  // the selection, as byte positions
  std::size_t cursor = 0;
  bool selecting = false;
  long characters = -1;  // counted when an assistive tool first asks
};

struct OutputView {
  GtkWidget widget;
  ViewData* data;
};

struct OutputViewClass {
  GtkWidgetClass parent_class;
  void (*set_scroll_adjustments)(OutputView* view, GtkAdjustment* h, GtkAdjustment* v);
};

ViewData& Data(GtkWidget* widget) {
  return *reinterpret_cast<OutputView*>(widget)->data;
}
gpointer g_parent_class = nullptr;

void IndexRows(ViewData& d) {
  const char* const s = d.text.data();
  const std::size_t n = d.text.size();
  std::size_t pos = 0;
  do {
    d.rows.push_back(std::uint32_t(pos));
    const char* newline = static_cast<const char*>(std::memchr(s + pos, '\n', n - pos));
    const std::size_t end = newline != nullptr ? std::size_t(newline - s) : n;
    if (end - pos > kRowCharacters) {
      std::size_t characters = 0;
      for (std::size_t i = pos; i < end; ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (characters == kRowCharacters) {
          d.rows.push_back(std::uint32_t(i));
          characters = 0;
        }
        ++characters;
      }
      d.widest = std::max(d.widest, kRowCharacters);
    } else {
      d.widest = std::max(d.widest, end - pos);  // bytes: at least the characters
    }
    pos = end + 1;
  } while (pos < n);
}

std::size_t RowStart(const ViewData& d, std::size_t row) {
  return d.rows[row];
}

// The end of a row's text, without its line feed.
std::size_t RowEnd(const ViewData& d, std::size_t row) {
  std::size_t end = row + 1 < d.rows.size() ? d.rows[row + 1] : d.text.size();
  if (end > d.rows[row] && d.text[end - 1] == '\n') --end;
  return end;
}

void SetRowText(ViewData& d, std::size_t row) {
  const std::size_t start = RowStart(d, row);
  pango_layout_set_text(d.layout, d.text.data() + start, int(RowEnd(d, row) - start));
}

void Measure(GtkWidget* widget) {
  ViewData& d = Data(widget);
  if (d.layout == nullptr) d.layout = gtk_widget_create_pango_layout(widget, nullptr);
  pango_layout_set_font_description(d.layout, widget->style->font_desc);
  pango_layout_set_text(d.layout, "0", 1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(d.layout, &width, &height);
  d.row_height = std::max(1, height);
  d.char_width = std::max(1, width);
}

void UpdateAdjustments(GtkWidget* widget) {
  ViewData& d = Data(widget);
  if (d.row_height == 0) Measure(widget);
  const auto update = [](GtkAdjustment* adjustment, double content, double page, double step) {
    const double upper = std::max(content, page);
    const double value = std::clamp(adjustment->value, 0.0, upper - page);
    adjustment->lower = 0;
    adjustment->upper = upper;
    adjustment->page_size = page;
    adjustment->step_increment = step;
    adjustment->page_increment = std::max(step, page * 0.9);
    gtk_adjustment_changed(adjustment);
    if (value != adjustment->value) gtk_adjustment_set_value(adjustment, value);
  };
  const double width = double(std::max<std::size_t>(d.widest * d.char_width, d.measured_width));
  update(d.h, width + 2 * kPad, widget->allocation.width, d.char_width);
  update(d.v, double(d.rows.size()) * d.row_height + 2 * kPad, widget->allocation.height,
         d.row_height);
}

void Redraw(GtkAdjustment*, gpointer widget) {
  if (gtk_widget_get_realized(GTK_WIDGET(widget)))
    gdk_window_invalidate_rect(GTK_WIDGET(widget)->window, nullptr, FALSE);
}

GtkAdjustment* TakeAdjustment(GtkWidget* widget, GtkAdjustment* old, GtkAdjustment* given) {
  if (given == nullptr) given = GTK_ADJUSTMENT(gtk_adjustment_new(0, 0, 0, 0, 0, 0));
  if (given == old) return old;
  if (old != nullptr) {
    g_signal_handlers_disconnect_by_func(old, gpointer(Redraw), widget);
    g_object_unref(old);
  }
  g_object_ref_sink(given);
  g_signal_connect(given, "value-changed", G_CALLBACK(Redraw), widget);
  return given;
}

void SetScrollAdjustments(OutputView* view, GtkAdjustment* h, GtkAdjustment* v) {
  GtkWidget* widget = &view->widget;
  ViewData& d = Data(widget);
  d.h = TakeAdjustment(widget, d.h, h);
  d.v = TakeAdjustment(widget, d.v, v);
  UpdateAdjustments(widget);
}

void Realize(GtkWidget* widget) {
  gtk_widget_set_realized(widget, TRUE);
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.x = widget->allocation.x;
  attributes.y = widget->allocation.y;
  attributes.width = widget->allocation.width;
  attributes.height = widget->allocation.height;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(widget);
  attributes.colormap = gtk_widget_get_colormap(widget);
  attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK |
                          GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK |
                          GDK_POINTER_MOTION_HINT_MASK | GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK;
  widget->window = gdk_window_new(gtk_widget_get_parent_window(widget), &attributes,
                                  GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL | GDK_WA_COLORMAP);
  gdk_window_set_user_data(widget->window, widget);
  widget->style = gtk_style_attach(widget->style, widget->window);
  gdk_window_set_background(widget->window, &widget->style->base[GTK_STATE_NORMAL]);
}

void StyleSet(GtkWidget* widget, GtkStyle*) {
  if (gtk_widget_get_realized(widget))
    gdk_window_set_background(widget->window, &widget->style->base[GTK_STATE_NORMAL]);
  ViewData& d = Data(widget);
  if (d.layout != nullptr) pango_layout_context_changed(d.layout);
  d.row_height = 0;
  if (d.h != nullptr) UpdateAdjustments(widget);
}

void SizeRequest(GtkWidget*, GtkRequisition* requisition) {
  requisition->width = 1;
  requisition->height = 1;
}

void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  widget->allocation = *allocation;
  if (gtk_widget_get_realized(widget)) {
    gdk_window_move_resize(widget->window, allocation->x, allocation->y, allocation->width,
                           allocation->height);
  }
  if (Data(widget).h != nullptr) UpdateAdjustments(widget);
}

std::pair<std::size_t, std::size_t> Selection(const ViewData& d) {
  return std::minmax(d.anchor, d.cursor);
}

gboolean Expose(GtkWidget* widget, GdkEventExpose* event) {
  if (event->window != widget->window) return FALSE;
  ViewData& d = Data(widget);
  if (d.row_height == 0) Measure(widget);
  const int top = int(d.v->value);
  const int left = int(d.h->value);
  const long first = std::max(0L, long(event->area.y + top - kPad) / d.row_height);
  const long last = std::min(long(d.rows.size()) - 1,
                             long(event->area.y + event->area.height + top - kPad) / d.row_height);
  const GtkStateType selected_state =
      gtk_widget_has_focus(widget) ? GTK_STATE_SELECTED : GTK_STATE_ACTIVE;
  GdkGC* text_gc = widget->style->text_gc[GTK_STATE_NORMAL];
  GdkGC* selected_gc = widget->style->text_gc[selected_state];
  const auto [from, to] = Selection(d);
  bool wider = false;
  for (long row = first; row <= last; ++row) {
    const int x = kPad - left;
    const int y = kPad + int(row) * d.row_height - top;
    SetRowText(d, std::size_t(row));
    int width = 0;
    pango_layout_get_pixel_size(d.layout, &width, nullptr);
    if (width > d.measured_width) {
      d.measured_width = width;
      wider = true;
    }
    const std::size_t start = RowStart(d, std::size_t(row));
    const std::size_t end = RowEnd(d, std::size_t(row));
    // The part of the selection on this row; a selected line end shows as a little more.
    const std::size_t a = std::clamp(from, start, end);
    const std::size_t b = std::clamp(to, start, end);
    const bool line_end_selected = to > end && from <= end;
    if (a == b && !line_end_selected) {
      gdk_draw_layout(widget->window, text_gc, x, y, d.layout);
      continue;
    }
    PangoRectangle pa, pb;
    pango_layout_index_to_pos(d.layout, int(a - start), &pa);
    pango_layout_index_to_pos(d.layout, int(b - start), &pb);
    GdkRectangle box{
        x + PANGO_PIXELS(pa.x), y,
        PANGO_PIXELS(pb.x) - PANGO_PIXELS(pa.x) + (line_end_selected ? d.char_width : 0),
        d.row_height};
    gdk_draw_rectangle(widget->window, widget->style->base_gc[selected_state], TRUE, box.x, box.y,
                       box.width, box.height);
    gdk_draw_layout(widget->window, text_gc, x, y, d.layout);
    gdk_gc_set_clip_rectangle(selected_gc, &box);
    gdk_draw_layout(widget->window, selected_gc, x, y, d.layout);
    gdk_gc_set_clip_rectangle(selected_gc, nullptr);
  }
  if (wider) UpdateAdjustments(widget);
  return FALSE;
}

// The byte position under a point of the window.
std::size_t PositionAt(GtkWidget* widget, int x, int y) {
  ViewData& d = Data(widget);
  if (d.row_height == 0) Measure(widget);
  const int content_y = y + int(d.v->value) - kPad;
  if (content_y < 0) return 0;
  const std::size_t row = std::size_t(content_y / d.row_height);
  if (row >= d.rows.size()) return d.text.size();
  SetRowText(d, row);
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(d.layout, (x + int(d.h->value) - kPad) * PANGO_SCALE, 0, &index,
                           &trailing);
  const char* p = d.text.data() + RowStart(d, row) + index;
  for (; trailing > 0; --trailing) p = g_utf8_next_char(p);
  return std::min(std::size_t(p - d.text.data()), RowEnd(d, row));
}

void Offer(GtkWidget* widget, GdkAtom selection) {
  const ViewData& d = Data(widget);
  const auto [from, to] = Selection(d);
  if (from == to) return;
  gtk_clipboard_set_text(gtk_widget_get_clipboard(widget, selection), d.text.data() + from,
                         int(to - from));
}

gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event) {
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  gtk_widget_grab_focus(widget);
  ViewData& d = Data(widget);
  d.anchor = d.cursor = PositionAt(widget, int(event->x), int(event->y));
  d.selecting = true;
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean Motion(GtkWidget* widget, GdkEventMotion* event) {
  ViewData& d = Data(widget);
  if (!d.selecting) return FALSE;
  int x = int(event->x), y = int(event->y);
  if (event->is_hint) gdk_window_get_pointer(widget->window, &x, &y, nullptr);
  // Dragging past an edge scrolls on.
  if (y < 0) gtk_adjustment_set_value(d.v, std::max(0.0, d.v->value - d.row_height));
  if (y > widget->allocation.height) {
    gtk_adjustment_set_value(d.v, std::min(d.v->upper - d.v->page_size, d.v->value + d.row_height));
  }
  d.cursor = PositionAt(widget, x, y);
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean ButtonRelease(GtkWidget* widget, GdkEventButton* event) {
  ViewData& d = Data(widget);
  if (event->button != 1 || !d.selecting) return FALSE;
  d.selecting = false;
  Offer(widget, GDK_SELECTION_PRIMARY);
  return TRUE;
}

gboolean KeyPress(GtkWidget* widget, GdkEventKey* event) {
  ViewData& d = Data(widget);
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  const auto scroll_to = [&](double value) {
    gtk_adjustment_set_value(d.v, std::clamp(value, 0.0, d.v->upper - d.v->page_size));
    return TRUE;
  };
  switch (event->keyval) {
    case GDK_KEY_c:
    case GDK_KEY_C:
    case GDK_KEY_Insert:
      if (!control) return FALSE;
      Offer(widget, GDK_SELECTION_CLIPBOARD);
      return TRUE;
    case GDK_KEY_a:
    case GDK_KEY_A:
      if (!control) return FALSE;
      d.anchor = 0;
      d.cursor = d.text.size();
      Offer(widget, GDK_SELECTION_PRIMARY);
      gtk_widget_queue_draw(widget);
      return TRUE;
    case GDK_KEY_Up:
      return scroll_to(d.v->value - d.v->step_increment);
    case GDK_KEY_Down:
      return scroll_to(d.v->value + d.v->step_increment);
    case GDK_KEY_Page_Up:
      return scroll_to(d.v->value - d.v->page_increment);
    case GDK_KEY_Page_Down:
      return scroll_to(d.v->value + d.v->page_increment);
    case GDK_KEY_Home:
      return control ? scroll_to(0) : FALSE;
    case GDK_KEY_End:
      return control ? scroll_to(d.v->upper) : FALSE;
    default:
      return FALSE;
  }
}

gboolean FocusChange(GtkWidget* widget, GdkEventFocus*) {
  gtk_widget_queue_draw(widget);  // the selection's colour follows the focus
  return FALSE;
}

void Destroy(GtkObject* object) {
  ViewData& d = Data(GTK_WIDGET(object));
  for (GtkAdjustment** adjustment : {&d.h, &d.v}) {
    if (*adjustment == nullptr) continue;
    g_signal_handlers_disconnect_by_func(*adjustment, gpointer(Redraw), object);
    g_object_unref(*adjustment);
    *adjustment = nullptr;
  }
  GTK_OBJECT_CLASS(g_parent_class)->destroy(object);
}

void Finalize(GObject* object) {
  OutputView* view = reinterpret_cast<OutputView*>(object);
  if (view->data->layout != nullptr) g_object_unref(view->data->layout);
  delete view->data;
  view->data = nullptr;
  G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

// ---- what assistive tools see: a text

GtkWidget* AccessibleWidget(gpointer accessible) {
  return GTK_ACCESSIBLE(accessible)->widget;
}

// Character counts and positions; the text is valid UTF-8.
std::size_t ByteAt(ViewData& d, gint characters) {
  if (d.characters < 0) d.characters = g_utf8_strlen(d.text.data(), gssize(d.text.size()));
  const long n = std::clamp<long>(characters, 0, d.characters);
  if (std::size_t(d.characters) == d.text.size()) return std::size_t(n);  // all ASCII
  return std::size_t(g_utf8_offset_to_pointer(d.text.data(), n) - d.text.data());
}

gchar* GetText(AtkText* text, gint start, gint end) {
  GtkWidget* widget = AccessibleWidget(text);
  if (widget == nullptr) return nullptr;
  ViewData& d = Data(widget);
  const std::size_t from = ByteAt(d, start);
  const std::size_t to = end < 0 ? d.text.size() : std::max(from, ByteAt(d, end));
  return g_strndup(d.text.data() + from, to - from);
}

gint GetCharacterCount(AtkText* text) {
  GtkWidget* widget = AccessibleWidget(text);
  if (widget == nullptr) return 0;
  ViewData& d = Data(widget);
  ByteAt(d, 0);
  return gint(std::min<long>(d.characters, G_MAXINT));
}

gunichar GetCharacterAtOffset(AtkText* text, gint offset) {
  GtkWidget* widget = AccessibleWidget(text);
  if (widget == nullptr) return 0;
  ViewData& d = Data(widget);
  const std::size_t at = ByteAt(d, offset);
  return at < d.text.size() ? g_utf8_get_char(d.text.data() + at) : 0;
}

gint GetCaretOffset(AtkText*) {
  return 0;
}

void InitText(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_text = GetText;
  text->get_character_count = GetCharacterCount;
  text->get_character_at_offset = GetCharacterAtOffset;
  text->get_caret_offset = GetCaretOffset;
}

gpointer g_accessible_parent_class = nullptr;

void InitializeAccessible(AtkObject* accessible, gpointer widget) {
  ATK_OBJECT_CLASS(g_accessible_parent_class)->initialize(accessible, widget);
  accessible->role = ATK_ROLE_TEXT;
}

void InitAccessibleClass(gpointer klass, gpointer) {
  g_accessible_parent_class = g_type_class_peek_parent(klass);
  ATK_OBJECT_CLASS(klass)->initialize = InitializeAccessible;
}

// Derived from the type that the loaded accessibility module gives plain widgets, so the view
// sits in the tree like any widget; without such a module there is nothing to derive from.
GType AccessibleType() {
  static GType type = 0;
  if (type != 0) return type;
  AtkObjectFactory* factory = atk_registry_get_factory(atk_get_default_registry(), GTK_TYPE_WIDGET);
  const GType parent = atk_object_factory_get_accessible_type(factory);
  if (!g_type_is_a(parent, GTK_TYPE_ACCESSIBLE)) return G_TYPE_INVALID;
  GTypeQuery query{};
  g_type_query(parent, &query);
  GTypeInfo info{};
  info.class_size = guint16(query.class_size);
  info.class_init = InitAccessibleClass;
  info.instance_size = guint16(query.instance_size);
  type = g_type_register_static(parent, "TastrumOutputViewAccessible", &info, GTypeFlags(0));
  const GInterfaceInfo text_info{InitText, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_TEXT, &text_info);
  return type;
}

AtkObject* GetAccessible(GtkWidget* widget) {
  static GQuark key = g_quark_from_static_string("tastrum-output-view-accessible");
  if (auto* existing = static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(widget), key)))
    return existing;
  const GType type = AccessibleType();
  if (type == G_TYPE_INVALID) return GTK_WIDGET_CLASS(g_parent_class)->get_accessible(widget);
  AtkObject* accessible = ATK_OBJECT(g_object_new(type, nullptr));
  atk_object_initialize(accessible, widget);
  g_object_set_qdata_full(G_OBJECT(widget), key, accessible, g_object_unref);
  return accessible;
}

// ---- the type

void InitClass(gpointer klass, gpointer) {
  g_parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  GTK_OBJECT_CLASS(klass)->destroy = Destroy;
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->realize = Realize;
  widget->style_set = StyleSet;
  widget->size_request = SizeRequest;
  widget->size_allocate = SizeAllocate;
  widget->expose_event = Expose;
  widget->button_press_event = ButtonPress;
  widget->motion_notify_event = Motion;
  widget->button_release_event = ButtonRelease;
  widget->key_press_event = KeyPress;
  widget->focus_in_event = FocusChange;
  widget->focus_out_event = FocusChange;
  widget->get_accessible = GetAccessible;
  static_cast<OutputViewClass*>(klass)->set_scroll_adjustments = SetScrollAdjustments;
  // A scrolled window hands its adjustments over by this signal; the generic marshaller serves.
  widget->set_scroll_adjustments_signal =
      g_signal_new("set-scroll-adjustments", G_TYPE_FROM_CLASS(klass),
                   GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                   G_STRUCT_OFFSET(OutputViewClass, set_scroll_adjustments), nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 2, GTK_TYPE_ADJUSTMENT, GTK_TYPE_ADJUSTMENT);
}

void InitInstance(GTypeInstance* instance, gpointer) {
  OutputView* view = reinterpret_cast<OutputView*>(instance);
  view->data = new ViewData();
  gtk_widget_set_can_focus(&view->widget, TRUE);
}

GType OutputViewType() {
  static GType type = 0;
  if (type == 0) {
    GTypeInfo info{};
    info.class_size = sizeof(OutputViewClass);
    info.class_init = InitClass;
    info.instance_size = sizeof(OutputView);
    info.instance_init = InitInstance;
    type = g_type_register_static(GTK_TYPE_WIDGET, "TastrumOutputView", &info, GTypeFlags(0));
  }
  return type;
}

}  // namespace

GtkWidget* NewOutputView(std::string text) {
  // Rows are found by 32-bit positions; the runner keeps far less than that.
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max() - 1;
  if (text.size() > kMax) {
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  GtkWidget* widget = GTK_WIDGET(g_object_new(OutputViewType(), nullptr));
  ViewData& d = Data(widget);
  d.text = std::move(text);
  IndexRows(d);
  PangoFontDescription* font = pango_font_description_from_string(kOutputFontFamily);
  gtk_widget_modify_font(widget, font);
  pango_font_description_free(font);
  return widget;
}

}  // namespace platform
