#pragma once
// TLauncherForm: the window half of the launcher form (the core's TfmLauncher
// drives it through ILauncherWindow). It fills the work area, holds the
// web-browser control over its whole client area and is shown modally while a
// page is displayed; on the package route it stays hidden and only its
// 500-millisecond timer (tmProcessChecking) keeps messages coming while the
// viewer runs.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "launcher/Platform.h"
#include "launcher/win32/Application.h"
#include "launcher/win32/BrowserHost.h"

namespace launcher::win32 {

class TLauncherForm : public TWindow, public ILauncherWindow {
public:
  // Creates the window hidden and runs FormCreate.
  TLauncherForm();
  ~TLauncherForm() override;

  void Navigate(const std::string& fileName) override;
  int ShowModal() override;
  void StartTimer(unsigned intervalMs, std::function<void()> onTick) override;
  void StopTimer() override;

  TBrowserHost& WebBrowser() { return *FWebBrowser; }

protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
  void FormCreate();
  void tmProcessCheckingTimer();
  void AlignBrowser();

  HWND FLabel1 = nullptr;
  std::unique_ptr<TBrowserHost> FWebBrowser;
  std::function<void()> FOnTimer;
  bool FTimerEnabled = false;
  bool FModal = false;
  int FModalResult = mrNone;
};

// The bounds FormCreate gives the window: the work area's left and top, and
// its right and bottom used as width and height (so a work area that does
// not start at 0 yields a window reaching past it by that offset). The
// screen size stands in when the work area cannot be read.
RECT LauncherBounds();

}  // namespace launcher::win32
