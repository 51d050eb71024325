#include "controls.h"

#include <algorithm>
#include <utility>

#include "application.h"
#include "bitmap_decode.h"
#include "bitmap_file.h"
#include "display_text.h"
#include "native.h"

namespace platform {

std::string ToolkitText(std::string_view text) {
  return core::ToValidUtf8(text);
}

std::string ToolkitText(std::string&& text) {
  return core::ToValidUtf8(std::move(text));
}

// ---- TBitmap ----

struct TBitmap::Native {
  GdkPixbuf* pixbuf = nullptr;
  ~Native() {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
  }
};

TBitmap::TBitmap() : native_(std::make_unique<Native>()) {}
TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const std::string& path) {
  GdkPixbuf* pixbuf = DecodeBitmap(core::ReadBitmapFile(path));
  if (native_->pixbuf != nullptr) g_object_unref(native_->pixbuf);
  native_->pixbuf = pixbuf;
  if (changed_) changed_();
}

bool TBitmap::Empty() const {
  return native_->pixbuf == nullptr;
}
int TBitmap::Width() const {
  return native_->pixbuf ? gdk_pixbuf_get_width(native_->pixbuf) : 0;
}
int TBitmap::Height() const {
  return native_->pixbuf ? gdk_pixbuf_get_height(native_->pixbuf) : 0;
}

// ---- TControl ----

void TControl::OnClicked(void*, void* self) {
  Guard([&] { static_cast<TControl*>(self)->Click(); });
}

namespace {

// Presses and releases made while a command blocked the bars end here, before the button sees
// them.
gboolean DropIfBlocked(GtkWidget*, GdkEventButton* event, gpointer) {
  return CameWhileBlocked(event->time);
}

// The glyph: the picture at its own size, centred and clipped to the button, never stretched.
gboolean DrawGlyph(GtkWidget* area, cairo_t* cr, gpointer native) {
  GdkPixbuf* picture = static_cast<TControl::Native*>(native)->picture;
  if (picture == nullptr) return FALSE;
  const int x = (gtk_widget_get_allocated_width(area) - gdk_pixbuf_get_width(picture)) / 2;
  const int y = (gtk_widget_get_allocated_height(area) - gdk_pixbuf_get_height(picture)) / 2;
  gdk_cairo_set_source_pixbuf(cr, picture, x, y);
  cairo_paint(cr);
  return FALSE;
}

}  // namespace

TControl::TControl(TComponent* owner, Kind kind)
    : TComponent(owner), native_(std::make_unique<Native>()), kind_(kind) {
  switch (kind) {
    case Kind::Button:
      native_->widget = gtk_button_new();
      native_->label = gtk_label_new("");
      // A caption longer than the button ends in an ellipsis instead of widening the button,
      // and with it the bar.
      gtk_label_set_ellipsize(GTK_LABEL(native_->label), PANGO_ELLIPSIZE_END);
      gtk_label_set_max_width_chars(GTK_LABEL(native_->label), 1);
      gtk_container_add(GTK_CONTAINER(native_->widget), native_->label);
      gtk_widget_show(native_->label);
      break;
    case Kind::BitBtn: {
      native_->widget = gtk_button_new();
      gtk_style_context_add_class(gtk_widget_get_style_context(native_->widget), "glyph");
      GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
      native_->image = gtk_drawing_area_new();
      gtk_widget_set_hexpand(native_->image, TRUE);
      gtk_widget_set_vexpand(native_->image, TRUE);
      g_signal_connect(native_->image, "draw", G_CALLBACK(DrawGlyph), native_.get());
      native_->label = gtk_label_new("");
      gtk_label_set_ellipsize(GTK_LABEL(native_->label), PANGO_ELLIPSIZE_END);
      gtk_label_set_max_width_chars(GTK_LABEL(native_->label), 1);
      gtk_box_pack_start(GTK_BOX(row), native_->image, TRUE, TRUE, 0);
      gtk_box_pack_start(GTK_BOX(row), native_->label, FALSE, FALSE, 0);
      gtk_container_add(GTK_CONTAINER(native_->widget), row);
      gtk_widget_show(row);
      gtk_widget_show(native_->image);
      break;
    }
    case Kind::Label:
      native_->widget = gtk_label_new("");
      native_->label = native_->widget;
      gtk_label_set_xalign(GTK_LABEL(native_->widget), 0.0f);
      gtk_label_set_yalign(GTK_LABEL(native_->widget), 0.0f);
      break;
  }
  g_object_ref_sink(native_->widget);
  if (kind != Kind::Label) {
    g_signal_connect(native_->widget, "clicked", G_CALLBACK(OnClicked), this);
    g_signal_connect(native_->widget, "button-press-event", G_CALLBACK(DropIfBlocked), nullptr);
    g_signal_connect(native_->widget, "button-release-event", G_CALLBACK(DropIfBlocked), nullptr);
  }
  UpdatePlacement();
}

TControl::~TControl() {
  gtk_widget_destroy(native_->widget);
  g_object_unref(native_->widget);
  if (native_->picture != nullptr) g_object_unref(native_->picture);
}

void TControl::Click() {
  // The handler may free this control: a click's message box runs the event loop, and a tick
  // in it may close the main window, whose close handler frees the first bar's text buttons.
  // So the handler runs from a copy, and nothing here touches the control after it.
  if (const TNotifyEvent handler = OnClick) handler(this);
}

void TControl::SetParent(TForm* parent) {
  if (parent == parent_) return;
  if (parent_ != nullptr)
    gtk_container_remove(GTK_CONTAINER(parent_->native_->client), native_->widget);
  parent_ = parent;
  if (parent_ != nullptr)
    gtk_fixed_put(GTK_FIXED(parent_->native_->client), native_->widget, left_, top_);
  UpdatePlacement();
}

void TControl::SetLeft(std::int32_t value) {
  left_ = value;
  UpdatePlacement();
}

void TControl::SetTop(std::int32_t value) {
  top_ = value;
  UpdatePlacement();
}

void TControl::SetWidth(std::int32_t value) {
  width_ = std::max(value, 0);
  UpdatePlacement();
}

void TControl::SetHeight(std::int32_t value) {
  height_ = std::max(value, 0);
  UpdatePlacement();
}

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  UpdatePlacement();
}

void TControl::UpdatePlacement() {
  GtkWidget* widget = native_->widget;
  const int limit = G_MAXSHORT;
  if (parent_ != nullptr)
    gtk_fixed_move(GTK_FIXED(parent_->native_->client), widget, std::clamp(left_, -limit, limit),
                   std::clamp(top_, -limit, limit));
  // The toolkit cannot draw an empty widget; one of size 0 is simply not shown.
  if (width_ > 0 && height_ > 0)
    gtk_widget_set_size_request(widget, std::min(width_, limit), std::min(height_, limit));
  if (visible_ && width_ > 0 && height_ > 0)
    gtk_widget_show(widget);
  else
    gtk_widget_hide(widget);
}

void TControl::SetCaption(std::string_view caption) {
  caption_ = caption;
  UpdateCaption();
}

void TControl::UpdateCaption() {
  if (native_->label == nullptr) return;
  gtk_label_set_text(GTK_LABEL(native_->label), ToolkitText(core::ShownPart(caption_)).c_str());
  // A picture button with no caption shows its picture alone, truly centred.
  if (kind_ == Kind::BitBtn) gtk_widget_set_visible(native_->label, !caption_.empty());
}

// ---- TBitBtn ----

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner, Kind::BitBtn) {
  glyph_.changed_ = [this] { ShowGlyph(); };
}

void TBitBtn::ShowGlyph() {
  GdkPixbuf* picture = glyph_.native_->pixbuf;
  if (picture != nullptr) g_object_ref(picture);
  if (native_->picture != nullptr) g_object_unref(native_->picture);
  native_->picture = picture;
  gtk_widget_queue_draw(native_->image);
}

}  // namespace platform
