#pragma once
// The node-wide budget of buffered request bytes. Every stream the serving side reads charges
// what its request buffers hold (their capacity, so the figure is what the allocator gave) and
// returns it when done. Callers not yet proven (no call of their connection admitted) may
// together hold only a share of the budget, so strangers can never take what the machines of
// the user need; a new stream or a growth beyond the budget (or that share) is refused.
//
// Thread-safe; a hold may outlive nothing but itself (it keeps the budget's state alive).

#include <cstddef>
#include <memory>
#include <optional>

#include "sync/remote/rpc_frame.h"

namespace varmello::sync {

// Whether a call's connection has had a call admitted.
enum class CallerStanding { unproven, proven };

// The budget's figures, for diagnostics and tests.
struct RequestBufferUsage {
  std::size_t held = 0;           // bytes held now by every stream
  std::size_t unproven_held = 0;  // of them, by streams of callers not yet proven
  std::size_t peak = 0;           // the most ever held at once
};

class RequestBudget {
  struct Shared;

 public:
  RequestBudget(std::size_t limit_bytes, std::size_t unproven_limit_bytes);

  // One stream's share of the budget; given back when released or destroyed.
  class Hold final : public RpcBufferAllowance {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() override { release(); }

    // Grows (or shrinks) what this stream holds to `bytes`; false, with nothing changed, when
    // the growth would pass the budget or, for an unproven caller, its share.
    bool grow_to(std::size_t bytes) override;
    // The caller was admitted: from now on only the whole budget bounds this stream.
    void prove();
    void release();
    std::size_t bytes() const { return bytes_; }
    // Whether a growth was refused.
    bool refused() const { return refused_; }

   private:
    friend class RequestBudget;
    std::shared_ptr<Shared> shared_;
    CallerStanding standing_ = CallerStanding::unproven;
    std::size_t bytes_ = 0;
    bool refused_ = false;
  };

  // A hold for a new stream; none when the budget (or, for an unproven caller, its share) is
  // already spent.
  std::optional<Hold> open(CallerStanding standing) const;
  RequestBufferUsage usage() const;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace varmello::sync
