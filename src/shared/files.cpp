#include "shared/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "shared/platform.h"

namespace {

constexpr std::size_t kPiece = 1 << 16;

// Appends to `bytes` from `in` until it holds `until` bytes or the stream stops; false on a read
// error (not the end of the file).
bool ReadUntil(std::ifstream& in, std::size_t until, std::string* bytes) {
  char piece[kPiece];
  while (bytes->size() < until) {
    const std::size_t want = std::min(sizeof piece, until - bytes->size());
    in.read(piece, static_cast<std::streamsize>(want));
    bytes->append(piece, static_cast<std::size_t>(in.gcount()));
    if (!in) {
      return !in.bad();
    }
  }
  return true;
}

}  // namespace

FileRead ReadFileBounded(const std::filesystem::path& path, std::size_t maxBytes,
                         std::string* bytes) {
  bytes->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return FileRead::kCannotRead;
  }
  if (!ReadUntil(in, maxBytes + 1, bytes)) {
    return FileRead::kCannotRead;
  }
  return bytes->size() > maxBytes ? FileRead::kTooLarge : FileRead::kRead;
}

namespace {

// A file opened for reading by the system's own calls, closed when it goes: the C runtime's
// fopen would wait on a FIFO and follow a link.
class NativeFile {
 public:
  NativeFile() = default;
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;
  ~NativeFile() { Close(); }

  // Opens `path` as FileSnapshot's promise says; false with `refusal` or `error` set.
  bool Open(const std::filesystem::path& path, const std::optional<FolderIdentity>& listedFolder,
            FileRefusal* refusal, std::error_code* error);
  // Its size now, from the open file; false on an error.
  bool Size(std::uintmax_t* size) const;
  // Reads up to `count` bytes: how many (0 at the end), or -1 on an error.
  long long Read(char* into, std::size_t count);

 private:
  void Close();
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

#ifdef _WIN32

std::error_code ErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    default:
      return std::error_code(static_cast<int>(error), std::system_category());
  }
}

// The folder's handle, opened as itself (no reparse point followed), without leave to delete or
// rename it while held; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenFolder(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::optional<FolderIdentity> IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  return FolderIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool NativeFile::Open(const std::filesystem::path& path,
                      const std::optional<FolderIdentity>& listedFolder, FileRefusal* refusal,
                      std::error_code* error) {
  const std::u8string last = path.filename().u8string();
  if (IsWindowsDeviceName(std::string(last.begin(), last.end()))) {
    *refusal = FileRefusal::kNotRegular;
    return false;
  }
  // The listed folder held open while the file is opened: it cannot be renamed meanwhile, so the
  // file opened is the one in it.
  HANDLE folder = INVALID_HANDLE_VALUE;
  if (listedFolder) {
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    folder = OpenFolder(parent);
    if (folder == INVALID_HANDLE_VALUE) {
      *error = ErrorOf(GetLastError());
      return false;
    }
    if (IdentityOfHandle(folder) != listedFolder) {
      CloseHandle(folder);
      *refusal = FileRefusal::kFolderChanged;
      return false;
    }
  }
  handle_ = CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const DWORD openError = GetLastError();
  if (folder != INVALID_HANDLE_VALUE) {
    CloseHandle(folder);
  }
  if (handle_ == INVALID_HANDLE_VALUE) {
    *error = ErrorOf(openError);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle_) != FILE_TYPE_DISK) {
    *refusal = FileRefusal::kNotRegular;  // a pipe, a console, a device
  } else if (!GetFileInformationByHandle(handle_, &info)) {
    *error = ErrorOf(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *refusal = FileRefusal::kLink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *refusal = FileRefusal::kNotRegular;
  } else {
    return true;
  }
  Close();
  return false;
}

bool NativeFile::Size(std::uintmax_t* size) const {
  LARGE_INTEGER value{};
  if (!GetFileSizeEx(handle_, &value) || value.QuadPart < 0) {
    return false;
  }
  *size = static_cast<std::uintmax_t>(value.QuadPart);
  return true;
}

long long NativeFile::Read(char* into, std::size_t count) {
  DWORD read = 0;
  if (!ReadFile(handle_, into, static_cast<DWORD>(count), &read, nullptr)) {
    return -1;
  }
  return read;
}

void NativeFile::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
}

#else

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

std::error_code LastError() {
  return std::error_code(errno, std::generic_category());
}

bool NativeFile::Open(const std::filesystem::path& path,
                      const std::optional<FolderIdentity>& listedFolder, FileRefusal* refusal,
                      std::error_code* error) {
  if (listedFolder) {
    // From the folder's own descriptor, once it is known to be the folder listed: whatever its
    // path names by now.
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
      if (errno == ELOOP || errno == ENOTDIR) {
        *refusal = FileRefusal::kFolderChanged;
      } else {
        *error = LastError();
      }
      return false;
    }
    struct stat status {};
    if (fstat(folder, &status) != 0 ||
        FolderIdentity{static_cast<std::uint64_t>(status.st_dev),
                       static_cast<std::uint64_t>(status.st_ino)} != *listedFolder) {
      close(folder);
      *refusal = FileRefusal::kFolderChanged;
      return false;
    }
    fd_ = openat(folder, path.filename().c_str(), kOpenFlags);
    const int openError = errno;
    close(folder);
    errno = openError;
  } else {
    fd_ = open(path.c_str(), kOpenFlags);
  }
  if (fd_ < 0) {
    if (errno == ELOOP) {
      *refusal = FileRefusal::kLink;  // O_NOFOLLOW's answer to a link at the name
    } else {
      *error = LastError();
    }
    return false;
  }
  struct stat status {};
  if (fstat(fd_, &status) != 0) {
    *error = LastError();
  } else if (!S_ISREG(status.st_mode)) {
    *refusal = FileRefusal::kNotRegular;
  } else {
    return true;
  }
  Close();
  return false;
}

bool NativeFile::Size(std::uintmax_t* size) const {
  struct stat status {};
  if (fstat(fd_, &status) != 0 || status.st_size < 0) {
    return false;
  }
  *size = static_cast<std::uintmax_t>(status.st_size);
  return true;
}

long long NativeFile::Read(char* into, std::size_t count) {
  ssize_t got = 0;
  do {
    got = read(fd_, into, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

void NativeFile::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

#endif

}  // namespace

std::optional<FolderIdentity> IdentityOfFolder(const std::filesystem::path& path) {
#ifdef _WIN32
  const HANDLE folder = OpenFolder(path);
  if (folder == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  const std::optional<FolderIdentity> identity = IdentityOfHandle(folder);
  CloseHandle(folder);
  return identity;
#else
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::nullopt;
  }
  return FolderIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
#endif
}

FileSnapshot ReadFileAsOpened(const std::filesystem::path& path, std::size_t maxBytes,
                              std::string* bytes, const std::function<void()>& opened,
                              const std::optional<FolderIdentity>& listedFolder) {
  FileSnapshot snapshot;
  bytes->clear();
  NativeFile file;
  if (!file.Open(path, listedFolder, &snapshot.refusal, &snapshot.error)) {
    return snapshot;
  }
  // The size of the file opened, from its own handle: not its folder's entry, which Windows may
  // update only once a writer closes the file, and not whatever file the path names by now.
  if (!file.Size(&snapshot.sizeWhenOpened)) {
    snapshot.error = std::make_error_code(std::errc::io_error);
    return snapshot;
  }
  if (opened) {
    opened();
  }
  const std::size_t until = static_cast<std::size_t>(
      std::min<std::uintmax_t>(snapshot.sizeWhenOpened, std::uintmax_t{maxBytes} + 1));
  char piece[kPiece];
  while (bytes->size() < until) {
    const long long got = file.Read(piece, std::min(sizeof piece, until - bytes->size()));
    if (got < 0) {
      snapshot.error = std::make_error_code(std::errc::io_error);
      return snapshot;
    }
    if (got == 0) {
      break;
    }
    bytes->append(piece, static_cast<std::size_t>(got));
  }
  if (bytes->size() > maxBytes) {
    snapshot.result = FileRead::kTooLarge;
    return snapshot;
  }
  snapshot.result = FileRead::kRead;
  if (bytes->size() < until) {
    snapshot.change = FileChange::kShrank;
  } else if (char next = 0; file.Read(&next, 1) > 0) {
    snapshot.change = FileChange::kGrew;
  }
  return snapshot;
}
