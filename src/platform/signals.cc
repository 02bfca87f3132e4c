// The record of a stop signal, shared by the handlers of every platform.
#include "platform/signals.h"

#include <atomic>

namespace veska::platform {
namespace {

// The program's one piece of process-wide mutable state: a signal reaches
// the process, not an object, so its handler can only leave a mark where
// every thread looks. A lock-free atomic is what a handler may touch.
std::atomic<int> first_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void record_stop_signal(int number) noexcept {
  int none = 0;
  first_stop_signal.compare_exchange_strong(none, number);
}

bool stop_requested() { return stop_signal() != 0; }

int stop_signal() { return first_stop_signal.load(); }

}  // namespace veska::platform
