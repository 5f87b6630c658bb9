#pragma once
// Runs a piece of test code on a thread with a stack of a given size, so a
// test can show that an operation fits a small stack (1 MiB is what a
// Windows program's main thread gets). std::thread cannot choose its stack
// size; this uses pthread attributes natively and CreateThread on Windows.
#include <cstddef>
#include <functional>

namespace testing_support {

inline constexpr std::size_t OneMebibyte = 1024 * 1024;

// Runs body on a new thread with stackBytes of stack and waits for it. An
// exception leaving body is raised again on the calling thread.
void RunOnSmallStack(std::size_t stackBytes, const std::function<void()>& body);

}  // namespace testing_support
