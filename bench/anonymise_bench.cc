// The anonymisation run over 1,000 text documents of 1 to 50 KB (names behind "Név:" labels,
// e-mail addresses, phone numbers and tax numbers), beside the vault's PII redaction alone over
// the same texts with the same policy and one session per document (the floor: what every run
// must do anyway). The run takes at most 500 files per request, so the corpus lies in two
// folders of 500, run one after the other. Prints both times, documents per second and the
// ratio. Exits 1 when a step fails or a document is missing.
//
//   anonymise_bench [--docs=1000] [--md=1]   (--md=0: no ".anon.md" files written)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anonymise/run.h"
#include "vault/privacy/pii_sessions.h"
#include "vault/vault_manager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int option(int argc, char** argv, const char* name, int fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      return std::atoi(argv[i] + prefix.size());
    }
  }
  return fallback;
}

// One document of `bytes` bytes: prose lines with a contact block now and then.
std::string document(int index, std::size_t bytes) {
  static const char* kNames[] = {"Kovács Anna", "Nagy Péter", "Szabó Éva", "Tóth Gábor",
                                 "Horváth Júlia", "Kiss Bence"};
  std::string text = "# Ügyirat " + std::to_string(index) + "\n\n";
  int line = 0;
  while (text.size() < bytes) {
    text += "A szerződés teljesítése a megállapodás szerint történik, a határidők változatlanok.\n";
    if (++line % 12 == 0) {
      const char* name = kNames[(index + line) % 6];
      text += std::string("Név: ") + name + "\n";
      text += "E-mail: user" + std::to_string(index) + "." + std::to_string(line) +
              "@pelda.hu, telefon +36 30 " + std::to_string(100 + line % 900) + " " +
              std::to_string(1000 + index % 9000) + "\n";
      text += "Adószám: 1234567" + std::to_string(line % 10) + "-2-42\n";
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int docs = option(argc, argv, "docs", 1000);
  const fs::path root =
      fs::temp_directory_path() / ("anonymise-bench-" + std::to_string(::getpid()));
  std::vector<std::string> texts;
  std::size_t total_bytes = 0;
  for (int i = 0; i < docs; ++i) {
    const std::size_t bytes = 1024 + static_cast<std::size_t>((i * 7919) % (49 * 1024));
    texts.push_back(document(i, bytes));
    total_bytes += texts.back().size();
    const fs::path folder = root / ("part-" + std::to_string(i / 500));
    fs::create_directories(folder);
    std::ofstream(folder / ("doc-" + std::to_string(i) + ".txt"), std::ios::binary) << texts.back();
  }
  std::printf("corpus: %d documents, %.1f MB\n", docs, static_cast<double>(total_bytes) / 1e6);

  auto vault = varmello::vault::VaultManager::open(root / "vault");
  if (!vault || !vault->init("bench password")) return std::fprintf(stderr, "vault failed\n"), 1;
  varmello::anonymise::AnonimProcessReq request{
      .include_subfolders = false,
      .max_files = 500,
      .write_md_files = option(argc, argv, "md", 1) != 0,
      .redact_names = true,
      .redact_phones = true,
      .redact_emails = true,
      .redact_tax_ids = true,
      .redact_secrets = true};
  varmello::anonymise::RunContext context;
  std::size_t stored = 0;
  auto start = Clock::now();
  for (int part = 0; part * 500 < docs; ++part) {
    request.path = (root / ("part-" + std::to_string(part))).string();
    auto run = varmello::anonymise::run_anonymisation(*vault, request, context);
    if (!run) return std::fprintf(stderr, "run failed: %s\n", run.error().message().c_str()), 1;
    stored += run->items.size();
  }
  const double run_seconds = seconds_since(start);
  if (stored != static_cast<std::size_t>(docs)) {
    return std::fprintf(stderr, "stored %zu of %d documents\n", stored, docs), 1;
  }

  const varmello::vault::PiiRedactionPolicy policy{
      .redact_secrets = true, .redact_emails = true, .redact_phones = true,
      .redact_tax_ids = true, .redact_names = true};
  start = Clock::now();
  for (int i = 0; i < docs; ++i) {
    const std::string session = "bench_pii_" + std::to_string(i);
    auto redacted = varmello::vault::redact_for_ai(*vault, texts[static_cast<std::size_t>(i)],
                                                   policy, std::string_view(session));
    if (!redacted) return std::fprintf(stderr, "redaction failed\n"), 1;
  }
  const double floor_seconds = seconds_since(start);

  std::printf("anonymisation run: %.2f s, %.0f documents/s\n", run_seconds, docs / run_seconds);
  std::printf("PII redaction alone: %.2f s, %.0f documents/s\n", floor_seconds,
              docs / floor_seconds);
  std::printf("ratio run / redaction: %.2fx\n", run_seconds / floor_seconds);
  std::error_code error;
  fs::remove_all(root, error);
  return 0;
}
