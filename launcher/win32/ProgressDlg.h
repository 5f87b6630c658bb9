#pragma once
// TProgress: the stay-on-top, modeless progress dialog shown while a book is
// extracted. Layout at 96 pixels per inch: client area 439 x 100 centred on
// the screen, "Processing:" label, a progress bar and the "Abort" button.
// Abort only sets Aborted; the extractor notices it between entries and the
// dialog stays open until its owner destroys it.
#include <windows.h>

#include <string>

#include "launcher/Platform.h"
#include "launcher/win32/Application.h"

namespace launcher::win32 {

class TProgress : public TWindow, public IProgressDialog {
public:
  // Creates the dialog owned by the application's hidden window, with the
  // design caption; hidden until Show.
  TProgress();
  ~TProgress() override;

  void SetCaption(const std::string& caption);
  // Shows the dialog without making it modal, on top of other windows.
  void Show();

  void SetMax(int max) override;
  void SetPosition(int position) override;
  bool Aborted() override { return FAborted; }

  HWND btnClose() const { return FBtnClose; }

protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
  void FormCreate();
  void btnCloseClick();

  HWND FLbProcess = nullptr;
  HWND FLabCurrent = nullptr;
  HWND FPbTotalProgress = nullptr;
  HWND FBtnClose = nullptr;
  bool FAborted = false;
};

}  // namespace launcher::win32
