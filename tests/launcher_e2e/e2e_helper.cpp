// Plays the reader in the end-to-end tests: finds the launcher's windows
// the way a person sees them (by caption) and uses their controls.
//
//   e2e_helper abort TIMEOUT_MS
//       waits for the progress dialog and presses its "Abort" button.
//   e2e_helper close TIMEOUT_MS REPORT_FILE
//       waits for the launcher window to be shown, writes its bounds, the
//       work area, the screen size and the browser-emulation value of the
//       launcher's executable (a number, or "none") to REPORT_FILE, then
//       closes the window with a click on its close box (the close command
//       when the click does not land).
//   e2e_helper watch DURATION_MS REPORT_FILE
//       watches for DURATION_MS whether the launcher window is ever visible
//       and writes "shown 0" or "shown 1" to REPORT_FILE.
//   e2e_helper dismiss TIMEOUT_MS REPORT_FILE
//       waits for the launcher's message box (the report of an exception),
//       writes its text to REPORT_FILE and presses OK.
//
// Exit code 0 when the action was done, 1 on timeout, 2 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HWND WaitForVisible(const char* className, const char* caption, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND hwnd = FindWindowA(className, caption);
    if (hwnd && IsWindowVisible(hwnd)) return hwnd;
    if (GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(5);
  }
}

int Abort(DWORD timeoutMs) {
  HWND dialog = WaitForVisible(nullptr, "Extracting Files...", timeoutMs);
  if (!dialog) return 1;
  HWND button = FindWindowExA(dialog, nullptr, "BUTTON", "Abort");
  if (!button) return 1;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, 20000, &result)) return 1;
  std::printf("abort pressed\n");
  return 0;
}

bool WaitGone(HWND hwnd, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (IsWindow(hwnd) && IsWindowVisible(hwnd)) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

void ClickAt(int x, int y) {
  SetCursorPos(x, y);
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, input, sizeof(INPUT));
}

// The close box: the point near the caption's right end that the window
// itself reports as HTCLOSE.
bool FindCloseBox(HWND hwnd, POINT& at) {
  RECT r;
  GetWindowRect(hwnd, &r);
  int caption = GetSystemMetrics(SM_CYCAPTION);
  for (int y = r.top + 1; y < r.top + caption + 8; y += 2)
    for (int x = r.right - 2; x > r.right - 4 * caption; x -= 2) {
      DWORD_PTR hit = 0;
      if (SendMessageTimeoutA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, 2000, &hit) && hit == HTCLOSE) {
        at = POINT{x, y};
        return true;
      }
    }
  return false;
}

// The per-user browser-emulation value named after the executable of the
// process that owns the window, as text: its number, or "none".
std::string EmulationValueOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return "none";
  char path[MAX_PATH] = {0};
  DWORD size = MAX_PATH;
  BOOL named = QueryFullProcessImageNameA(process, 0, path, &size);
  CloseHandle(process);
  if (!named) return "none";
  const char* slash = std::strrchr(path, '\\');
  const char* name = slash ? slash + 1 : path;
  DWORD value = 0;
  DWORD bytes = sizeof value;
  if (RegGetValueA(HKEY_CURRENT_USER,
                   "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION", name,
                   RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS)
    return "none";
  return std::to_string(value);
}

int Close(DWORD timeoutMs, const char* reportFile) {
  HWND window = WaitForVisible("TfmLauncher", "Mendrako Solen", timeoutMs);
  if (!window) return 1;
  Sleep(300);  // let the window settle before it is measured and closed
  RECT bounds{}, work{};
  GetWindowRect(window, &bounds);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const std::string emulation = EmulationValueOf(window);
  std::string how = "none";
  POINT box{};
  if (FindCloseBox(window, box)) {
    SetForegroundWindow(window);
    ClickAt(box.x, box.y);
    if (WaitGone(window, 3000)) how = "click";
  }
  if (how == "none") {
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (WaitGone(window, 10000)) how = "command";
  }
  if (FILE* f = std::fopen(reportFile, "w")) {
    std::fprintf(f, "window %ld %ld %ld %ld\n", bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top);
    std::fprintf(f, "workarea %ld %ld %ld %ld\n", work.left, work.top, work.right, work.bottom);
    std::fprintf(f, "screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    std::fprintf(f, "emulation %s\n", emulation.c_str());
    std::fprintf(f, "closed %s\n", how.c_str());
    std::fclose(f);
  }
  return how == "none" ? 1 : 0;
}

int Watch(DWORD durationMs, const char* reportFile) {
  bool shown = WaitForVisible("TfmLauncher", "Mendrako Solen", durationMs) != nullptr;
  if (FILE* f = std::fopen(reportFile, "w")) {
    std::fprintf(f, "shown %d\n", shown ? 1 : 0);
    std::fclose(f);
  }
  return 0;
}

int Dismiss(DWORD timeoutMs, const char* reportFile) {
  HWND box = WaitForVisible("#32770", "Mendrako Solen", timeoutMs);
  if (!box) return 1;
  char text[2048] = {0};
  // A message box keeps its text in the static control with the id 0xFFFF.
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
  if (FILE* f = std::fopen(reportFile, "w")) {
    std::fprintf(f, "%s", text);
    std::fclose(f);
  }
  HWND ok = GetDlgItem(box, IDOK);
  DWORD_PTR result = 0;
  if (ok) SendMessageTimeoutA(ok, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &result);
  if (IsWindow(box)) PostMessageA(box, WM_COMMAND, IDOK, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Tells the test that the helper is up before the launcher starts.
  std::printf("ready\n");
  std::fflush(stdout);
  if (argc >= 3 && std::strcmp(argv[1], "abort") == 0) return Abort(std::strtoul(argv[2], nullptr, 10));
  if (argc >= 4 && std::strcmp(argv[1], "close") == 0) return Close(std::strtoul(argv[2], nullptr, 10), argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "watch") == 0) return Watch(std::strtoul(argv[2], nullptr, 10), argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "dismiss") == 0)
    return Dismiss(std::strtoul(argv[2], nullptr, 10), argv[3]);
  std::fprintf(stderr, "usage: e2e_helper abort TIMEOUT_MS | close|watch|dismiss MS REPORT_FILE\n");
  return 2;
}
