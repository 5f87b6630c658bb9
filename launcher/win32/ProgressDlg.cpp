#include "launcher/win32/ProgressDlg.h"

#include <commctrl.h>

#include <algorithm>

namespace launcher::win32 {

namespace {
constexpr int ClientWidth = 439;
constexpr int ClientHeight = 100;
// Single, fixed border and a caption, but no system menu and so no close box.
constexpr DWORD FormStyle = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
constexpr int IdBtnClose = 100;

// Labels size themselves to their text (the design sizes are what the design
// font needs; a substituted font may need more).
void AutoSize(HWND label) {
  char text[256] = {0};
  int n = GetWindowTextA(label, text, sizeof text);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, DesignFont());
  SIZE size{};
  GetTextExtentPoint32A(dc, text, n, &size);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  RECT r;
  GetClientRect(label, &r);
  if (size.cx > r.right || size.cy > r.bottom)
    SetWindowPos(label, nullptr, 0, 0, std::max<LONG>(size.cx, r.right), std::max<LONG>(size.cy, r.bottom),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

TProgress::TProgress() {
  RECT r{0, 0, ClientWidth, ClientHeight};
  AdjustWindowRectEx(&r, FormStyle, FALSE, FormExStyle);
  int width = r.right - r.left;
  int height = r.bottom - r.top;
  int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  CreateHandle("TProgress", FormExStyle, "Processing Files...", FormStyle, left, top, width, height,
               Application.Handle());
  // Created first, so it is first in tab order.
  FBtnClose = CreateControl(Handle(), "BUTTON", "Abort", BS_PUSHBUTTON | WS_TABSTOP, 352, 65, 75, 25, IdBtnClose);
  FLbProcess = CreateControl(Handle(), "STATIC", "Processing:", SS_LEFTNOWORDWRAP, 8, 8, 55, 13, -1);
  AutoSize(FLbProcess);
  FLabCurrent = CreateControl(Handle(), "STATIC", std::string(17, ' ').c_str(), SS_LEFT, 72, 8, 51, 13, -1);
  FPbTotalProgress = CreateControl(Handle(), PROGRESS_CLASSA, "", 0, 8, 33, 420, 16, -1);
  SendMessageA(FPbTotalProgress, PBM_SETRANGE32, 0, 100);
  FormCreate();
}

TProgress::~TProgress() {
  if (Application.Handle()) Application.SetDialogWindow(nullptr);
  DestroyHandle();
}

void TProgress::FormCreate() { FAborted = false; }

void TProgress::btnCloseClick() { FAborted = true; }

void TProgress::SetCaption(const std::string& caption) { SetWindowTextA(Handle(), caption.c_str()); }

void TProgress::Show() {
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(Handle(), SW_SHOWNORMAL);
  SetFocus(FBtnClose);
  UpdateWindow(Handle());
  Application.SetDialogWindow(Handle());
}

void TProgress::SetMax(int max) { SendMessageA(FPbTotalProgress, PBM_SETRANGE32, 0, max); }

void TProgress::SetPosition(int position) { SendMessageA(FPbTotalProgress, PBM_SETPOS, position, 0); }

LRESULT TProgress::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IdBtnClose && HIWORD(wParam) == BN_CLICKED) btnCloseClick();
      return 0;
    case WM_CLOSE:
      // Only Abort ends the extraction; the dialog stays while it runs.
      return 0;
    default:
      return TWindow::WndProc(msg, wParam, lParam);
  }
}

}  // namespace launcher::win32
