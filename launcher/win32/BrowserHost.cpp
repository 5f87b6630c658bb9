/*
 * Hosts the web-browser control in a child window and passes URLs and keys to it. The constructor
 * creates the window, then asks it for the control's IWebBrowser2 interface and stores the outcome
 * as an HRESULT instead of throwing. Navigate turns a stored failure into an exception, while
 * TranslateKey just declines when there is no browser.
 */
#include "launcher/win32/BrowserHost.h"

#include <oleauto.h>
#include <oleidl.h>

#include "launcher/win32/Application.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace launcher::win32 {

namespace {
constexpr const char* BrowserClsid = "{8856F961-340A-11D0-A96B-00C04FD705A2}";

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

struct TAtlHost {
  AtlAxWinInitFn Init = nullptr;
  AtlAxGetControlFn GetControl = nullptr;
  bool Ready = false;
};

// atl.dll stays loaded for the process's lifetime: its window class lives in it.
const TAtlHost& AtlHost() {
  // Runs once, so a failed load is remembered too and not tried again.
  static TAtlHost host = [] {
    TAtlHost h;
    if (HMODULE atl = LoadLibraryA("atl.dll")) {
      h.Init = reinterpret_cast<AtlAxWinInitFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
      h.GetControl =
          reinterpret_cast<AtlAxGetControlFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
      // Init is called last and only when both functions were found; GetControl is of use only if
      // it succeeds.
      h.Ready = h.Init && h.GetControl && h.Init();
    }
    return h;
  }();
  return host;
}

// The buffer starts zeroed, so a code without a system message gives an empty text. Inserts are
// ignored because no arguments are supplied for them. The code is passed unsigned: 0x80040154
// becomes 2147746132, not a negative number.
[[noreturn]] void RaiseHResult(HRESULT hr) {
  char text[512] = {0};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(hr), 0,
                 text, sizeof text - 1, nullptr);
  throw rtl::EOSError(rtl::Format(rtl::msg::OSError, {static_cast<unsigned long>(hr), text}),
                      static_cast<unsigned long>(hr));
}

// The first call measures, the second converts. Because the length is passed explicitly, n counts
// no terminator: "a.htm" gives 5. Empty text returns early, since the system function rejects a
// length of 0.
std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}
}  // namespace

TBrowserHost::TBrowserHost(HWND parent, int left, int top, int width, int height) {
  const TAtlHost& atl = AtlHost();
  const char* className = atl.Ready ? "AtlAxWin" : "STATIC";
  // The ATL window class reads its window text as the control to create, so the class id goes in
  // as the caption. The plain STATIC fallback gets an empty text and keeps the layout the same.
  FHandle = CreateWindowExA(0, className, atl.Ready ? BrowserClsid : "",
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, left, top, width,
                            height, parent, nullptr, Application.Instance(), nullptr);
  if (!FHandle) rtl::RaiseLastOSError();
  if (!atl.Ready) {
    FCreateError = REGDB_E_CLASSNOTREG;
    return;
  }
  TComPtr<IUnknown> control;
  HRESULT hr = atl.GetControl(FHandle, control.Put());
  // Success with a null pointer means that the window holds no control; it is recorded as a
  // failure so that Navigate never uses a null FBrowser.
  if (SUCCEEDED(hr) && control)
    hr = control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(FBrowser.Put()));
  else if (SUCCEEDED(hr))
    hr = REGDB_E_CLASSNOTREG;
  FCreateError = hr;
}

TBrowserHost::~TBrowserHost() {
  // Released by hand, because the member's own destructor would run only after the window had been
  // destroyed.
  FBrowser.Reset();
  if (FHandle) DestroyWindow(FHandle);
}

void TBrowserHost::SetBounds(int left, int top, int width, int height) {
  MoveWindow(FHandle, left, top, width, height, TRUE);
}

void TBrowserHost::Navigate(const std::string& url) {
  if (FAILED(FCreateError)) RaiseHResult(FCreateError);
  std::wstring wide = Widen(url);
  BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  VARIANT empty;
  VariantInit(&empty);
  HRESULT hr = FBrowser->Navigate(bstr, &empty, &empty, &empty, &empty);
  // Freed before the result is checked, so that a refused navigation does not leak the string.
  SysFreeString(bstr);
  if (FAILED(hr)) RaiseHResult(hr);
}

bool TBrowserHost::TranslateKey(MSG& msg) {
  // The focus is usually in a window nested inside the host, hence IsChild as well as the direct
  // comparison.
  if (!FBrowser || (msg.hwnd != FHandle && !IsChild(FHandle, msg.hwnd))) return false;
  TComPtr<IOleInPlaceActiveObject> active;
  if (FAILED(FBrowser->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(active.Put()))) ||
      !active)
    return false;
  // Compared with S_OK because S_FALSE, meaning the key was not used, also counts as success.
  return active->TranslateAccelerator(&msg) == S_OK;
}

}  // namespace launcher::win32
