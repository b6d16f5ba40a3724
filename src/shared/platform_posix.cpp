// The platform layer on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "shared/platform.h"

namespace {

termios savedTerminal;

// Restores the terminal, then lets the signal do what it would have done.
void RestoreTerminalAndRaise(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void Pause() {
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
    return;
  }
  std::fputs("Press any key to continue . . .", stdout);
  std::fflush(stdout);

  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction restore {};
  restore.sa_handler = RestoreTerminalAndRaise;
  sigemptyset(&restore.sa_mask);
  struct sigaction previous[std::size(kSignals)];
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &restore, &previous[i]);
  }

  termios oneKey = savedTerminal;
  oneKey.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  oneKey.c_cc[VMIN] = 1;
  oneKey.c_cc[VTIME] = 0;
  tcflush(STDIN_FILENO, TCIFLUSH);  // A key pressed during the run does not count.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &oneKey) == 0) {
    char key = 0;
    (void)!read(STDIN_FILENO, &key, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  }
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &previous[i], nullptr);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void IgnoreBrokenPipe() {
  signal(SIGPIPE, SIG_IGN);
}

void EnsureStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free descriptor, which is this one.
      const int opened = open("/dev/null", O_RDWR);
      if (opened != fd && opened >= 0) {
        close(opened);
      }
    }
  }
}

void LoadLibrariesFromSystemOnly() {}

std::FILE* OpenFileToAppend(const std::string& path) {
  return std::fopen(path.c_str(), "a");
}
