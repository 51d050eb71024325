#pragma once

#include <cstdint>
#include <functional>
#include <variant>

namespace platform {

class TObject {
 public:
  virtual ~TObject() = default;
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TShowInTaskbar { stDefault, stAlways, stNever };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TMouseButton { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };
enum TPosition { poDesigned, poDesktopCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

enum TShiftStateFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
};
using TShiftState = unsigned;

enum TBorderIcon : unsigned {
  biSystemMenu = 1u << 0,
  biMinimize = 1u << 1,
  biMaximize = 1u << 2,
};
using TBorderIcons = unsigned;

// Colours: the lowest byte is red, then green, then blue; values with a high byte set are the
// toolkit's own colours, clDefault among them.
using TColor = std::int32_t;
constexpr TColor clDefault = 0x20000000;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& CloseAction)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// A handler found by name, as the form descriptions bind them.
using TMethod = std::variant<std::monostate, TNotifyEvent, TCloseEvent, TMouseEvent>;

}  // namespace platform
