// end_with exit CODE | end_with signal NUMBER: prints "before", then ends as told.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  static const char kBefore[] = "before\n";
  if (write(1, kBefore, sizeof kBefore - 1) < 0) return 2;
  const int number = std::atoi(argv[2]);
  if (std::strcmp(argv[1], "signal") == 0) {
    signal(number, SIG_DFL);
    raise(number);
  }
  return number;
}
