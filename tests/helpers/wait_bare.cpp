// wait_bare: waits half a minute with SIGUSR1 neither blocked nor caught, so that the signal
// ends it, as it ends any program that does not expect it.
#include <signal.h>
#include <unistd.h>

int main() {
  signal(SIGUSR1, SIG_DFL);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
  sleep(30);
  return 0;
}
