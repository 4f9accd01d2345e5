#pragma once
// The loop that forgets the signing store kept in memory once no route has used it for two seconds,
// and gives its memory back to the system. The copy spares a burst of reads and changes (an
// action and the view's reload after it) parsing the file again, but for a store of thousands of
// envelopes it is megabytes of records that a service left alone would otherwise hold for as long
// as it runs.

#include "daemon/core/background_loops.h"

namespace varmello::daemon {

BackgroundLoop tessorin_store_release_loop();

}  // namespace varmello::daemon
