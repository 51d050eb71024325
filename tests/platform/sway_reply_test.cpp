// Reading sway's IPC replies: a window's outer box and frame from its tree, and window events.
// No display and no sway are needed.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sway_ipc.h"

namespace platform::sway {
namespace {

constexpr std::uint64_t kBar = 0x400038;

std::string Rect(long long x, long long y, long long width, long long height) {
  return R"({"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(,"width":)" +
         std::to_string(width) + R"(,"height":)" + std::to_string(height) + "}";
}

// A container as sway describes it: the rectangles, and the X11 window (null for Wayland ones).
std::string Container(const std::string& window, const std::string& rect, const std::string& inner,
                      const std::string& title, const std::string& children = "") {
  return R"({"type":"floating_con","window":)" + window + R"(,"rect":)" + rect +
         R"(,"window_rect":)" + inner + R"(,"deco_rect":)" + title + R"(,"nodes":[)" + children +
         R"(],"floating_nodes":[]})";
}

// The root, an output and a workspace, the bar floating on it beside a Wayland window.
std::string Tree(const std::string& floating) {
  const std::string other =
      Container("null", Rect(0, 25, 1920, 1055), Rect(2, 0, 1916, 1053), Rect(0, 0, 1920, 25));
  return R"({"type":"root","rect":)" + Rect(0, 0, 3200, 1080) +
         R"(,"nodes":[{"type":"output","nodes":[{"type":"workspace","nodes":[)" + other +
         R"(],"floating_nodes":[)" + floating + "]}]}]}";
}

TEST(SwayTree, FindsTheOuterBoxAndFrameOfAWindow) {
  struct Case {
    const char* what;
    std::string tree;
    std::optional<TBox> box;
  };
  const Case cases[] = {
      {"a titled bar: the title bar above rect, a border of 2 at the sides and below",
       Tree(Container("4194360", Rect(1616, 25, 304, 77), Rect(2, 0, 300, 75),
                      Rect(1616, 0, 304, 25))),
       TBox{1616, 0, 300, 75, {2, 2, 25, 2}}},
      {"a bar without decorations: no title bar, no border",
       Tree(Container("4194360", Rect(1600, 20, 300, 75), Rect(0, 0, 300, 75), Rect(0, 0, 0, 0))),
       TBox{1600, 20, 300, 75, {}}},
      {"places beyond X's coordinates and frames of negative size stay within them",
       Tree(Container("4194360", Rect(9000000000, -9000000000, 10, 10), Rect(5, 5, 300, 75),
                      Rect(0, 0, 0, 99999999))),
       TBox{32767, -32767, 300, 75, {5, 0, 32767, 0}}},
      {"another window only",
       Tree(Container("4194361", Rect(0, 0, 1, 1), Rect(0, 0, 1, 1), Rect(0, 0, 0, 0))),
       std::nullopt},
      {"the bar without its window_rect",
       Tree(R"({"type":"floating_con","window":4194360,"rect":)" + Rect(0, 0, 1, 1) +
            R"(,"deco_rect":)" + Rect(0, 0, 0, 0) + "}"),
       std::nullopt},
      {"rectangles of texts",
       Tree(Container("4194360", R"({"x":"1","y":"2","width":"3","height":"4"})", Rect(0, 0, 1, 1),
                      Rect(0, 0, 0, 0))),
       std::nullopt},
      {"window of the wrong kind",
       Tree(Container("\"4194360\"", Rect(0, 0, 1, 1), Rect(0, 0, 1, 1), Rect(0, 0, 0, 0))),
       std::nullopt},
      {"children that are not lists or not objects",
       R"({"nodes":{"window":4194360},"floating_nodes":[1,"x",null,[]]})", std::nullopt},
      {"an array, not a tree", "[]", std::nullopt},
      {"no JSON", "i3-ipc\x01\x02", std::nullopt},
      {"cut short", Tree("").substr(0, 40), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(BoxInTree(c.tree, kBar), c.box) << c.what;
}

TEST(SwayTree, FindsAWindowNestedDeeplyWithoutAWindowOfZero) {
  // Tiled windows sit in containers of containers, as deep as the user split them.
  std::string tree =
      Container("4194360", Rect(10, 45, 300, 77), Rect(2, 0, 296, 75), Rect(0, 0, 300, 20));
  for (int depth = 0; depth < 500; ++depth)
    tree = Container("null", Rect(0, 0, 1, 1), Rect(0, 0, 1, 1), Rect(0, 0, 0, 0), tree);
  EXPECT_EQ(BoxInTree(tree, kBar), (TBox{10, 25, 296, 75, {2, 2, 20, 2}}));
  // A window of ours that has no X window yet is none of sway's.
  EXPECT_EQ(
      BoxInTree(Tree(Container("0", Rect(0, 0, 1, 1), Rect(0, 0, 1, 1), Rect(0, 0, 0, 0))), 0),
      std::nullopt);
}

TEST(SwayEvents, ReadsWhatChangedForWhichWindow) {
  struct Case {
    const char* event;
    std::optional<std::string> change;
    std::uint64_t window;
  };
  const Case cases[] = {
      {R"({"change":"new","container":{"id":7,"window":4194360}})", "new", kBar},
      {R"({"change":"close","container":{"window":4194360,"rect":{}}})", "close", kBar},
      // A Wayland window has no X window; a negative one is none either.
      {R"({"change":"new","container":{"window":null}})", "new", 0},
      {R"({"change":"focus","container":{"window":-5}})", "focus", 0},
      {R"({"change":"new"})", std::nullopt, 0},
      {R"({"change":3,"container":{"window":4194360}})", std::nullopt, 0},
      {R"({"container":{"window":4194360}})", std::nullopt, 0},
      {R"(["new"])", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::optional<TWindowEvent> event = ReadWindowEvent(c.event);
    ASSERT_EQ(event.has_value(), c.change.has_value()) << c.event;
    if (!event) continue;
    EXPECT_EQ(event->Change, *c.change) << c.event;
    EXPECT_EQ(event->Window, c.window) << c.event;
  }
}

}  // namespace
}  // namespace platform::sway
