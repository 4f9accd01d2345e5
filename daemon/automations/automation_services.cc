/*
 * Builds the bundle of services the automation engine works with, from the state and a
 * process-wide holder of module slots and the Telegram base. The holder is filled through the
 * setters; each build copies its values out and wires callbacks for audit, events, sync, chat and
 * agents. A bundle keeps the slots it was built with, so a later change shows only in bundles
 * built afterwards.
 */
#include "daemon/automations/automation_services.h"

#include "daemon/chat/talk_mesh_service.h"

#include <mutex>

#include <boost/asio/thread_pool.hpp>

#include "base/blocking.h"
#include "base/json.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/chat_events.h"
#include "daemon/chat/local_identity.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/service_folders.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {
namespace {

struct Settings {
  std::mutex mutex;
  AutomationModuleSlots slots;
  std::string telegram_api_base{connect::kPublicTelegramApiBase};
};

// Made on first use, which the language guarantees to happen once even with several threads, so
// the setters do not depend on the order of static initialisation.
Settings& settings() {
  static Settings shared;
  return shared;
}

// An empty function stands for a state without a sync service. Otherwise the callback shares
// ownership of the service, which stays alive as long as the callback does.
std::function<boost::asio::awaitable<base::Result<void>>()> sync_now_for(
    std::shared_ptr<sync::SyncService> service) {
  if (!service) return {};
  return [service]() -> boost::asio::awaitable<base::Result<void>> {
    // The mode is read before the sync starts, and this label alone decides how the outcome is
    // judged: disabled fails without trying, failed is an error in any case, embedded counts as
    // success, and other modes pass the outcome on.
    const std::string mode = co_await service->mode_label();
    if (mode == "disabled") {
      co_return base::Error::invalid("A P2P szinkronizáló modul jelenleg ki van kapcsolva");
    }
    auto started = co_await service->sync_now();
    // The sync is still asked for in this mode, because its error text tells why the engine
    // stopped. If it reports none, the message ends after the colon.
    if (mode == "failed") {
      co_return base::Error::io("A P2P szinkronizáló motor hibával állt le: " +
                                (started ? std::string() : started.error().to_string()));
    }
    // The embedded engine's full or closed queue is no failure of the step.
    if (mode == "embedded") co_return base::ok();
    co_return started;
  };
}

}  // namespace

void set_automation_module_slots(AutomationModuleSlots slots) {
  std::lock_guard lock(settings().mutex);
  settings().slots = std::move(slots);
}

const AutomationModuleSlots& automation_module_slots() { return settings().slots; }

void set_automation_telegram_api_base(std::string base) {
  std::lock_guard lock(settings().mutex);
  settings().telegram_api_base = std::move(base);
}

automation::AutomationServices automation_services(AppState& state) {
  AutomationModuleSlots slots;
  std::string telegram_base;
  {
    // The lock covers just the two copies and is released before the vault, folder and callback
    // work below.
    std::lock_guard lock(settings().mutex);
    slots = settings().slots;
    telegram_base = settings().telegram_api_base;
  }
  automation::AutomationServices services{
      .vault = state.vault.clone(),
      .executor = base::blocking_pool().get_executor(),
      .dispatch = {.vault = state.vault.clone(),
                   .telegram_api_base = telegram_base,
                   .service_folders = service_own_folders(state)},
  };
  // The state's set, shared by every copy of the state (a state without one keeps its own).
  if (state.automation_runs) {
    // Both pointers address a member but share ownership of the whole running set, so lock and ids
    // stay alive until the last bundle using them is gone.
    services.running = {.lock = std::shared_ptr<base::AsyncRwLock>(state.automation_runs,
                                                                   &state.automation_runs->lock),
                        .ids = std::shared_ptr<std::set<std::string>>(
                            state.automation_runs, &state.automation_runs->value)};
  }
  services.audit = [vault = state.vault.clone()](std::string action, std::string target,
                                                 nlohmann::json details) mutable {
    return record_audit_event(vault, std::move(action), std::move(target), std::move(details));
  };
  services.publish_event = [events = state.local_events](std::string text) {
    if (events) events->send(std::move(text));
  };
  services.sync_now = sync_now_for(state.sync);
  services.stamp_chat_message =
      [state](vault::CreateTalkMessageReq& request) mutable -> boost::asio::awaitable<void> {
    // Resolved for each message, so a bundle that lives long, like the scheduler's, does not stamp
    // with an old identity.
    const LocalTalkIdentity identity = co_await resolve_local_identity(state);
    stamp_outgoing_message_req(request, identity);
  };
  services.visible_chat_rooms =
      [state]() mutable -> boost::asio::awaitable<automation::ChatRoomFilter> {
    const LocalTalkIdentity identity = co_await resolve_local_identity(state);
    // The filter keeps the identity resolved just before, so it needs no awaiting itself and
    // judges all channels of one listing by the same identity.
    automation::ChatRoomFilter visible = [identity](const vault::TalkChannelDto& channel) {
      return can_identity_view_channel(channel, identity);
    };
    co_return visible;
  };
  // The chat mesh announces the message here and posts it to the user's other machines.
  services.broadcast_chat_message =
      [state](const vault::TalkMessageDto& message) mutable -> boost::asio::awaitable<void> {
    co_await broadcast_talk_message(state, message);
  };
  services.default_agent_id = slots.default_agent_id;
  // With an empty slot the callback stays unset too, instead of wrapping a function that cannot be
  // called.
  if (slots.agent_prompt) {
    services.agent_prompt =
        [state, prompt = slots.agent_prompt](automation::AgentPromptRequest request) mutable {
          return prompt(state, std::move(request));
        };
  }
  services.create_queue_job = slots.create_queue_job;
  return services;
}

}  // namespace varmello::daemon
