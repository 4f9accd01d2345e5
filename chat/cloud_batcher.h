#pragma once
// Batching of the cloud relay's uploads. Each upload downloads and re-uploads the whole sealed
// profile document, so one per message would be far too many: requests that arrive while a run
// is under way, or within `interval` of the previous run's start, are carried together by the
// next run, which uploads every pending message at once (the relay offers all recent local
// messages). A caller learns whether a run that began after its request succeeded.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace varmello::chat {

class CloudRelayBatcher {
 public:
  // One relay run; true when its upload was accepted.
  using Run = std::function<boost::asio::awaitable<bool>()>;

  CloudRelayBatcher(boost::asio::any_io_executor executor, Run run,
                    std::chrono::milliseconds interval);

  // Asks for an upload and waits for the run that carries it.
  boost::asio::awaitable<bool> request_upload();

  // Runs started so far.
  std::uint64_t runs() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace varmello::chat
