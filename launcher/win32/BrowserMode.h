#pragma once
// The browser control's document mode for the running executable: the
// per-user browser-emulation feature control, keyed by the executable's bare
// file name. The value is shared by every program of that name, so the
// launcher borrows it only for its own run.
#include <string>

namespace launcher::win32 {

// Opts the running executable in to the control's current document mode
// while the object lives. A value already there (put by the user, another
// program of the same name or a launcher still running) is left as it is;
// a value written by this object is removed again on destruction. Create it
// before the first control: the control reads the value at its creation.
// Registry failures leave the default mode.
class TBrowserModeOptIn {
public:
  TBrowserModeOptIn();
  ~TBrowserModeOptIn();
  TBrowserModeOptIn(const TBrowserModeOptIn&) = delete;
  TBrowserModeOptIn& operator=(const TBrowserModeOptIn&) = delete;

private:
  // The value name written, or empty when nothing was written.
  std::string FWrittenName;
};

}  // namespace launcher::win32
