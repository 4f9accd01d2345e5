/*
 * Connects clipboard pushes to the blocking desktop write: the registered handler forwards its
 * text to write_desktop_clipboard and hands back that coroutine's result.
 */
#include "daemon/remote/desktop_clipboard.h"

#include <memory>
#include <utility>

#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/notes/os_clipboard.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::daemon {

boost::asio::awaitable<base::Result<void>> write_desktop_clipboard(std::string text) {
  auto work = [text = std::move(text)]() { return write_os_clipboard_text(text); };
  auto outcome = co_await blocking_task(std::move(work));
  // Two failures are possible: a task that did not complete becomes an internal error here, while
  // the write's own result passes through unchanged below.
  if (!outcome) co_return base::Error::internal(outcome.error());
  co_return std::move(*outcome);
}

boost::asio::awaitable<void> register_remote_clipboard_handler(AppState state) {
  std::shared_ptr<sync::RemoteP2pNode> node = state.remote_p2p;
  if (!node) co_return;
  // The handler captures nothing, so it stays valid after `state` is gone.
  sync::ClipboardHandler handler = [](std::string text) {
    return write_desktop_clipboard(std::move(text));
  };
  co_await node->set_clipboard_handler(std::move(handler));
}

}  // namespace varmello::daemon
