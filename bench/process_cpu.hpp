// The CPU time this process has spent, user and system, for the benchmarks' figures.
#pragma once

#include <sys/resource.h>

namespace porvale::bench {

inline double process_cpu_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

}  // namespace porvale::bench
