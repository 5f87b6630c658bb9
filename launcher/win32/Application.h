#pragma once
// The launcher's small user-interface framework on plain Win32: the
// application object (a hidden owner window that carries the title), the
// message pump, and TWindow, the base of every window we create.
//
// Exceptions never cross a window procedure: TWindow's procedure catches
// whatever a handler raises and parks it in the application object, and the
// code that called into the system (the pump, window creation) raises it
// again on its own side. That way an exception in a timer or click handler
// still reaches RunLauncher's guarded block like any other.
#include <windows.h>

#include <exception>
#include <functional>
#include <string>

namespace launcher::win32 {

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrCancel = 2;

class TApplication {
public:
  // Creates the hidden owner window. Call once, before any other window.
  void Initialize(HINSTANCE instance);
  HINSTANCE Instance() const { return FInstance; }
  // The hidden owner window: parent of the progress dialog and of the
  // shell's windows.
  HWND Handle() const { return FHandle; }

  void SetTitle(const std::string& title);
  const std::string& Title() const { return FTitle; }

  // Handles every waiting message without waiting for new ones.
  void ProcessMessages();
  // Handles one message, waiting idly when none is queued.
  void HandleMessage();
  // Set when a WM_QUIT was taken from the queue; modal loops end on it.
  bool Terminated() const { return FTerminated; }

  // A window whose keyboard messages get dialog navigation (Tab, Enter,
  // Space on the focused button); null for none.
  void SetDialogWindow(HWND dialog) { FDialog = dialog; }
  // Sees every keyboard message first; returns true when it handled one (an
  // embedded control's accelerators). Empty for none.
  void SetKeyFilter(std::function<bool(MSG&)> filter) { FKeyFilter = std::move(filter); }

  // Parks an exception raised inside a window procedure; RaisePending throws
  // it on the caller's side of the system call.
  void SetPending(std::exception_ptr e);
  void RaisePending();

  // The default report of an exception that nothing else handled: a message
  // box with the exception's text and the application title as caption.
  void ShowException(const std::exception& e);

private:
  bool ProcessMessage(MSG& msg);

  HINSTANCE FInstance = nullptr;
  HWND FHandle = nullptr;
  HWND FDialog = nullptr;
  std::function<bool(MSG&)> FKeyFilter;
  std::string FTitle;
  bool FTerminated = false;
  std::exception_ptr FPending;
};

// The one application object of the process.
extern TApplication Application;

// Base of every window: registers its class once, binds the C++ object to
// the window at WM_NCCREATE and routes every later message to WndProc. The
// destructor destroys the window.
class TWindow {
public:
  TWindow() = default;
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;
  virtual ~TWindow();

  HWND Handle() const { return FHandle; }

protected:
  // Creates the window of the given class (registered on first use with
  // this object's procedure). Raises what a handler raised during creation,
  // or the system error when the window cannot be created.
  void CreateHandle(const char* className, DWORD exStyle, const std::string& caption, DWORD style, int x,
                    int y, int width, int height, HWND parent);
  // Destroys the window now; derived destructors call it so that their own
  // WndProc still sees WM_DESTROY.
  void DestroyHandle();
  // Handles one message; the default passes it to DefWindowProc.
  virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);

private:
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND FHandle = nullptr;
};

// Notes a milestone of the run as one "Mendrako Solen: <text>" line on the
// system's debug output (OutputDebugStringA). Readers never see it; the run
// script and the end-to-end tests read it to tell where a book went and
// which route it took.
void Trace(const std::string& text);

// The design font of the launcher's windows ("MS Sans Serif", height -11),
// created on first use and kept for the process's lifetime.
HFONT DesignFont();
// A child control of a system class ("STATIC", "BUTTON", ...) in the design
// font; raises the system error when it cannot be created.
HWND CreateControl(HWND parent, const char* className, const char* text, DWORD style, int x, int y, int width,
                   int height, int id);

}  // namespace launcher::win32
