#pragma once
// The profile routes through the service's route table, over a configuration folder of the
// test's own.

#include <gtest/gtest.h>

#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "profile/profile_store.h"

namespace varmello::daemon::testing {

class ProfileRoutesFixture : public ::testing::Test {
 protected:
  // The profile document as stored now.
  profile::VuradProfileConfig stored() {
    return profile::read_profile_file(dir_.path() / "vurad-profile.json").value();
  }
  base::testing::TempDir dir_;
  RouteHarness api_{dir_.path()};
};

}  // namespace varmello::daemon::testing
