/*
 * Runs the launcher's message pump and ties C++ window objects to system windows. A message goes
 * from the pump through the key filter and the dialog window to the window procedure, which finds
 * its object in the window's user data and calls the virtual handler. The global application
 * object is shared state: window creation takes the instance handle from it, so Initialize comes
 * first. It also holds one parked exception, which the pump and CreateHandle look for after
 * calling into the system.
 */
#include "launcher/win32/Application.h"

#include "rtl/Exceptions.h"

namespace launcher::win32 {

TApplication Application;

namespace {
constexpr const char* AppWindowClass = "MendrakoSolenApplication";

LRESULT CALLBACK AppWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The lookup makes this safe to repeat: CreateHandle calls it for each window, and registering a
// name twice in one module would fail. The procedure given at the first registration stays in
// force.
void RegisterWindowClass(HINSTANCE instance, const char* className, WNDPROC proc) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(instance, className, &existing)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A system colour used as a class brush must be passed as its index plus one, so that index 0 is
  // not taken for a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className;
  if (!RegisterClassExA(&wc)) rtl::RaiseLastOSError();
}
}  // namespace

void TApplication::Initialize(HINSTANCE instance) {
  FInstance = instance;
  RegisterWindowClass(instance, AppWindowClass, AppWndProc);
  // Never shown: it owns the other windows and carries the title.
  FHandle = CreateWindowExA(0, AppWindowClass, FTitle.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                            nullptr);
  if (!FHandle) rtl::RaiseLastOSError();
}

// Before Initialize there is no window, so the title is only stored; Initialize then creates the
// window with it.
void TApplication::SetTitle(const std::string& title) {
  FTitle = title;
  if (FHandle) SetWindowTextA(FHandle, FTitle.c_str());
}

// The order matters: a key taken by the filter never reaches dialog navigation, and one taken by
// the dialog is neither translated nor dispatched. Those early returns skip RaisePending, so both
// callers run it again themselves.
bool TApplication::ProcessMessage(MSG& msg) {
  if (msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && FKeyFilter && FKeyFilter(msg)) return true;
  // IsWindow guards against a dialog handle whose window has since been destroyed.
  if (FDialog && IsWindow(FDialog) && IsDialogMessageA(FDialog, &msg)) return true;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  RaisePending();
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ProcessMessage(msg);
  RaisePending();
}

// With an empty queue this call only sleeps until something arrives; the next call takes that
// message, so callers need a loop.
void TApplication::HandleMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    ProcessMessage(msg);
  else
    WaitMessage();
  RaisePending();
}

// The first exception wins: later ones are dropped until it has been raised.
void TApplication::SetPending(std::exception_ptr e) {
  if (!FPending) FPending = std::move(e);
}

void TApplication::RaisePending() {
  if (!FPending) return;
  std::exception_ptr e = std::move(FPending);
  // Cleared before the throw, so that the next pump call does not raise the same exception again.
  FPending = nullptr;
  std::rethrow_exception(e);
}

void TApplication::ShowException(const std::exception& e) {
  MessageBoxA(FHandle, e.what(), FTitle.c_str(), MB_OK | MB_ICONSTOP | MB_SETFOREGROUND | MB_TASKMODAL);
}

TWindow::~TWindow() { DestroyHandle(); }

// DestroyWindow sends its last messages before it returns, so the object must still be intact
// here. Calling this twice does no harm, since the handle is null afterwards.
void TWindow::DestroyHandle() {
  if (FHandle) DestroyWindow(FHandle);
  FHandle = nullptr;
}

void TWindow::CreateHandle(const char* className, DWORD exStyle, const std::string& caption, DWORD style, int x,
                           int y, int width, int height, HWND parent) {
  RegisterWindowClass(Application.Instance(), className, StaticWndProc);
  HWND hwnd = CreateWindowExA(exStyle, className, caption.c_str(), style, x, y, width, height, parent, nullptr,
                              Application.Instance(), this);
  // Comes before the handle check: a handler that throws in WM_NCCREATE makes creation fail, and
  // its own exception says more than the system error would.
  Application.RaisePending();
  if (!hwnd) rtl::RaiseLastOSError();
}

LRESULT TWindow::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(FHandle, msg, wParam, lParam);
}

LRESULT CALLBACK TWindow::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWindow* self;
  if (msg == WM_NCCREATE) {
    self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    // Stored already here because handlers run before CreateWindowExA returns, and WndProc uses
    // FHandle.
    self->FHandle = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<TWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when no object is
  // bound yet.
  if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
  LRESULT result = 0;
  try {
    result = self->WndProc(msg, wParam, lParam);
  } catch (...) {
    // The boundary: nothing may unwind through the system's frames.
    Application.SetPending(std::current_exception());
    // FALSE from WM_NCCREATE makes the system abandon the window.
    result = msg == WM_NCCREATE ? FALSE : 0;
  }
  // The binding is cut only after WndProc has seen this final message with a valid handle.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->FHandle = nullptr;
  }
  return result;
}

void Trace(const std::string& text) { OutputDebugStringA(("Mendrako Solen: " + text + "\n").c_str()); }

HFONT DesignFont() {
  // A negative height asks for character height rather than cell height: 8 points at 96 dpi is 8 *
  // 96 / 72 = 10.67, rounded to 11 pixels.
  static HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
  return font;
}

HWND CreateControl(HWND parent, const char* className, const char* text, DWORD style, int x, int y, int width,
                   int height, int id) {
  // For a child window the menu parameter carries the control's id, widened to pointer size first.
  HWND hwnd = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Application.Instance(), nullptr);
  if (!hwnd) rtl::RaiseLastOSError();
  SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(DesignFont()), FALSE);
  return hwnd;
}

}  // namespace launcher::win32
