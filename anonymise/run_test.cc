#include "anonymise/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "anonymise/capabilities.h"
#include "base/file_io.h"
#include "base/process.h"
#include "testing/fake_ollama_server.h"
#include "vault/anonymisation/anonim_store.h"
#include "vault/audit_chain.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/contact_store.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/vault_test_support.h"

namespace varmello::anonymise {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(base::write_file_atomic(path, text).has_value());
}

bool run_ok(std::string program, std::vector<std::string> args) {
  auto out = base::run_process(
      {.program = std::move(program), .args = std::move(args), .timeout = std::chrono::minutes(2)});
  return out && out->success();
}

class AnonymisationRunTest : public vault::testing::VaultTest {
 protected:
  vault::VaultManager unlocked_vault() {
    vault::VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
  fs::path source() const { return dir() / "source"; }

  // Two documents naming the same person (the same e-mail address, the key of the id), with
  // phones and a tax number.
  void write_documents() {
    write(source() / "letter.txt",
          "Név: Kovács Anna\nÍrjon: anna.kovacs@pelda.hu, telefon +36 30 123 4567.\n"
          "Adószám: 12345678-2-42\n");
    write(source() / "notes" / "meeting.md",
          "# Meeting\nKapcsolattartó: Kovács Anna\nE-mail: anna.kovacs@pelda.hu, phone +36 30 "
          "123 4567.\n");
  }

  // A PNG with a line of text rendered by ImageMagick, for the real tesseract to read.
  void write_text_image() {
    ASSERT_TRUE(
        run_ok("convert", {"-size", "1000x120", "xc:white", "-font", "DejaVu-Sans", "-pointsize",
                           "40", "-fill", "black", "-annotate", "+20+75",
                           "Mail anna.kovacs@pelda.hu today", (source() / "scan.png").string()}));
  }

  // Three seconds of ffmpeg's test picture with an espeak-ng speech track.
  void write_speaking_video() {
    const fs::path speech = dir() / "speech.wav";
    ASSERT_TRUE(run_ok("espeak-ng", {"-w", speech.string(), "Call Anna at the office"}));
    ASSERT_TRUE(run_ok(
        "ffmpeg", {"-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=10",
                   "-i", speech.string(), "-shortest", "-c:v", "mpeg4", "-c:a", "aac",
                   (source() / "clip.mp4").string()}));
  }

  // A recogniser stand-in speaking whisper's command line: no speech recogniser ships in the
  // registries this machine installs from, so the transcript step runs this script, which
  // checks that it was given a 16 kHz mono WAV and writes the transcript file.
  fs::path whisper_stub() {
    const fs::path stub = dir() / "bin" / "whisper";
    write(stub,
          "#!/bin/sh\n"
          "audio=\"$1\"; dir=\"$5\"\n"
          "ffprobe -v quiet -show_streams \"$audio\" | grep -q '^sample_rate=16000' || exit 3\n"
          "ffprobe -v quiet -show_streams \"$audio\" | grep -q '^channels=1' || exit 4\n"
          "printf 'Call Kovács Anna at anna.kovacs@pelda.hu\\n' > \"$dir/audio.txt\"\n");
    fs::permissions(stub, fs::perms::owner_all);
    return stub;
  }

  RunContext context() {
    RunContext context;
    context.tools.whisper = whisper_stub().string();
    context.machine_label = "test-machine";
    context.on_progress = [this](const AnonimProgress& progress) { progress_.push_back(progress); };
    return context;
  }

  static AnonimProcessReq full_request(const fs::path& root) {
    return AnonimProcessReq{.path = root.string(),
                            .include_subfolders = true,
                            .write_md_files = true,
                            .index_in_brain = true,
                            .sync_to_contacts = true,
                            .redact_names = true,
                            .redact_phones = true,
                            .redact_emails = true,
                            .redact_tax_ids = true,
                            .redact_secrets = true};
  }

  std::vector<AnonimProgress> progress_;
};

TEST_F(AnonymisationRunTest, MixedFolderIsAnonymisedStoredWrittenAndIndexed) {
  write_documents();
  write_text_image();
  write_speaking_video();
  write(source() / "archive.tar.gz", "not processable");
  vault::VaultManager vault = unlocked_vault();

  auto run = run_anonymisation(vault, full_request(source()), context());
  ASSERT_TRUE(run.has_value()) << run.error().message();
  ASSERT_TRUE(run->job.has_value());
  const vault::AnonimJobDto& job = *run->job;
  EXPECT_EQ(job.status, "completed");
  EXPECT_EQ(job.total_files, 4u);
  EXPECT_EQ(job.processed_files, 4u);
  EXPECT_EQ(job.docs_count, 2u);
  EXPECT_EQ(job.images_count, 1u);
  EXPECT_EQ(job.videos_count, 1u);
  EXPECT_EQ(job.contacts_created, 1u);
  ASSERT_EQ(run->items.size(), 4u);

  std::map<std::string, vault::AnonimItemDto> by_name;
  for (const auto& item : run->items) by_name[item.file_name] = item;
  // No personal value is left in anything the run stored.
  for (const auto& [name, item] : by_name) {
    SCOPED_TRACE(name);
    for (const std::string* text : {&item.markdown_anonymized, &item.ocr_text,
                                    &item.transcript_text, &item.visual_description}) {
      EXPECT_EQ(text->find("anna.kovacs@"), std::string::npos) << *text;
      EXPECT_EQ(text->find("123 4567"), std::string::npos) << *text;
    }
    EXPECT_EQ(item.job_id, job.id);
  }
  const auto& letter = by_name.at("letter.txt");
  EXPECT_EQ(letter.markdown_anonymized.find("Kovács Anna"), std::string::npos);
  EXPECT_EQ(letter.markdown_anonymized.find("12345678-2-42"), std::string::npos);
  EXPECT_NE(letter.markdown_anonymized.find("[[QV:EMAIL:"), std::string::npos);

  // OCR and transcript were read and redacted.
  const auto& image = by_name.at("scan.png");
  EXPECT_NE(image.ocr_text.find("[[QV:EMAIL:"), std::string::npos) << image.ocr_text;
  EXPECT_TRUE(image.engine_used.starts_with("tesseract_ocr+")) << image.engine_used;
  EXPECT_TRUE(std::count(image.tags.begin(), image.tags.end(), "ocr_extracted"));
  const auto& video = by_name.at("clip.mp4");
  EXPECT_NE(video.transcript_text.find("[[QV:EMAIL:"), std::string::npos) << video.transcript_text;
  EXPECT_NE(video.visual_description.find("320x240"), std::string::npos);
  EXPECT_TRUE(video.engine_used.starts_with("ffmpeg+whisper+"));

  // The same person: one pseudonymous id and one contact across both documents.
  std::set<std::string> anon_ids;
  std::set<std::string> contact_ids;
  for (const char* name : {"letter.txt", "meeting.md"}) {
    const auto& item = by_name.at(name);
    ASSERT_FALSE(item.entity_mappings.empty()) << name;
    for (const auto& mapping : item.entity_mappings) {
      anon_ids.insert(mapping.anon_id);
      contact_ids.insert(mapping.contact_id);
      EXPECT_FALSE(mapping.original.has_value());
    }
  }
  EXPECT_EQ(anon_ids.size(), 1u);
  EXPECT_TRUE(anon_ids.begin()->starts_with("QV-CID-"));
  EXPECT_EQ(contact_ids.size(), 1u);
  auto contacts = vault::list_contacts(vault).value();
  EXPECT_EQ(std::count_if(contacts.begin(), contacts.end(),
                          [](const auto& c) { return c.name == "Kovács Anna"; }),
            1);

  // ".anon.md" files and knowledge documents.
  EXPECT_EQ(letter.output_md_path, (source() / "anonim_md" / "letter.anon.md").string());
  EXPECT_EQ(base::read_file(letter.output_md_path).value(), letter.markdown_anonymized);
  ASSERT_FALSE(letter.brain_doc_id.empty());
  auto doc = vault::get_brain_doc(vault, letter.brain_doc_id).value();
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->source_uri, "anonim://" + letter.source_path);
  EXPECT_EQ(doc->markdown_anonymized.find("anna.kovacs@"), std::string::npos);

  // Rehydration gives the originals back while the vault is unlocked.
  auto restored = vault::rehydrate_anonim_item(vault, letter.id).value();
  ASSERT_TRUE(restored.has_value());
  EXPECT_NE(restored->find("anna.kovacs@pelda.hu"), std::string::npos) << *restored;

  // Progress: one report before the first file and one after each.
  ASSERT_EQ(progress_.size(), 5u);
  EXPECT_EQ(progress_.back().files_done, 4u);
  EXPECT_EQ(progress_.back().total_files, 4u);

  // A second run over the same folder skips the written ".anon.md" files and keeps one item
  // per source path.
  auto again = run_anonymisation(vault, full_request(source()), context()).value();
  EXPECT_EQ(again.items.size(), 4u);
  EXPECT_EQ(vault::search_anonim_items(vault, std::nullopt, "all", std::nullopt, 50)->size(), 4u);
  EXPECT_EQ(again.job->contacts_created, 0u);
}

// A Markdown document naming three people the ways the rules know (after a label in bold, in a
// table cell after its label, after a title), with e-mail addresses, IBANs, a phone and a card
// number: with the default switches of the view nothing of them is left.
TEST_F(AnonymisationRunTest, NamesInMarkdownLabelsAndTablesAreReplaced) {
  write(source() / "contract.md",
        "# Szerződés\n\n**Név:** Kovács János\n\n| Szerep | Kapcsolattartó: | Nagy Éva |\n"
        "| --- | --- | --- |\n\nAz átadást Dr. Szabó Péter igazolja.\n\n"
        "E-mail: kovacs.janos@pelda.hu, nagy.eva@pelda.hu\n"
        "IBAN: HU42 1177 3016 1111 1018 0000 0000, DE89 3704 0044 0532 0130 00\n"
        "Telefon: +36 30 123 4567\nKártya: 4111 1111 1111 1111\n");
  vault::VaultManager vault = unlocked_vault();
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "with contacts" : "without contacts");
    AnonimProcessReq request{.path = source().string(),
                             .sync_to_contacts = sync,
                             .redact_names = true,
                             .redact_titles = true,
                             .redact_phones = true,
                             .redact_emails = true,
                             .redact_addresses = true,
                             .redact_websites = true,
                             .redact_companies = true,
                             .redact_ibans = true,
                             .redact_tax_ids = true,
                             .redact_cards = true,
                             .redact_secrets = true,
                             .redact_business_secrets = true};
    auto run = run_anonymisation(vault, request, context());
    ASSERT_TRUE(run.has_value()) << run.error().message();
    ASSERT_EQ(run->items.size(), 1u);
    const std::string& text = run->items[0].markdown_anonymized;
    for (std::string_view personal :
         {"Kovács", "János", "Nagy Éva", "Szabó", "Péter", "kovacs.janos@", "nagy.eva@",
          "HU42 1177", "DE89 3704", "+36 30 123 4567", "4111 1111"}) {
      EXPECT_EQ(text.find(personal), std::string::npos) << personal << " in\n" << text;
    }
    EXPECT_NE(text.find("**Név:** [[QV:PERSON:"), std::string::npos) << text;
    EXPECT_NE(text.find("| Kapcsolattartó: | [[QV:PERSON:"), std::string::npos) << text;
  }
}

TEST_F(AnonymisationRunTest, LocalModelsNameEntitiesAndDescribeImages) {
  write(source() / "contract.txt",
        "A szerződést Szabó Katalin írta alá a Fénysugár Zrt. nevében.\n");
  ASSERT_TRUE(run_ok("convert", {"-size", "64x48", "xc:white", (source() / "photo.png").string()}));
  testing::FakeOllama server;
  server.answer(
      200,
      testing::FakeOllama::generate_answer(
          R"([{"name":"Szabó Katalin","company":"Fénysugár Zrt."},{"name":"szabó katalin"}])"),
      false);
  server.answer(
      200,
      testing::FakeOllama::generate_answer(
          R"({"description":"Üres fehér lap","tags":["paper"],"ocr_text":"írj: kati@pelda.hu"})"),
      true);
  vault::VaultManager vault = unlocked_vault();
  RunContext ctx = context();
  ctx.model_server = {
      .base_url = server.url(), .online = true, .models = {"qwen2.5:3b", "llava:7b"}};
  AnonimProcessReq request = full_request(source());
  request.use_local_llm = true;
  auto run = run_anonymisation(vault, request, ctx).value();
  ASSERT_EQ(run.items.size(), 2u);
  ASSERT_TRUE(run.job);
  EXPECT_TRUE(run.job->warnings.empty());
  EXPECT_EQ(run.job->local_model, "qwen2.5:3b");
  // The company and the person of the document, and the person the photo's e-mail names.
  EXPECT_EQ(run.job->contacts_created, 3u);

  std::map<std::string, vault::AnonimItemDto> by_name;
  for (const auto& item : run.items) by_name[item.file_name] = item;
  const auto& contract = by_name.at("contract.txt");
  EXPECT_EQ(contract.engine_used, "ollama_ner:qwen2.5:3b+rust_pii");
  EXPECT_EQ(contract.markdown_anonymized.find("Szabó Katalin"), std::string::npos)
      << contract.markdown_anonymized;
  EXPECT_NE(contract.markdown_anonymized.find("[[QV:ORG:"), std::string::npos);
  std::vector<std::string> kinds;
  for (const auto& mapping : contract.entity_mappings) kinds.push_back(mapping.field_kind);
  // The heuristics found the company, the model the person with it (its second spelling of
  // the name is dropped); the company is created once.
  EXPECT_EQ(kinds, (std::vector<std::string>{"COMPANY", "COMPANY", "PERSON"}));
  auto companies = vault::list_companies(vault).value();
  ASSERT_EQ(companies.size(), 1u);
  EXPECT_EQ(companies[0].name, "Fénysugár Zrt.");
  auto restored = vault::rehydrate_anonim_item(vault, contract.id).value();
  ASSERT_TRUE(restored);
  EXPECT_NE(restored->find("Szabó Katalin"), std::string::npos);

  const auto& photo = by_name.at("photo.png");
  EXPECT_EQ(photo.engine_used, "ollama_vision:llava:7b");
  EXPECT_EQ(photo.visual_description, "Üres fehér lap");
  EXPECT_NE(photo.ocr_text.find("[[QV:EMAIL:"), std::string::npos) << photo.ocr_text;
  EXPECT_TRUE(std::count(photo.tags.begin(), photo.tags.end(), "paper"));
  EXPECT_TRUE(photo.warnings.empty());

  // Only the document went to the text model; the image went once to the vision model.
  std::size_t text_requests = 0;
  std::size_t image_requests = 0;
  for (const auto& [path, body] : server.requests()) {
    EXPECT_EQ(path, "/api/generate");
    (body.find("\"images\"") != std::string::npos ? image_requests : text_requests) += 1;
  }
  EXPECT_EQ(text_requests, 1u);
  EXPECT_EQ(image_requests, 1u);
}

TEST_F(AnonymisationRunTest, AllowedButUnavailableModelsLeaveOneNoticeAndTheRuleEngine) {
  write(source() / "a.txt", "Név: Kovács Anna");
  write(source() / "b.txt", "Név: Nagy Béla");
  vault::VaultManager vault = unlocked_vault();
  for (LocalModelServer server :
       {LocalModelServer{.base_url = "http://127.0.0.1:1", .online = false},
        LocalModelServer{.base_url = "http://127.0.0.1:1", .online = true, .models = {}}}) {
    RunContext ctx = context();
    ctx.model_server = server;
    AnonimProcessReq request{.path = source().string(), .use_local_llm = true};
    auto run = run_anonymisation(vault, request, ctx).value();
    ASSERT_TRUE(run.job);
    EXPECT_EQ(
        run.job->warnings,
        (std::vector<std::string>{
            "A lokális szövegmodell (Ollama) nem aktív: a determinisztikus anonimizáló futott."}));
    for (const auto& item : run.items) EXPECT_EQ(item.engine_used, "rust_deterministic");
  }
}

TEST_F(AnonymisationRunTest, MalformedAndEndlessVideosFailAloneAndTheRunGoesOn) {
  write(source() / "a.txt", "Plain text");
  write(source() / "broken.mp4", "this is not a video at all");
  // A "video" whose reading never ends: ffprobe waits on a pipe nobody writes.
  const fs::path endless_probe = dir() / "bin" / "ffprobe-hang";
  write(endless_probe, "#!/bin/sh\nexec sleep 600\n");
  fs::permissions(endless_probe, fs::perms::owner_all);
  vault::VaultManager vault = unlocked_vault();

  RunContext ctx = context();
  auto run = run_anonymisation(vault, AnonimProcessReq{.path = source().string()}, ctx).value();
  ASSERT_EQ(run.items.size(), 2u);
  const auto broken = std::find_if(run.items.begin(), run.items.end(),
                                   [](const auto& i) { return i.file_name == "broken.mp4"; });
  ASSERT_NE(broken, run.items.end());
  ASSERT_FALSE(broken->warnings.empty());
  EXPECT_TRUE(broken->warnings.front().starts_with("Videó metaadat hiba: "))
      << broken->warnings.front();

  ctx.tools.ffprobe = endless_probe.string();
  ctx.tools.probe_timeout = std::chrono::milliseconds(300);
  auto slow = run_anonymisation(vault, AnonimProcessReq{.path = source().string()}, ctx).value();
  ASSERT_EQ(slow.items.size(), 2u);
  const auto hung = std::find_if(slow.items.begin(), slow.items.end(),
                                 [](const auto& i) { return i.file_name == "broken.mp4"; });
  ASSERT_NE(hung, slow.items.end());
  ASSERT_FALSE(hung->warnings.empty());
  EXPECT_NE(hung->warnings.front().find("nem végzett"), std::string::npos)
      << hung->warnings.front();
}

// Files found by the scan and replaced by pipes before their turn (a rename between the scan and
// the read): none may hold the run, which goes on and stores each with a reading failure. Should
// a read wait on a pipe, the watchdog lets it go by opening the pipe's other end, and the test
// fails.
TEST_F(AnonymisationRunTest, FilesReplacedByPipesBeforeTheirTurnDoNotHoldTheRun) {
  const std::vector<std::string> names = {"a.txt", "b.md", "c.xlsx", "d.png"};
  for (const std::string& name : names) write(source() / name, "Plain text of " + name);
  vault::VaultManager vault = unlocked_vault();
  RunContext ctx = context();
  std::vector<fs::path> pipes;
  ctx.on_progress = [&](const AnonimProgress& progress) {
    if (progress.files_done != 0) return;
    for (const std::string& name : names) {
      if (name == progress.current_file) continue;
      fs::remove(source() / name);
      ASSERT_EQ(::mkfifo((source() / name).c_str(), 0600), 0);
      pipes.push_back(source() / name);
    }
  };
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::atomic<bool> waited_on_a_pipe{false};
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    auto patience = std::chrono::milliseconds(20'000);
    while (!ended.wait_for(lock, patience, [&] { return done; })) {
      waited_on_a_pipe = true;
      patience = std::chrono::milliseconds(50);
      for (const fs::path& pipe : pipes) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
      }
    }
  });
  auto run = run_anonymisation(vault, AnonimProcessReq{.path = source().string()}, ctx);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_all();
  watchdog.join();
  EXPECT_FALSE(waited_on_a_pipe) << "a read waited for a writer on a pipe";
  ASSERT_TRUE(run.has_value()) << run.error().message();
  EXPECT_EQ(run->items.size(), names.size());
  ASSERT_EQ(pipes.size(), names.size() - 1);
  for (const auto& item : run->items) {
    SCOPED_TRACE(item.file_name);
    if (item.file_name == "d.png" || !fs::is_fifo(source() / item.file_name)) continue;
    ASSERT_FALSE(item.warnings.empty());
    EXPECT_TRUE(item.warnings.front().starts_with("Szövegkinyerési hiba: "))
        << item.warnings.front();
  }
}

TEST_F(AnonymisationRunTest, NothingProcessableAndMissingLocationsAreRefusedBeforeAnyWrite) {
  write(source() / "archive.tar.gz", "x");
  vault::VaultManager vault = unlocked_vault();
  auto none = run_anonymisation(vault, AnonimProcessReq{.path = source().string()}, context());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(),
            "Nem található feldolgozható dokumentum, kép vagy videó a kijelölt helyen.");
  auto missing = run_anonymisation(vault, AnonimProcessReq{.path = "/no/such/place"}, context());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "A megadott fájl vagy mappa nem található: /no/such/place");
  auto blank = run_anonymisation(vault, AnonimProcessReq{}, context());
  EXPECT_EQ(blank.error().message(), "Hiányzó fájl vagy mappa útvonal.");
  EXPECT_TRUE(vault::list_anonim_jobs(vault, 10)->empty());
}

TEST_F(AnonymisationRunTest, TheWalledFoldersAreNeitherSourcesNorOutputs) {
  const fs::path own = dir() / "own";
  write(own / "settings.json", "{\"token\": \"abc\"}");
  write(source() / "a.txt", "Mail anna@pelda.hu");
  vault::VaultManager vault = unlocked_vault();
  RunContext walled = context();
  walled.walls = knowledge::IngestWalls({own});

  // A source in the walled folders refuses the run before anything is stored.
  AnonimProcessReq inside{.path = source().string(), .paths = {own.string()}};
  auto refused = run_anonymisation(vault, inside, walled);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission);
  EXPECT_TRUE(vault::list_anonim_jobs(vault, 10)->empty());

  // An output folder there: the Markdown goes beside the source, and the job says so.
  AnonimProcessReq out{
      .path = source().string(), .output_dir = (own / "out").string(), .write_md_files = true};
  auto beside = run_anonymisation(vault, out, walled).value();
  ASSERT_EQ(beside.items.size(), 1u);
  EXPECT_EQ(beside.items[0].output_md_path, (source() / "anonim_md" / "a.anon.md").string());
  EXPECT_FALSE(fs::exists(own / "out"));
  ASSERT_TRUE(beside.job.has_value());
  EXPECT_EQ(beside.job->warnings.size(), 1u);

  // An "anonim_md" beside the source that links into them takes no file at all.
  fs::remove_all(source() / "anonim_md");
  fs::create_symlink(own, source() / "anonim_md");
  auto linked =
      run_anonymisation(vault, AnonimProcessReq{.path = source().string(), .write_md_files = true},
                        walled)
          .value();
  ASSERT_EQ(linked.items.size(), 1u);
  EXPECT_TRUE(linked.items[0].output_md_path.empty());
  EXPECT_FALSE(fs::exists(own / "a.anon.md"));
}

TEST_F(AnonymisationRunTest, DefaultRequestRedactsNothingAndWritesNoFiles) {
  write(source() / "a.txt", "Mail anna@pelda.hu");
  vault::VaultManager vault = unlocked_vault();
  auto run =
      run_anonymisation(vault, AnonimProcessReq{.path = source().string()}, context()).value();
  ASSERT_EQ(run.items.size(), 1u);
  EXPECT_NE(run.items[0].markdown_anonymized.find("anna@pelda.hu"), std::string::npos);
  EXPECT_TRUE(run.items[0].output_md_path.empty());
  EXPECT_TRUE(run.items[0].brain_doc_id.empty());
  EXPECT_FALSE(fs::exists(source() / "anonim_md"));
}

// A PII session that cannot keep its tokens (its table refuses the write) leaves nothing of
// what the request hides in the stored item or the written file; the item says its tokens
// cannot be reversed.
TEST_F(AnonymisationRunTest, ASessionThatKeepsNoTokensStillHidesTheValues) {
  write(source() / "a.txt", "Mail anna.kovacs@pelda.hu, phone +36 30 123 4567");
  vault::VaultManager vault = unlocked_vault();
  exec(vault,
       "CREATE TRIGGER refuse_pii_sessions BEFORE INSERT ON pii_sessions "
       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  AnonimProcessReq request{.path = source().string(),
                           .write_md_files = true,
                           .redact_phones = true,
                           .redact_emails = true};
  auto run = run_anonymisation(vault, request, context()).value();
  ASSERT_EQ(run.items.size(), 1u);
  const vault::AnonimItemDto& item = run.items[0];
  const std::string written = read_text(source() / "anonim_md" / "a.anon.md");
  for (const std::string* text : {&item.markdown_anonymized, &written}) {
    EXPECT_EQ(text->find("anna.kovacs@"), std::string::npos) << *text;
    EXPECT_EQ(text->find("123 4567"), std::string::npos) << *text;
  }
  EXPECT_EQ(item.pii_tokens_count, 2u);
  ASSERT_EQ(item.warnings.size(), 1u);
  EXPECT_TRUE(item.warnings[0].starts_with("A PII munkamenet nem tudta")) << item.warnings[0];

  // With the session's table writable again, the next run is reversible and carries no warning.
  exec(vault, "DROP TRIGGER refuse_pii_sessions");
  auto kept = run_anonymisation(vault, request, context()).value();
  ASSERT_EQ(kept.items.size(), 1u);
  EXPECT_TRUE(kept.items[0].warnings.empty());
}

}  // namespace
}  // namespace varmello::anonymise
