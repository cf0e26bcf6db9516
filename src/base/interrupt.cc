#include "base/interrupt.h"

#include <atomic>

namespace {
std::atomic<bool> requested{false};
}  // namespace

void request_interrupt() { requested.store(true, std::memory_order_relaxed); }

void clear_interrupt() { requested.store(false, std::memory_order_relaxed); }

Status interrupted() {
  if (!requested.load(std::memory_order_relaxed)) return Status();
  return input_error(CheckSite::none, "", 0, "interrupted");
}
