#include "bench/net_bench_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/net_bench_paths.h"
#include "net/quic_aes_gcm_internal.h"

namespace varmello::bench {
namespace {

// Both ends' CPU time per GiB of the QUIC stream off loopback: at 1,500-byte packets every packet
// costs its encryption, decryption and ngtcp2's handling on each side.
constexpr double kOffLoopbackCpuGoal = 3.5;
// The QUIC stream's rate off loopback against the TCP pair's over the same veth pair.
constexpr double kOffLoopbackRatioGoal = 0.4;
// The QUIC stream's rate on loopback against the TCP pair's.
constexpr double kLoopbackRatioGoal = 0.7;

// One figure over a benchmark's runs: their median (the mean of the middle two for an even
// count), lowest and highest.
struct Figures {
  double median = 0;
  double low = 0;
  double high = 0;
  std::size_t runs = 0;

  static Figures of(std::vector<double> values) {
    Figures figures;
    if (values.empty()) return figures;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    figures.median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    figures.low = values.front();
    figures.high = values.back();
    figures.runs = values.size();
    return figures;
  }
};

double mib(double bytes_per_second) { return bytes_per_second / (1 << 20); }

// console table, on standard error after JSON (which stays parseable). A run that failed
// counts as a missed target.
class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  explicit RatioReporter(std::string_view format) {
    if (format == "json") {
      inner_ = std::make_unique<benchmark::JSONReporter>();
      summary_ = stderr;
    } else {
      inner_ = std::make_unique<benchmark::ConsoleReporter>();
    }
  }

  bool ReportContext(const Context& context) override { return inner_->ReportContext(context); }

  void ReportRuns(const std::vector<Run>& runs) override {
    inner_->ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) {
        std::fprintf(summary_, "%s failed: %s\n", run.benchmark_name().c_str(),
                     run.error_message.c_str());
        missed_ = true;
        continue;
      }
      // Repeated benchmarks also report their mean, median and spread: the summary takes the
      // runs themselves.
      if (run.run_type == Run::RT_Aggregate) continue;
      auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) rates_[run.benchmark_name()].push_back(rate->second.value);
      auto cpu = run.counters.find("cpu_s_per_GiB");
      if (cpu != run.counters.end()) {
        cpu_per_gib_[run.benchmark_name()].push_back(cpu->second.value);
      }
      if (run.benchmark_name().starts_with("BM_QuicConnect")) {
        connect_ms_ = run.GetAdjustedRealTime();
      }
      if (run.benchmark_name() == "BM_AbandonedHandshakeFlood/0/iterations:1/real_time") {
        auto growth = run.counters.find("rss_growth_MiB");
        if (growth != run.counters.end()) flood_growth_mib_ = growth->second.value;
      }
    }
  }

  void Finalize() override {
    inner_->Finalize();
    std::fflush(stdout);
    std::optional<Figures> quic, tcp, quic_cpu, tcp_cpu, quic_off, tcp_off, quic_off_cpu,
        tcp_off_cpu;
    constexpr std::string_view kOff = "OffLoopback";
    for (const auto& [name, rates] : rates_) {
      const bool off = name.find(kOff) != std::string::npos;
      if (name.starts_with("BM_QuicStream1GiB")) (off ? quic_off : quic) = Figures::of(rates);
      if (name.starts_with("BM_TcpStream1GiB")) (off ? tcp_off : tcp) = Figures::of(rates);
    }
    for (const auto& [name, cpus] : cpu_per_gib_) {
      const bool off = name.find(kOff) != std::string::npos;
      if (name.starts_with("BM_QuicStream1GiB"))
        (off ? quic_off_cpu : quic_cpu) = Figures::of(cpus);
      if (name.starts_with("BM_TcpStream1GiB")) (off ? tcp_off_cpu : tcp_cpu) = Figures::of(cpus);
    }
    if (connect_ms_) {
      std::fprintf(summary_, "QUIC connection set-up: %.2f ms (target < 10 ms)\n", *connect_ms_);
      if (*connect_ms_ >= 10) missed_ = true;
    }
    if (quic && tcp && tcp->median > 0) {
      std::fprintf(summary_,
                   "Loopback, medians of %zu runs a side: QUIC %.0f MiB/s (%.0f-%.0f), blocking "
                   "TCP pair %.0f MiB/s (%.0f-%.0f): ratio %.2f (target >= %.2f)\n",
                   quic->runs, mib(quic->median), mib(quic->low), mib(quic->high), mib(tcp->median),
                   mib(tcp->low), mib(tcp->high), quic->median / tcp->median, kLoopbackRatioGoal);
      if (quic->median / tcp->median < kLoopbackRatioGoal) missed_ = true;
    }
    if (quic_cpu && tcp_cpu) {
      std::fprintf(summary_,
                   "CPU per GiB moved (both ends, every thread), medians: QUIC %.2f s (%.2f-%.2f), "
                   "TCP pair %.2f s; one-minute load average %.1f\n",
                   quic_cpu->median, quic_cpu->low, quic_cpu->high, tcp_cpu->median,
                   load_average());
    }
    if (quic || quic_off) {
      std::fprintf(summary_, "QUIC packets' AES-GCM: %s\n",
                   net::detail::quic::vector_aes_gcm_available()
                       ? "the CPU's vector AES instructions (libIPSec_MB)"
                       : "GnuTLS (no vector AES path, or VARMELLO_QUIC_AEAD=gnutls)");
    }
    if (quic_off && tcp_off && tcp_off->median > 0) {
      std::fprintf(summary_,
                   "Off loopback (%s), medians of %zu runs a side: QUIC %.0f MiB/s (%.0f-%.0f), "
                   "blocking TCP pair %.0f MiB/s (%.0f-%.0f): ratio %.2f (target >= %.2f)\n",
                   off_loopback_description().c_str(), quic_off->runs, mib(quic_off->median),
                   mib(quic_off->low), mib(quic_off->high), mib(tcp_off->median), mib(tcp_off->low),
                   mib(tcp_off->high), quic_off->median / tcp_off->median, kOffLoopbackRatioGoal);
      if (quic_off->median / tcp_off->median < kOffLoopbackRatioGoal) missed_ = true;
    }
    if (quic_off_cpu && tcp_off_cpu) {
      std::fprintf(summary_,
                   "CPU per GiB moved off loopback, medians: QUIC %.2f s (%.2f-%.2f; goal < %.1f), "
                   "TCP pair %.2f s; one-minute load average %.1f\n",
                   quic_off_cpu->median, quic_off_cpu->low, quic_off_cpu->high, kOffLoopbackCpuGoal,
                   tcp_off_cpu->median, load_average());
      if (quic_off_cpu->median >= kOffLoopbackCpuGoal) missed_ = true;
    }
    for (const auto& [name, rates] : rates_) {
      if (!name.starts_with("BM_QuicEngineFile1GiB/")) continue;
      auto threads = name.substr(std::string_view("BM_QuicEngineFile1GiB/").size());
      threads = threads.substr(0, threads.find('/'));
      auto cpu = cpu_per_gib_.find(name);
      std::fprintf(summary_,
                   "The sync engine's pattern, %s thread(s) per side: %.0f MiB/s, CPU %.2f s per "
                   "GiB (no target)\n",
                   threads.c_str(), mib(Figures::of(rates).median),
                   cpu != cpu_per_gib_.end() ? Figures::of(cpu->second).median : 0.0);
    }
    if (flood_growth_mib_) {
      std::fprintf(summary_,
                   "1,000 abandoned handshakes a second: %.0f MiB more memory (target < 1024)\n",
                   *flood_growth_mib_);
      if (*flood_growth_mib_ >= 1024) missed_ = true;
    }
  }

  // Whether a measured figure missed its target.
  bool missed() const { return missed_; }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> inner_;
  FILE* summary_ = stdout;
  static double load_average() {
    double loads[1] = {0};
    return getloadavg(loads, 1) == 1 ? loads[0] : 0;
  }

  std::map<std::string, std::vector<double>> rates_;
  std::map<std::string, std::vector<double>> cpu_per_gib_;
  std::optional<double> connect_ms_;
  std::optional<double> flood_growth_mib_;
  bool missed_ = false;
};

}  // namespace

bool run_and_report(std::string_view format) {
  RatioReporter reporter(format);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return reporter.missed();
}

}  // namespace varmello::bench
