// The contact store over 10,000 people: the import as the service receives it (the JSON body
// the page sends after reading a CSV file, and the one after reading a vCard file, read and
// imported with deduplication on a fresh vault), duplicate detection over them and the people
// directory (listing and its JSON answer). Beside the import, the same 10,000 rows inserted by
// Debian's `sqlite3` shell into an empty vault database in one transaction. Each measurement
// runs --runs=N (3) times on fresh copies; prints min and median and the ratio of our import
// over the shell's. Goals: import at most 15 times the shell's bulk insert, duplicate detection
// and the directory under 1 s each. Exits 1 when a goal is missed or a step fails.
//
//   contacts_bench [--runs=3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/ids.h"
#include "base/json.h"
#include "base/process.h"
#include "vault/contacts/duplicates.h"
#include "vault/contacts/import.h"
#include "vault/contacts/people_directory.h"
#include "vault/vault_manager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using varmello::vault::VaultManager;

constexpr int kPeople = 10'000;

std::string json_text(const std::string& text) { return varmello::base::json::to_json(text); }

// The import body for the rows a CSV file (name, e-mail, phone, company, title, tags) or a
// vCard file (the same with a note) gives; one person in fifty shares a phone with another.
std::string import_body(bool vcard) {
  std::string body =
      R"({"deduplicate":true,"companies":[{"name":"Acme Kft"},{"name":"Globex Zrt"}],"people":[)";
  for (int i = 0; i < kPeople; ++i) {
    const int phone = i % 50 == 1 ? i - 1 : i;
    if (i > 0) body += ',';
    body += R"({"name":)" + json_text("Person " + std::to_string(i)) + R"(,"email":)" +
            json_text("p" + std::to_string(i) + "@example.com") + R"(,"phone":)" +
            json_text("+36 20 " + std::to_string(1'000'000 + phone)) + R"(,"company":)" +
            json_text(i % 2 ? "Acme Kft" : "Globex Zrt") + R"(,"title":"Analyst","tags":[)" +
            (vcard ? R"("vcard-import"])" : R"("csv","e2e"])");
    if (vcard) body += R"(,"notes":)" + json_text("Met at the fair\nrow " + std::to_string(i));
    body += '}';
  }
  return body + "]}";
}

std::string shell_sql() {
  std::string sql = "BEGIN;\n";
  for (int i = 0; i < kPeople; ++i) {
    const int phone = i % 50 == 1 ? i - 1 : i;
    sql +=
        "INSERT INTO contacts (id, name, email, phone, company, title, tags_json, source, "
        "created_at_ms) VALUES ('cnt_" +
        std::to_string(i) + "', 'Person " + std::to_string(i) + "', 'p" + std::to_string(i) +
        "@example.com', '+36 20 " + std::to_string(1'000'000 + phone) +
        "', 'Acme Kft', 'Analyst', '[\"csv\"]', 'manual', 1);\n";
  }
  return sql + "COMMIT;\n";
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
  std::vector<double> runs;
  double min() const { return *std::min_element(runs.begin(), runs.end()); }
  double median() const {
    auto sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

void print(const char* name, const Figures& figures) {
  std::printf("%-34s min %8.3f s  median %8.3f s\n", name, figures.min(), figures.median());
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "contacts_bench: %s\n", what.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
  }
  const fs::path root =
      fs::temp_directory_path() / ("contacts-bench-" + varmello::base::new_uuid_v4());
  fs::create_directories(root);
  bool ok = true;
  Figures csv_import, vcard_import, shell_insert, duplicates, directory;
  const std::string csv_body = import_body(false);
  const std::string vcard_body = import_body(true);
  const std::string sql = shell_sql();
  const auto sqlite3 = varmello::base::find_program("sqlite3");
  if (!sqlite3) ok = fail("no sqlite3 shell on PATH (Debian package sqlite3)");

  for (int run = 0; run < runs && ok; ++run) {
    for (const bool vcard : {false, true}) {
      const fs::path dir = root / ("vault-" + std::to_string(run) + (vcard ? "-vcf" : "-csv"));
      auto vault = VaultManager::open(dir);
      if (!vault) return fail("vault open: " + vault.error().to_string()), 1;
      const auto start = Clock::now();
      auto request = varmello::base::json::read_json<varmello::vault::ImportContactsBatchReq>(
          vcard ? vcard_body : csv_body);
      if (!request) return fail("the import body does not read"), 1;
      auto counts = varmello::vault::import_contacts_batch(*vault, std::move(*request));
      (vcard ? vcard_import : csv_import).runs.push_back(seconds_since(start));
      if (!counts || counts->people_created != kPeople)
        ok = fail("the import did not create every row");
      if (vcard) continue;

      auto detect_start = Clock::now();
      auto clusters = varmello::vault::detect_contact_duplicates(*vault, std::nullopt);
      duplicates.runs.push_back(seconds_since(detect_start));
      if (!clusters || clusters->size() != kPeople / 50)
        ok = fail("duplicate detection missed clusters");

      auto list_start = Clock::now();
      auto people = varmello::vault::list_people_directory(*vault);
      const std::string answer = people ? varmello::base::json::to_json(*people) : "";
      directory.runs.push_back(seconds_since(list_start));
      if (!people || people->size() != kPeople || answer.empty())
        ok = fail("the directory is short");
    }
    // The shell on an empty vault database of the same schema.
    const fs::path shell_dir = root / ("shell-" + std::to_string(run));
    if (!VaultManager::open(shell_dir)) return fail("vault open for the shell"), 1;
    const auto start = Clock::now();
    auto output = varmello::base::run_process({.program = sqlite3->string(),
                                               .args = {(shell_dir / "catalog.db").string()},
                                               .stdin_data = sql});
    shell_insert.runs.push_back(seconds_since(start));
    if (!output || !output->success())
      ok = fail("sqlite3 failed: " + (output ? output->stderr_text : ""));
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  if (!ok) return 1;

  print("import 10,000 (CSV rows)", csv_import);
  print("import 10,000 (vCard rows)", vcard_import);
  print("sqlite3 shell bulk insert 10,000", shell_insert);
  print("duplicate detection over 10,000", duplicates);
  print("people directory of 10,000", directory);
  const double ratio = csv_import.median() / shell_insert.median();
  const double vcard_ratio = vcard_import.median() / shell_insert.median();
  std::printf("import over shell insert (median): CSV %.2fx, vCard %.2fx (goal <= 15x)\n", ratio,
              vcard_ratio);
  bool met = ratio <= 15 && vcard_ratio <= 15 && duplicates.median() < 1 && directory.median() < 1;
  if (!met) std::printf("contacts_bench: a goal was missed\n");
  return met ? 0 : 1;
}
