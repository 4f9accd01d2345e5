#include "daemon/core/health.h"

#include "base/json.h"
#include "daemon/core/config.h"

namespace varmello::daemon {

namespace {

struct HealthAnswer {
  std::string engine = "quendrial-daemon";
  bool ok = true;
  std::string version{kProgramVersion};
};
VARMELLO_RECORD(HealthAnswer, JREQ(engine), JREQ(ok), JREQ(version));

}  // namespace

http::HandlerResult health_handler(AppState&, http::Request&) {
  co_return http::json_response(HealthAnswer{});
}

}  // namespace varmello::daemon
