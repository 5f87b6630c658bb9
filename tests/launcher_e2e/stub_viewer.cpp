// Stands in for the book viewer and for a shell file-type handler in the
// end-to-end tests. It records how it was started in "<own path>.log":
//   cmdline <the whole command line>
//   argument <the last quoted argument, or the last word>
//   exists <1 when that argument names an existing file>
// then stays alive for a moment (so the launcher's wait can be observed),
// writes "ended" and exits with code 0, or with the number in
// "<own path>.exitcode" when that file exists.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string LastArgument(const std::string& line) {
  std::size_t close = line.find_last_of('"');
  if (close != std::string::npos && close > 0) {
    std::size_t open = line.find_last_of('"', close - 1);
    if (open != std::string::npos && open + 1 < close && line.find_first_not_of(' ', close + 1) == std::string::npos)
      return line.substr(open + 1, close - open - 1);
  }
  std::size_t space = line.find_last_of(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

void Append(const std::string& file, const std::string& text) {
  HANDLE h = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char self[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string log = std::string(self) + ".log";
  const std::string line = GetCommandLineA();
  const std::string argument = LastArgument(line);
  DWORD a = GetFileAttributesA(argument.c_str());
  bool exists = a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  Append(log, "cmdline " + line + "\nargument " + argument + "\nexists " + (exists ? "1" : "0") + "\n");
  Sleep(1500);
  Append(log, "ended\n");
  UINT code = 0;
  HANDLE h = CreateFileA((std::string(self) + ".exitcode").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    char text[16] = {0};
    DWORD got = 0;
    ReadFile(h, text, sizeof text - 1, &got, nullptr);
    CloseHandle(h);
    code = static_cast<UINT>(std::strtoul(text, nullptr, 10));
  }
  return static_cast<int>(code);
}
