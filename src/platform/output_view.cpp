/*
 * Shows a fixed text as a read-only, scrollable GTK widget, drawing only the rows the clip touches
 * and laying out just a part of very long ones. NewOutputView hands the text to the new instance
 * through a global; from then on a ViewData behind the widget holds the text, scroll adjustments,
 * selection and one shared Pango layout. That layout keeps only the text last given to it, so
 * drawing, hit testing and the extents query each pick a row's Slice, lay it out, and then ask for
 * positions. Font sizes are measured lazily and again after a style change, and feed the
 * adjustments, whose value changes redraw the view. Positions are bytes in the text, except
 * towards assistive tools, which count characters.
 */
#include "output_view.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "display_text.h"
#include "text_rows.h"

namespace platform {

namespace {

// Pixels left free on each side of the text. Content sizes include it twice, and every change
// between widget and text coordinates must add or take it off once.
constexpr int kPad = 4;
// Rows up to this long are laid out whole; of a longer one only the columns on the screen are,
// since Pango takes long over a line of megabytes.
constexpr std::size_t kWholeRowBytes = 4096;
// Columns laid out beyond each edge of the screen in a long row, so that the cut ends stay out of
// sight where characters are not exactly char_width wide.
constexpr std::size_t kSliceMarginColumns = 16;

// The text and its row index are const, so byte positions kept in the selection stay valid for the
// life of the view. Members are initialised in the order declared: text must stay before rows,
// which is built from the member and not from the moved-from argument.
struct ViewData {
  explicit ViewData(std::string&& given) : text(std::move(given)), rows(text) {}
  const std::string text;
  const core::TTextRows rows;
  int measured_width = 0;  // the widest row drawn so far, in pixels
  // Each adjustment is a reference of the view's own, taken in SetAdjustment and dropped in
  // Dispose; null before the one and after the other, so users must check.
  GtkAdjustment* h = nullptr;
  GtkAdjustment* v = nullptr;
  GtkScrollablePolicy h_policy = GTK_SCROLL_MINIMUM;
  GtkScrollablePolicy v_policy = GTK_SCROLL_MINIMUM;
  // Shared by measuring, drawing and hit testing. Measure leaves "0" in it, so a row must be laid
  // out after Measured is called, not before.
  PangoLayout* layout = nullptr;
  int row_height = 0;  // 0 until measured
  // The width of "0" in pixels. It is a divisor in SliceOf and so never less than 1.
  int char_width = 1;
  // The anchor stays where the button went down and the cursor follows the pointer, so either may
  // be the larger; Selection puts them in order.
  std::size_t anchor = 0;  // the selection, as byte positions
  std::size_t cursor = 0;
  bool selecting = false;
  std::optional<std::size_t> characters;  // counted when an assistive tool first asks
};

// The widget must come first: GObject and the casts here treat a pointer to the instance as a
// pointer to its GtkWidget. GObject allocates the memory without running C++ constructors, so the
// C++ members live behind a pointer that Finalize deletes.
struct OutputView {
  GtkWidget widget;
  ViewData* data;
};

struct OutputViewClass {
  GtkWidgetClass parent_class;
};

// Numbering starts at 1, as GObject reserves property id 0.
enum Property { kPropHAdjustment = 1, kPropVAdjustment, kPropHPolicy, kPropVPolicy };

ViewData& Data(GtkWidget* widget) {
  return *reinterpret_cast<OutputView*>(widget)->data;
}
gpointer g_parent_class = nullptr;

// Takes the row height and column width from a laid out "0". Both are held to at least 1, since
// they are divided by and a row_height of 0 means not measured.
void Measure(GtkWidget* widget) {
  ViewData& d = Data(widget);
  if (d.layout == nullptr) d.layout = gtk_widget_create_pango_layout(widget, nullptr);
  pango_layout_set_text(d.layout, "0", 1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(d.layout, &width, &height);
  d.row_height = std::max(1, height);
  d.char_width = std::max(1, width);
}

// The way to the data for code that needs font sizes: it measures on first use and again once
// StyleUpdated has set row_height back to 0.
ViewData& Measured(GtkWidget* widget) {
  ViewData& d = Data(widget);
  if (d.row_height == 0) Measure(widget);
  return d;
}

// The larger of an estimate by columns and the widest row actually drawn. With 80 columns of 8
// pixels that is 640 + 8 = 648; once a row has been drawn 700 wide, it is 708. The product is made
// in double and capped at half of G_MAXINT, so neither it nor the added padding overflows an int.
int ContentWidth(const ViewData& d) {
  const double columns = double(d.rows.WidestColumns()) * d.char_width;
  return int(std::min<double>(G_MAXINT / 2, std::max<double>(columns, d.measured_width))) +
         2 * kPad;
}

// Takes every row as equally high: 1000 rows of 17 pixels give 17000 + 8 = 17008. Capped like the
// width.
int ContentHeight(const ViewData& d) {
  return int(std::min<double>(G_MAXINT / 2, double(d.rows.Count()) * d.row_height)) + 2 * kPad;
}

// Without an adjustment the view counts as not scrolled.
double Value(GtkAdjustment* adjustment) {
  return adjustment != nullptr ? gtk_adjustment_get_value(adjustment) : 0.0;
}

// Fits both adjustments to the content and the allocated size, keeping the scroll position where
// it still exists. With content 1008 and page 300, a value of 800 becomes 708 and the page
// increment 270.
void UpdateAdjustments(GtkWidget* widget) {
  ViewData& d = Measured(widget);
  const auto update = [](GtkAdjustment* adjustment, double content, double page, double step) {
    if (adjustment == nullptr) return;
    // Never below the page, so that the clamp's upper bound cannot fall under 0 when the content
    // is smaller than the view.
    const double upper = std::max(content, page);
    const double value = std::clamp(gtk_adjustment_get_value(adjustment), 0.0, upper - page);
    gtk_adjustment_configure(adjustment, value, 0, upper, step, std::max(step, page * 0.9), page);
  };
  update(d.h, ContentWidth(d), gtk_widget_get_allocated_width(widget), d.char_width);
  update(d.v, ContentHeight(d), gtk_widget_get_allocated_height(widget), d.row_height);
}

void Redraw(GtkAdjustment*, gpointer widget) {
  gtk_widget_queue_draw(GTK_WIDGET(widget));
}

// Puts a new adjustment in d.h or d.v, which slot refers to. Null is replaced by an empty
// adjustment, and the one already held is left alone.
void SetAdjustment(GtkWidget* widget, GtkAdjustment*& slot, GtkAdjustment* given) {
  if (given == nullptr) given = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
  if (given == slot) return;
  if (slot != nullptr) {
    // Matched by function and widget, so other users' handlers on a shared adjustment stay.
    // Without this the old adjustment would go on calling Redraw with this widget, even after its
    // end.
    g_signal_handlers_disconnect_by_func(slot, gpointer(Redraw), widget);
    g_object_unref(slot);
  }
  // Sinks the floating reference of a fresh adjustment, or adds one to an adjustment that others
  // own; either way the view holds exactly one to release.
  slot = GTK_ADJUSTMENT(g_object_ref_sink(given));
  g_signal_connect(given, "value-changed", G_CALLBACK(Redraw), widget);
  UpdateAdjustments(widget);
}

// The part of a row that is laid out: all of it, or of a long row the columns on the screen.
struct Slice {
  std::size_t start = 0, end = 0;  // byte positions in the text
  int x = 0;                       // where it is drawn, in content pixels
};

// Chooses what to lay out of a row; the caller must have measured the font. For a long row with
// one column to the byte, 8 pixel columns, a scroll value of 8000 and a width of 800: left is
// 1000, shown 100, first 984, and the slice covers columns 984 to 1116, drawn from x = 7872.
Slice SliceOf(GtkWidget* widget, std::size_t row) {
  ViewData& d = Data(widget);
  const std::size_t start = d.rows.Start(row);
  const std::string_view text = d.rows.Row(row);
  if (text.size() <= kWholeRowBytes) return {start, start + text.size(), 0};
  const std::size_t left = std::size_t(std::max(0.0, Value(d.h))) / std::size_t(d.char_width);
  const std::size_t shown = std::size_t(gtk_widget_get_allocated_width(widget) / d.char_width);
  const std::size_t first = left > kSliceMarginColumns ? left - kSliceMarginColumns : 0;
  const std::size_t from = core::ByteOfColumn(text, first);
  // Columns are counted afresh from the slice's start, so the length holds the margin twice: once
  // for the part left of the screen, once for the part right of it.
  const std::size_t to =
      from + core::ByteOfColumn(text.substr(from), shown + 2 * kSliceMarginColumns);
  return {start + from, start + to, int(core::ColumnOfByte(text, from)) * d.char_width};
}

// From here on Pango's indexes count from slice.start, not from the start of the text or the row;
// callers convert both ways.
void LayOut(ViewData& d, const Slice& slice) {
  pango_layout_set_text(d.layout, d.text.data() + slice.start, int(slice.end - slice.start));
}

// The selection in order, its end exclusive: a drag from byte 20 back to byte 5 gives 5 and 20.
// Equal ends mean that nothing is selected.
std::pair<std::size_t, std::size_t> Selection(const ViewData& d) {
  return std::minmax(d.anchor, d.cursor);
}

// The lookup writes the colour only when the theme defines the name, so the given fallback stays
// otherwise.
GdkRGBA NamedColor(GtkStyleContext* style, const char* name, GdkRGBA otherwise) {
  GdkRGBA color = otherwise;
  gtk_style_context_lookup_color(style, name, &color);
  return color;
}

// Paints the background, then each visible row in the normal colour, and the selected part of a
// row a second time over it. Rows are also measured here, which is how the content width learns of
// rows wider than their column estimate.
gboolean Draw(GtkWidget* widget, cairo_t* cr) {
  ViewData& d = Measured(widget);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  gtk_render_background(style, cr, 0, 0, width, height);
  GdkRGBA text_color{};
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text_color);
  const bool focused = gtk_widget_has_focus(widget);
  const GdkRGBA selected_background =
      NamedColor(style, focused ? "theme_selected_bg_color" : "theme_unfocused_selected_bg_color",
                 GdkRGBA{0.2, 0.4, 0.8, 1.0});
  const GdkRGBA selected_text =
      NamedColor(style, focused ? "theme_selected_fg_color" : "theme_unfocused_selected_fg_color",
                 GdkRGBA{1.0, 1.0, 1.0, 1.0});

  double clip_top = 0, clip_bottom = height;
  cairo_clip_extents(cr, nullptr, &clip_top, nullptr, &clip_bottom);
  const double top = Value(d.v);
  const double left = Value(d.h);
  // Turns the clip into row numbers. With 17 pixel rows, a scroll value of 1000 and a clip from 0
  // to 300, the rows are 996 / 17 = 58 to 1296 / 17 = 76. The padding can make the first negative,
  // and the last is held to the rows there are.
  const long first = std::max(0L, long((clip_top + top - kPad) / d.row_height));
  const long last =
      std::min(long(d.rows.Count()) - 1, long((clip_bottom + top - kPad) / d.row_height));
  const auto [from, to] = Selection(d);
  bool wider = false;
  for (long row = first; row <= last; ++row) {
    const Slice slice = SliceOf(widget, std::size_t(row));
    LayOut(d, slice);
    const double x = kPad - left + slice.x;
    const double y = kPad + double(row) * d.row_height - top;
    int laid_width = 0;
    pango_layout_get_pixel_size(d.layout, &laid_width, nullptr);
    // Includes the slice's own offset, so a long row counts by its right end in the content and
    // not by the length of the piece laid out.
    if (slice.x + laid_width > d.measured_width) {
      d.measured_width = slice.x + laid_width;
      wider = true;
    }
    // The part of the selection on this row; a selected line end shows as a little more.
    const std::size_t row_end = d.rows.End(std::size_t(row));
    // A row outside the selection gets both ends clamped to the same side: selection 10 to 30 on a
    // row from 40 to 60 gives 40 and 40, so nothing is painted. A selection reaching past both
    // ends gives the whole slice.
    const std::size_t a = std::clamp(from, slice.start, slice.end);
    const std::size_t b = std::clamp(to, slice.start, slice.end);
    // True when the selection runs on past the row's end, provided the slice reaches that end. It
    // lets a selected empty row, where a equals b, still show a box one column wide.
    const bool line_end_selected = to > row_end && from <= row_end && slice.end == row_end;
    gdk_cairo_set_source_rgba(cr, &text_color);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, d.layout);
    if (a == b && !line_end_selected) continue;
    PangoRectangle pa, pb;
    pango_layout_index_to_pos(d.layout, int(a - slice.start), &pa);
    pango_layout_index_to_pos(d.layout, int(b - slice.start), &pb);
    // Pango answers in units of 1/PANGO_SCALE pixel, measured from the start of the layout.
    const double box_x = x + pa.x / double(PANGO_SCALE);
    const double box_width =
        (pb.x - pa.x) / double(PANGO_SCALE) + (line_end_selected ? d.char_width : 0);
    // The clip confines both the fill and the second drawing of the whole row to the selected box,
    // so the letters keep their exact places. Restoring drops the clip before the next row.
    cairo_save(cr);
    cairo_rectangle(cr, box_x, y, box_width, d.row_height);
    cairo_clip(cr);
    gdk_cairo_set_source_rgba(cr, &selected_background);
    cairo_paint(cr);
    gdk_cairo_set_source_rgba(cr, &selected_text);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, d.layout);
    cairo_restore(cr);
  }
  // Done once after the loop. The width only grows until the next style change, so these repeated
  // resizes come to an end; the rows themselves need no second drawing for it.
  if (wider) {
    UpdateAdjustments(widget);
    gtk_widget_queue_resize_no_redraw(widget);
  }
  return FALSE;
}

// The byte position under a point of the view.
std::size_t PositionAt(GtkWidget* widget, double x, double y) {
  ViewData& d = Measured(widget);
  // From widget to content coordinates. At y = 50, scrolled by 1000, it is 1046, which with 17
  // pixel rows is row 61. Points above the text give its start, points below the last row its end.
  const double content_y = y + Value(d.v) - kPad;
  if (content_y < 0) return 0;
  const std::size_t row = std::size_t(content_y / d.row_height);
  if (row >= d.rows.Count()) return d.text.size();
  const Slice slice = SliceOf(widget, row);
  LayOut(d, slice);
  int index = 0, trailing = 0;
  // One row is in the layout, so y is 0. A point beside the text gives the nearest end.
  pango_layout_xy_to_index(d.layout, int((x + Value(d.h) - kPad - slice.x) * PANGO_SCALE), 0,
                           &index, &trailing);
  // Pango names the character hit and, for its trailing half, how many characters to step over to
  // get behind it. Stepping by UTF-8 characters keeps the position off the middle of one.
  const char* p = d.text.data() + slice.start + index;
  for (; trailing > 0; --trailing) p = g_utf8_next_char(p);
  return std::min(std::size_t(p - d.text.data()), slice.end);
}

// Puts the selected text on the given clipboard, which takes its own copy. An empty selection
// leaves the clipboard as it was, so a mere click does not wipe what another program offered.
void Offer(GtkWidget* widget, GdkAtom selection) {
  const ViewData& d = Data(widget);
  const auto [from, to] = Selection(d);
  if (from == to) return;
  gtk_clipboard_set_text(gtk_widget_get_clipboard(widget, selection), d.text.data() + from,
                         gint(std::min<std::size_t>(to - from, G_MAXINT)));
}

// The largest value is upper minus page, not upper: with upper 1008 and page 300, any request
// beyond 708 lands on 708. Callers may therefore ask for too much or too little.
void ScrollTo(GtkAdjustment* adjustment, double value) {
  gtk_adjustment_set_value(adjustment, std::clamp(value, gtk_adjustment_get_lower(adjustment),
                                                  gtk_adjustment_get_upper(adjustment) -
                                                      gtk_adjustment_get_page_size(adjustment)));
}

// Starts a selection, dropping the old one. GTK reports double and triple clicks as further event
// types, which are passed on. Taking the focus is what brings later keys to OnKeyPress.
gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event) {
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  gtk_widget_grab_focus(widget);
  ViewData& d = Data(widget);
  d.anchor = d.cursor = PositionAt(widget, event->x, event->y);
  d.selecting = true;
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean Motion(GtkWidget* widget, GdkEventMotion* event) {
  ViewData& d = Data(widget);
  if (!d.selecting || d.v == nullptr) return FALSE;
  // Dragging past an edge scrolls on.
  if (event->y < 0) ScrollTo(d.v, Value(d.v) - d.row_height);
  if (event->y > gtk_widget_get_allocated_height(widget)) ScrollTo(d.v, Value(d.v) + d.row_height);
  d.cursor = PositionAt(widget, event->x, event->y);
  gtk_widget_queue_draw(widget);
  return TRUE;
}

// The primary selection is offered once, at the end of the drag, instead of at each motion.
gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event) {
  ViewData& d = Data(widget);
  if (event->button != 1 || !d.selecting) return FALSE;
  d.selecting = false;
  Offer(widget, GDK_SELECTION_PRIMARY);
  return TRUE;
}

// Returns TRUE for the keys it uses and FALSE for the rest, so that these go on to other handlers,
// such as a plain "c" without Control.
gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event) {
  ViewData& d = Data(widget);
  if (d.v == nullptr || d.h == nullptr) return FALSE;
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  const auto scroll = [](GtkAdjustment* adjustment, double by) {
    ScrollTo(adjustment, gtk_adjustment_get_value(adjustment) + by);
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
      return scroll(d.v, -gtk_adjustment_get_step_increment(d.v));
    case GDK_KEY_Down:
      return scroll(d.v, gtk_adjustment_get_step_increment(d.v));
    case GDK_KEY_Left:
      return scroll(d.h, -gtk_adjustment_get_step_increment(d.h));
    case GDK_KEY_Right:
      return scroll(d.h, gtk_adjustment_get_step_increment(d.h));
    case GDK_KEY_Page_Up:
      return scroll(d.v, -gtk_adjustment_get_page_increment(d.v));
    case GDK_KEY_Page_Down:
      return scroll(d.v, gtk_adjustment_get_page_increment(d.v));
    // Home goes to the start of the row, and with Control to the start of the text as well.
    case GDK_KEY_Home:
      if (control) ScrollTo(d.v, 0);
      ScrollTo(d.h, 0);
      return TRUE;
    // End acts only with Control; alone it is passed on. ScrollTo turns the upper bound into the
    // last full page.
    case GDK_KEY_End:
      if (control) ScrollTo(d.v, gtk_adjustment_get_upper(d.v));
      return control;
    default:
      return FALSE;
  }
}

gboolean FocusChange(GtkWidget* widget, GdkEventFocus*) {
  gtk_widget_queue_draw(widget);  // the selection's colour follows the focus
  return FALSE;
}

// Makes the window that InitInstance announces with has_window. The parent's realize is not
// called, so the realized flag and the window's registration, by which events reach this widget,
// are set here. Button motion is asked for instead of all motion, since it matters only during a
// drag.
void Realize(GtkWidget* widget) {
  gtk_widget_set_realized(widget, TRUE);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.x = allocation.x;
  attributes.y = allocation.y;
  attributes.width = allocation.width;
  attributes.height = allocation.height;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(widget);
  attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK |
                          GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK |
                          GDK_KEY_PRESS_MASK;
  GdkWindow* window = gdk_window_new(gtk_widget_get_parent_window(widget), &attributes,
                                     GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  gtk_widget_set_window(widget, window);
  gtk_widget_register_window(widget, window);
}

// Before realization the allocation is only stored, and Realize reads it for the new window. The
// adjustments take their page from the allocated size, so they are updated after it is set.
void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  if (gtk_widget_get_realized(widget))
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                           allocation->width, allocation->height);
  UpdateAdjustments(widget);
}

// Small at least, so that the scrolled window may be; its whole text at most.
void PreferredWidth(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = 1;
  *natural = ContentWidth(Measured(widget));
}

void PreferredHeight(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = 1;
  *natural = ContentHeight(Measured(widget));
}

// The font may have changed: the layout must reread its context before anything is measured, and
// widths drawn in the old font no longer count. Setting row_height to 0 makes UpdateAdjustments
// measure again at once.
void StyleUpdated(GtkWidget* widget) {
  GTK_WIDGET_CLASS(g_parent_class)->style_updated(widget);
  ViewData& d = Data(widget);
  if (d.layout != nullptr) pango_layout_context_changed(d.layout);
  d.row_height = 0;
  d.measured_width = 0;
  UpdateAdjustments(widget);
}

// GtkScrolledWindow hands over its adjustments through these properties; a null one is replaced in
// SetAdjustment.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* property) {
  GtkWidget* widget = GTK_WIDGET(object);
  ViewData& d = Data(widget);
  switch (id) {
    case kPropHAdjustment:
      return SetAdjustment(widget, d.h, GTK_ADJUSTMENT(g_value_get_object(value)));
    case kPropVAdjustment:
      return SetAdjustment(widget, d.v, GTK_ADJUSTMENT(g_value_get_object(value)));
    case kPropHPolicy:
      d.h_policy = GtkScrollablePolicy(g_value_get_enum(value));
      return;
    case kPropVPolicy:
      d.v_policy = GtkScrollablePolicy(g_value_get_enum(value));
      return;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* property) {
  const ViewData& d = Data(GTK_WIDGET(object));
  switch (id) {
    case kPropHAdjustment:
      return g_value_set_object(value, d.h);
    case kPropVAdjustment:
      return g_value_set_object(value, d.v);
    case kPropHPolicy:
      return g_value_set_enum(value, d.h_policy);
    case kPropVPolicy:
      return g_value_set_enum(value, d.v_policy);
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
  }
}

// GObject may dispose an object more than once, so each pointer becomes null as it is released and
// a second run finds nothing to do. The ViewData itself stays until Finalize, since calls may
// still come in between.
void Dispose(GObject* object) {
  ViewData& d = Data(GTK_WIDGET(object));
  for (GtkAdjustment** adjustment : {&d.h, &d.v}) {
    if (*adjustment == nullptr) continue;
    g_signal_handlers_disconnect_by_func(*adjustment, gpointer(Redraw), object);
    g_clear_object(adjustment);
  }
  g_clear_object(&d.layout);
  G_OBJECT_CLASS(g_parent_class)->dispose(object);
}

// Runs once, when the last reference is gone. The data goes before the parent's finalize, after
// which the instance must not be touched.
void Finalize(GObject* object) {
  OutputView* view = reinterpret_cast<OutputView*>(object);
  delete view->data;
  view->data = nullptr;
  G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

// ---- what assistive tools see: a text

GtkWidget* AccessibleWidget(gpointer accessible) {
  // Null once the widget is gone, as a tool may hold the accessible longer; each caller checks for
  // it.
  return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
}

// Character counts and positions; the text is valid UTF-8.
std::size_t ByteAt(ViewData& d, gint characters) {
  // Counting walks the whole text, so it is done once and kept; the text cannot change.
  if (!d.characters) d.characters = core::CharacterCount(d.text);
  const std::size_t n = std::size_t(std::clamp<long>(characters, 0, long(*d.characters)));
  // As many characters as bytes means one byte each, so no walk is needed. In a text of 4 bytes
  // and 3 characters whose second takes two bytes, character 2 is at byte 3.
  if (*d.characters == d.text.size()) return n;  // all ASCII
  return core::ByteOfCharacter(d.text, n);
}

// A negative end stands for the end of the text, and an end before the start gives an empty
// string. The caller frees the copy.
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
  // Called for its side effect: it fills in the character count.
  ByteAt(d, 0);
  return gint(std::min<std::size_t>(*d.characters, G_MAXINT));
}

gunichar GetCharacterAtOffset(AtkText* text, gint offset) {
  GtkWidget* widget = AccessibleWidget(text);
  if (widget == nullptr) return 0;
  ViewData& d = Data(widget);
  const std::size_t at = ByteAt(d, offset);
  // Offsets past the end are clamped to it by ByteAt, and there 0 is returned instead of reading
  // on.
  return at < d.text.size() ? g_utf8_get_char(d.text.data() + at) : 0;
}

// The view shows no caret, so the start of the text is reported.
gint GetCaretOffset(AtkText*) {
  return 0;
}

// Where a character stands, for tools that show or read what is under the pointer.
void GetCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                         AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  GtkWidget* widget = AccessibleWidget(text);
  if (widget == nullptr || !gtk_widget_get_realized(widget)) return;
  ViewData& d = Measured(widget);
  const std::size_t at = ByteAt(d, offset);
  const std::size_t row = d.rows.RowAt(at);
  Slice slice = SliceOf(widget, row);
  if (at < slice.start || at > slice.end) {
    // Off the screen in a long row: counted by columns.
    const std::string_view row_text = d.rows.Row(row);
    const std::size_t start = d.rows.Start(row);
    // The slice becomes the one character at this position. At a row's end the minimum makes it
    // empty; at the end of the text the byte read is the string's closing NUL, which the table
    // counts as length 1.
    const std::size_t end =
        start + std::min(row_text.size(), at - start + g_utf8_skip[guchar(d.text[at])]);
    slice = {at, end, int(core::ColumnOfByte(row_text, at - start)) * d.char_width};
  }
  LayOut(d, slice);
  PangoRectangle box;
  pango_layout_index_to_pos(d.layout, int(at - slice.start), &box);
  int origin_x = 0, origin_y = 0;
  GdkWindow* window = gtk_widget_get_window(widget);
  // Origins are in screen coordinates; for window coordinates the toplevel's origin is taken off
  // again.
  gdk_window_get_origin(window, &origin_x, &origin_y);
  if (coords == ATK_XY_WINDOW) {
    int top_x = 0, top_y = 0;
    gdk_window_get_origin(gdk_window_get_toplevel(window), &top_x, &top_y);
    origin_x -= top_x;
    origin_y -= top_y;
  }
  *x = origin_x + int(kPad - Value(d.h)) + slice.x + PANGO_PIXELS(box.x);
  *y = origin_y + int(kPad - Value(d.v) + double(row) * d.row_height);
  *width = PANGO_PIXELS(box.width);
  *height = d.row_height;
}

void InitText(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_text = GetText;
  text->get_character_count = GetCharacterCount;
  text->get_character_at_offset = GetCharacterAtOffset;
  text->get_caret_offset = GetCaretOffset;
  text->get_character_extents = GetCharacterExtents;
}

gpointer g_accessible_parent_class = nullptr;

// The role is set after the parent's initialize, so that it stands whatever that one sets.
void InitializeAccessible(AtkObject* accessible, gpointer widget) {
  ATK_OBJECT_CLASS(g_accessible_parent_class)->initialize(accessible, widget);
  accessible->role = ATK_ROLE_TEXT;
}

void InitAccessibleClass(gpointer klass, gpointer) {
  g_accessible_parent_class = g_type_class_peek_parent(klass);
  ATK_OBJECT_CLASS(klass)->initialize = InitializeAccessible;
}

// Registers the type on the first call; a type name can be registered only once. It adds no
// fields, so the class and instance sizes are asked of the parent type at run time.
GType AccessibleType() {
  static GType type = 0;
  if (type != 0) return type;
  GTypeQuery query{};
  g_type_query(GTK_TYPE_WIDGET_ACCESSIBLE, &query);
  GTypeInfo info{};
  info.class_size = guint16(query.class_size);
  info.class_init = InitAccessibleClass;
  info.instance_size = guint16(query.instance_size);
  type = g_type_register_static(GTK_TYPE_WIDGET_ACCESSIBLE, "TastrumOutputViewAccessible", &info,
                                GTypeFlags(0));
  const GInterfaceInfo text_info{InitText, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_TEXT, &text_info);
  return type;
}

// ---- the type

void InitClass(gpointer klass, gpointer) {
  g_parent_class = g_type_class_peek_parent(klass);
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->dispose = Dispose;
  object->finalize = Finalize;
  // GtkScrollable declares these four properties, and a class that implements it must override
  // them; the ids tie them to SetProperty and GetProperty.
  g_object_class_override_property(object, kPropHAdjustment, "hadjustment");
  g_object_class_override_property(object, kPropVAdjustment, "vadjustment");
  g_object_class_override_property(object, kPropHPolicy, "hscroll-policy");
  g_object_class_override_property(object, kPropVPolicy, "vscroll-policy");
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->realize = Realize;
  widget->size_allocate = SizeAllocate;
  widget->get_preferred_width = PreferredWidth;
  widget->get_preferred_height = PreferredHeight;
  widget->style_updated = StyleUpdated;
  widget->draw = Draw;
  widget->button_press_event = OnButtonPress;
  widget->motion_notify_event = Motion;
  widget->button_release_event = OnButtonRelease;
  widget->key_press_event = OnKeyPress;
  widget->focus_in_event = FocusChange;
  widget->focus_out_event = FocusChange;
  gtk_widget_class_set_accessible_type(widget, AccessibleType());
  // The theme's rules for a text view then apply to this widget too.
  gtk_widget_class_set_css_name(widget, "textview");
}

// The text of the view being made: every instance gets its data before any handler may run.
ViewData* g_new_data = nullptr;

// Takes the data first, because the calls below may run handlers that go through Data. Clearing
// the global keeps two views from owning the same data. Objects of this type must be made through
// NewOutputView, which fills the global.
void InitInstance(GTypeInstance* instance, gpointer) {
  reinterpret_cast<OutputView*>(instance)->data = std::exchange(g_new_data, nullptr);
  GtkWidget* widget = reinterpret_cast<GtkWidget*>(instance);
  gtk_widget_set_has_window(widget, TRUE);
  gtk_widget_set_can_focus(widget, TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), GTK_STYLE_CLASS_VIEW);
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "tastrum-output");
}

// The interface works through its properties alone here; its methods keep their defaults.
void InitScrollable(gpointer, gpointer) {}

// The interface is added right after registration, before an instance first brings InitClass to
// run, which overrides the interface's properties.
GType OutputViewType() {
  static GType type = 0;
  if (type == 0) {
    GTypeInfo info{};
    info.class_size = sizeof(OutputViewClass);
    info.class_init = InitClass;
    info.instance_size = sizeof(OutputView);
    info.instance_init = InitInstance;
    type = g_type_register_static(GTK_TYPE_WIDGET, "TastrumOutputView", &info, GTypeFlags(0));
    const GInterfaceInfo scrollable{InitScrollable, nullptr, nullptr};
    g_type_add_interface_static(type, GTK_TYPE_SCROLLABLE, &scrollable);
  }
  return type;
}

}  // namespace

// The data is handed over in a global, since instance_init takes no arguments of the caller's.
// Nothing may create another view between the two steps. The widget returned has a floating
// reference, which the container it is put in takes over.
GtkWidget* NewOutputView(std::string text) {
  const GType type = OutputViewType();
  g_new_data = new ViewData(std::move(text));
  return GTK_WIDGET(g_object_new(type, nullptr));
}

// Works before the view is shown, as the font is measured on demand. Until rows have been drawn
// the width is the estimate by columns, and a later call may give more.
void OutputViewContentSize(GtkWidget* view, int* width, int* height) {
  const ViewData& d = Measured(view);
  *width = ContentWidth(d);
  *height = ContentHeight(d);
}

}  // namespace platform
