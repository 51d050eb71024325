// signal_state: prints the SigBlk and SigIgn lines of /proc/self/status: blocked and ignored
// signals as hexadecimal masks.
#include <cstdio>
#include <cstring>

int main() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "SigBlk:", 7) == 0 || std::strncmp(line, "SigIgn:", 7) == 0) {
      std::fputs(line, stdout);
    }
  }
  std::fclose(status);
  return 0;
}
