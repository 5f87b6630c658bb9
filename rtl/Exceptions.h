#pragma once
// The runtime's exception classes. Every error the runtime raises carries a
// complete, user-readable message; callers add nothing to it.
#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  const std::string& message() const noexcept { return Message; }

private:
  std::string Message;
};

// A file that could not be opened for reading: "Cannot open file %s".
class EFileOpenError : public Exception {
public:
  using Exception::Exception;
};

// A file that could not be created or opened for writing: "Cannot create file %s".
class EFileCreateError : public Exception {
public:
  using Exception::Exception;
};

// A read that delivered fewer bytes than required: "Stream read error".
class EReadError : public Exception {
public:
  using Exception::Exception;
};

// A write that took fewer bytes than given: "Stream write error".
class EWriteError : public Exception {
public:
  using Exception::Exception;
};

// An operating-system call that failed; the message holds the system's text.
class EOSError : public Exception {
public:
  EOSError(std::string message, unsigned long code) : Exception(std::move(message)), Code(code) {}
  unsigned long code() const noexcept { return Code; }

private:
  unsigned long Code;
};

// The message texts of the runtime, in one place.
namespace msg {
inline constexpr const char* CannotOpenFile = "Cannot open file %s";
inline constexpr const char* CannotCreateFile = "Cannot create file %s";
inline constexpr const char* StreamReadError = "Stream read error";
inline constexpr const char* StreamWriteError = "Stream write error";
inline constexpr const char* OSError = "System Error.  Code: %d.\r\n%s";
}  // namespace msg

// Raises EOSError for the calling thread's last operating-system error.
[[noreturn]] void RaiseLastOSError();

}  // namespace rtl
