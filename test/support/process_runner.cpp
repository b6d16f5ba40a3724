/*
 * Starts a program with fork and exec, collects its output through a pipe or a pseudo-terminal,
 * and reaps it with wait4, which also tells what it cost. ReadSome is the pump: it feeds the input
 * and takes output in one poll loop, and ReadUntil and Wait call it repeatedly. A descriptor of -1
 * means closed, so a closed output_fd_ also marks the end of reading. Once reaped_ is set, pid_ is
 * neither signalled nor waited for, since the kernel may give that number to another process.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Gives poll its timeout, where -1 waits without end. Rounding up keeps a remaining 0.4 ms from
// becoming 0 and the caller from spinning. The cap of 1000000 ms fits an int; callers poll again
// in a loop, so later deadlines still hold.
int MillisecondsUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) {
    return -1;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000000));
}

// The test process must not die of a reader that went away: the write fails with EPIPE instead,
// and the signal it raised is taken back.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  const ssize_t n = write(fd, data, size);
  if (n < 0 && errno == EPIPE) {
    // A zero timeout takes the pending signal without waiting. This must happen before the old
    // mask returns, or the signal would be delivered then.
    const timespec none{};
    sigtimedwait(&pipe, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return n;
}

void CloseFd(int* fd) {
  if (*fd >= 0) {
    close(*fd);
    *fd = -1;
  }
}

// Our environment with each NAME=value of `changes` set over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    all.emplace_back(*entry);
  }
  for (const std::string& change : changes) {
    // The name keeps its '=', so "HOME=/tmp" replaces "HOME=/root" but leaves "HOMEPAGE=x" alone.
    // If a name comes twice in the changes, the later one wins.
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(all, [&](const std::string& entry) { return entry.rfind(name, 0) == 0; });
    all.push_back(change);
  }
  return all;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// exec. The null at the end is what exec stops at.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options)
    : options_(options) {
  using Console = ProcessOptions::Console;
  // Everything the child needs is made before the fork: after it, in a process of many threads,
  // only async-signal-safe calls are.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = EnvironmentWith(options_.env);
  const std::vector<char*> args = Pointers(arguments);
  const std::vector<char*> envp = Pointers(environment);
  // execvpe searches the PATH of this process, not one set through the env option.
  const bool search = !argv.empty() && argv[0].find('/') == std::string::npos;

  int childIn = -1, childOut = -1, terminal = -1;
  bool ready = !argv.empty();
  if (ready && options_.console == Console::kCaptured) {
    int out[2];
    // Close-on-exec keeps the pipe out of programs started by other threads; one holding the write
    // end would delay the end of the output. The dup2 copies made in the child do not carry the
    // flag.
    ready = pipe2(out, O_CLOEXEC) == 0;
    if (ready) {
      output_fd_ = out[0];
      childOut = out[1];
      if (options_.input.empty()) {
        childIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
      } else {
        int in[2];
        if (pipe2(in, O_CLOEXEC) == 0) {
          childIn = in[0];
          input_fd_ = in[1];
          // A full pipe must not block us: the program may itself be waiting for us to read its
          // output.
          fcntl(input_fd_, F_SETFL, O_NONBLOCK);
        }
      }
      ready = childIn >= 0;
    }
  } else if (ready && options_.console == Console::kTerminal) {
    ready = openpty(&output_fd_, &terminal, nullptr, nullptr, nullptr) == 0;
    if (ready) {
      fcntl(output_fd_, F_SETFD, FD_CLOEXEC);
      fcntl(terminal, F_SETFD, FD_CLOEXEC);
    }
  }

  started_ = Clock::now();
  pid_ = ready ? fork() : -1;
  if (pid_ == 0) {
    // A shell's defaults, whatever the test process has set for itself.
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) {
      ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options_.console == Console::kTerminal) {
      // login_tty starts a new session with the terminal on all three streams. The child then
      // leads its own process group, which SignalGroup relies on.
      if (login_tty(terminal) != 0) {
        _exit(127);
      }
    } else if (options_.console == Console::kCaptured) {
      if (options_.ownProcessGroup) {
        setpgid(0, 0);
      }
      dup2(childIn, STDIN_FILENO);
      dup2(childOut, STDOUT_FILENO);
      if (options_.errorsToOutput) {
        dup2(childOut, STDERR_FILENO);
      }
    } else if (options_.ownProcessGroup) {
      setpgid(0, 0);
    }
    if (!options_.directory.empty() && chdir(options_.directory.c_str()) != 0) {
      _exit(127);
    }
    if (search) {
      execvpe(args[0], args.data(), envp.data());
    } else {
      execve(args[0], args.data(), envp.data());
    }
    // Reached only when exec failed. _exit skips the exit handlers and the buffered output copied
    // from the test process.
    _exit(127);
  }
  // While our copy of the write end stays open, reading would never reach the end of the output.
  CloseFd(&childIn);
  CloseFd(&childOut);
  CloseFd(&terminal);
  if (pid_ < 0) {
    CloseFd(&output_fd_);
    CloseFd(&input_fd_);
    // Counts as reaped, so that no later call passes -1 to kill, which would signal every process
    // we may reach.
    reaped_ = true;
    result_.status = 127;
    return;
  }
  // Fails with -1 on kernels without the call; Wait then checks at short intervals instead.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Process::~Process() {
  if (!reaped_) {
    Kill();
    Reap(0);
  }
  CloseFd(&output_fd_);
  CloseFd(&input_fd_);
  CloseFd(&pidfd_);
}

// True means that reading may go on, not that bytes came: a wait that ran out before the run's
// limit also returns true.
bool Process::ReadSome(std::chrono::milliseconds wait) {
  const auto limit = Deadline(std::chrono::milliseconds::zero());
  const auto deadline = std::min(limit, Clock::now() + wait);
  while (output_fd_ >= 0) {
    pollfd fds[2] = {{output_fd_, POLLIN, 0}, {input_fd_, POLLOUT, 0}};
    const nfds_t count = input_fd_ >= 0 ? 2 : 1;
    const int ready = poll(fds, count, MillisecondsUntil(deadline));
    if (ready < 0 && errno != EINTR) {
      CloseFd(&output_fd_);
      return false;
    }
    if (ready > 0 && count == 2 && fds[1].revents != 0) {
      const std::string& input = options_.input;
      // The pipe may take only part. If 65536 of 300000 bytes went through, the next write starts
      // there with 234464 left, even in a later call.
      const ssize_t n = WriteWithoutSigpipe(input_fd_, input.data() + input_written_,
                                            input.size() - input_written_);
      if (n > 0) {
        input_written_ += static_cast<std::size_t>(n);
      }
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input_written_ == input.size()) {
        CloseFd(&input_fd_);  // the end of its input
      }
    }
    // Any event counts, not just POLLIN: after a hang-up, bytes may still be left to read before
    // the end shows.
    if (ready > 0 && fds[0].revents != 0) {
      char buffer[4096];
      const ssize_t n = read(output_fd_, buffer, sizeof buffer);
      if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseFd(&output_fd_);  // EIO on a terminal: the last process holding it has ended
        return false;
      }
    }
    if (Clock::now() >= deadline) {
      return Clock::now() < limit;
    }
  }
  return false;
}

const std::string& Process::ReadUntil(const std::string& want, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::size_t from = 0;  // where `want` may start in what was not searched yet
  while (output_.find(want, from) == std::string::npos && Clock::now() < deadline) {
    // The text may be split between two reads. With a want of 5 bytes and 10 bytes read, the next
    // search starts at 6, so the last 4 are looked at again.
    from = output_.size() >= want.size() ? output_.size() - want.size() + 1 : 0;
    if (!ReadSome(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
      break;
    }
  }
  return output_;
}

bool Process::Write(const std::string& bytes) {
  if (options_.console != ProcessOptions::Console::kTerminal || output_fd_ < 0) {
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n =
        WriteWithoutSigpipe(output_fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void Process::CloseOutput() {
  CloseFd(&output_fd_);
}

void Process::Signal(int signal) {
  if (!reaped_) {
    kill(pid_, signal);
  }
}

void Process::SignalGroup(int signal) {
  if (!reaped_) {
    // A negative pid names a group. Without a group of its own the program shares ours, so only
    // the program itself is signalled.
    const bool group =
        options_.ownProcessGroup || options_.console == ProcessOptions::Console::kTerminal;
    kill(group ? -pid_ : pid_, signal);
  }
}

// Not a mere query: if the program has ended, this reaps it and records its result for a later
// Wait.
bool Process::Ended() {
  return reaped_ || Reap(WNOHANG);
}

ProcessResult Process::Wait() {
  return Wait(std::chrono::milliseconds::zero());
}

ProcessResult Process::Wait(std::chrono::milliseconds within) {
  const auto deadline = Deadline(within);
  // The 200 ms slices also keep the time sum in ReadSome within range when there is no deadline.
  while (output_fd_ >= 0 && Clock::now() < deadline &&
         ReadSome(std::min<std::chrono::milliseconds>(
             std::chrono::milliseconds(200),
             std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())))) {
  }
  // Nothing feeds the input after this point; a program still reading it now sees its end.
  CloseFd(&input_fd_);
  if (!reaped_ && deadline == Clock::time_point::max()) {
    Reap(0);
  }
  // Reaping is tried before the clock is checked, so a program that has already ended is not
  // reported as timed out.
  while (!reaped_ && !Reap(WNOHANG)) {
    if (Clock::now() >= deadline) {
      Kill();
      Reap(0);
      result_.timedOut = true;
      break;
    }
    // Woken by its end where the kernel gives a process descriptor, so that its time is its own.
    if (pidfd_ >= 0) {
      pollfd ended{pidfd_, POLLIN, 0};
      poll(&ended, 1, MillisecondsUntil(deadline));
    } else {
      usleep(2000);
    }
  }
  CloseFd(&output_fd_);
  result_.output = output_;
  return result_;
}

// With WNOHANG, false means it is still running; with 0 the call blocks until it ends. Call it
// only while reaped_ is false.
bool Process::Reap(int flags) {
  int status = 0;
  rusage resources{};
  pid_t r;
  while ((r = wait4(pid_, &status, flags, &resources)) < 0 && errno == EINTR) {
  }
  if (r == 0) {
    return false;
  }
  reaped_ = true;
  if (r < 0) {
    return true;  // not ours to wait for any more; its status is lost
  }
  // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 143.
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result_.wallSeconds = std::chrono::duration<double>(Clock::now() - started_).count();
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  result_.cpuSeconds = seconds(resources.ru_utime) + seconds(resources.ru_stime);
  result_.peakKilobytes = resources.ru_maxrss;
  return true;
}

void Process::Kill() {
  SignalGroup(SIGKILL);
}

// Zero means no bound, for either value. The limit counts from the start, `within` from now: 28 s
// into a 30 s limit, a `within` of 5 s still ends after 2 s.
std::chrono::steady_clock::time_point Process::Deadline(std::chrono::milliseconds within) const {
  auto deadline = Clock::time_point::max();
  if (options_.limit > std::chrono::milliseconds::zero()) {
    deadline = started_ + options_.limit;
  }
  if (within > std::chrono::milliseconds::zero()) {
    deadline = std::min(deadline, Clock::now() + within);
  }
  return deadline;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Process process(argv, options);
  return process.Wait();
}
