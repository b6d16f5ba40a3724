/*
 * Moves the caller into network and mount namespaces of its own, with name resolution files
 * replaced and loopback running. The order matters: mounts are made private before BindFile covers
 * anything under /etc. A failure after unshare returns without undoing the steps already taken, so
 * the caller is then in a half-prepared namespace.
 */
#include "netns.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// Covers target with a temporary file holding content. The target must already exist, since a bind
// mount needs something to cover.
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
  // Kept now because unlink may overwrite errno before the message is built.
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
    // Missing privilege has its own result, so a caller can tell it from a real failure.
    return error == EPERM ? NetnsResult::kNotPermitted : NetnsResult::kFailed;
  }
  // Keep the mounts below from reaching the rest of the system.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("cannot make mounts private: ") + std::strerror(errno);
    return NetnsResult::kFailed;
  }
  // Stops at the first failure, whose reason BindFile has already put in *why.
  if (!BindFile(hostsFile, "/etc/hosts", why) ||
      !BindFile("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n", "/etc/resolv.conf", why) ||
      !BindFile("hosts: files dns\n", "/etc/nsswitch.conf", why)) {
    return NetnsResult::kFailed;
  }
  // The socket carries no traffic; it is just a handle for the interface ioctls.
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // A new network namespace starts with loopback down. The current flags are read first so that
  // IFF_UP is added to them and the others survive.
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
