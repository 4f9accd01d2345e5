#pragma once
// The summary of net_bench: every figure beside its target once the runs are done.

#include <string_view>

namespace varmello::bench {

// Runs the benchmarks the command line asked for, reporting in `format` ("console" or "json"),
// then prints each figure against its target (after the console table on standard output, or on
// standard error after JSON, which stays parseable); true when a figure missed its target or a
// run failed.
bool run_and_report(std::string_view format);

}  // namespace varmello::bench
