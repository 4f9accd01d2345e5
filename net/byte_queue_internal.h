#pragma once
// ByteQueue: received stream bytes waiting for the reader, in blocks, so that reading from the
// front never moves what is behind it. BlockPool: the blocks a connection has finished with,
// kept for reuse, so that a transfer does not go through malloc (and, when freed memory goes
// back to the kernel, page faults) for every 64 KiB it moves. SpareBlocks: what the connections
// of one endpoint return beyond their own few, for whichever needs them next, so that a busy
// connection (whose send buffer and receive window hold many more blocks than it keeps) reuses
// them too, while an idle one holds little.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace varmello::net::detail {

inline constexpr std::size_t kBlockSize = 64 * 1024;

// Blocks shared by the connections of one endpoint; safe from any thread.
class SpareBlocks {
 public:
  // 8 MiB at most: twice a stream's default send buffer.
  static constexpr std::size_t kMaxKept = 128;

  bool take(std::vector<uint8_t>& block) {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return false;
    block = std::move(free_.back());
    free_.pop_back();
    return true;
  }
  void give(std::vector<uint8_t>&& block) {
    std::lock_guard lock(mutex_);
    if (free_.size() < kMaxKept) free_.push_back(std::move(block));
  }
  std::size_t kept() const {
    std::lock_guard lock(mutex_);
    return free_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> free_;
};

// One connection's blocks, backed by its endpoint's spares; safe from any thread (the
// connection's strand and the application's reads and writes share it).
class BlockPool {
 public:
  static constexpr std::size_t kBlockSize = detail::kBlockSize;

  BlockPool() = default;
  explicit BlockPool(std::shared_ptr<SpareBlocks> spares) : spares_(std::move(spares)) {}
  // What a closed connection kept goes to the spares, for the next one.
  ~BlockPool() {
    if (!spares_) return;
    for (auto& block : free_) spares_->give(std::move(block));
  }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // An empty block with room for at least kBlockSize bytes.
  std::vector<uint8_t> get() {
    std::vector<uint8_t> block;
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        block = std::move(free_.back());
        free_.pop_back();
        block.clear();
        return block;
      }
    }
    if (!spares_ || !spares_->take(block)) {
      block.reserve(kBlockSize);
      return block;
    }
    block.clear();
    return block;
  }

  // Keeps `block` for reuse (here, or with the spares when enough are kept here) unless it is
  // not of the usual size.
  void put(std::vector<uint8_t>&& block) {
    if (block.capacity() < kBlockSize || block.capacity() > 2 * kBlockSize) return;
    {
      std::lock_guard lock(mutex_);
      if (free_.size() < kMaxKept) {
        free_.push_back(std::move(block));
        return;
      }
    }
    if (spares_) spares_->give(std::move(block));
  }

  std::size_t kept() const {
    std::lock_guard lock(mutex_);
    return free_.size();
  }

 private:
  // 1 MiB per connection at most: an idle connection keeps no more than that.
  static constexpr std::size_t kMaxKept = 16;
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> free_;
  std::shared_ptr<SpareBlocks> spares_;
};

class ByteQueue {
 public:
  // A block taken from the front of the queue whole: its bytes from `offset` on are the reader's.
  struct Piece {
    std::vector<uint8_t> block;
    std::size_t offset = 0;
    std::size_t size() const { return block.size() - offset; }
  };

  void append(const uint8_t* data, std::size_t length, BlockPool& pool) {
    size_ += length;
    while (length > 0) {
      if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        blocks_.push_back(pool.get());
      }
      auto& block = blocks_.back();
      std::size_t count = std::min(length, block.capacity() - block.size());
      block.insert(block.end(), data, data + count);
      data += count;
      length -= count;
    }
  }

  // Moves the front blocks that fit whole into `limit` bytes to `pieces` (the caller copies them
  // out without holding the lock that guards this queue); returns how many bytes they hold.
  std::size_t take(std::size_t limit, std::vector<Piece>& pieces) {
    std::size_t taken = 0;
    while (!blocks_.empty() && blocks_.front().size() - front_offset_ <= limit - taken) {
      Piece piece{std::move(blocks_.front()), front_offset_};
      blocks_.pop_front();
      front_offset_ = 0;
      taken += piece.size();
      pieces.push_back(std::move(piece));
    }
    size_ -= taken;
    return taken;
  }

  // Copies up to out.size() bytes from the front into `out`; returns how many. Emptied blocks go
  // back to `pool`.
  std::size_t read(std::span<uint8_t> out, BlockPool& pool) {
    std::size_t copied = 0;
    while (copied < out.size() && !blocks_.empty()) {
      auto& block = blocks_.front();
      std::size_t count = std::min(out.size() - copied, block.size() - front_offset_);
      std::memcpy(out.data() + copied, block.data() + front_offset_, count);
      copied += count;
      front_offset_ += count;
      if (front_offset_ == block.size()) {
        pool.put(std::move(block));
        blocks_.pop_front();
        front_offset_ = 0;
      }
    }
    size_ -= copied;
    return copied;
  }

  // Puts `length` bytes back in front of what the queue holds: a reader that was left before it
  // could keep the bytes it had been handed returns them (rare, so the queue is rebuilt).
  void prepend(const uint8_t* data, std::size_t length, BlockPool& pool) {
    if (length == 0) return;
    ByteQueue rebuilt;
    rebuilt.append(data, length, pool);
    for (auto& block : blocks_) {
      rebuilt.append(block.data() + front_offset_, block.size() - front_offset_, pool);
      front_offset_ = 0;
      pool.put(std::move(block));
    }
    *this = std::move(rebuilt);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear(BlockPool& pool) {
    for (auto& block : blocks_) pool.put(std::move(block));
    blocks_.clear();
    front_offset_ = 0;
    size_ = 0;
  }

 private:
  std::deque<std::vector<uint8_t>> blocks_;
  std::size_t front_offset_ = 0;
  std::size_t size_ = 0;
};

}  // namespace varmello::net::detail
