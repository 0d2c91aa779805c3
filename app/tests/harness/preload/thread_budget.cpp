// Preloaded into a program under test (LD_PRELOAD) as a process or thread limit would act
// on it: once PORVALE_TEST_THREAD_BUDGET threads have been made, every further
// pthread_create fails with EAGAIN, as it does when the system refuses a thread.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

const char* const budget_text = std::getenv("PORVALE_TEST_THREAD_BUDGET");
std::atomic<long> left{budget_text ? std::strtol(budget_text, nullptr, 10) : 0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (budget_text && left.fetch_sub(1) <= 0) return EAGAIN;
  return real(thread, attr, start, arg);
}
