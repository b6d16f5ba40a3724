// The platform layer on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared/platform.h"
#include "shared/text.h"

void Pause() {
  (void)std::system("pause");
}

void IgnoreBrokenPipe() {}

void EnsureStandardStreams() {}

void LoadLibrariesFromSystemOnly() {
  (void)SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::FILE* OpenFileToAppend(const std::string& path) {
  // As _wfopen(path, L"a") would, but never through a reparse point planted at the name (a
  // symbolic link or a junction: opened as itself, then refused), never a device (CON, NUL) and
  // never a pipe: whatever stands there must be a file on a disk.
  const std::filesystem::path name(std::u8string(path.begin(), path.end()));
  const std::u8string last = name.filename().u8string();
  if (IsWindowsDeviceName(std::string(last.begin(), last.end()))) {
    errno = EINVAL;
    return nullptr;
  }
  const std::u16string widePath = Utf8ToUtf16(path);
  const HANDLE handle =
      CreateFileW(reinterpret_cast<const wchar_t*>(widePath.c_str()), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(handle);
    errno = EINVAL;
    return nullptr;
  }
  // Text mode, each write at the end, as "a" opens it: lines written end in CR LF.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_TEXT);
  if (fd == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "a");
  if (file == nullptr) {
    _close(fd);  // closes the handle too
  }
  return file;
}
