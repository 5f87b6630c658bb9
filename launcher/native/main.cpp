// The native launcher: runs the book appended to this executable with the
// POSIX platform and says where it extracted and which route it took.
#include <cstdio>
#include <exception>

#include "launcher/Main.h"
#include "launcher/native/NativePlatform.h"

namespace {

const char* RouteName(launcher::TRoute route) {
  switch (route) {
    case launcher::TRoute::NotExtracted: return "not extracted (no valid book, or aborted)";
    case launcher::TRoute::MainFileMissing: return "main file missing";
    case launcher::TRoute::Shell: return "shell";
    case launcher::TRoute::Viewer: return "viewer";
    case launcher::TRoute::Window: return "window";
  }
  return "?";
}

}  // namespace

int main() {
  launcher::native::TNativePlatform platform;
  try {
    const launcher::TLaunchResult r = launcher::RunLauncher(platform);
    std::fprintf(stderr, "route: %s\nbook folder: %s (%s)\n", RouteName(r.Route),
                 launcher::native::ToNativePath(r.BookFolder).c_str(), r.FolderKept ? "kept" : "removed");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", launcher::ApplicationTitle, e.what());
    return 1;
  }
  return 0;
}
