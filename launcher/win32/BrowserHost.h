#pragma once
// The Windows web-browser control inside a child window. The control is
// hosted by the system's ActiveX host window class ("AtlAxWin", registered by
// atl.dll, which is loaded at run time), so the launcher carries no OLE
// container of its own and links no extra library.
#include <windows.h>
#include <exdisp.h>

#include <string>

namespace launcher::win32 {

// Holds one reference to a COM object and releases it.
template <class T>
class TComPtr {
public:
  TComPtr() = default;
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  ~TComPtr() { Reset(); }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  T** Put() { Reset(); return &FPtr; }
  void Reset() {
    if (FPtr) FPtr->Release();
    FPtr = nullptr;
  }
  explicit operator bool() const { return FPtr != nullptr; }

private:
  T* FPtr = nullptr;
};

// The web-browser control (class 8856F961-340A-11D0-A96B-00C04FD705A2,
// interface IWebBrowser2). When the control cannot be created the host
// window still exists, empty, and Navigate raises the reason: the package
// route never navigates and so does not depend on the control.
class TBrowserHost {
public:
  TBrowserHost(HWND parent, int left, int top, int width, int height);
  ~TBrowserHost();
  TBrowserHost(const TBrowserHost&) = delete;
  TBrowserHost& operator=(const TBrowserHost&) = delete;

  HWND Handle() const { return FHandle; }
  IWebBrowser2* Browser() const { return FBrowser.Get(); }
  void SetBounds(int left, int top, int width, int height);
  // Passes the text unchanged as the URL, with no flags, target frame, post
  // data or headers. Raises rtl::EOSError when the control is missing or
  // refuses.
  void Navigate(const std::string& url);
  // Gives the control its keyboard accelerators (Tab between links, Ctrl+C,
  // scrolling keys) for a key message aimed inside it; true when it took it.
  bool TranslateKey(MSG& msg);

private:
  HWND FHandle = nullptr;
  TComPtr<IWebBrowser2> FBrowser;
  HRESULT FCreateError = S_OK;
};

}  // namespace launcher::win32
