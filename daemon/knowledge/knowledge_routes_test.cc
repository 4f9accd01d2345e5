// The knowledge base's routes through the service's route table over a temporary
// configuration: a fixture folder ingested, searched, scoped, rehydrated; watch rules and a
// crawler pass at a chosen time; summaries from a loopback model server and without one; the
// compliance report.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

#include "base/eventually_test_support.h"
#include "base/sandbox_test_support.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "daemon/core/app_state.h"
#include "daemon/core/route_test_support.h"
#include "daemon/knowledge/watch_rule_run.h"
#include "knowledge/fixture_files_test_support.h"
#include "testing/loopback_server.h"
#include "vault/audit_chain.h"
#include "vault/knowledge/brain_docs.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;
namespace fs = std::filesystem;
namespace fx = knowledge::testing;

class KnowledgeRoutesTest : public ::testing::Test {
 protected:
  KnowledgeRoutesTest() { ::setenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA", "1", 1); }
  ~KnowledgeRoutesTest() override {
    ::unsetenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA");
    ::unsetenv("QUENDRIAL_LOCAL_OLLAMA_URL");
  }
  json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }
  fs::path fixture_folder() {
    const fs::path docs = files_.path() / "docs";
    fs::create_directories(docs);
    fx::write_zip(docs / "brief.docx", fx::docx_members("Kovács Anna írja: anna@pelda.hu"));
    fx::write_zip(docs / "sheet.xlsx", fx::xlsx_members("Budget owner"));
    fx::write_zip(docs / "deck.pptx", fx::pptx_members({"Kickoff slide"}));
    fx::write_zip(docs / "memo.odt", fx::odt_members("Open memo"));
    fx::write_pdf(docs / "report.pdf", {"Quarterly report of the Nordic office from cairo",
                                        "Questions to anna@pelda.hu please, any time"});
    fx::write_text(docs / "people.csv", "name,mail\nAnna,anna@pelda.hu\n");
    fx::write_text(docs / "page.html", "<p>Welcome page</p>");
    fx::write_text(docs / "tool.py", "print('tool')\n");
    return docs;
  }
  std::vector<std::string> audit_actions() {
    auto entries =
        vault::list_audit_chain_filtered(api_.state().vault, 500, std::nullopt, std::nullopt);
    std::vector<std::string> actions;
    if (entries) {
      for (const auto& entry : *entries) actions.push_back(entry.action);
    }
    return actions;
  }
  template <class Awaitable>
  auto run(Awaitable work) {
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(context, std::move(work), boost::asio::use_future);
    context.run();
    return future.get();
  }

  base::testing::TempDir config_;
  base::testing::TempDir files_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(KnowledgeRoutesTest, FolderIngestSearchScopeAndRehydrate) {
  ASSERT_TRUE(api_.state().vault.init("correct horse"));
  const fs::path docs = fixture_folder();
  auto ingested = ok_json(
      api_.post("/api/brain/ingest/folder", {{"path", docs.string()}, {"tags", {"fixture"}}}));
  EXPECT_EQ(ingested["ingested"], 8);
  EXPECT_EQ(ingested["skipped"], 0);
  EXPECT_EQ(ingested["errors"], json::array());

  auto pdf = ok_json(api_.get("/api/brain/docs?q=nordic%20office"));
  ASSERT_EQ(pdf.size(), 1u);
  EXPECT_EQ(pdf[0]["title"], "report.pdf");
  // Full-text syntax and a NUL in the search box are words to find, never a failed search.
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?q=nordic%00office")).size(), 1u);
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?q=nordic%20OR%20zzz")), json::array());
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?q=title%3Anordic%20%22office")), json::array());
  auto brief = ok_json(api_.get("/api/brain/docs?q=brief.docx&source_kind=local_file"));
  ASSERT_EQ(brief.size(), 1u);
  const std::string id = brief[0]["id"];
  const std::string stored = brief[0]["markdown_anonymized"];
  EXPECT_EQ(stored.find("anna@pelda.hu"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Kovács Anna"), std::string::npos);
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?q=brief.docx&source_kind=manual")), json::array());
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?limit=3")).size(), 3u);
  EXPECT_EQ(api_.get("/api/brain/docs?limit=ten").status, 400u);
  EXPECT_EQ(api_.get("/api/brain/docs?q=a&q=b").status, 400u);

  // Restricting the document hides it from a role that is not on its list.
  auto access = ok_json(api_.put("/api/brain/docs/" + id + "/access",
                                 {{"sensitivity", "restricted"}, {"allowed_role_ids", {"R1"}}}));
  EXPECT_EQ(access["doc"]["sensitivity"], "restricted");
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?q=brief.docx&role_id=R2")), json::array());
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?q=brief.docx&role_id=R1")).size(), 1u);
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?q=brief.docx&sensitivity=restricted")).size(), 1u);
  EXPECT_EQ(api_.put("/api/brain/docs/nope/access", {{"sensitivity", "public"}}).status, 404u);

  // Rehydration puts the e-mail back only while the vault is unlocked.
  auto back = ok_json(api_.call(http::Method::post, "/api/brain/docs/" + id + "/rehydrate"));
  EXPECT_TRUE(back["vault_unlocked"]);
  EXPECT_NE(back["rehydrated_markdown"].get<std::string>().find("anna@pelda.hu"),
            std::string::npos);
  api_.state().vault.lock();
  back = ok_json(api_.call(http::Method::post, "/api/brain/docs/" + id + "/rehydrate"));
  EXPECT_FALSE(back["vault_unlocked"]);
  EXPECT_EQ(back["rehydrated_markdown"], stored);
  ASSERT_TRUE(api_.state().vault.unlock_with_password("correct horse"));

  auto refused = api_.post("/api/brain/docs/" + id + "/rehydrate", {{"actor_role_id", "nobody"}});
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(error_of(refused), "Nincs hozzárendelt szerepkör ehhez az alanyhoz / géphez.");
  EXPECT_EQ(api_.post("/api/brain/docs/" + id + "/rehydrate", {{"actor_role_id", "  "}}).status,
            200u);
  EXPECT_EQ(api_.call(http::Method::post, "/api/brain/docs/nope/rehydrate").status, 404u);

  // Ingesting again: the changed file updates its one document.
  fx::write_text(docs / "page.html", "<p>Welcome back page</p>");
  ingested = ok_json(api_.post("/api/brain/ingest/folder", {{"path", docs.string()}}));
  EXPECT_EQ(ingested["ingested"], 8);
  auto stats = ok_json(api_.get("/api/brain/stats"));
  EXPECT_EQ(stats["total_docs"], 8);
  EXPECT_EQ(stats["by_source"], json({{"local_file", 8}}));
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?q=welcome%20back")).size(), 1u);

  EXPECT_EQ(ok_json(api_.del("/api/brain/docs/" + id)), json({{"ok", true}}));
  EXPECT_EQ(ok_json(api_.del("/api/brain/docs/" + id)), json({{"ok", false}}));
  EXPECT_EQ(api_.get("/api/brain/docs/" + id).status, 404u);

  const auto actions = audit_actions();
  for (std::string_view action : {"brain_ingest_folder", "brain_doc_access_updated",
                                  "brain_doc_rehydrated", "brain_doc_deleted"}) {
    EXPECT_NE(std::find(actions.begin(), actions.end(), action), actions.end()) << action;
  }
}

TEST_F(KnowledgeRoutesTest, ManualIngestAndRefusals) {
  ::setenv("HOSTNAME", "ws-01", 1);
  auto doc = ok_json(api_.post("/api/brain/ingest/manual", {{"title", " Q3 Report / Final "},
                                                            {"raw_markdown", "# Hi"}}))["doc"];
  EXPECT_EQ(doc["source_uri"], "manual://ws-01/q3_report_/_final");
  EXPECT_EQ(doc["source_kind"], "manual");
  EXPECT_EQ(doc["mime_or_ext"], "md");
  auto again = ok_json(api_.post("/api/brain/ingest/manual", {{"title", "Q3 Report / Final"},
                                                              {"raw_markdown", "# Hi"}}))["doc"];
  EXPECT_EQ(again["id"], doc["id"]);
  auto blank = api_.post("/api/brain/ingest/manual", {{"title", "  "}, {"raw_markdown", "x"}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "Brain document requires both title and source_uri");
  EXPECT_EQ(api_.post("/api/brain/ingest/manual", {{"title", "x"}}).status, 422u);
  auto folder = api_.post("/api/brain/ingest/folder", json::object());
  EXPECT_EQ(folder.status, 400u);
  EXPECT_EQ(error_of(folder), "Hiányzó mappa útvonal.");
  auto missing = ok_json(api_.post("/api/brain/ingest/folder", {{"path", "/nowhere/at/all"}}));
  EXPECT_EQ(missing["ingested"], 0);
  EXPECT_EQ(missing["errors"], json::array({"A megadott mappa nem található: /nowhere/at/all"}));
  auto sources = ok_json(api_.post("/api/brain/ingest/sources",
                                   {{"include_drives", false}, {"include_cloud", false}}));
  EXPECT_EQ(sources["skipped"], 0);
}

TEST_F(KnowledgeRoutesTest, SearchAnswersSnippetsAndTheDocumentRouteTheWholeText) {
  // 100 documents of 8,000 characters each, two-byte letters among them so that a cut could
  // split one; a short one that fits its snippet whole.
  std::string body;
  while (body.size() < 12'000) body += "Árvíztűrő tükörfúrógép jelentés. ";
  for (int index = 0; index < 100; ++index) {
    ok_json(api_.post("/api/brain/ingest/manual",
                      {{"title", "Long " + std::to_string(index)}, {"raw_markdown", body}}));
  }
  ok_json(api_.post("/api/brain/ingest/manual", {{"title", "Short"}, {"raw_markdown", "# Brief"}}));

  auto listed = api_.get("/api/brain/docs?q=long&limit=100");
  ASSERT_EQ(listed.status, 200u) << listed.body;
  // Whole documents would be 100 times 12 KB; snippets keep the answer small.
  EXPECT_LT(listed.body.size(), 250'000u);
  auto hits = json_of(listed);
  ASSERT_EQ(hits.size(), 100u);
  for (const auto& hit : hits) {
    const std::string snippet = hit["markdown_anonymized"];
    EXPECT_TRUE(base::is_valid_utf8(snippet));
    EXPECT_TRUE(hit.value("markdown_truncated", false));
    EXPECT_EQ(body.rfind(snippet, 0), 0u) << "a snippet is the text's opening";
    EXPECT_LT(snippet.size(), body.size());
    // The other fields stay as the document has them.
    EXPECT_TRUE(hit.contains("pii_tokens_count"));
    EXPECT_EQ(hit["byte_size"], body.size());
  }
  const std::string id = hits[0]["id"];
  auto whole = ok_json(api_.get("/api/brain/docs/" + id));
  EXPECT_EQ(whole["markdown_anonymized"], body);

  auto shorter = ok_json(api_.get("/api/brain/docs?q=short"));
  ASSERT_EQ(shorter.size(), 1u);
  EXPECT_EQ(shorter[0]["markdown_anonymized"], "# Brief");
  EXPECT_FALSE(shorter[0].value("markdown_truncated", true));
}

// A search text too long for the database to search as one piece of text is a failed search:
// 500 with the database's error. A text within the bound is searched.
TEST_F(KnowledgeRoutesTest, ASearchTextTooLongFailsWithTheDatabasesError) {
  ok_json(api_.post("/api/brain/ingest/manual", {{"title", "Budget"}, {"raw_markdown", "budget"}}));
  auto refused = api_.get("/api/brain/docs?q=" + std::string(55'000, 'q'));
  EXPECT_EQ(refused.status, 500u) << refused.body.substr(0, 300);
  EXPECT_NE(refused.body.find("LIKE or GLOB pattern too complex"), std::string::npos)
      << refused.body.substr(0, 300);
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs?q=" + std::string(40'000, 'q'))), json::array());
}

TEST_F(KnowledgeRoutesTest, WatchRulesAndACrawlerPassAtAChosenTime) {
  const fs::path docs = fixture_folder();
  EXPECT_EQ(ok_json(api_.get("/api/brain/watchers")), json::array());
  auto refused = api_.post("/api/brain/watchers", {{"name", " "}});
  EXPECT_EQ(error_of(refused), "Brain watch rule name is required.");
  auto rule = ok_json(api_.post("/api/brain/watchers", {{"name", "Docs"},
                                                        {"target_path", docs.string()},
                                                        {"interval_minutes", 1},
                                                        {"auto_enrich", true}}))["rule"];
  EXPECT_EQ(rule["interval_minutes"], 5);
  const std::string id = rule["id"];
  auto missing_rule = ok_json(api_.put(
      "/api/brain/watchers/bw_gone", {{"name", "Gone"}, {"target_path", "foo://nowhere"}}))["rule"];
  EXPECT_EQ(missing_rule["id"], "bw_gone");

  const std::uint64_t now = api_.state().vault.now_ms();
  run(run_brain_crawler_pass(api_.state(), now));
  auto listed = ok_json(api_.get("/api/brain/watchers"));
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& r : listed) {
    if (r["id"] == id) {
      EXPECT_EQ(r["last_status"], "ok");
      EXPECT_EQ(r["last_ingested_count"], 8);
      EXPECT_GE(r["last_run_ms"].get<std::uint64_t>(), now);
    } else {
      EXPECT_EQ(r["last_status"], "error: A megadott mappa nem található: foo://nowhere");
      EXPECT_EQ(r["last_ingested_count"], 0);
    }
  }
  auto newest = ok_json(api_.get("/api/brain/docs?limit=5"));
  for (const auto& doc : newest) {
    const auto tags = doc["tags"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(tags.begin(), tags.end(), "ai_summary"), tags.end()) << doc["title"];
  }

  // Within the interval nothing is due; after it the rule runs again.
  const std::uint64_t ran = ok_json(api_.get("/api/brain/watchers"))[0]["last_run_ms"];
  run(run_brain_crawler_pass(api_.state(), ran + 60'000));
  EXPECT_EQ(ok_json(api_.get("/api/brain/watchers"))[0]["last_run_ms"], ran);
  run(run_brain_crawler_pass(api_.state(), ran + 5 * 60'000));
  EXPECT_GE(ok_json(api_.get("/api/brain/watchers"))[0]["last_run_ms"].get<std::uint64_t>(), ran);

  auto manual = ok_json(api_.post("/api/brain/watchers/bw_gone/run", json::object()));
  EXPECT_EQ(manual["ok"], false);
  EXPECT_EQ(manual["status"], "error: A megadott mappa nem található: foo://nowhere");
  auto unknown = api_.post("/api/brain/watchers/none/run", json::object());
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(error_of(unknown), "Ütemezési szabály nem található.");
  EXPECT_EQ(ok_json(api_.del("/api/brain/watchers/" + id)), json({{"ok", true}}));
  EXPECT_EQ(ok_json(api_.del("/api/brain/watchers/" + id)), json({{"ok", false}}));
}

// The summary step runs whatever became of the rule's own ingestion, and once per document.
TEST_F(KnowledgeRoutesTest, AFailedRuleStillSummarisesTheNewestDocumentsOnce) {
  const std::string id =
      ok_json(api_.post("/api/brain/ingest/manual",
                        {{"title", "Plan"}, {"raw_markdown", "# Plan\nShip it"}}))["doc"]["id"];
  const std::string rule =
      ok_json(api_.post("/api/brain/watchers", {{"name", "Gone"},
                                                {"target_path", "foo://nowhere"},
                                                {"enabled", false},
                                                {"auto_enrich", true}}))["rule"]["id"];
  auto first = ok_json(api_.post("/api/brain/watchers/" + rule + "/run", json::object()));
  EXPECT_EQ(first["ok"], false);
  EXPECT_EQ(first["ingested"], 0);
  EXPECT_EQ(first["status"], "error: A megadott mappa nem található: foo://nowhere");
  const json summarised = ok_json(api_.get("/api/brain/docs/" + id));
  EXPECT_EQ(summarised["tags"], json({"ai_summary"}));
  const std::string text = summarised["markdown_anonymized"];
  EXPECT_TRUE(text.starts_with(
      "# Plan\nShip it\n\n---\n## AI Összefoglaló (Zero-Cloud)\n_Motor: offline_extractive_\n\n"))
      << text;

  (void)ok_json(api_.post("/api/brain/watchers/" + rule + "/run", json::object()));
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs/" + id))["markdown_anonymized"], text);
  const auto actions = audit_actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "brain_watcher_executed"), 2);
}

// A real HTTP server on loopback speaking the part of the Ollama API the summary uses.
TEST_F(KnowledgeRoutesTest, EnrichThroughALoopbackModelAndWithout) {
  std::mutex seen_mutex;
  json seen;
  ::varmello::testing::LoopbackServer ollama([&](http::Request& request) -> http::HandlerResult {
    auto body = co_await request.body();
    {
      std::lock_guard lock(seen_mutex);
      seen = json::parse(body.value_or("{}"), nullptr, false);
      seen["path"] = std::string(request.path());
    }
    co_return http::json_text_response(R"({"response":"  - Local point one  ","done":true})");
  });
  auto doc = ok_json(api_.post("/api/brain/ingest/manual",
                               {{"title", "Plan"}, {"raw_markdown", "# Plan\nShip it\n"}}))["doc"];
  const std::string id = doc["id"];

  ::unsetenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA");
  ::setenv("QUENDRIAL_LOCAL_OLLAMA_URL", ollama.url("").c_str(), 1);
  auto local = ok_json(api_.post("/api/brain/docs/" + id + "/enrich", {{"model", " m1 "}}));
  EXPECT_EQ(local["engine"], "local_ollama");
  EXPECT_EQ(local["summary"], "- Local point one");
  {
    std::lock_guard lock(seen_mutex);
    EXPECT_EQ(seen["path"], "/api/generate");
    EXPECT_EQ(seen["model"], "m1");
    EXPECT_EQ(seen["stream"], false);
  }

  ::setenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA", "1", 1);
  auto offline = ok_json(api_.call(http::Method::post, "/api/brain/docs/" + id + "/enrich"));
  EXPECT_EQ(offline["engine"], "offline_extractive");
  const std::string text = offline["doc"]["markdown_anonymized"];
  EXPECT_EQ(text.find("## AI Összefoglaló"), text.rfind("## AI Összefoglaló"));
  EXPECT_NE(text.find("_Motor: offline_extractive_"), std::string::npos);
  EXPECT_EQ(offline["doc"]["tags"], json({"ai_summary"}));
  EXPECT_EQ(offline["doc"]["id"], id);

  // A server that is not there: the extractive summary.
  ::unsetenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA");
  ::setenv(
      "QUENDRIAL_LOCAL_OLLAMA_URL",
      ("http://127.0.0.1:" + std::to_string(::varmello::testing::closed_loopback_port())).c_str(),
      1);
  EXPECT_EQ(ok_json(api_.call(http::Method::post, "/api/brain/docs/" + id + "/enrich"))["engine"],
            "offline_extractive");
  EXPECT_EQ(api_.call(http::Method::post, "/api/brain/docs/none/enrich").status, 404u);
  auto no_ai = api_.post("/api/brain/docs/" + id + "/enrich", {{"actor_role_id", "nobody"}});
  EXPECT_EQ(no_ai.status, 403u);
}

// A document deleted while its summary is being made stays deleted: the summary is not stored
// as a new document under the old one's source (with tokens its new PII session cannot restore).
TEST_F(KnowledgeRoutesTest, ADocumentDeletedDuringItsSummaryStaysDeleted) {
  auto doc =
      ok_json(api_.post("/api/brain/ingest/manual",
                        {{"title", "Gone"}, {"raw_markdown", "# Gone\nSoon deleted\n"}}))["doc"];
  const std::string id = doc["id"];
  vault::VaultManager vault = api_.state().vault.clone();
  // The model answers only after the document was deleted: the user's delete during the call.
  ::varmello::testing::LoopbackServer ollama([&](http::Request& request) -> http::HandlerResult {
    (void)co_await request.body();
    EXPECT_TRUE(vault::delete_brain_doc(vault, id).value_or(false));
    co_return http::json_text_response(R"({"response":"- A point","done":true})");
  });
  ::unsetenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA");
  ::setenv("QUENDRIAL_LOCAL_OLLAMA_URL", ollama.url("").c_str(), 1);
  auto enriched = api_.call(http::Method::post, "/api/brain/docs/" + id + "/enrich");
  EXPECT_EQ(enriched.status, 404u) << enriched.body;
  EXPECT_EQ(error_of(enriched), "Dokumentum nem található.");
  EXPECT_EQ(ok_json(api_.get("/api/brain/docs")), json::array());
  const auto actions = audit_actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "brain_doc_ai_enriched"), 0);
}

// The summary is written back into the already redacted text: the document keeps what its first
// redaction counted (its badge and the totals), and rehydration still brings the clear text back.
TEST_F(KnowledgeRoutesTest, EnrichKeepsTheDocumentsRedactionCounts) {
  ASSERT_TRUE(api_.state().vault.init("correct horse"));
  auto doc = ok_json(api_.post(
      "/api/brain/ingest/manual",
      {{"title", "Ops"},
       {"raw_markdown", "# Ops\nMail ops@example.org, key AKIAIOSFODNN7EXAMPLE.\n"}}))["doc"];
  const std::string id = doc["id"];
  const std::uint64_t tokens = doc["pii_tokens_count"];
  const std::uint64_t secrets = doc["secrets_redacted_count"];
  ASSERT_GE(tokens, 1u);
  ASSERT_GE(secrets, 1u);
  const json stats = ok_json(api_.get("/api/brain/stats"));

  for (int round = 0; round < 2; ++round) {
    auto enriched = ok_json(api_.call(http::Method::post, "/api/brain/docs/" + id + "/enrich"));
    EXPECT_EQ(enriched["doc"]["pii_tokens_count"], tokens) << round;
    EXPECT_EQ(enriched["doc"]["secrets_redacted_count"], secrets) << round;
  }
  const json after = ok_json(api_.get("/api/brain/stats"));
  EXPECT_EQ(after["total_pii_tokens"], stats["total_pii_tokens"]);
  EXPECT_EQ(after["total_secrets_redacted"], stats["total_secrets_redacted"]);
  const std::string back = ok_json(
      api_.call(http::Method::post, "/api/brain/docs/" + id + "/rehydrate"))["rehydrated_markdown"];
  EXPECT_NE(back.find("ops@example.org"), std::string::npos) << back;
}

// Answers of the local model that carry no summary, the switch that is only "1", and the role
// refusals, which come before the document is looked up.
TEST_F(KnowledgeRoutesTest, EnrichFallsBackOnUnusableAnswersAndRefusesRolesWithoutAi) {
  std::mutex answer_mutex;
  std::string answer;
  int asked = 0;
  ::varmello::testing::LoopbackServer ollama([&](http::Request&) -> http::HandlerResult {
    std::lock_guard lock(answer_mutex);
    ++asked;
    co_return http::json_text_response(answer);
  });
  const auto answer_with = [&](std::string text) {
    std::lock_guard lock(answer_mutex);
    answer = std::move(text);
  };
  const auto new_doc = [&](std::string title) -> std::string {
    return ok_json(api_.post("/api/brain/ingest/manual",
                             {{"title", title}, {"raw_markdown", "# Plan\nShip it"}}))["doc"]["id"];
  };
  const std::string id = new_doc("Plan");
  const std::string extractive =
      "- **Forrás:** `manual` (md) · **Titkosság:** `internal` · **Terjedelem:** 2 sor / 4 szó "
      "· **Védett PII kulcspár:** 0 db\n- **Fő fejezetek:** Plan\n- Ship it";
  ::setenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA", "true", 1);
  ::setenv("QUENDRIAL_LOCAL_OLLAMA_URL", ollama.url("").c_str(), 1);
  for (const std::string reply : {R"({"response":"   "})", R"({"done":true})", "not json"}) {
    SCOPED_TRACE(reply);
    answer_with(reply);
    // A document not enriched before: its whole text is the summary's body.
    const std::string fresh = new_doc("Plan " + reply);
    auto enriched = ok_json(api_.call(http::Method::post, "/api/brain/docs/" + fresh + "/enrich"));
    EXPECT_EQ(enriched["engine"], "offline_extractive");
    EXPECT_EQ(enriched["summary"], extractive);
    EXPECT_EQ(enriched["doc"]["markdown_anonymized"],
              "# Plan\nShip it\n\n---\n## AI Összefoglaló (Zero-Cloud)\n_Motor: "
              "offline_extractive_\n\n" +
                  extractive);
  }
  {
    std::lock_guard lock(answer_mutex);
    EXPECT_EQ(asked, 3) << "a switch value other than 1 must not turn the model off";
  }

  struct Refusal {
    std::string role, doc_id, reason;
  };
  const Refusal refusals[] = {
      {"role_supplier_ext", id, "Ez a szerepkör nem használhat AI modellt."},
      {"role_supplier_ext", "none", "Ez a szerepkör nem használhat AI modellt."},
      {"nobody", id, "Nincs hozzárendelt szerepkör ehhez az alanyhoz / géphez."},
      {" role_owner_admin", id, "Nincs hozzárendelt szerepkör ehhez az alanyhoz / géphez."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.role + " " + r.doc_id);
    auto refused =
        api_.post("/api/brain/docs/" + r.doc_id + "/enrich", {{"actor_role_id", r.role}});
    EXPECT_EQ(refused.status, 403u);
    EXPECT_EQ(error_of(refused), r.reason);
  }
  answer_with(R"({"response":" Local "})");
  auto allowed = ok_json(
      api_.post("/api/brain/docs/" + id + "/enrich", {{"actor_role_id", "role_owner_admin"}}));
  EXPECT_EQ(allowed["engine"], "local_ollama");
  EXPECT_EQ(allowed["summary"], "Local");
  EXPECT_EQ(
      ok_json(api_.post("/api/brain/docs/" + id + "/enrich", {{"actor_role_id", "  "}}))["engine"],
      "local_ollama");
}

TEST_F(KnowledgeRoutesTest, ComplianceReportDigestMatchesItsMarkdown) {
  (void)ok_json(api_.post("/api/brain/ingest/manual",
                          {{"title", "Note"}, {"raw_markdown", "mail x@pelda.hu"}}));
  auto report = ok_json(api_.get("/api/brain/compliance-report"));
  const std::string markdown = report["markdown_report"];
  EXPECT_EQ(report["report_blake3"], crypto::to_hex(crypto::blake3(std::string_view(markdown))));
  EXPECT_EQ(std::count(markdown.begin(), markdown.end(), '\n'), 21);
  EXPECT_EQ(report["total_docs"], 1);
  EXPECT_EQ(report["total_pii_tokens"], 1);
  EXPECT_TRUE(report["audit_chain_valid"]);
  EXPECT_GT(report["roles_count"].get<int>(), 0);
  EXPECT_EQ(report.size(), 21u);
  EXPECT_NE(markdown.find("- **Indexelt dokumentumok:** 1 db"), std::string::npos);
}

TEST_F(KnowledgeRoutesTest, QueueIngestMakesOneShardPerFileAndRunsOnRequest) {
  const fs::path docs = fixture_folder();
  fs::create_directories(docs / "a" / "b" / "c" / "d");
  fx::write_text(docs / "a" / "b" / "c" / "d" / "deep.txt", "five levels below");
  fx::write_text(docs / "a" / "b" / "c" / "shallow.txt", "four levels below");
  fs::create_directories(docs / "node_modules");
  fx::write_text(docs / "node_modules" / "skip.txt", "excluded");
  fx::write_text(docs / "blob.qzx", "unsupported kind");

  auto created =
      ok_json(api_.post("/api/brain/ingest/queue", {{"path", "  " + docs.string() + " "},
                                                    {"paths", {(docs / "tool.py").string()}},
                                                    {"sensitivity", "confidential"},
                                                    {"distribution_mode", "VURAD_NETWORK"}}));
  EXPECT_EQ(created["ok"], true);
  EXPECT_EQ(created["file_count"], 9);
  const json job = created["job"];
  // The locations in `paths` come first; the same file named twice gives one shard.
  EXPECT_EQ(job["title"], "Ysmerwood PII & Markdown Index (tool.py)");
  EXPECT_EQ(job["job_type"], "markdown_pii_anonymize");
  EXPECT_EQ(job["distribution_mode"], "own_machines");
  EXPECT_EQ(job["source_folder_uri"], docs.string());
  EXPECT_EQ(job["output_folder_uri"], "ysmerwood://indexed");
  EXPECT_EQ(job["model_id"], "ysmerwood-pii-md-v1");
  EXPECT_EQ(job["total_shards"], 9);
  std::set<std::string> inputs;
  for (const auto& shard : job["shards"]) inputs.insert(shard["input_ref"].get<std::string>());
  EXPECT_EQ(inputs.size(), 9u);
  EXPECT_TRUE(inputs.contains("local://" + (docs / "a/b/c/shallow.txt").string()));
  EXPECT_FALSE(inputs.contains("local://" + (docs / "a/b/c/d/deep.txt").string()));
  EXPECT_FALSE(inputs.contains("local://" + (docs / "node_modules/skip.txt").string()));
  EXPECT_FALSE(inputs.contains("local://" + (docs / "blob.qzx").string()));
  auto entries =
      vault::list_audit_chain_filtered(api_.state().vault, 50, std::nullopt, std::nullopt);
  ASSERT_TRUE(entries);
  auto audit = std::find_if(entries->begin(), entries->end(), [](const auto& entry) {
    return entry.action == "brain_ingest_queue_created";
  });
  ASSERT_NE(audit, entries->end());
  EXPECT_EQ(audit->target, job["id"]);
  const json details = json::parse(audit->detail_json);
  EXPECT_EQ(details["sensitivity"], "confidential");
  EXPECT_EQ(details["file_count"], 9);
  EXPECT_EQ(details["how"], "Ysmerwood -> Jorrimund");
  EXPECT_FALSE(job.contains("sensitivity"));

  // Only `paths`: no source folder; the network mode kept as written.
  auto network =
      ok_json(api_.post("/api/brain/ingest/queue", {{"paths", {(docs / "page.html").string()}},
                                                    {"distribution_mode", "vurad_network"}}));
  EXPECT_EQ(network["job"]["source_folder_uri"], "");
  EXPECT_EQ(network["job"]["distribution_mode"], "vurad_network");
  EXPECT_EQ(network["job"]["title"], "Ysmerwood PII & Markdown Index (page.html)");

  // Refusals, and nothing created by them.
  const std::size_t jobs_before = ok_json(api_.get("/api/queue/jobs")).size();
  auto empty = api_.post("/api/brain/ingest/queue", json::object());
  EXPECT_EQ(empty.status, 400u);
  EXPECT_EQ(error_of(empty), "Hiányzó mappa útvonal.");
  const fs::path junk = files_.path() / "junk";
  fs::create_directories(junk);
  fx::write_text(junk / "a.qzx", "nothing to convert");
  auto nothing = api_.post("/api/brain/ingest/queue", {{"path", junk.string()}});
  EXPECT_EQ(nothing.status, 400u);
  EXPECT_EQ(error_of(nothing), "Nem található indexelhető fájl a megadott helyen.");
  EXPECT_EQ(ok_json(api_.get("/api/queue/jobs")).size(), jobs_before);

  // With `execute_now` the answer is the execution's; the shards file the documents.
  auto executed =
      ok_json(api_.post("/api/brain/ingest/queue",
                        {{"path", docs.string()}, {"title", " Docs run "}, {"execute_now", true}}));
  EXPECT_EQ(executed["running"], true);
  EXPECT_EQ(executed["job"]["title"], "Docs run");
  EXPECT_EQ(executed["job"]["total_shards"], 9);
  const std::string run_id = executed["job"]["id"];
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        for (const auto& listed : ok_json(api_.get("/api/queue/jobs"))) {
          if (listed["id"] == run_id) return listed["status"] == "completed";
        }
        return false;
      },
      std::chrono::seconds(60)));
  auto filed = ok_json(api_.get("/api/brain/docs?q=nordic%20office"));
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]["markdown_anonymized"].get<std::string>().find("anna@pelda.hu"),
            std::string::npos);
}

TEST_F(KnowledgeRoutesTest, QueueIngestFileLimit) {
  const fs::path many = files_.path() / "many";
  fs::create_directories(many);
  for (int index = 0; index < 40; ++index) {
    fx::write_text(many / ("f" + std::to_string(index) + ".txt"), "text");
  }
  const std::vector<std::pair<std::optional<json>, int>> cases = {
      {std::nullopt, 24}, {json(nullptr), 24}, {json(0), 1}, {json(5), 5}, {json(100), 32}};
  for (const auto& [max_files, expected] : cases) {
    SCOPED_TRACE(max_files ? max_files->dump() : "absent");
    json body = {{"path", many.string()}};
    if (max_files) body["max_files"] = *max_files;
    auto created = ok_json(api_.post("/api/brain/ingest/queue", body));
    EXPECT_EQ(created["file_count"], expected);
    EXPECT_EQ(created["job"]["title"], "Ysmerwood PII & Markdown Index (many)");
  }
}

}  // namespace
}  // namespace varmello::daemon
