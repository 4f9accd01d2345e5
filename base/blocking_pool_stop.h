#pragma once
// The blocking pool's end, for a program's last step: apart from base/blocking.h, which nearly
// every library includes, since only the programs' main() calls it.

namespace varmello::base {

// Stops the blocking pool and joins its threads, as its destruction at exit would: tasks already
// running finish, queued ones never start, and tasks posted afterwards never run. A program
// calls it once its service has stopped, before main returns: the pool's threads then end while
// the libraries they used are still set up, so that what those libraries keep per thread and
// free at the thread's end is freed. (OpenSSL's error queue: a thread that ends after OpenSSL's
// own exit handler has run leaves it behind, and the pool, made before OpenSSL's first use, is
// destroyed after that handler.) Makes the pool first if it was never made. Called from one
// thread, once.
void stop_blocking_pool();

}  // namespace varmello::base
