#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace core {

// One launcher per program file and display. The running one holds an abstract Unix socket
// whose name says the user, the program file and the display: no file is written, and the name
// goes with the process, so a bar left from a crashed session never blocks a start. A second
// start connects to it instead and asks it to read its settings again.

// The display of the session as a name that every start in it gives alike: the Wayland
// display's socket where there is one, else the X display without its screen number. Empty
// without either.
std::string SessionDisplay(std::string_view wayland_display, std::string_view runtime_dir,
                           std::string_view x_display);

// The socket's name (without the leading NUL byte of an abstract name).
std::string InstanceName(uid_t user, std::string_view program_file, std::string_view display);

struct TInstanceClaim {
  // This process runs the bars: Listening takes the requests of later starts (-1 where the name
  // could not be had, as when another user holds it; the bars run then all the same).
  bool Claimed = true;
  int Listening = -1;
  // Where another start of this user holds the name: its process, which was asked to reload.
  pid_t Holder = 0;
};

// Takes the name, or asks its holder to read its settings again. A socket of that name that this
// process was started with (across a reload's exec) is taken over. Never waits for the holder,
// which may be busy with a command of its own.
TInstanceClaim ClaimInstance(std::string_view name);

// The holder's side, when Listening is readable: true once for each start of this user that asked
// for a reload; other users' connections are closed unheard.
bool TakeReloadRequest(int listening);

// The socket that ClaimInstance took, kept open across a reload's exec: Reload leaves it open for
// the new image, which takes it over. -1 without one.
int HeldInstanceSocket();

}  // namespace core
