// print_argv: prints each of its arguments, argv[0] included, followed by a NUL byte.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
  return 0;
}
