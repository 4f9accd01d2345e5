#pragma once
// The per-core connection mode's executors: single-threaded io_contexts, each run by a thread
// of its own, that a server spreads its connections over (ServerOptions::connection_executors).
// One io_context per core serves about twice the requests of one shared by every thread, and a
// connection's handlers never wait behind the service's background work.
//
//   ConnectionContexts contexts(ConnectionContexts::default_count());
//   options.connection_executors = contexts.executors();
//
// Destruction stops the contexts and joins their threads (a thread that destroys its own
// holder is let go instead, and its context lives until the thread ends).

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace varmello::daemon::http {

class ConnectionContexts {
 public:
  explicit ConnectionContexts(unsigned count);
  ~ConnectionContexts();
  ConnectionContexts(const ConnectionContexts&) = delete;
  ConnectionContexts& operator=(const ConnectionContexts&) = delete;

  // Half the cores, at least one and at most eight: the other half is left to the service's
  // own threads, the blocking pool and the clients on the same machine.
  static unsigned default_count();

  std::vector<boost::asio::any_io_executor> executors() const;

  // Whether `executor` runs on one of these single-threaded contexts (of any ConnectionContexts
  // alive): its handlers then never run at the same time, and a connection there needs no strand.
  static bool runs_on_one_thread(const boost::asio::any_io_executor& executor);

 private:
  struct Context;
  std::vector<std::shared_ptr<Context>> contexts_;
  std::vector<std::thread> threads_;
};

}  // namespace varmello::daemon::http
