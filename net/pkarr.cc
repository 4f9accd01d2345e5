/*
 * Stores our signed address record on HTTP relays and looks up the records of other nodes there.
 * publish() only hands the address to a background thread, started on first use, which signs,
 * uploads, repeats and retries; publish_now() does a single upload on the blocking pool and
 * reports its result. Lookups ask the relays in configured order and take the first usable record.
 * The thread and the pool jobs share one State through shared_ptr, so a job can outlast the
 * discovery object. Its mutex is never held during an HTTP request.
 */
#include "net/pkarr.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/blocking.h"
#include "base/clock.h"
#include "base/log.h"
#include "net/http_client_internal.h"
#include "net/pkarr_packet_internal.h"

namespace varmello::net {

using base::Error;
using base::Result;
using Clock = std::chrono::steady_clock;

// The settings down to `republish_interval` are filled in by create() before the state is shared
// and only read here afterwards, so they need no lock.
struct PkarrDiscovery::State {
  std::vector<std::string> urls;
  std::optional<SecretKey> own_key;
  std::chrono::milliseconds timeout;
  std::chrono::seconds max_age;
  std::uint32_t ttl;

  // 0 publishes an address once; failed rounds are still retried.
  std::chrono::milliseconds republish_interval;

  std::mutex mutex;
  std::uint64_t last_timestamp_us = 0;  // each new record must sort after the one before
  // The publishing thread and what it publishes, guarded by `mutex`.
  std::optional<EndpointAddress> published;
  bool address_changed = false;
  bool stopping = false;
  std::condition_variable wake;
  std::thread publisher;

  // A timestamp after every one we signed before: relays keep the record with the highest.
  std::uint64_t next_timestamp_us() {
    // Takes the mutex itself, so a caller must not already hold it.
    std::lock_guard lock(mutex);
    // Two records signed in millisecond 5000 get 5000000 and 5000001. If the clock steps back,
    // counting goes on from the last value.
    last_timestamp_us = std::max(last_timestamp_us + 1, base::unix_ms() * 1000);
    return last_timestamp_us;
  }
};

namespace {

// Records may be dated a little ahead: clocks of publishers drift.
constexpr std::chrono::seconds kMaxAhead{std::chrono::hours(1)};

// Accepts http and https URLs with a host. '?' and '#' are refused because the record's key is
// appended to the path and would land in the query or fragment.
bool valid_relay_url(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!url.starts_with(scheme)) continue;
    std::string_view rest = url.substr(scheme.size());
    std::string_view host = rest.substr(0, rest.find('/'));
    if (host.empty()) return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
      // The cast keeps bytes above 0x7f from turning negative and being taken for control
      // characters.
      return static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#' || c == 0x7f;
    });
  }
  return false;
}

std::string record_url(const std::string& relay, const NodeId& node_id) {
  // create() has trimmed trailing slashes, so exactly one separates the relay from the key.
  return relay + "/" + detail::z_base32(node_id.bytes());
}

std::chrono::milliseconds remaining(Clock::time_point deadline, std::chrono::milliseconds cap) {
  // Truncates to whole milliseconds: less than one left counts as 0, and a passed deadline can
  // give a negative value.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::min(cap, left);
}

// Tries the relays one after another, even after a success, so that the record is on as many as
// possible. One accepted upload makes the round a success; otherwise the last failure is returned.
Result<void> put_everywhere(const PkarrDiscovery::State& state, const NodeId& node_id,
                            const std::vector<uint8_t>& body) {
  std::optional<Error> failure;
  bool stored = false;
  for (const auto& relay : state.urls) {
    detail::HttpRequest request{
        "PUT", record_url(relay, node_id), std::string(kPkarrPublishService), body, state.timeout,
        4096};
    auto reply = detail::http_request(request);
    if (reply && reply->status >= 200 && reply->status < 300) {
      stored = true;
      continue;
    }
    failure = reply ? Error::io("pkarr relay " + detail::url_for_messages(relay) +
                                " refused our record: HTTP " + std::to_string(reply->status))
                    : reply.error();
  }
  if (stored) return {};
  // Holds a value here because create() refuses an empty relay list, so the loop ran and stored
  // nothing.
  return *failure;
}

}  // namespace

Result<std::shared_ptr<PkarrDiscovery>> PkarrDiscovery::create(PkarrOptions options) {
  if (options.urls.empty()) return Error::invalid("no pkarr relay configured");
  auto state = std::make_shared<State>();
  for (auto url : options.urls) {
    if (!valid_relay_url(url)) return Error::invalid("invalid pkarr relay URL '" + url + "'");
    while (url.ends_with('/')) url.pop_back();
    state->urls.push_back(std::move(url));
  }
  state->own_key = std::move(options.own_key);
  state->timeout = options.timeout;
  state->max_age = options.max_age;
  state->ttl = options.ttl;
  // A negative interval counts as 0.
  state->republish_interval = std::max(options.republish_interval, std::chrono::milliseconds(0));
  return std::shared_ptr<PkarrDiscovery>(new PkarrDiscovery(std::move(state)));
}

PkarrDiscovery::~PkarrDiscovery() {
  std::thread publisher;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // The thread is taken out under the lock but joined after its release, since the loop needs
    // the mutex to see `stopping`. A round already under way runs to its end first, so destruction
    // can wait on HTTP requests.
    publisher = std::move(state_->publisher);
  }
  state_->wake.notify_all();
  if (publisher.joinable()) publisher.join();
}

namespace {

Result<std::vector<uint8_t>> signed_record(PkarrDiscovery::State& state,
                                           const EndpointAddress& own) {
  if (!state.own_key) return Error::invalid("pkarr publishing needs our secret key");
  if (state.own_key->public_key() != own.node_id) {
    return Error::invalid("pkarr publishing: the address is not of our key");
  }
  auto dns = detail::pkarr_dns_packet(own, state.ttl);
  return detail::encode_pkarr_packet(*state.own_key, state.next_timestamp_us(), dns);
}

}  // namespace

namespace {

// One round: signs the address and stores it; returns whether some relay took it.
bool publish_round(PkarrDiscovery::State& state, const EndpointAddress& own) {
  // Signed anew in each round, so a repeated record carries a fresh timestamp.
  auto body = signed_record(state, own);
  if (!body) {
    base::log_warn("pkarr record not published", {{"error", body.error().to_string()}});
    return false;
  }
  if (auto stored = put_everywhere(state, own.node_id, *body); !stored) {
    base::log_warn("pkarr record not published", {{"error", stored.error().to_string()}});
    return false;
  }
  return true;
}

// The publishing thread: a round at once, then one per interval (sooner after a failure, or
// when the address changes), until the discovery goes.
void publish_loop(std::shared_ptr<PkarrDiscovery::State> state) {
  constexpr std::chrono::milliseconds kFirstRetry{30'000};
  auto retry = kFirstRetry;
  std::unique_lock lock(state->mutex);
  while (!state->stopping) {
    // Set before the thread was started. It is copied because publish() may replace it while the
    // round runs unlocked.
    EndpointAddress own = *state->published;
    // Cleared before the round, not after: an address that arrives during the upload sets it again
    // and the wait below returns at once.
    state->address_changed = false;
    // The round makes slow requests and locks this same mutex for its timestamp.
    lock.unlock();
    bool stored = publish_round(*state, own);
    lock.lock();
    if (state->republish_interval.count() == 0 && stored) {
      // Published once, as asked: wait only for a new address.
      state->wake.wait(lock, [&] { return state->stopping || state->address_changed; });
      continue;
    }
    std::chrono::milliseconds gap = state->republish_interval;
    if (stored) {
      retry = kFirstRetry;
    } else {
      // With a 5 minute interval, failures wait 30, 60, 120 and 240 seconds, then 5 minutes each.
      // An interval under 30 seconds is kept as it is, and with interval 0 the retry comes every
      // 30 seconds.
      if (gap.count() == 0 || retry < gap) gap = retry;
      retry = std::min(retry * 2, std::max(state->republish_interval, kFirstRetry));
    }
    // The predicate makes spurious wake-ups go back to waiting for the rest of the gap.
    state->wake.wait_for(lock, gap, [&] { return state->stopping || state->address_changed; });
  }
}

}  // namespace

void PkarrDiscovery::publish(const EndpointAddress& own) {
  if (!state_->own_key) return;  // lookup only
  // Tested here as well as when signing, because the thread would otherwise keep retrying an
  // address that can never be signed.
  if (state_->own_key->public_key() != own.node_id) {
    base::log_warn("pkarr record not published",
                   {{"error", "pkarr publishing: the address is not of our key"}});
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    // Keeps a thread from being started once the destructor has collected the old one.
    if (state_->stopping) return;
    state_->published = own;
    state_->address_changed = true;
    // Later calls reuse the running thread. Addresses that follow each other quickly overwrite one
    // another, and only the latest is uploaded.
    if (!state_->publisher.joinable()) {
      state_->publisher = std::thread(publish_loop, state_);
    }
  }
  state_->wake.notify_all();
}

// Signs on the calling coroutine and moves only the uploads to the blocking pool. The address is
// not remembered, so the thread neither repeats nor retries it.
boost::asio::awaitable<Result<void>> PkarrDiscovery::publish_now(EndpointAddress own) {
  auto body = signed_record(*state_, own);
  if (!body) co_return body.error();
  // A named task: g++ 12 destroys a temporary lambda argument of a coroutine twice.
  auto store = [state = state_, node_id = own.node_id, body = std::move(*body)] {
    return put_everywhere(*state, node_id, body);
  };
  Result<void> stored = co_await base::blocking(std::move(store));
  co_return stored;
}

boost::asio::awaitable<Result<std::vector<SocketAddress>>> PkarrDiscovery::lookup(
    NodeId node_id, Clock::time_point deadline) {
  auto fetch = [state = state_, node_id, deadline]() -> Result<std::vector<SocketAddress>> {
    std::optional<Error> failure;
    for (const auto& relay : state->urls) {
      // A relay gets the configured timeout or what is left until the deadline, whichever is
      // shorter: with 5 seconds configured and 2 left, it gets 2.
      auto time_left = remaining(deadline, state->timeout);
      if (time_left.count() <= 0) break;
      std::string url = record_url(relay, node_id);
      auto reply = detail::http_request({"GET",
                                         url,
                                         std::string(kPkarrLookupService),
                                         {},
                                         time_left,
                                         detail::kPkarrHeaderSize + detail::kPkarrMaxDnsPacket});
      if (!reply) {
        failure = reply.error();
        continue;
      }
      // Having no record is a plain answer, so it does not count as a failure.
      if (reply->status == 404) continue;
      if (reply->status != 200) {
        failure = Error::io("pkarr relay " + detail::url_for_messages(relay) + " answered HTTP " +
                            std::to_string(reply->status));
        continue;
      }
      // The clock is read for each reply, as earlier relays may have used up seconds. Milliseconds
      // become the microseconds of record timestamps.
      detail::PkarrFreshness freshness{base::unix_ms() * 1000, state->max_age, kMaxAhead};
      auto packet = detail::decode_pkarr_packet(node_id, reply->body, freshness);
      if (!packet) {
        failure = Error::invalid(packet.error().message() + " (from " +
                                 detail::url_for_messages(relay) + ")");
        continue;
      }
      auto addresses = detail::pkarr_addresses(node_id, packet->dns);
      if (!addresses) {
        failure = addresses.error();
        continue;
      }
      // The first record that decodes wins; later relays are not asked whether they hold a newer
      // one.
      return std::move(*addresses);
    }
    // A failure outranks a 404: if one relay is down and another has no record, the caller gets
    // the error, because the first might have held it.
    if (failure) return *failure;
    return Error::not_found("no pkarr relay holds a record for " + node_id.short_text());
  };
  Result<std::vector<SocketAddress>> found = co_await base::blocking(std::move(fetch));
  co_return found;
}

boost::asio::awaitable<Result<std::vector<SocketAddress>>> PkarrDiscovery::resolve(
    NodeId node_id, Clock::time_point deadline) {
  auto found = co_await lookup(node_id, deadline);
  // Turns a missing record into an empty list; other errors reach the caller unchanged.
  if (!found && found.error().kind() == base::ErrorKind::not_found) {
    co_return std::vector<SocketAddress>{};
  }
  co_return found;
}

}  // namespace varmello::net
