// The vault's privacy primitives: PII redaction throughput on a 10 MiB text of Hungarian and
// English business prose (every detector on, and the default policy), and sealing and opening
// a 64 MiB file container (ML-KEM-768 + X25519 envelope, file written and flushed).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/file_io.h"
#include "base/ids.h"
#include "vault/privacy/containers.h"
#include "vault/privacy/pii_redact.h"
#include "vault/vault_manager.h"

namespace {

using namespace varmello;

// Measures text redaction under two policies and the sealing and opening of one file in a vault.
// The redaction benchmarks share a text that is generated once, so their figures compare directly.
// Each container benchmark builds its own fixture, with a new vault and source file in a random
// temporary folder that goes away with it. Input comes from fixed rules and seeds, and the byte
// totals given to the library turn times into throughput.
constexpr std::size_t kTextSize = 10 * 1024 * 1024;
constexpr std::size_t kContainerSize = 64 * 1024 * 1024;

const std::string& ten_mebibytes_of_text() {
  static const std::string text = [] {
    const std::string paragraphs[] = {
        "Tisztelt Partnerünk! A Minta Pelda Kft. nevében kérem, utalja a díjat a HU42 1177 3016 "
        "1111 1018 0000 0000 számlaszámra, és a visszaigazolást küldje a szamlazas{}@pelda.hu "
        "címre. Kérdés esetén hívjon: +36 30 123 4567.\n",
        "Név: Szabó Péter\nCím: 1051 Budapest, Fő utca 12.\nTAJ: 123-456-789, adószám: "
        "12345678-1-42. Az ügyvezető igazgató jóváhagyta a szerződést {} napon.\n",
        "Please charge card 4111 1111 1111 1111 and send receipts to jane.doe{}@example.com. Our "
        "CEO, Dr. Alice Smith, approved the plan; see https://example.com/plan for details.\n",
        "The quarterly report covers revenue, costs and the hiring plan for the next two "
        "quarters; nothing in this paragraph is personal, it is ordinary prose number {}.\n",
    };
    std::string out;
    // The loop overshoots by less than one paragraph, and each is shorter than 1024 bytes, so the
    // string never reallocates.
    out.reserve(kTextSize + 1024);
    for (std::size_t i = 0; out.size() < kTextSize; ++i) {
      std::string paragraph = paragraphs[i % 4];
      paragraph.replace(paragraph.find("{}"), 2, std::to_string(i));
      out += paragraph;
    }
    // Cuts the overshoot, so the text has exactly the intended size and may end in the middle of a
    // paragraph.
    out.resize(kTextSize);
    return out;
  }();
  return text;
}

const vault::PiiSalt kSalt{};

void BM_PiiRedactEveryDetector(benchmark::State& state) {
  const std::string& text = ten_mebibytes_of_text();
  vault::PiiRedactionPolicy policy;
  policy.redact_names = policy.redact_titles = policy.redact_addresses = true;
  policy.redact_websites = policy.redact_companies = policy.redact_business_secrets = true;
  // The term does not occur in the generated text, so it adds a search without a match.
  policy.custom_secret_terms = {"ProjectX"};
  for (auto _ : state) {
    auto result = vault::redact_text_locally(text, policy, kSalt);
    benchmark::DoNotOptimize(result.redacted_text.data());
  }
  // The library expects the total over all iterations here, not the size of one pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PiiRedactEveryDetector)->Unit(benchmark::kMillisecond);

void BM_PiiRedactDefaultPolicy(benchmark::State& state) {
  const std::string& text = ten_mebibytes_of_text();
  for (auto _ : state) {
    auto result = vault::redact_text_locally(text, vault::PiiRedactionPolicy{}, kSalt);
    benchmark::DoNotOptimize(result.redacted_text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PiiRedactDefaultPolicy)->Unit(benchmark::kMillisecond);

// An unlocked vault in a temporary directory with a 64 MiB source file.
struct ContainerFixture {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vault-privacy-bench-" + base::random_hex(12));
  // Members are initialised in the order of their declaration. The vault and the source file both
  // build their paths from dir, so dir has to stay first.
  vault::VaultManager vault = [this] {
    auto opened = vault::VaultManager::open(dir / "vault");
    if (!opened || !opened->init("benchmark password")) std::abort();
    return std::move(*opened);
  }();
  std::filesystem::path source = [this] {
    std::string bytes(kContainerSize, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15;
    for (char& c : bytes) {
      state = state * 6364136223846793005 + 1442695040888963407;
      // Uses the top byte of the state, because the low bits of such a generator repeat after very
      // short periods.
      c = static_cast<char>(state >> 56);
    }
    auto path = dir / "source.bin";
    if (!base::write_file(path, bytes)) std::abort();
    return path;
  }();

  ~ContainerFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void BM_ContainerSeal64MiB(benchmark::State& state) {
  ContainerFixture fixture;
  for (auto _ : state) {
    // Every iteration seals the same source file, so it has to survive the call.
    auto meta = vault::seal_file_to_vault_container(fixture.vault, fixture.source, std::nullopt,
                                                    vault::SourceFile::keep);
    if (!meta) state.SkipWithError(meta.error().to_string().c_str());
    // Deleting the container is not part of the measurement, but without it each iteration would
    // leave another 64 MiB container on disk.
    state.PauseTiming();
    if (meta) (void)vault::delete_vault_container(fixture.vault, meta->id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContainerSize));
}
// A fixed count replaces the library's search for one, which calls the function repeatedly and
// would build the vault and source file again each time. Three iterations process 3 x 67,108,864 =
// 201,326,592 bytes.
BENCHMARK(BM_ContainerSeal64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ContainerOpen64MiB(benchmark::State& state) {
  ContainerFixture fixture;
  // Sealed once before the loop, so only opening is timed. Without a container there is nothing to
  // open, hence the return on failure.
  auto meta = vault::seal_file_to_vault_container(fixture.vault, fixture.source, std::nullopt,
                                                  vault::SourceFile::keep);
  if (!meta) {
    state.SkipWithError(meta.error().to_string().c_str());
    return;
  }
  for (auto _ : state) {
    auto opened =
        vault::open_vault_container_to_path(fixture.vault, meta->id, fixture.dir / "out.bin");
    if (!opened) state.SkipWithError(opened.error().to_string().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContainerSize));
}
BENCHMARK(BM_ContainerOpen64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
