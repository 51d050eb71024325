// write_bytes OUT ERR: writes OUT pattern bytes to standard output and ERR to standard error,
// alternating in small pieces, so a reader that serves only one pipe makes it stall.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

char PatternByte(unsigned long long i) {
  return static_cast<char>((i * 7 + i / 251) & 0xFF);
}

bool WriteSome(int fd, unsigned long long& done, unsigned long long total) {
  char buffer[16 * 1024];
  std::size_t n = 0;
  while (n < sizeof buffer && done + n < total) {
    buffer[n] = PatternByte(done + n);
    ++n;
  }
  std::size_t written = 0;
  while (written < n) {
    const ssize_t w = write(fd, buffer + written, n - written);
    if (w <= 0) return false;
    written += static_cast<std::size_t>(w);
  }
  done += n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const unsigned long long out_total = std::strtoull(argv[1], nullptr, 10);
  const unsigned long long err_total = std::strtoull(argv[2], nullptr, 10);
  unsigned long long out_done = 0;
  unsigned long long err_done = 0;
  while (out_done < out_total || err_done < err_total) {
    if (err_done < err_total && !WriteSome(2, err_done, err_total)) return 1;
    if (out_done < out_total && !WriteSome(1, out_done, out_total)) return 1;
  }
  return 0;
}
