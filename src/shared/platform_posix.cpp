// The platform layer on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
  // As fopen(path, "a") would, but never through a link planted at the name (O_NOFOLLOW) and
  // never waiting for a FIFO's reader (O_NONBLOCK): whatever stands there must be a regular file.
  const int fd =
      open(path.c_str(),
           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    return nullptr;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = EINVAL;  // a FIFO with a reader, or a device: not a file to log to
    return nullptr;
  }
  // Blocking again, as a file's writes are everywhere else.
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file =
      flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : fdopen(fd, "a");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}
