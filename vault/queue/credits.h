#pragma once
// The compute-credit ledger's summary: balance and totals over every row, the newest 80 rows.

#include "base/result.h"
#include "vault/queue/queue_records.h"

namespace varmello::vault {

class VaultManager;

base::Result<VuradCreditSummaryDto> get_vurad_credit_summary(VaultManager& vault);

}  // namespace varmello::vault
