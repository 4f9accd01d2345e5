#pragma once
// Puts small received files in place on the blocking pool while the pull phase reads on from the
// stream. Moving a small file takes microseconds on the network but several system calls to
// write, close and rename; done on the engine's thread, those calls, not the network, set the
// pace of a folder of many small files.
//
// Files go to a few lanes chosen by their content hash, each lane placing its files one after
// another, so two files with the same content (and so the same partial file) never race. Each
// file is checked against its digest in its lane (see place_held_file). An idle lane is started
// once a few files wait for it (waking a pool thread for each small file cost the stream's
// thread more than reading the file), or when `drain` or the bound needs it. The bytes waiting
// are bounded; `submit` waits while they are over the bound. `drain` waits for every file and
// gives each outcome in the order the files were submitted.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "sync/engine/file_stream.h"

namespace varmello::sync {

class PlacementQueue {
 public:
  struct Placed {
    std::size_t tag = 0;                 // the caller's number for the file
    EntryPresent entry;                  // with the placed file's modification time
    std::optional<base::Error> failure;  // why the file is not in place
  };

  explicit PlacementQueue(std::size_t lanes = 4, std::size_t byte_limit = 32u << 20);
  PlacementQueue(const PlacementQueue&) = delete;
  PlacementQueue& operator=(const PlacementQueue&) = delete;
  // Waiting placements still run to their end (they own what they need).
  ~PlacementQueue();

  boost::asio::awaitable<void> submit(std::size_t tag, HeldFile file);
  // Whether a file is submitted and not yet handed back by `drain`.
  bool empty() const;
  boost::asio::awaitable<std::vector<Placed>> drain();

  struct State;  // placement_queue.cc

 private:
  std::shared_ptr<State> state_;
};

}  // namespace varmello::sync
