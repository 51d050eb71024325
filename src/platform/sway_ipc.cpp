#include "sway_ipc.h"

#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <json-glib/json-glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "application.h"

namespace platform::sway {

namespace {

// ---- Replies read with json-glib

struct TParsed {
  TParsed() : parser(json_parser_new()) {}
  ~TParsed() { g_object_unref(parser); }
  TParsed(const TParsed&) = delete;
  TParsed& operator=(const TParsed&) = delete;
  // The top object, or null when the text is no JSON object.
  JsonObject* Object(std::string_view text) {
    if (!json_parser_load_from_data(parser, text.data(), gssize(text.size()), nullptr))
      return nullptr;
    JsonNode* root = json_parser_get_root(parser);
    return root != nullptr && JSON_NODE_HOLDS_OBJECT(root) ? json_node_get_object(root) : nullptr;
  }
  JsonParser* parser;
};

std::optional<std::int64_t> IntMember(JsonObject* object, const char* name) {
  JsonNode* node = json_object_get_member(object, name);
  if (node == nullptr || !JSON_NODE_HOLDS_VALUE(node) ||
      json_node_get_value_type(node) != G_TYPE_INT64)
    return {};
  return json_node_get_int(node);
}

JsonObject* ObjectMember(JsonObject* object, const char* name) {
  JsonNode* node = json_object_get_member(object, name);
  return node != nullptr && JSON_NODE_HOLDS_OBJECT(node) ? json_node_get_object(node) : nullptr;
}

// X has 16-bit coordinates: anything sway might say stays within them.
int Coordinate(std::int64_t value) {
  return int(std::clamp<std::int64_t>(value, -G_MAXSHORT, G_MAXSHORT));
}
std::int32_t Extent(std::int64_t value) {
  return std::int32_t(std::clamp<std::int64_t>(value, 0, G_MAXSHORT));
}

struct TRectangle {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

std::optional<TRectangle> RectMember(JsonObject* object, const char* name) {
  JsonObject* rect = ObjectMember(object, name);
  if (rect == nullptr) return {};
  const auto x = IntMember(rect, "x"), y = IntMember(rect, "y");
  const auto width = IntMember(rect, "width"), height = IntMember(rect, "height");
  if (!x || !y || !width || !height) return {};
  return TRectangle{*x, *y, *width, *height};
}

// sway's rectangles of a container: "rect" is the window with its border but below the title
// bar, "deco_rect" the title bar, "window_rect" the window inside "rect".
std::optional<TBox> BoxOf(JsonObject* container) {
  const auto rect = RectMember(container, "rect");
  const auto inner = RectMember(container, "window_rect");
  const auto title = RectMember(container, "deco_rect");
  if (!rect || !inner || !title) return {};
  TBox box;
  box.Left = Coordinate(rect->x);
  box.Top = Coordinate(rect->y - title->height);
  box.Width = Extent(inner->width);
  box.Height = Extent(inner->height);
  box.Frame.Left = Extent(inner->x);
  box.Frame.Top = Extent(title->height + inner->y);
  box.Frame.Right = Extent(rect->width - inner->x - inner->width);
  box.Frame.Bottom = Extent(rect->height - inner->y - inner->height);
  return box;
}

// ---- The socket: messages of "i3-ipc", a length and a type in native order, and the payload

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
constexpr std::uint32_t kRunCommand = 0, kSubscribe = 2, kGetTree = 4;
constexpr std::uint32_t kWindowEvent = 0x80000003;
// Far above any desktop's tree; a longer message is none of sway's.
constexpr std::uint32_t kLongestMessage = 16u << 20;
// sway answers at once. One that has not answered by then is taken as gone, and the bars go on
// the plain X11 way (a click's wait).
constexpr int kAnswerWaitMs = 1000;

struct TMessage {
  std::uint32_t Type = 0;
  std::string Payload;
};

enum class TTake { Message, More, Broken };

// Takes the first whole message off the front of buffer.
TTake TakeMessage(std::string& buffer, TMessage& message) {
  if (buffer.size() < kHeaderSize) return TTake::More;
  if (std::memcmp(buffer.data(), kMagic, sizeof kMagic) != 0) return TTake::Broken;
  std::uint32_t length = 0;
  std::memcpy(&length, buffer.data() + sizeof kMagic, 4);
  std::memcpy(&message.Type, buffer.data() + sizeof kMagic + 4, 4);
  if (length > kLongestMessage) return TTake::Broken;
  if (buffer.size() < kHeaderSize + length) return TTake::More;
  message.Payload.assign(buffer, kHeaderSize, length);
  buffer.erase(0, kHeaderSize + length);
  return TTake::Message;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += std::size_t(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      if (poll(&writable, 1, kAnswerWaitMs) <= 0) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool SendMessage(int fd, std::uint32_t type, std::string_view payload) {
  std::string bytes(kMagic, sizeof kMagic);
  const auto length = std::uint32_t(payload.size());
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  bytes.append(reinterpret_cast<const char*>(&type), 4);
  bytes.append(payload);
  return WriteAll(fd, bytes);
}

// Reads what is there without waiting; false once the socket is closed or fails.
bool ReadAvailable(int fd, std::string& buffer) {
  char chunk[16384];
  for (;;) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer.append(chunk, std::size_t(n));
      if (buffer.size() > kHeaderSize + kLongestMessage) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// Xwayland names its outputs XWAYLAND0, XWAYLAND1, ... (the toolkit does not tell the names).
bool OnXwayland() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return false;
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  bool xwayland = false;
  if (XRRScreenResources* resources =
          XRRGetScreenResourcesCurrent(display, GDK_WINDOW_XID(gdk_get_default_root_window()))) {
    if (resources->noutput > 0) {
      if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[0])) {
        xwayland = std::string_view(output->name, std::size_t(std::max(output->nameLen, 0)))
                       .starts_with("XWAYLAND");
        XRRFreeOutputInfo(output);
      }
    }
    XRRFreeScreenResources(resources);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  return xwayland;
}

int Connect(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return -1;
  std::strcpy(address.sun_path, path);
  // Not inherited by the commands that the buttons start.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // A local socket connects at once or not at all.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// ---- The windows that sway is asked to place

struct TWatched {
  GtkWidget* Widget = nullptr;
  std::optional<std::pair<int, int>> Wanted;  // the outer corner last asked for
  std::pair<int, int> Size;                   // its own size then
  bool Settled = false;  // sway has shown it at its own size since it floated, or gave up
  int Resized = 0;       // times it was given its own size again since
  bool Shown = false;    // sway has announced the window and not closed it
  core::TFrameExtents Frame;
};

class TSway {
 public:
  bool Present() {
    if (!tried_) {
      tried_ = true;
      Open();
    }
    return commands_ >= 0;
  }

  bool Move(GtkWidget* widget, int x, int y, int width, int height) {
    if (!Present()) return false;
    TWatched& watched = Watch(widget);
    watched.Wanted = {x, y};
    watched.Size = {width, height};
    if (watched.Shown) Request(kRunCommand, Criteria(watched) + MoveCommand(watched));
    return true;
  }

  std::optional<std::pair<int, int>> Corner(GtkWidget* widget) {
    if (!Present()) return {};
    TWatched* watched = Find(widget);
    if (watched == nullptr || !watched->Shown) return {};
    const std::optional<TBox> box = ReadBox(*watched);
    if (!box) return {};
    return std::pair{box->Left, box->Top};
  }

  // A window that sway tiled at first may still draw at the tile's size after it floats, and
  // sway then takes that size for it: it is given its own again, twice at most, so that a size
  // that sway will not give (below its smallest floating size) ends it too.
  bool OwnSize(GtkWidget* widget, int width, int height) {
    if (!Present()) return true;
    TWatched* watched = Find(widget);
    if (watched == nullptr || !watched->Shown) return false;
    const std::optional<TBox> box = ReadBox(*watched);
    if (!box) return true;
    const std::pair<int, int> shown{box->Width, box->Height};
    if (watched->Settled) {
      // A size of the tile sway put the window in at first can still come after it floats: only
      // a size that sway's tree shows (a resize by the user shows there) is the window's own.
      if (shown == std::pair{width, height}) return true;
      Request(kRunCommand,
              Criteria(*watched) + ResizeCommand(*watched, *box) + ", " + MoveCommand(*watched));
      return false;
    }
    if (shown == watched->Size) {
      watched->Settled = shown == std::pair{width, height};
      return watched->Settled;
    }
    if (watched->Resized < 2) {
      ++watched->Resized;
      Request(kRunCommand,
              Criteria(*watched) + ResizeCommand(*watched, *box) + ", " + MoveCommand(*watched));
      return false;
    }
    watched->Settled = true;
    return shown == std::pair{width, height};
  }

  std::optional<core::TFrameExtents> Frame(GtkWidget* widget) {
    if (!Present()) return {};
    const TWatched* watched = Find(widget);
    return watched != nullptr ? watched->Frame : core::TFrameExtents{};
  }

 private:
  void Open() {
    const char* path = std::getenv("SWAYSOCK");
    if (path == nullptr || *path == '\0') return;
    // SWAYSOCK is set for every program of a sway session, also one shown on another X server
    // (a nested one, or one over ssh): only the bars on sway's own Xwayland are its to place.
    if (!OnXwayland()) return;
    commands_ = Connect(path);
    events_ = Connect(path);
    std::optional<TMessage> answer;
    if (commands_ >= 0 && events_ >= 0 && SendMessage(events_, kSubscribe, R"(["window"])"))
      answer = Answer(events_, events_buffer_);
    if (!answer || answer->Type != kSubscribe || !Succeeded(answer->Payload)) return GiveUp();
    watch_ = g_unix_fd_add(events_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnEvents, this);
  }

  // Where sway stops answering, the bars go on as under any other window manager.
  void GiveUp() {
    if (watch_ != 0) g_source_remove(watch_);
    watch_ = 0;
    for (int* fd : {&commands_, &events_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    for (TWatched& watched : windows_) watched.Shown = false;
  }

  static bool Succeeded(const std::string& reply) {
    TParsed parsed;
    JsonObject* object = parsed.Object(reply);
    if (object == nullptr) return false;
    JsonNode* success = json_object_get_member(object, "success");
    return success != nullptr && JSON_NODE_HOLDS_VALUE(success) &&
           json_node_get_value_type(success) == G_TYPE_BOOLEAN && json_node_get_boolean(success);
  }

  // The next message on a socket, waited for briefly.
  std::optional<TMessage> Answer(int fd, std::string& buffer) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    TMessage message;
    for (;;) {
      switch (TakeMessage(buffer, message)) {
        case TTake::Message:
          return message;
        case TTake::Broken:
          return {};
        case TTake::More:
          break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0 ||
          !ReadAvailable(fd, buffer))
        return {};
    }
  }

  std::optional<std::string> Request(std::uint32_t type, std::string_view payload) {
    if (commands_ < 0) return {};
    std::optional<TMessage> answer;
    if (SendMessage(commands_, type, payload)) answer = Answer(commands_, commands_buffer_);
    if (!answer || answer->Type != type) {
      GiveUp();
      return {};
    }
    return std::move(answer->Payload);
  }

  static std::uint64_t WindowId(const TWatched& watched) {
    GdkWindow* window = gtk_widget_get_window(watched.Widget);
    return window != nullptr ? GDK_WINDOW_XID(window) : 0;
  }

  TWatched* Find(GtkWidget* widget) {
    for (TWatched& watched : windows_)
      if (watched.Widget == widget) return &watched;
    return nullptr;
  }

  TWatched& Watch(GtkWidget* widget) {
    if (TWatched* watched = Find(widget)) return *watched;
    g_object_weak_ref(G_OBJECT(widget), Forget, this);
    return windows_.emplace_back(TWatched{widget});
  }

  static void Forget(gpointer self, GObject* gone) {
    auto& windows = static_cast<TSway*>(self)->windows_;
    std::erase_if(windows, [gone](const TWatched& w) {
      return reinterpret_cast<GObject*>(w.Widget) == gone;
    });
  }

  static std::string Criteria(const TWatched& watched) {
    return "[id=" + std::to_string(WindowId(watched)) + "] ";
  }

  static std::string MoveCommand(const TWatched& watched) {
    const auto [x, y] = *watched.Wanted;
    return "move absolute position " + std::to_string(x) + " " + std::to_string(y);
  }

  // Only floating windows go where they are asked. One that sway tiled first keeps the tile's
  // size when it floats: it is given its own, with the frame that sway then draws around it.
  void PlaceShown(TWatched& watched) {
    if (!watched.Wanted) return;
    const std::string criteria = Criteria(watched);
    if (!Request(kRunCommand, criteria + "floating enable")) return;
    const std::optional<TBox> box = ReadBox(watched);
    if (!box) return;
    watched.Settled = false;
    watched.Resized = 0;
    if (Request(kRunCommand, criteria + ResizeCommand(watched, *box) + ", " + MoveCommand(watched)))
      ReadBox(watched);
  }

  // sway sizes a floating window by its outer box.
  static std::string ResizeCommand(const TWatched& watched, const TBox& box) {
    const auto [width, height] = watched.Size;
    return "resize set width " +
           std::to_string(std::int64_t(width) + box.Frame.Left + box.Frame.Right) + " px height " +
           std::to_string(std::int64_t(height) + box.Frame.Top + box.Frame.Bottom) + " px";
  }

  std::optional<TBox> ReadBox(TWatched& watched) {
    const std::optional<std::string> tree = Request(kGetTree, "");
    if (!tree) return {};
    std::optional<TBox> box = BoxInTree(*tree, WindowId(watched));
    if (box) watched.Frame = box->Frame;
    return box;
  }

  static gboolean OnEvents(gint, GIOCondition, gpointer self) {
    Guard([&] { static_cast<TSway*>(self)->TakeEvents(); });
    return static_cast<TSway*>(self)->events_ >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  void TakeEvents() {
    const bool open = ReadAvailable(events_, events_buffer_);
    TMessage message;
    TTake take;
    while ((take = TakeMessage(events_buffer_, message)) == TTake::Message) {
      if (message.Type != kWindowEvent) continue;
      const std::optional<TWindowEvent> event = ReadWindowEvent(message.Payload);
      if (!event || event->Window == 0) continue;
      for (TWatched& watched : windows_) {
        if (WindowId(watched) != event->Window) continue;
        if (event->Change == "new") {
          watched.Shown = true;
          PlaceShown(watched);
        } else if (event->Change == "close") {
          watched.Shown = false;
        }
      }
    }
    if (!open || take == TTake::Broken) {
      // The watch is removed by returning from the callback.
      watch_ = 0;
      GiveUp();
    }
  }

  bool tried_ = false;
  int commands_ = -1, events_ = -1;
  std::string commands_buffer_, events_buffer_;
  guint watch_ = 0;
  std::vector<TWatched> windows_;
};

TSway& Sway() {
  static TSway sway;
  return sway;
}

}  // namespace

std::optional<TBox> BoxInTree(std::string_view tree, std::uint64_t window) {
  TParsed parsed;
  JsonObject* root = parsed.Object(tree);
  if (root == nullptr || window == 0) return {};
  // Walked without recursion: the depth is whatever the reply says.
  std::vector<JsonObject*> pending{root};
  while (!pending.empty()) {
    JsonObject* node = pending.back();
    pending.pop_back();
    const auto id = IntMember(node, "window");
    if (id && std::uint64_t(*id) == window) return BoxOf(node);
    for (const char* children : {"nodes", "floating_nodes"}) {
      JsonNode* list = json_object_get_member(node, children);
      if (list == nullptr || !JSON_NODE_HOLDS_ARRAY(list)) continue;
      JsonArray* array = json_node_get_array(list);
      for (guint i = 0, n = json_array_get_length(array); i < n; ++i) {
        JsonNode* child = json_array_get_element(array, i);
        if (JSON_NODE_HOLDS_OBJECT(child)) pending.push_back(json_node_get_object(child));
      }
    }
  }
  return {};
}

std::optional<TWindowEvent> ReadWindowEvent(std::string_view event) {
  TParsed parsed;
  JsonObject* object = parsed.Object(event);
  if (object == nullptr) return {};
  JsonNode* change = json_object_get_member(object, "change");
  JsonObject* container = ObjectMember(object, "container");
  if (change == nullptr || !JSON_NODE_HOLDS_VALUE(change) ||
      json_node_get_value_type(change) != G_TYPE_STRING || container == nullptr)
    return {};
  const auto window = IntMember(container, "window");
  return TWindowEvent{json_node_get_string(change),
                      window && *window > 0 ? std::uint64_t(*window) : 0};
}

bool Move(GtkWidget* window, int x, int y, int width, int height) {
  return Sway().Move(window, x, y, width, height);
}

std::optional<std::pair<int, int>> Corner(GtkWidget* window) {
  return Sway().Corner(window);
}

bool OwnSize(GtkWidget* window, int width, int height) {
  return Sway().OwnSize(window, width, height);
}

std::optional<core::TFrameExtents> Frame(GtkWidget* window) {
  return Sway().Frame(window);
}

}  // namespace platform::sway
