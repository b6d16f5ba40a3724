/* The control for the planted-DLL test: a program that imports bcrypt.dll, crypt32.dll,
 * iphlpapi.dll and winhttp.dll the ordinary way, as a program does that leaves the search order
 * as it is. Run beside the planted DLLs, it must load them, which shows that the test's set-up
 * would catch a program that does. */
#include <winsock2.h>
#include <windows.h>

#include <bcrypt.h>
#include <iphlpapi.h>
#include <wincrypt.h>
#include <winhttp.h>

int main(void) {
  unsigned char byte = 0;
  BCryptGenRandom(NULL, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, NULL);
  if (store != NULL) {
    CertCloseStore(store, 0);
  }
  ULONG size = 0;
  GetNetworkParams(NULL, &size);
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
  if (WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    GlobalFree(config.lpszProxy);
    GlobalFree(config.lpszProxyBypass);
    GlobalFree(config.lpszAutoConfigUrl);
  }
  return 0;
}
