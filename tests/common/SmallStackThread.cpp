/*
 * Runs a callable on one thread of a chosen stack size and carries its outcome back through a Job.
 * The Job lives on the caller's stack, so the caller has to wait for the thread before it reads
 * the error or returns.
 */
#include "common/SmallStackThread.h"

#include <exception>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace testing_support {

namespace {

struct Job {
  const std::function<void()>* body;
  std::exception_ptr error;
};

void RunJob(Job& job) {
  try {
    (*job.body)();
  } catch (...) {
    // An exception must not leave the thread function, so it is kept here for the caller.
    job.error = std::current_exception();
  }
}

#ifdef _WIN32
DWORD WINAPI ThreadMain(LPVOID arg) {
  RunJob(*static_cast<Job*>(arg));
  return 0;
}
#else
void* ThreadMain(void* arg) {
  RunJob(*static_cast<Job*>(arg));
  return nullptr;
}
#endif

}  // namespace

void RunOnSmallStack(std::size_t stackBytes, const std::function<void()>& body) {
  Job job{&body, nullptr};
#ifdef _WIN32
  // With the reservation flag the size is the whole stack, not only its
  // first committed part.
  HANDLE thread = CreateThread(nullptr, stackBytes, ThreadMain, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) throw std::runtime_error("CreateThread failed: " + std::to_string(GetLastError()));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, ThreadMain, &job);
  // The attributes are released whether or not the thread started.
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start a thread with a small stack: " + std::to_string(rc));
  pthread_join(thread, nullptr);
#endif
  // Runs after the wait, so the thread has finished writing the error.
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace testing_support
