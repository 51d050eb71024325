#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "component.h"

namespace platform {

class TForm;

// A picture as a button shows it. Reads Windows bitmaps only.
class TBitmap {
 public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Throws core::Exception when the file cannot be read or is not a sound BMP; the picture is
  // then unchanged.
  void LoadFromFile(const std::string& path);
  bool Empty() const;
  int Width() const;
  int Height() const;

 private:
  friend class TBitBtn;
  struct Native;
  std::unique_ptr<Native> native_;
  std::function<void()> changed_;
};

// A control sits on a form (its parent) at a place in the form's client area.
class TControl : public TComponent {
 public:
  ~TControl() override;

  std::int64_t Tag = 0;
  TNotifyEvent OnClick;

  void SetParent(TForm* parent);
  TForm* Parent() const { return parent_; }

  void SetLeft(std::int32_t value);
  void SetTop(std::int32_t value);
  // Below 0 counts as 0.
  void SetWidth(std::int32_t value);
  void SetHeight(std::int32_t value);
  std::int32_t Left() const { return left_; }
  std::int32_t Top() const { return top_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

  void SetCaption(std::string_view caption);
  const std::string& Caption() const { return caption_; }

  void SetVisible(bool visible);
  bool Visible() const { return visible_; }

  // The toolkit's side; known only inside the platform.
  struct Native;

 protected:
  enum class Kind { Button, BitBtn, Label };
  TControl(TComponent* owner, Kind kind);

  std::unique_ptr<Native> native_;

 private:
  friend class TForm;
  static void OnClicked(void* button, void* self);
  void Click();
  void UpdatePlacement();
  void UpdateCaption();

  Kind kind_;
  TForm* parent_ = nullptr;
  std::int32_t left_ = 0, top_ = 0, width_ = 75, height_ = 25;
  std::string caption_;
  bool visible_ = true;
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* owner) : TControl(owner, Kind::Button) {}

 protected:
  TButton(TComponent* owner, Kind kind) : TControl(owner, kind) {}
};

// A push button with a picture, shown at its own size and centred.
class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* owner);
  TBitmap& Glyph() { return glyph_; }

 private:
  void ShowGlyph();
  TBitmap glyph_;
};

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner) : TControl(owner, Kind::Label) {}
};

}  // namespace platform
