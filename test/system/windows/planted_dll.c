/* A stand-in for a DLL that an attacker plants beside a program (built as bcrypt.dll,
 * crypt32.dll, iphlpapi.dll and winhttp.dll). Loading it is the attack: on load it writes the file named by the environment
 * variable PLANTED_MARKER, then does nothing. It exports, as do-nothing functions, what the
 * control program imports, so that a loader that picks it also gets to run it. */
#define WIN32_LEAN_AND_MEAN /* leaves out the real declarations of the exports below */
#include <windows.h>

__declspec(dllexport) LONG WINAPI
    BCryptGenRandom(void* algorithm, unsigned char* buffer, ULONG size, ULONG flags) {
  (void)algorithm, (void)buffer, (void)size, (void)flags;
  return 0;
}

__declspec(dllexport) void* WINAPI
    CertOpenStore(const char* provider, DWORD encoding, ULONG_PTR cryptProvider, DWORD flags,
                  const void* parameter) {
  (void)provider, (void)encoding, (void)cryptProvider, (void)flags, (void)parameter;
  return NULL;
}

__declspec(dllexport) BOOL WINAPI CertCloseStore(void* store, DWORD flags) {
  (void)store, (void)flags;
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI GetNetworkParams(void* info, ULONG* size) {
  (void)info, (void)size;
  return ERROR_NOT_SUPPORTED;
}

__declspec(dllexport) BOOL WINAPI WinHttpGetIEProxyConfigForCurrentUser(void* config) {
  (void)config;
  return FALSE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance, (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t marker[1024];
    const DWORD length = GetEnvironmentVariableW(L"PLANTED_MARKER", marker, 1024);
    if (length > 0 && length < 1024) {
      HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      if (file != INVALID_HANDLE_VALUE) {
        char name[MAX_PATH];
        const DWORD n = GetModuleFileNameA(instance, name, MAX_PATH);
        DWORD written = 0;
        WriteFile(file, name, n, &written, NULL);
        WriteFile(file, "\n", 1, &written, NULL);
        CloseHandle(file);
      }
    }
  }
  return TRUE;
}
