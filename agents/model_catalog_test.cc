#include "agents/model_catalog.h"

#include <gtest/gtest.h>

#include "base/sandbox_test_support.h"
#include "base/session_locale_test_support.h"

namespace varmello::agents {
namespace {

class ModelCatalogTest : public base::testing::SandboxedTest {};

// The figures in a verdict keep their decimal point when the process locale (set by the
// desktop's toolkit) writes a comma, as the tight verdict's figures always did.
TEST_F(ModelCatalogTest, VerdictFiguresDoNotFollowTheProcessLocale) {
  const base::testing::CommaDecimalNumbers comma(root());
  if (!base::testing::CommaDecimalNumbers::active())
    GTEST_SKIP() << "no locale with a decimal comma here";
  const monitor::HostHardwareProfileDto host{
      .total_ram_gb = 31.6, .free_disk_gb = 120.25, .total_vram_gb = 12.5};
  const struct {
    double disk_gb;
    std::uint32_t min_ram_gb;
    std::string verdict, reason;
  } cases[] = {
      {4.5, 8, "optimal",
       "Gond nélkül fut (32 GB RAM / 12.5 GB VRAM / 120.2 GB szabad hely / függőségek rendben)"},
      {130.75, 8, "incompatible", "Kevés szabad tárhely: 120.2 GB szabad, 130.8 GB szükséges"},
      {4.5, 40, "incompatible", "Kevés RAM: 32 GB elérhető, min. 40 GB szükséges"},
      {4.5, 28, "tight", "Szoros memória (28/31.6 GB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const vault::LocalModelCatalogItemDto row{
        .id = "m", .min_ram_gb = c.min_ram_gb, .disk_gb = c.disk_gb};
    const ModelCatalogViewDto view = evaluate_model_compatibility(row, host, {});
    EXPECT_EQ(view.verdict, c.verdict);
    EXPECT_EQ(view.verdict_reason, c.reason);
  }
}

}  // namespace
}  // namespace varmello::agents
