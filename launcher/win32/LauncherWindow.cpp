/*
 * Builds the launcher's top-level window, keeps the browser control stretched over its client area
 * and runs its modal loop. The constructor creates the window, then the label and the browser, and
 * sizes them last; later WM_SIZE messages repeat the alignment. ShowModal pumps messages until
 * WM_CLOSE or the application's termination sets FModalResult. WM_TIMER reaches the callback given
 * to StartTimer.
 */
#include "launcher/win32/LauncherWindow.h"

#include "rtl/Exceptions.h"

namespace launcher::win32 {

namespace {
constexpr const char* Caption = "Mendrako Solen";
constexpr UINT_PTR TimerId = 1;
}  // namespace

RECT LauncherBounds() {
  RECT work{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
    work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // left, top, width, height
  return RECT{work.left, work.top, work.right, work.bottom};
}

TLauncherForm::TLauncherForm() {
  // Design bounds; FormCreate replaces them.
  CreateHandle("TfmLauncher", WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, Caption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
               334, 165, 575, 470, nullptr);
  FLabel1 = CreateControl(Handle(), "STATIC", "Launcher", SS_LEFT | WS_CLIPSIBLINGS, 56, 56, 45, 13, -1);
  FWebBrowser = std::make_unique<TBrowserHost>(Handle(), 16, 24, 153, 121);
  // The browser covers the label once it fills the window.
  SetWindowPos(FWebBrowser->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  FormCreate();
}

TLauncherForm::~TLauncherForm() {
  StopTimer();
  FWebBrowser.reset();
  DestroyHandle();
}

void TLauncherForm::FormCreate() {
  RECT b = LauncherBounds();
  // A work area from (0, 40) to (1920, 1080) gives a window 1080 high at top 40, so its bottom
  // edge lies at 1120.
  MoveWindow(Handle(), b.left, b.top, b.right, b.bottom, FALSE);
  AlignBrowser();
  char caption[256] = {0};
  GetWindowTextA(Handle(), caption, sizeof caption);
  Application.SetTitle(caption);
}

void TLauncherForm::AlignBrowser() {
  // WM_SIZE may be handled while there is no browser: before its creation or after the
  // destructor's reset.
  if (!FWebBrowser) return;
  RECT client{};
  GetClientRect(Handle(), &client);
  FWebBrowser->SetBounds(0, 0, client.right, client.bottom);
}

void TLauncherForm::Navigate(const std::string& fileName) {
  Trace("display route " + fileName);
  FWebBrowser->Navigate(fileName);
}

int TLauncherForm::ShowModal() {
  FModalResult = mrNone;
  FModal = true;
  Application.SetKeyFilter([this](MSG& msg) { return FWebBrowser->TranslateKey(msg); });
  // Runs on return and also when an exception leaves the loop, so the key filter, which captures
  // this form, does not outlast the modal display.
  struct TModalEnd {
    TLauncherForm& Form;
    ~TModalEnd() {
      Application.SetKeyFilter(nullptr);
      Form.FModal = false;
      ShowWindow(Form.Handle(), SW_HIDE);
    }
  } modalEnd{*this};
  ShowWindow(Handle(), SW_SHOW);
  SetForegroundWindow(Handle());
  while (FModalResult == mrNone) {
    Application.HandleMessage();
    if (Application.Terminated()) FModalResult = mrCancel;
  }
  return FModalResult;
}

void TLauncherForm::StartTimer(unsigned intervalMs, std::function<void()> onTick) {
  FOnTimer = std::move(onTick);
  // A second call with the same id replaces the running timer.
  if (!SetTimer(Handle(), TimerId, intervalMs, nullptr)) rtl::RaiseLastOSError();
  FTimerEnabled = true;
}

void TLauncherForm::StopTimer() {
  if (FTimerEnabled && Handle()) KillTimer(Handle(), TimerId);
  FTimerEnabled = false;
}

void TLauncherForm::tmProcessCheckingTimer() {
  // KillTimer leaves a WM_TIMER already queued in place; the flag keeps such a late tick from
  // reaching the callback.
  if (FTimerEnabled && FOnTimer) FOnTimer();
}

LRESULT TLauncherForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE:
      AlignBrowser();
      return 0;
    case WM_TIMER:
      if (wParam == TimerId) tmProcessCheckingTimer();
      return 0;
    case WM_CLOSE:
      // Closing ends the modal display with "cancel"; the window itself is
      // destroyed by its owner.
      if (FModal) FModalResult = mrCancel;
      return 0;
    default:
      return TWindow::WndProc(msg, wParam, lParam);
  }
}

}  // namespace launcher::win32
