/*
 * Keeps one lock per name for the whole process, shared by the simulated backends and the test's
 * foreign holders.
 */
#include "platform/sim/sim_named_mutex.h"

#include <map>
#include <memory>

namespace simplatform {

NamedLock& NamedLockFor(const std::string& name) {
  static std::mutex registryMutex;
  static std::map<std::string, std::unique_ptr<NamedLock>> registry;
  std::lock_guard guard(registryMutex);
  auto& lock = registry[name];
  // Held by pointer and never erased, so references handed out stay valid.
  if (!lock) lock = std::make_unique<NamedLock>();
  return *lock;
}

ForeignMutexHold::ForeignMutexHold(const std::string& name) : lock_(NamedLockFor(name)) {
  std::unique_lock guard(lock_.mutex);
  lock_.released.wait(guard, [this] { return !lock_.held; });
  lock_.held = true;
}

ForeignMutexHold::~ForeignMutexHold() {
  // After Abandon the lock may already belong to another holder, so it must not be released again.
  if (!holding_) return;
  std::lock_guard guard(lock_.mutex);
  lock_.held = false;
  lock_.released.notify_all();
}

void ForeignMutexHold::Abandon() {
  std::lock_guard guard(lock_.mutex);
  lock_.held = false;
  lock_.abandoned = true;
  holding_ = false;
  lock_.released.notify_all();
}

}  // namespace simplatform
