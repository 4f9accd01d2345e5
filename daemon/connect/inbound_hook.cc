/*
 * Keeps one process-wide callback behind a mutex; a reader gets a copy, so it can run the hook
 * without holding the lock while another is installed.
 */
#include "daemon/connect/inbound_hook.h"

#include <mutex>

namespace varmello::daemon {
namespace {

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

ConnectInboundHook& hook_slot() {
  static ConnectInboundHook slot;
  return slot;
}

}  // namespace

void set_connect_inbound_hook(ConnectInboundHook hook) {
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

ConnectInboundHook connect_inbound_hook() {
  std::lock_guard lock(hook_mutex());
  return hook_slot();
}

}  // namespace varmello::daemon
