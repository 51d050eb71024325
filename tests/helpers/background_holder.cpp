// background_holder quiet|busy: leaves a child behind that holds standard output and error
// open, then ends. The child prints its pid first; "quiet" then sleeps, "busy" writes without
// end. Either way it dies after a minute at the latest.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool busy = std::strcmp(argv[1], "busy") == 0;
  int ready[2];
  if (pipe(ready) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(ready[0]);
    alarm(60);
    char line[64];
    const int length = std::snprintf(line, sizeof line, "child %d\n", static_cast<int>(getpid()));
    if (write(1, line, static_cast<std::size_t>(length)) != length) _exit(1);
    close(ready[1]);  // tells the parent that the line is out
    if (!busy) {
      for (;;) pause();
    }
    static char block[4096];
    std::memset(block, 'x', sizeof block);
    for (;;) {
      if (write(1, block, sizeof block) < 0) _exit(1);
    }
  }
  close(ready[1]);
  char byte;
  while (read(ready[0], &byte, 1) > 0) {
  }
  static const char kDone[] = "parent done\n";
  if (write(1, kDone, sizeof kDone - 1) < 0) return 1;
  return 0;
}
