/*
 * Sets a per-user registry value, named after the running executable, that selects the browser
 * control's document mode, and removes it when the object is destroyed. Every failure is silent
 * and leaves the setting as it was.
 */
#include "launcher/win32/BrowserMode.h"

#include <windows.h>

namespace launcher::win32 {

namespace {

constexpr const char* EmulationKey =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
// Standards mode of the newest engine, whatever the page's DOCTYPE says.
constexpr DWORD CurrentDocumentMode = 11001;

// The running executable's file name without its folder, or "" when the
// path cannot be read.
std::string ExecutableName() {
  char path[MAX_PATH + 1] = {0};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A truncated path returns the full buffer size given, so n equal to MAX_PATH counts as failure.
  if (n == 0 || n >= MAX_PATH) return {};
  const char* name = path;
  // Keeps the position after the last separator: "C:\Books\a.exe" gives "a.exe".
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return name;
}

}  // namespace

TBrowserModeOptIn::TBrowserModeOptIn() {
  const std::string name = ExecutableName();
  if (name.empty()) return;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, EmulationKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  // A value that already exists is left alone and not recorded, so the destructor will not delete
  // a setting that this object did not make.
  const bool present = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  if (!present && RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&CurrentDocumentMode),
                                 sizeof CurrentDocumentMode) == ERROR_SUCCESS)
    FWrittenName = name;
  RegCloseKey(key);
}

TBrowserModeOptIn::~TBrowserModeOptIn() {
  // Empty unless the constructor's write succeeded.
  if (FWrittenName.empty()) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, EmulationKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, FWrittenName.c_str());
  RegCloseKey(key);
}

}  // namespace launcher::win32
