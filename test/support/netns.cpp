#include "netns.h"

#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace {

bool BindFile(const std::string& content, const char* target, std::string* why) {
  char path[] = "/tmp/simnet-etc-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    *why = std::string("cannot make a file for ") + target;
    return false;
  }
  // Readable by all, as the files it stands for: the command may run as another user.
  const bool written = fchmod(fd, 0644) == 0 && write(fd, content.data(), content.size()) ==
                                                    static_cast<ssize_t>(content.size());
  close(fd);
  // Bound by inode: the name can go at once, the mount keeps the file.
  const bool bound = written && mount(path, target, nullptr, MS_BIND, nullptr) == 0;
  const int error = errno;
  unlink(path);
  if (!bound) {
    *why = std::string("cannot bind over ") + target + ": " + std::strerror(error);
  }
  return bound;
}

}  // namespace

NetnsResult EnterPrivateNetwork(const std::string& hostsFile, std::string* why) {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    const int error = errno;
    *why = std::string("cannot make a private network namespace (needs root): ") +
           std::strerror(error);
    return error == EPERM ? NetnsResult::kNotPermitted : NetnsResult::kFailed;
  }
  // Keep the mounts below from reaching the rest of the system.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("cannot make mounts private: ") + std::strerror(errno);
    return NetnsResult::kFailed;
  }
  if (!BindFile(hostsFile, "/etc/hosts", why) ||
      !BindFile("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n", "/etc/resolv.conf", why) ||
      !BindFile("hosts: files dns\n", "/etc/nsswitch.conf", why)) {
    return NetnsResult::kFailed;
  }
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &request) == 0);
  if (s >= 0) {
    close(s);
  }
  if (!up) {
    *why = std::string("cannot bring loopback up: ") + std::strerror(errno);
    return NetnsResult::kFailed;
  }
  return NetnsResult::kEntered;
}

int RunCommand(char* const* argv, CommandUsage* usage) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    return 70;
  }
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    execv(argv[0], argv);
    _exit(127);
  }
  signal(SIGINT, SIG_IGN);  // Ctrl-C is for the command; this process still cleans up.
  int status = 0;
  rusage resources{};
  while (wait4(child, &status, 0, &resources) < 0 && errno == EINTR) {
  }
  if (usage != nullptr) {
    usage->wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    usage->cpuSeconds = seconds(resources.ru_utime) + seconds(resources.ru_stime);
    usage->peakKilobytes = resources.ru_maxrss;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
