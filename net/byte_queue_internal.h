#pragma once
// ByteQueue: received stream bytes waiting for the reader, in blocks, so that reading from the
// front never moves what is behind it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

namespace varmello::net::detail {

class ByteQueue {
 public:
  void append(const uint8_t* data, std::size_t length) {
    size_ += length;
    while (length > 0) {
      if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockSize, length));
      }
      auto& block = blocks_.back();
      std::size_t count = std::min(length, block.capacity() - block.size());
      block.insert(block.end(), data, data + count);
      data += count;
      length -= count;
    }
  }

  // Moves up to out.size() bytes from the front into `out`; returns how many.
  std::size_t read(std::span<uint8_t> out) {
    std::size_t copied = 0;
    while (copied < out.size() && !blocks_.empty()) {
      auto& block = blocks_.front();
      std::size_t count = std::min(out.size() - copied, block.size() - front_offset_);
      std::memcpy(out.data() + copied, block.data() + front_offset_, count);
      copied += count;
      front_offset_ += count;
      if (front_offset_ == block.size()) {
        blocks_.pop_front();
        front_offset_ = 0;
      }
    }
    size_ -= copied;
    return copied;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    blocks_.clear();
    front_offset_ = 0;
    size_ = 0;
  }

 private:
  // Below malloc's mmap threshold, so that blocks come from (and go back to) the heap.
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::deque<std::vector<uint8_t>> blocks_;
  std::size_t front_offset_ = 0;
  std::size_t size_ = 0;
};

}  // namespace varmello::net::detail
