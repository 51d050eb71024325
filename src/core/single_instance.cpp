#include "single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace core {

namespace {

int g_held = -1;

// An abstract address: a NUL byte, then the name, no terminator.
socklen_t AbstractAddress(std::string_view name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::size_t size = std::min(name.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size);
}

bool IsBoundTo(int fd, const sockaddr_un& wanted, socklen_t wanted_size) {
  sockaddr_un bound{};
  socklen_t size = sizeof bound;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0 &&
         size == wanted_size && std::memcmp(&bound, &wanted, size) == 0;
}

// A socket of that name that came through an exec: one of this process's own is close-on-exec.
int InheritedSocket(const sockaddr_un& wanted, socklen_t wanted_size) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != ::dirfd(dir) && !(::fcntl(fd, F_GETFD) & FD_CLOEXEC) &&
        IsBoundTo(fd, wanted, wanted_size)) {
      found = fd;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// The credentials of the other end of a connected socket.
bool PeerOf(int fd, ucred& peer) {
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer;
}

// Short, and the same for the same text in every process: FNV-1a.
std::uint64_t Hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211u;
  }
  return hash;
}

}  // namespace

std::string SessionDisplay(std::string_view wayland_display, std::string_view runtime_dir,
                           std::string_view x_display) {
  if (!wayland_display.empty()) {
    if (wayland_display.front() == '/') return std::string(wayland_display);
    return std::string(runtime_dir) + "/" + std::string(wayland_display);
  }
  if (x_display.empty()) return {};
  std::string display(x_display);
  if (display.rfind("unix:", 0) == 0) display.erase(0, 4);
  // ":0.0" and ":0" are one display; its screens are not others.
  const std::size_t colon = display.rfind(':');
  const std::size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
  if (colon != std::string::npos && dot != std::string::npos) display.resize(dot);
  return display;
}

std::string InstanceName(uid_t user, std::string_view program_file, std::string_view display) {
  std::string both(program_file);
  both += '\n';
  both += display;
  char name[64];
  std::snprintf(name, sizeof name, "tastrum/%u/%016llx", unsigned(user),
                static_cast<unsigned long long>(Hash(both)));
  return name;
}

TInstanceClaim ClaimInstance(std::string_view name) {
  sockaddr_un address{};
  const socklen_t size = AbstractAddress(name, address);
  TInstanceClaim claim;
  // A reload hands its socket on; from here on no command of ours gets it.
  if (const int inherited = InheritedSocket(address, size); inherited >= 0) {
    ::fcntl(inherited, F_SETFD, FD_CLOEXEC);
    claim.Listening = g_held = inherited;
    return claim;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return claim;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
      ::listen(fd, SOMAXCONN) == 0) {
    claim.Listening = g_held = fd;
    return claim;
  }
  // Held: by a start of this user, which is told, or by someone else, whom nothing is asked.
  // The connection is the request: it waits for the holder, busy as that may be, and the holder
  // may take it and let go before anything could be sent.
  ucred holder{};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 && PeerOf(fd, holder) &&
      holder.uid == ::getuid()) {
    claim.Claimed = false;
    claim.Holder = holder.pid;
  }
  ::close(fd);
  return claim;
}

bool TakeReloadRequest(int listening) {
  bool asked = false;
  // Every connection waiting now, each closed at once: a start of this user that connects asks
  // for a reload, whatever it has sent yet.
  for (;;) {
    const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) break;
    ucred peer{};
    if (PeerOf(connection, peer) && peer.uid == ::getuid()) asked = true;
    ::close(connection);
  }
  return asked;
}

int HeldInstanceSocket() {
  return g_held;
}

}  // namespace core
