// read_stdin: reads standard input to its end and prints how many bytes came.
#include <unistd.h>

#include <cstdio>

int main() {
  char buffer[4096];
  unsigned long long total = 0;
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0) return 1;
    if (n == 0) break;
    total += static_cast<unsigned long long>(n);
  }
  std::printf("%llu\n", total);
  return 0;
}
