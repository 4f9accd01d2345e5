// The e-signature routes through the service's route table on a temporary configuration: the
// whole road of an envelope (made from a PDF, sent through chat and a connector whose endpoint
// is a loopback capture server, signed by two signers in turn, checked with pdfsig and
// sha256sum), bulk send, the store routes and concurrent changes.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "auth/egress_guard.h"
#include "base/clock.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/core/config.h"
#include "daemon/core/route_test_support.h"
#include "daemon/esign/envelope_links.h"
#include "daemon/esign/esign_routes_test_support.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/invitation_delivery.h"
#include "daemon/esign/reminder_pass.h"
#include "daemon/http/response.h"
#include "sign/minimal_pdf.h"
#include "sign/outside_signed_pdf_test_support.h"
#include "sign/store/tessorin_store.h"
#include "testing/loopback_server.h"
#include "vault/chat/messages.h"
#include "vault/contacts/interactions.h"
#include "vault/db/sqlite.h"
#include "vault/module_secrets.h"
#include "vault/vault_manager.h"

namespace varmello::daemon::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using varmello::base::testing::TempDir;

// Each stage hands its result to the next: the project and contact ids go into the envelope, the
// envelope's id into send, sign and verify, and the path of the signed copy into the checks by
// sha256sum and pdfsig and into the download. A stage that is moved or left out takes the basis
// away from the assertions after it, and the counts (one captured request, three contact entries,
// one certificate) hold for exactly this sequence.
TEST_F(EsignRoutesTest, AnEnvelopeGoesFromPdfThroughChatAndConnectorToTwoSignatures) {
  auto project = ok_json(api_.post("/api/projects", {{"name", "Deal"}}));
  const std::string project_id = project["id"];
  auto person = ok_json(api_.post("/api/contacts", {{"name", "Anna Signer"}}));
  const std::string contact_id = person["id"];
  // The list itself is not used. The request comes before the send, which names the channel
  // chn_general although the test never creates it.
  ok_json(api_.get("/api/talk/channels"));
  const std::string channel = webhook_channel();

  // The title has blanks around it and both signer ids are empty on purpose: the checks below
  // expect the trimmed title and an id and order given by position, so the second signer becomes
  // sgn_2 with signing order 2. The contact id stands on the first signer alone, and the contact
  // entries counted at the end belong to that contact.
  auto envelope = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "  Supply contract "},
                 {"source_uri", make_pdf("offer.pdf", {"Terms", "Price: 100"})},
                 {"source_file_name", "offer.pdf"},
                 {"project_id", project_id},
                 {"signers",
                  {{{"id", ""},
                    {"name", "Anna Signer"},
                    {"email", "anna@example.com"},
                    {"contact_id", contact_id}},
                   {{"id", ""}, {"name", "Bela Signer"}, {"email", "bela@example.com"}}}}}));
  const std::string id = envelope["id"];
  EXPECT_EQ(envelope["title"], "Supply contract");
  EXPECT_EQ(envelope["status"], "draft");
  EXPECT_EQ(envelope["signers"][1]["id"], "sgn_2");
  EXPECT_EQ(envelope["signers"][1]["signing_order"], 2);
  // A SHA-256 digest is 32 bytes and takes two hex digits for each, hence 64 characters. The check
  // is on the length because the token behind the hash is not known here.
  EXPECT_EQ(envelope["signers"][0]["token_hash_sha256"].get<std::string>().size(), 64u);
  const std::string task_id = envelope["project_task_id"];
  ASSERT_FALSE(task_id.empty());
  // Reads the project list anew on each call, so it shows the task as the latest request left it.
  // It looks only in the first project listed, which has to be the one made above. A task that is
  // not found gives the word "missing", so a comparison fails with a readable value instead of an
  // exception.
  auto task_field = [&](const std::string& key) {
    const json projects = ok_json(api_.get("/api/projects"));
    for (const auto& task : projects[0]["tasks"]) {
      if (task["id"] == task_id) return task[key].get<std::string>();
    }
    return std::string("missing");
  };
  auto task_status = [&] { return task_field("status"); };
  EXPECT_EQ(task_status(), "todo");  // the built-in board's first column for a draft
  EXPECT_EQ(task_field("title"), "Tessorin: Supply contract");
  EXPECT_EQ(task_field("description"),
            "Tessorin által automatikusan létrehozott aláírási folyamat.");

  // Three ways of delivery in one send. The results come back one for each method and are read by
  // position below: 0 is the chat, 1 the connector, 2 the e-mail client. For the third, only its
  // presence and the mailto address are checked.
  auto sent = ok_json(api_.post("/api/tessorin/envelopes/" + id + "/send",
                                {{"delivery_methods", {"murrowen", "draevolinth", "email_client"}},
                                 {"talk_channel_id", "chn_general"},
                                 {"connect_channel_id", channel}}));
  EXPECT_EQ(sent["envelope"]["status"], "sent");
  EXPECT_EQ(sent["dispatch"]["provider_status"], "sent");
  // An assertion that ends the test, since the lines below index into the results and would read
  // entries that are not there.
  ASSERT_EQ(sent["delivery_results"].size(), 3u) << sent;
  EXPECT_EQ(sent["delivery_results"][0]["ok"], true) << sent["delivery_results"][0];
  EXPECT_EQ(sent["delivery_results"][1]["ok"], true) << sent["delivery_results"][1];
  // Both signers' addresses are joined with a comma, and the subject is percent-encoded byte by
  // byte from UTF-8: a blank becomes %20, the letter á (bytes C3 A1) becomes %C3%A1 and í (bytes
  // C3 AD) becomes %C3%AD. Raw accented letters or blanks would not make a valid link.
  EXPECT_TRUE(sent["mailto_url"].get<std::string>().starts_with(
      "mailto:anna@example.com,bela@example.com?subject=Tessorin%20al%C3%A1%C3%ADr"));
  // The loopback server stands behind the connector alone, so one send makes one request there.
  // The chat delivery is looked for in the channel's messages instead.
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_NE(captured()[0].find("Supply contract"), std::string::npos);
  auto messages = ok_json(api_.get("/api/talk/channels/chn_general/messages"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back()["kind"], "file");
  EXPECT_NE(messages.back()["body"].get<std::string>().find("Supply contract"), std::string::npos);
  // The task's status has to be read here and again after the first signature, because each later
  // step may overwrite it. The values are compared further down, once the envelope is complete.
  const std::string after_send = task_status();

  // The body names no signer and no certificate, so the route chooses both. With two signers one
  // signature gives partially_signed, and the next completes the envelope.
  auto first = ok_json(api_.post("/api/tessorin/envelopes/" + id + "/sign-local", json::object()));
  EXPECT_EQ(first["envelope"]["status"], "partially_signed");
  const std::string after_first = task_status();
  auto second = ok_json(
      api_.post("/api/tessorin/envelopes/" + id + "/sign-local", {{"signer_name", "Bela Signer"}}));
  EXPECT_EQ(second["envelope"]["status"], "completed");
  EXPECT_EQ(second["notes"], json::array());
  EXPECT_EQ(after_send, "in_progress");
  EXPECT_EQ(after_first, "in_progress");
  EXPECT_EQ(task_status(), "done");

  // The signed copy is named after the source file name given at creation (offer.pdf gives
  // offer_signed.pdf), while the filed source in the same folder is called source.pdf.
  const fs::path signed_pdf = second["envelope"]["local_signed_pdf_path"].get<std::string>();
  EXPECT_EQ(signed_pdf.filename(), "offer_signed.pdf");
  // the envelope list carries where the signed PDF is, for the view's open-in-commander button
  auto listed = ok_json(api_.get("/api/tessorin/envelopes/summary"));
  // The test makes one envelope on a configuration of its own, so entry 0 can only be that one.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["local_signed_pdf_path"], signed_pdf.string());
  const fs::path folder = signed_pdf.parent_path();
  EXPECT_TRUE(fs::exists(folder / "audit-cert.pdf"));
  EXPECT_TRUE(fs::exists(folder / "source.pdf"));
  // sha256sum looks up the names in the manifest relative to its working directory, so it runs
  // inside the envelope's folder. It exits with 0 only when each listed file matches, so a
  // manifest kept from the first signature would fail on a listed file that the second one
  // changed.
  auto sums = run("sha256sum", {"-c", "manifest.sha256"}, folder);
  EXPECT_EQ(sums.exit_code, 0) << sums.stdout_text << sums.stderr_text;
  auto pdfsig = run("pdfsig", {signed_pdf.string()});
  EXPECT_EQ(pdfsig.exit_code, 0) << pdfsig.stderr_text;
  // pdfsig numbers signatures from 1. A heading for #2 and none for #3 pins the number to two,
  // whether or not they are valid; validity is counted separately below.
  EXPECT_NE(pdfsig.stdout_text.find("Signature #2"), std::string::npos) << pdfsig.stdout_text;
  EXPECT_EQ(pdfsig.stdout_text.find("Signature #3"), std::string::npos);
  // Counts how often pdfsig reports a valid signature. Each search starts one character past the
  // last hit, otherwise the same hit would be found for ever.
  std::size_t valid = 0;
  for (std::size_t at = pdfsig.stdout_text.find("Signature Validation: Signature is Valid");
       at != std::string::npos;
       at = pdfsig.stdout_text.find("Signature Validation: Signature is Valid", at + 1)) {
    ++valid;
  }
  EXPECT_EQ(valid, 2u) << pdfsig.stdout_text;

  auto verified = ok_json(api_.post("/api/tessorin/verify", {{"envelope_id", id}}));
  EXPECT_EQ(verified["signature_count"], 2);
  EXPECT_EQ(verified["valid_all"], true);

  // The contact entries are read straight from the vault, through a clone of the handle the
  // service uses, so the check does not depend on a route that lists them.
  auto vault = api_.state().vault.clone();
  auto logged = vault::list_contact_interactions(vault, "person", contact_id);
  ASSERT_TRUE(logged) << logged.error();
  ASSERT_EQ(logged->size(), 3u);  // sent, then signed twice
  EXPECT_EQ((*logged)[0].kind, "contract");

  // Once a signature exists, the document route hands out the signed copy and not source.pdf; the
  // two differ, so comparing whole bodies tells which one was served.
  auto downloaded = api_.get("/api/tessorin/envelopes/" + id + "/pdf");
  EXPECT_EQ(downloaded.status, 200u);
  EXPECT_EQ(downloaded.body, *base::read_file(signed_pdf));

  auto state = ok_json(api_.get("/api/tessorin/state"));
  EXPECT_EQ(state["audit_chain_valid"], true);
  // The test makes no certificate itself and names none when signing. One entry after two
  // signatures shows that the second signature used the certificate the first one left in the
  // store.
  EXPECT_EQ(state["store"]["local_certs"].size(), 1u);
  EXPECT_EQ(state["legal_levels"].size(), 5u);
}

// Signing needs the filed document: with source.pdf gone, or turned into something that cannot be
// read, the route refuses, writes no signed copy and leaves the envelope and the store as they
// were.
TEST_F(EsignRoutesTest, SigningWithoutAReadableSourceSignsNothing) {
  // One way to make the filed source unusable. The member spoil is a plain function pointer, so
  // the lambdas in the table may capture nothing and get the path as their argument.
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& source);
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& source) { fs::remove(source); }},
      {"a folder",
       [](const fs::path& source) {
         // The file has to go first, because a folder cannot be made under a name that a file
         // holds. Afterwards the path still exists but cannot be read as a document, so a mere
         // test for existence would let this case through.
         fs::remove(source);
         fs::create_directory(source);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets an envelope of its own, since the document of the previous one is already
    // spoiled.
    auto envelope = lease_envelope();
    const std::string id = envelope["id"];
    const fs::path source = envelope["local_pdf_path"].get<std::string>();
    // Makes sure that there was a document to spoil; otherwise the refusal below would prove
    // nothing about its loss.
    ASSERT_TRUE(fs::exists(source));
    c.spoil(source);
    // The snapshot is taken after the envelope was made and before the signing request, so any
    // difference later comes from that request. Comparing the whole file also catches a stray
    // audit entry or certificate, not just a changed envelope.
    const auto store_before = base::read_file(sign::store::tessorin_store_path(store_dir()));
    ASSERT_TRUE(store_before);

    // The refusal is a 409 with the full path of the source in the message. For the folder case,
    // too, the answer is the same text, which covers both a document that is gone and one that
    // cannot be read.
    auto refused = api_.post("/api/tessorin/envelopes/" + id + "/sign-local", json::object());
    EXPECT_EQ(refused.status, 409u) << refused.body;
    EXPECT_EQ(error_of(refused), "A forrás PDF hiányzik vagy nem olvasható: " + source.string());
    // The source file name is lease.pdf, so a signed copy would be called lease_signed.pdf. The
    // envelope was never signed before, so neither this file nor the certificate may exist.
    EXPECT_FALSE(fs::exists(source.parent_path() / "lease_signed.pdf"));
    EXPECT_FALSE(fs::exists(source.parent_path() / "audit-cert.pdf"));
    EXPECT_EQ(*base::read_file(sign::store::tessorin_store_path(store_dir())), *store_before);
    auto after = ok_json(api_.get("/api/tessorin/envelopes/" + id));
    EXPECT_EQ(after["status"], "draft");
    EXPECT_EQ(after["signers"][0]["status"], "pending");
    EXPECT_EQ(after["local_signed_pdf_path"], "");
  }
}

// Signing an id that names no envelope answers 404 and makes no folder: the archive folders lie in
// the synchronised folder, so each refused request left an empty folder there and on every
// synced machine.
TEST_F(EsignRoutesTest, SigningAnUnknownEnvelopeMakesNoFolder) {
  // The folder that holds one folder for each envelope. It is derived from the store's folder in
  // the same way as in the bulk send test, which blocks this very path.
  const fs::path archive = updater_base_dir(store_dir()) / "TessorinSync" / "Tessorin";
  // The third id is two dots, percent-encoded. Decoded and joined to a path it would mean the
  // parent folder, so it has to be answered like any other unknown id, before a path is built from
  // it.
  for (const std::string id : {"env_nope", "no-such-envelope", "%2e%2e"}) {
    SCOPED_TRACE(id);
    auto refused = api_.post("/api/tessorin/envelopes/" + id + "/sign-local", json::object());
    EXPECT_EQ(refused.status, 404u) << refused.body;
    EXPECT_EQ(error_of(refused), "Boríték nem található");
  }
  // Both calls take an error code, so a folder that is not there gives false instead of throwing.
  // The condition accepts an archive folder that is absent or empty; the test for emptiness runs
  // only when the folder exists.
  std::error_code ec;
  EXPECT_FALSE(fs::exists(archive, ec) && !fs::is_empty(archive, ec));
}

// The envelope's folder is open to agents and peers: a document put there in place of the one the
// envelope recorded (the source before the first signature, the signed copy before a later one)
// is refused and nothing changes; the recorded document, put back, signs.
TEST_F(EsignRoutesTest, ADocumentSwappedInTheFolderIsNotSigned) {
  // The flag signed_before picks which document is swapped and also decides what is expected
  // later: whether lease_signed.pdf exists during the refusal, and whether the last signature
  // completes the envelope.
  struct Case {
    const char* what;
    bool signed_before;
    const char* refusal;
  };
  const Case cases[] = {
      {"the source, before the first signature", false, "A forrás PDF"},
      {"the signed copy, before the final signature", true, "Az aláírt PDF"},
  };
  // The substitute is a sound PDF with a different amount, so a check of structure would accept
  // it. Only the comparison with the recorded digest can tell it from the right document.
  const std::string swapped = sign::build_minimal_pdf("Contract", {"Rent: 5000"});
  // The counter gives each case its own input file, swap1.pdf and then swap2.pdf, while the name
  // recorded in the envelope stays lease.pdf. Inside this test it hides the helper run that other
  // tests use to start programs.
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto made = ok_json(
        api_.post("/api/tessorin/envelopes",
                  {{"title", "Lease"},
                   {"source_uri", make_pdf("swap" + std::to_string(++run) + ".pdf", {"Rent: 500"})},
                   {"source_file_name", "lease.pdf"},
                   {"signers",
                    {{{"id", ""}, {"name", "Anna"}, {"email", "anna@example.com"}},
                     {{"id", ""}, {"name", "Bela"}, {"email", "bela@example.com"}}}}}));
    const std::string path = "/api/tessorin/envelopes/" + made["id"].get<std::string>();
    // The document the next signature will be built on. That is the filed source as long as nobody
    // has signed, and the signed copy from the first signature on, hence the reassignment below.
    fs::path document = made["local_pdf_path"].get<std::string>();
    if (c.signed_before) {
      auto first = ok_json(api_.post(path + "/sign-local", json::object()));
      ASSERT_EQ(first["envelope"]["status"], "partially_signed");
      document = first["envelope"]["local_signed_pdf_path"].get<std::string>();
    }
    // Kept so that the right document can be put back after the refusal. An empty result here
    // would make the second half meaningless, so the test stops.
    const auto recorded = base::read_file(document);
    ASSERT_TRUE(recorded);
    ASSERT_TRUE(base::write_file_atomic(document, swapped));
    const fs::path folder = document.parent_path();
    const fs::path store_file = sign::store::tessorin_store_path(store_dir());
    const auto store_before = base::read_file(store_file);
    ASSERT_TRUE(store_before);
    // Before the first signature there is no certificate and the read yields an empty result. The
    // same variable then tells the check below whether to compare contents or to expect no file.
    const auto audit_before = base::read_file(folder / "audit-cert.pdf");
    // The complete envelope, compared as one value after the refusal, so a changed time stamp
    // would show up as well.
    const json before = ok_json(api_.get(path));

    auto refused = api_.post(path + "/sign-local", json::object());
    EXPECT_EQ(refused.status, 409u) << refused.body;
    EXPECT_EQ(error_of(refused),
              std::string(c.refusal) +
                  " nem egyezik a borítékban rögzített SHA-256 lenyomattal, nem írható alá: " +
                  document.string());
    EXPECT_EQ(*base::read_file(store_file), *store_before);
    EXPECT_EQ(ok_json(api_.get(path)), before);
    // The refused request leaves the swapped document where it is: the route neither deletes it
    // nor puts a copy of its own in its place.
    EXPECT_EQ(*base::read_file(document), swapped);
    EXPECT_EQ(fs::exists(folder / "lease_signed.pdf"), c.signed_before);
    if (audit_before) {
      EXPECT_EQ(*base::read_file(folder / "audit-cert.pdf"), *audit_before);
    } else {
      EXPECT_FALSE(fs::exists(folder / "audit-cert.pdf"));
    }

    // Putting the recorded bytes back is enough to sign again, so the refusal has not marked or
    // locked the envelope. Of two signers, this is the first signature in one case
    // (partially_signed) and the second in the other (completed).
    ASSERT_TRUE(base::write_file_atomic(document, *recorded));
    auto signed_answer = ok_json(api_.post(path + "/sign-local", json::object()));
    EXPECT_EQ(signed_answer["envelope"]["status"],
              c.signed_before ? "completed" : "partially_signed");
    const auto signed_bytes =
        base::read_file(signed_answer["envelope"]["local_signed_pdf_path"].get<std::string>());
    ASSERT_TRUE(signed_bytes);
    // A signature is appended as an incremental update: the new file begins with the whole
    // previous file, byte for byte. In the second case this keeps the range that the first
    // signature covers.
    EXPECT_TRUE(signed_bytes->starts_with(*recorded));
  }
}

// Counts the places where needle starts in text. The search moves on by one character, so
// overlapping hits count too: "aa" is found twice in "aaa". An empty needle matches at each
// position and at the end, giving the length plus one, and the loop still ends. The phrases
// searched for here cannot overlap themselves, so the count is the number of reports.
std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// A document signed elsewhere (RSA, by openssl) whose catalog starts a script when it opens:
// countersigning it here changes no byte the first signature covers. The script is reported and
// neutralised by new versions of its objects in an incremental update, so both signatures stay
// valid for pdfsig and the file stays sound for qpdf.
TEST_F(EsignRoutesTest, CountersigningNeverChangesBytesAnEarlierSignatureCovers) {
  // The catalog points to object 6, and the one extra object is the script that lands there. The
  // qpdf calls at the end ask for objects 1 and 6 by number, so an added extra object or another
  // layout of the test PDF needs these numbers changed together.
  sign::testing::OutsidePdfOptions options;
  options.catalog_extra = "/OpenAction 6 0 R";
  options.extra_objects = {"<< /Type /Action /S /JavaScript /JS (app.alert\\(1\\);) >>"};
  auto outside =
      sign::testing::sign_with_openssl(sign::testing::unsigned_field_pdf(options), config_.path());
  ASSERT_TRUE(outside) << outside.error();
  const fs::path outside_path = config_.path() / "outside.pdf";
  ASSERT_TRUE(base::write_file_atomic(outside_path, *outside));
  auto before = run("pdfsig", {outside_path.string()});
  // Sets the starting point: pdfsig accepts the outside signature before the service has touched
  // the file. If it did not, the count of two at the end would say nothing about countersigning.
  ASSERT_EQ(count_of(before.stdout_text, "Signature is Valid."), 1u) << before.stdout_text;

  auto envelope = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "Countersign"},
                 {"source_uri", outside_path.string()},
                 {"source_file_name", "outside.pdf"},
                 {"signers", {{{"id", ""}, {"name", "Anna"}, {"email", "anna@example.com"}}}}}));
  const std::string id = envelope["id"];
  // A reference into the envelope value, not a copy, so that value has to live and stay unassigned
  // as long as the report is read.
  const json& report = envelope["sanitize_report"];
  EXPECT_EQ(report["has_open_action"], true) << report;
  EXPECT_EQ(report["has_javascript"], true) << report;
  EXPECT_EQ(report["is_clean"], false);
  // The test stops on an empty list, because taking the last element of an empty one is undefined.
  ASSERT_FALSE(report["shadow_risks"].empty()) << report;
  EXPECT_NE(report["shadow_risks"].back().get<std::string>().find("meglévő aláírás"),
            std::string::npos)
      << report;
  // The filed copy may be longer than the outside file, since the neutralised objects are
  // appended, but it has to begin with all of the outside bytes.
  const auto source = base::read_file(envelope["local_pdf_path"].get<std::string>());
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->starts_with(*outside)) << "the signed bytes were changed";

  // The page's PDF library rewrites a whole file when it draws fields: such a copy would break
  // the signature and is refused; an incremental update of the document is taken.
  const fs::path rewritten = config_.path() / "rewritten.pdf";
  // qpdf writes the file anew from its objects, so offsets and bytes move even though the pages
  // look the same.
  ASSERT_EQ(run("qpdf", {outside_path.string(), rewritten.string()}).exit_code, 0);
  // Sends bytes as the page does, in base64 under the same file name. Both uploads go through it,
  // so only the bytes differ between the refused one and the accepted one.
  auto upload = [&](std::string_view bytes) {
    return api_.post("/api/tessorin/envelopes/" + id + "/upload-pdf",
                     {{"file_name", "outside.pdf"}, {"pdf_base64", base::base64_encode(bytes)}});
  };
  auto refused = upload(*base::read_file(rewritten));
  EXPECT_EQ(refused.status, 409u) << refused.body;
  EXPECT_NE(error_of(refused).find("existing signatures cover may not change"), std::string::npos)
      << refused.body;
  // The refused upload has not reached the disk: the filed document is still the one made at
  // creation, with the neutralising update included.
  EXPECT_EQ(*base::read_file(envelope["local_pdf_path"].get<std::string>()), *source);
  // The update is built on the filed copy and not on the outside file, because the upload has to
  // extend what the envelope holds now.
  const std::string updated = sign::testing::with_incremental_update(*source);
  auto taken = upload(updated);
  EXPECT_EQ(taken.status, 200u) << taken.body;
  // The accepted bytes are stored exactly as sent; a further rewrite by the route would show here.
  EXPECT_EQ(*base::read_file(envelope["local_pdf_path"].get<std::string>()), updated);

  auto signed_answer =
      ok_json(api_.post("/api/tessorin/envelopes/" + id + "/sign-local", json::object()));
  EXPECT_EQ(signed_answer["envelope"]["status"], "completed");
  const fs::path signed_pdf = signed_answer["envelope"]["local_signed_pdf_path"].get<std::string>();
  const auto signed_bytes = base::read_file(signed_pdf);
  ASSERT_TRUE(signed_bytes);
  // The outside file is still an unchanged prefix after three additions: the neutralised objects,
  // the uploaded update and the new signature. A signature's byte range counts from the start of
  // the file, so only additions at the end leave it intact.
  EXPECT_TRUE(signed_bytes->starts_with(*outside));

  auto pdfsig = run("pdfsig", {signed_pdf.string()});
  EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature is Valid."), 2u) << pdfsig.stdout_text;
  EXPECT_EQ(pdfsig.stdout_text.find("Digest Mismatch"), std::string::npos) << pdfsig.stdout_text;
  // The outside document already has a signature field, so the new one gets the number 2. The line
  // break in the search text ends the name, so a field such as Signature_21 would not match.
  EXPECT_NE(pdfsig.stdout_text.find("Signature Field Name: Signature_2\n"), std::string::npos)
      << pdfsig.stdout_text;
  // qpdf returns 0 only when it finds neither errors nor warnings, so a cross-reference table it
  // had to repair would fail the check too.
  auto check = run("qpdf", {"--check", signed_pdf.string()});
  EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
  // The objects in force are the neutralised ones.
  auto catalog = run("qpdf", {"--show-object=1", signed_pdf.string()});
  // qpdf shows the newest version of an object. The older catalog with its /OpenAction is still in
  // the file's bytes, as the first signature requires, so searching the raw file instead would
  // find it and fail.
  EXPECT_EQ(catalog.stdout_text.find("/OpenAction"), std::string::npos) << catalog.stdout_text;
  auto action = run("qpdf", {"--show-object=6", signed_pdf.string()});
  EXPECT_EQ(action.stdout_text.find("/JavaScript"), std::string::npos) << action.stdout_text;
  EXPECT_EQ(action.stdout_text.find("/JS "), std::string::npos) << action.stdout_text;

  auto verified = ok_json(api_.post("/api/tessorin/verify", {{"envelope_id", id}}));
  EXPECT_EQ(verified["valid_all"], true) << verified;
  ASSERT_EQ(verified["signature_count"], 2);
  // Signatures are listed in the order they were added: the outside one at 0, the service's own at
  // 1. The count is asserted first because both entries are read by index.
  EXPECT_EQ(verified["signatures"][0]["signer_cn"], "Outside Signer");
  EXPECT_EQ(verified["signatures"][1]["field_name"], "Signature_2");
  EXPECT_NE(verified["sanitize_report"]["shadow_risks"].dump().find("no longer in force"),
            std::string::npos)
      << verified["sanitize_report"];
}

// The routes of the signing studio and its tools take the bodies the view sends and keep every
// property of them: a partial update with fields of all five types and signers with every
// property, a template, the Adobe authorisation link (only built: nothing leaves the machine),
// local signing on behalf of a named signer with a named digital ID, and the send answer.
TEST_F(EsignRoutesTest, TheViewsRoutesKeepEveryPropertyTheySend) {
  auto project = ok_json(api_.post("/api/projects", {{"name", "Deal"}}));
  // The name is trimmed, but the body is stored as given: its placeholder stays until an envelope
  // is made from the template. The list of variables is a separate property and may name one, cim,
  // that the body does not use.
  auto tpl = ok_json(api_.post(
      "/api/tessorin/templates",
      {{"name", " Lease "}, {"body_markdown", "Tenant: {{nev}}"}, {"variables", {"nev", "cim"}}}));
  EXPECT_TRUE(tpl["id"].get<std::string>().starts_with("tpl_")) << tpl;
  EXPECT_EQ(tpl["name"], "Lease");
  EXPECT_EQ(tpl["body_markdown"], "Tenant: {{nev}}");
  EXPECT_EQ(tpl["variables"], json({"nev", "cim"}));
  EXPECT_EQ(api_.post("/api/tessorin/templates", {{"name", " "}}).status, 400u);

  auto envelope = ok_json(api_.post("/api/tessorin/envelopes", {{"title", "Lease 2027"}}));
  const std::string id = envelope["id"];
  json fields = json::array();
  const char* types[] = {"signature", "initials", "date_signed", "company_stamp", "text"};
  // One field for each type, with each flag taking both values across the loop. Odd fields belong
  // to sgn_2, only field 2 has a value, only field 3 is unlocked and only field 4 is optional and
  // has a pattern, options and a variable. For i = 3 that is a company_stamp of sgn_2 at x =
  // 0.375. The last field starts at x = 0.5 and is 0.28 wide, so it ends at 0.78, inside the
  // page's range of 0 to 1.
  for (int i = 0; i < 5; ++i) {
    fields.push_back({{"id", "fld_" + std::to_string(i)},
                      {"signer_id", i % 2 ? "sgn_2" : "sgn_self_1"},
                      {"field_type", types[i]},
                      {"page_index", i},
                      {"x_norm", 0.125 * i},
                      {"y_norm", 0.5},
                      {"w_norm", 0.28},
                      {"h_norm", 0.095},
                      {"label", std::string("Label ") + types[i]},
                      {"required", i != 4},
                      {"value", i == 2 ? "2027-01-02" : ""},
                      {"regex_pattern", i == 4 ? "^[0-9]+$" : ""},
                      {"options", i == 4 ? json({"a", "b"}) : json::array()},
                      {"variable_key", i == 4 ? "nev" : ""},
                      {"locked_by_sign", i != 3}});
  }
  // The two signers differ in nearly each property, so a value that is dropped, replaced by a
  // default or taken from the other signer shows up in the comparison.
  const json signers = {{{"id", "sgn_self_1"},
                         {"name", "Me"},
                         {"email", "me@example.com"},
                         {"phone", ""},
                         {"role", "signer"},
                         {"legal_capacity", "personal"},
                         {"signing_order", 1},
                         {"company_id", ""},
                         {"company_name", ""},
                         {"contact_id", ""},
                         {"quendrial_sub", "sub-me"},
                         {"signing_mode", "sole"},
                         {"status", "pending"}},
                        {{"id", "sgn_2"},
                         {"name", "Ceo"},
                         {"email", "ceo@example.com"},
                         {"phone", "+36 1 234 5678"},
                         {"role", "approver"},
                         {"legal_capacity", "company"},
                         {"signing_order", 2},
                         {"company_id", "cmp_1"},
                         {"company_name", "Firm Kft."},
                         {"contact_id", "per_1"},
                         {"quendrial_sub", ""},
                         {"signing_mode", "joint"},
                         {"status", "pending"}}};
  // The order of signing is switched off here, and further down sgn_2 signs while sgn_self_1 is
  // still pending.
  auto updated = ok_json(
      api_.put("/api/tessorin/envelopes/" + id, {{"fields", fields},
                                                 {"signers", signers},
                                                 {"auth_policy", "guest_email_otp"},
                                                 {"sequential_order", false},
                                                 {"requested_level", "qes"},
                                                 {"provider_id", "prov_quendrial_digital_id"},
                                                 {"provider_kind", "quendrial_digital_id"},
                                                 {"project_id", project["id"]},
                                                 {"template_id", tpl["id"]}}));
  // Read back with a second request, so the comparison shows that the answer to the update is what
  // was really stored.
  const json stored = ok_json(api_.get("/api/tessorin/envelopes/" + id));
  EXPECT_EQ(stored, updated);
  EXPECT_EQ(stored["fields"], fields);
  // Signers are compared key by key and not as a whole, because the stored ones carry more than
  // was sent, such as the token hash. The fields above have no such additions and have to be equal
  // as whole values.
  for (std::size_t i = 0; i < signers.size(); ++i) {
    for (const auto& [key, value] : signers[i].items()) {
      EXPECT_EQ(stored["signers"][i][key], value) << i << " " << key;
    }
  }
  EXPECT_EQ(stored["auth_policy"], "guest_email_otp");
  EXPECT_EQ(stored["requested_level"], "qes");
  EXPECT_EQ(stored["provider_id"], "prov_quendrial_digital_id");
  EXPECT_EQ(stored["project_id"], project["id"]);
  EXPECT_EQ(stored["template_id"], tpl["id"]);
  EXPECT_EQ(stored["title"], "Lease 2027") << "a key left out changes nothing";
  // A field with nothing but an id does not have the shape of a field, and the answer is 422. A
  // template name made of blanks has the right shape but an unacceptable value, and got 400 above.
  EXPECT_EQ(api_.put("/api/tessorin/envelopes/" + id, {{"fields", {{{"id", "f"}}}}}).status, 422u);

  // The Adobe link is only composed here; the page opens it. The client id is encoded.
  auto link = ok_json(api_.post("/api/tessorin/providers/adobe/oauth-start",
                                {{"region_shard", "EU2"}, {"client_id", "app&id=1"}}));
  // The region is put into the host name in lower case, EU2 as eu2. The client id contains & and
  // =, which become %26 and %3D; left as they are, they would cut the value after "app" and start
  // another parameter called id.
  const std::string url = link["authorize_url"];
  EXPECT_TRUE(url.starts_with("https://secure.eu2.adobesign.com/public/oauth/v2?")) << url;
  EXPECT_NE(url.find("client_id=app%26id%3D1"), std::string::npos) << url;
  EXPECT_NE(url.find("state=qv_adobe_"), std::string::npos) << url;
  EXPECT_EQ(link["ok"], true);
  EXPECT_TRUE(link["redirect_uri"].get<std::string>().starts_with("https://")) << link;
  EXPECT_EQ(error_of(api_.post("/api/tessorin/providers/adobe/oauth-start",
                               {{"region_shard", ""}, {"client_id", " "}})),
            "Adobe Client ID megadása szükséges az OAuth folyamathoz.");

  // Signing on behalf of the second signer, with a named digital ID and name.
  auto digital_id =
      ok_json(api_.post("/api/tessorin/digital-ids/generate", {{"label", "Work ID"},
                                                               {"common_name", "Ceo Person"},
                                                               {"organization", ""},
                                                               {"email", "ceo@example.com"},
                                                               {"install_in_os_store", false}}));
  // A second digital ID, made after the one that will be used. With both in the store, only a
  // lookup by cert_id gives Work ID; taking the newest would give the other.
  ok_json(api_.post("/api/tessorin/digital-ids/generate",
                    {{"label", "Other ID"}, {"common_name", "Other"}}));
  // The request names the signer, the certificate and the name to show, so none of the route's own
  // choices apply. The first signer stays pending, which is why the envelope is only
  // partially_signed.
  auto signed_answer = ok_json(api_.post("/api/tessorin/envelopes/" + id + "/sign-local",
                                         {{"cert_id", digital_id["cert"]["id"]},
                                          {"signer_id", "sgn_2"},
                                          {"signer_name", "Ceo Signing"}}));
  EXPECT_EQ(signed_answer["ok"], true);
  EXPECT_TRUE(signed_answer["notes"].is_array());
  const json& after_sign = signed_answer["envelope"];
  EXPECT_EQ(after_sign["status"], "partially_signed");
  EXPECT_EQ(after_sign["signers"][0]["status"], "pending");
  EXPECT_EQ(after_sign["signers"][1]["status"], "signed");
  EXPECT_EQ(after_sign["signers"][1]["provider_used"], "Work ID");
  const auto signed_pdf = base::read_file(after_sign["local_signed_pdf_path"].get<std::string>());
  ASSERT_TRUE(signed_pdf);
  // The name sent with the request goes into the signature dictionary, not the signer's name in
  // the envelope (Ceo) or the certificate's common name (Ceo Person). It can be searched for in
  // the raw bytes because it stands there as plain text.
  EXPECT_NE(signed_pdf->find("/Name (Ceo Signing)"), std::string::npos);

  // Sending with every delivery method the view offers.
  const std::string channel = webhook_channel();
  auto sent = ok_json(api_.post(
      "/api/tessorin/envelopes/" + id + "/send",
      {{"delivery_methods", {"email_client", "murrowen", "draevolinth", "link_file", "qtsp"}},
       {"talk_channel_id", "chn_general"},
       {"connect_channel_id", channel},
       {"custom_message", "Kérlek írd alá."}}));
  EXPECT_EQ(sent["ok"], true);
  EXPECT_TRUE(sent["dispatch"]["message"].is_string()) << sent;
  // Each of the five methods has to be answered, also one that could not deliver: the loop asks
  // only that ok is a boolean and detail a string, not that each delivery succeeded.
  ASSERT_EQ(sent["delivery_results"].size(), 5u) << sent;
  for (const auto& result : sent["delivery_results"]) {
    EXPECT_TRUE(result["ok"].is_boolean()) << result;
    EXPECT_TRUE(result["detail"].is_string()) << result;
  }
  EXPECT_TRUE(sent["mailto_url"].get<std::string>().starts_with("mailto:me@example.com,"));
  EXPECT_FALSE(sent["archive_pdf_path"].get<std::string>().empty()) << sent;
  // The portal link carries the envelope's id and the policy guest_email_otp that the update
  // stored, so it shows that the send reads the changed envelope.
  EXPECT_NE(sent["sign_portal_url"].get<std::string>().find("/s/" + id + "?mode=guest_email_otp"),
            std::string::npos)
      << sent;

  // The external editor: an unknown envelope, and one whose document is gone.
  EXPECT_EQ(api_.post("/api/tessorin/rovuv/open-pdf", {{"envelope_id", "env_nope"}}).status, 404u);
  auto gone = ok_json(api_.post("/api/tessorin/envelopes", {{"title", "Gone"}}));
  // The envelope stays in the store while its file is deleted. The answer is therefore 400 with
  // the path, unlike the 404 for an envelope that does not exist.
  fs::remove(gone["local_pdf_path"].get<std::string>());
  auto missing = api_.post("/api/tessorin/rovuv/open-pdf", {{"envelope_id", gone["id"]}});
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(error_of(missing),
            "A PDF fájl nem található: " + gone["local_pdf_path"].get<std::string>());
}

// Faults mended earlier, checked through the routes with documents made by other programs (the
// test's own writer, qpdf, openssl) and judged by pdfsig and qpdf: damaged files are not signed;
// a signature made elsewhere with RSA is verified, not called broken; the field each signature
// gets has the name the report gives it. (A certification that allows no change is not signed
// over at all: esign_documents_test.cc.)
TEST_F(EsignRoutesTest, EarlierFaultsStayMendedForDocumentsMadeElsewhere) {
  // Puts a test document into the configuration folder. A failed write is recorded but does not
  // end the test here; the path is returned in any case, and the steps that use it then fail.
  auto write = [&](const std::string& name, std::string_view bytes) {
    const fs::path path = config_.path() / name;
    EXPECT_TRUE(base::write_file_atomic(path, bytes));
    return path;
  };
  // Makes an envelope with a single signer for the file, so one local signature completes it.
  // Creation has to succeed for the damaged files as well, since the refusal under test comes only
  // at signing.
  auto create = [&](const fs::path& source) {
    return ok_json(
        api_.post("/api/tessorin/envelopes",
                  {{"title", source.stem().string()},
                   {"source_uri", source.string()},
                   {"source_file_name", source.filename().string()},
                   {"signers", {{{"id", ""}, {"name", "Anna"}, {"email", "anna@example.com"}}}}}));
  };

  // Damaged files: refused by the signer, and by qpdf's check too.
  const fs::path plain =
      write("plain.pdf",
            sign::testing::unsigned_field_pdf({.page_extra = "/Contents 6 0 R",
                                               .extra_objects = {"<< /Length 26 >>\nstream\nBT /F1 "
                                                                 "12 Tf (Hello) Tj ET\nendstream"},
                                               .room = 16}));
  const fs::path good_path = config_.path() / "good.pdf";
  // Object streams are switched off and stream compression on, which gives a plain cross-reference
  // table and one compressed content stream. Both are needed below: the table for the wrong
  // offset, the compressed data for the garbled stream.
  auto rewritten = run("qpdf", {"--object-streams=disable", "--compress-streams=y", plain.string(),
                                good_path.string()});
  ASSERT_EQ(rewritten.exit_code, 0) << rewritten.stderr_text;
  const std::string good = *base::read_file(good_path);
  // Stops the test if nothing was compressed, since the edit of the stream is located from this
  // marker and would otherwise have no sensible place.
  ASSERT_NE(good.find("/FlateDecode"), std::string::npos) << good;
  std::string wrong_startxref = good;
  // The search runs from the end, because the last startxref is the one a reader uses. The word
  // and its line break are 10 characters, so number is the position of the first digit. The digits
  // up to the next line break are replaced by 9, an offset where no cross-reference table begins.
  const std::size_t number = wrong_startxref.rfind("startxref\n") + 10;
  wrong_startxref.replace(number, wrong_startxref.find('\n', number) - number, "9");
  std::string garbled = good;
  // Finds the first stream after the filter's name and skips the 7 characters of "stream" and its
  // line break to reach the compressed data. Six bytes are replaced by six letters, so the length
  // and all offsets stay right and only unpacking the data can reveal the damage.
  garbled.replace(garbled.find("stream\n", garbled.find("/FlateDecode")) + 7, 6, "garble");
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"truncated", good.substr(0, good.size() * 2 / 3)},
      {"wrong-startxref", wrong_startxref},
      {"garbled-stream", garbled}};
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    const fs::path path = write(name + ".pdf", bytes);
    // An independent judge agrees that the file is damaged, so the refusal below is not the
    // service being too strict.
    EXPECT_NE(run("qpdf", {"--check", path.string()}).exit_code, 0);
    auto envelope = create(path);
    const std::string id = envelope["id"];
    auto refused = api_.post("/api/tessorin/envelopes/" + id + "/sign-local", json::object());
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_NE(error_of(refused).find("A PDF szerkezete sérült, nem írható alá"), std::string::npos)
        << error_of(refused);
    // The envelope is still a draft without a signed copy, so a failed signing has moved neither
    // the status nor the recorded path.
    auto after = ok_json(api_.get("/api/tessorin/envelopes/" + id));
    EXPECT_EQ(after["status"], "draft");
    EXPECT_EQ(after["local_signed_pdf_path"], "");
  }

  // One document signed by openssl: how the PDF is built, which key and digest sign it, and
  // whether the service's verifier should accept it once countersigned. Empty options and an empty
  // signer stand for the helper's defaults.
  struct Signed {
    std::string name;
    sign::testing::OutsidePdfOptions options;
    sign::testing::OutsideSigner signer;
    bool valid_after_countersigning;
  };
  // The cases vary one thing each: RSA with SHA-512, an elliptic curve key with SHA-384, or a
  // certification. Permission 2 allows form filling and signing, so a second signature keeps such
  // a certification valid, whereas permission 1 would rule it out.
  const std::vector<Signed> cases = {
      {"rsa", {}, {}, true},
      {"rsa-sha512", {}, {"rsa-sha512", {"-newkey", "rsa:3072"}, {"-md", "sha512"}}, true},
      {"ec-p384",
       {},
       {"ec-p384", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384"}, {"-md", "sha384"}},
       true},
      {"certified-form-filling",
       {.catalog_extra = std::string(sign::testing::kDocMdpPerms),
        .signature_extra = sign::testing::doc_mdp_reference(2)},
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outside = sign::testing::sign_with_openssl(sign::testing::unsigned_field_pdf(c.options),
                                                    config_.path(), c.signer);
    ASSERT_TRUE(outside) << outside.error();
    const fs::path path = write(c.name + ".pdf", *outside);
    auto alone = run("pdfsig", {path.string()});
    ASSERT_EQ(count_of(alone.stdout_text, "Signature is Valid."), 1u) << alone.stdout_text;
    // Here the verify route gets the bytes themselves and no envelope, so the outside signature is
    // judged alone, before the service adds its own. A failure at this point concerns the foreign
    // algorithm and not the countersigning.
    auto verified_alone =
        ok_json(api_.post("/api/tessorin/verify", {{"pdf_base64", base::base64_encode(*outside)}}));
    EXPECT_EQ(verified_alone["valid_all"], true) << verified_alone;
    ASSERT_EQ(verified_alone["signature_count"], 1);
    EXPECT_EQ(verified_alone["signatures"][0]["signature_valid"], true);
    EXPECT_EQ(verified_alone["signatures"][0]["signer_cn"], "Outside Signer");

    const std::string id = create(path)["id"];
    auto signed_answer =
        ok_json(api_.post("/api/tessorin/envelopes/" + id + "/sign-local", json::object()));
    const fs::path signed_pdf =
        signed_answer["envelope"]["local_signed_pdf_path"].get<std::string>();
    const std::string bytes = *base::read_file(signed_pdf);
    EXPECT_TRUE(bytes.starts_with(*outside));
    auto pdfsig = run("pdfsig", {signed_pdf.string()});
    EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature is Valid."), 2u) << pdfsig.stdout_text;
    EXPECT_NE(pdfsig.stdout_text.find("Signature Field Name: Signature_2\n"), std::string::npos)
        << pdfsig.stdout_text;
    auto check = run("qpdf", {"--check", signed_pdf.string()});
    EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
    // The field's name as written in the file, next to pdfsig's report above and the verifier's
    // below. All three have to say Signature_2.
    EXPECT_NE(bytes.find("/FT /Sig /T (Signature_2)"), std::string::npos);

    auto verified = ok_json(api_.post("/api/tessorin/verify", {{"envelope_id", id}}));
    EXPECT_EQ(verified["valid_all"], c.valid_after_countersigning) << verified;
    ASSERT_EQ(verified["signature_count"], 2);
    // Digest and signature value are checked apart: the first says that the covered bytes are
    // unchanged, the second that the key really signed that digest. Looking at each entry names
    // the one at fault, which valid_all alone does not.
    for (const auto& item : verified["signatures"]) {
      EXPECT_EQ(item["digest_matches"], true) << item;
      EXPECT_EQ(item["signature_valid"], true) << item;
    }
    EXPECT_EQ(verified["signatures"][1]["field_name"], "Signature_2");
  }
}

// The hundred rows go out in one request, with names and addresses built from the index, so an
// envelope can be matched to its row: Partner 0 is the first id returned.
TEST_F(EsignRoutesTest, BulkSendOfAHundredRowsMakesAHundredDrafts) {
  json rows = json::array();
  for (int i = 0; i < 100; ++i) {
    rows.push_back({{"name", "Partner " + std::to_string(i)},
                    {"email", "p" + std::to_string(i) + "@example.com"},
                    {"variables", {{"projekt_nev", "P" + std::to_string(i)}}}});
  }
  auto result = ok_json(
      api_.post("/api/tessorin/bulk-send", {{"template_id", "tpl_nda_hu"}, {"rows", rows}}));
  EXPECT_EQ(result["created_count"], 100);
  EXPECT_TRUE(result["failed_rows"].empty());
  auto summary = ok_json(api_.get("/api/tessorin/envelopes/summary"));
  ASSERT_EQ(summary.size(), 100u);
  // The ids come back in row order and the summary runs the other way, so the last of the hundred
  // ids, index 99, is at the top of the summary.
  EXPECT_EQ(summary[0]["id"], result["envelope_ids"][99]) << "the newest first";
  for (const auto& row : summary) EXPECT_EQ(row["status"], "draft");
  auto first =
      ok_json(api_.get("/api/tessorin/envelopes/" + result["envelope_ids"][0].get<std::string>()));
  EXPECT_EQ(first["title"], "Titoktartási megállapodás (NDA) \u2014 Partner 0");
  EXPECT_EQ(first["signers"][0]["signing_mode"], "sole");
  // An unknown template is refused for the request as a whole, not reported row by row.
  EXPECT_EQ(api_.post("/api/tessorin/bulk-send", {{"template_id", "nope"}, {"rows", rows}}).status,
            404u);
}

// Bulk send skips a row without a name or e-mail with its number, fills the fixed placeholders
// before the row's variables, titles the document "<template> - <name>" and keeps an envelope
// whose document could not be written.
// A variable's value may hold the next variable's placeholders, and each one is filled in turn:
// a few kilobytes of values that nest three deep would make a document of gigabytes. A filled
// text past the largest document an envelope takes is refused (a bulk row alone, the rest go on)
// before it is made; nesting that stays small still fills.
TEST_F(EsignRoutesTest, AFilledTemplateCannotGrowPastTheDocumentLimit) {
  // The body is one placeholder and nothing else, so the size of the filled text depends only on
  // the variables sent with each request.
  auto tpl =
      ok_json(api_.post("/api/tessorin/templates", {{"name", "Nest"}, {"body_markdown", "{{a}}"}}));
  const std::string template_id = tpl["id"];
  // Builds a chain: a holds the placeholder of b, b that of c, and c plain letters, each repeated
  // copies times. The filled text therefore has copies cubed letters, while the request stays
  // small: for 410, a and b are 2,050 characters each and c is 410.
  auto nested = [](int copies) {
    std::string a, b;
    for (int i = 0; i < copies; ++i) {
      a += "{{b}}";
      b += "{{c}}";
    }
    return json{{"a", a}, {"b", b}, {"c", std::string(copies, 'Q')}};
  };
  // 64 MiB is 67,108,864 bytes. With this chain 406 copies would stay below it (66,923,416
  // letters) and 407 would pass it (67,419,143), so the 410 used below is just over the line.
  const std::string too_large = "A kitöltött sablon szövege túl nagy (legfeljebb 64 MiB).";
  const fs::path store_file = sign::store::tessorin_store_path(store_dir());

  // 410 copies three deep are 68,921,000 letters; 3 copies are 27.
  auto refused =
      api_.post("/api/tessorin/envelopes",
                {{"title", "Nest"}, {"template_id", template_id}, {"template_vars", nested(410)}});
  // Only the first 200 characters of the answer are printed, so that a document returned by
  // mistake does not flood the test's output.
  EXPECT_EQ(refused.status, 400u) << refused.body.substr(0, 200);
  EXPECT_EQ(error_of(refused), too_large);
  auto made = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "Nest"}, {"template_id", template_id}, {"template_vars", nested(3)}}));
  const auto small = base::read_file(made["local_pdf_path"].get<std::string>());
  ASSERT_TRUE(small);
  // The parentheses are the delimiters of a PDF string, so the match means exactly 27 letters and
  // not 27 out of a longer run.
  EXPECT_NE(small->find("(" + std::string(27, 'Q') + ")"), std::string::npos);

  // The row that is too large comes first on purpose: the small one after it can only be made if
  // the failure ends that row and not the request. Rows are numbered from 1 in the messages, hence
  // #1.
  auto bulk = ok_json(api_.post(
      "/api/tessorin/bulk-send",
      {{"template_id", template_id},
       {"rows",
        {{{"name", "Big"}, {"email", "big@example.com"}, {"variables", nested(410)}},
         {{"name", "Small"}, {"email", "small@example.com"}, {"variables", nested(3)}}}}}));
  EXPECT_EQ(bulk["created_count"], 1);
  EXPECT_EQ(bulk["failed_rows"], json::array({"#1: " + too_large}));
  const json listed = ok_json(api_.get("/api/tessorin/envelopes/summary"));
  EXPECT_EQ(listed.size(), 2u) << "one made directly, one by the bulk send";
  EXPECT_TRUE(fs::exists(store_file));
}

TEST_F(EsignRoutesTest, BulkSendSkipsBlankRowsAndKeepsGoingAfterAFailedWrite) {
  // The body mixes both kinds of line ending and closes with one. The expected document has three
  // lines, so the carriage return must not stay in the text and the final line break must not add
  // an empty line.
  auto tpl = ok_json(api_.post(
      "/api/tessorin/templates",
      {{"name", "Bulk"},
       {"body_markdown", "Name: {{alairo_nev}}\r\nMail: {{alairo_email}}\n{{ref}} {{p}}\n"}}));
  const std::string template_id = tpl["id"];
  // The variables try to get in the way: alairo_nev offers another name, which must lose to the
  // row's own, and ref brings the text {{alairo_nev}} in again. That name has been filled in by
  // then, so the text stays in the document as it is. For row 1 the last line is "{{alairo_nev}}
  // 1".
  auto row = [](int i) {
    return json{{"name", "Partner " + std::to_string(i)},
                {"email", "p" + std::to_string(i) + "@example.com"},
                {"variables",
                 {{"alairo_nev", "not me"}, {"ref", "{{alairo_nev}}"}, {"p", std::to_string(i)}}}};
  };
  // Builds the expected document with the same PDF writer, so the test can compare whole files;
  // this needs the writer to give the same bytes for the same text. The title inside the PDF has a
  // plain hyphen, while the envelope's title has a long dash.
  auto expected_pdf = [](int i) {
    const std::string name = "Partner " + std::to_string(i);
    return sign::build_minimal_pdf("Bulk - " + name,
                                   {"Name: " + name, "Mail: p" + std::to_string(i) + "@example.com",
                                    "{{alairo_nev}} " + std::to_string(i)});
  };
  auto envelope_of = [&](const json& id) {
    return ok_json(api_.get("/api/tessorin/envelopes/" + id.get<std::string>()));
  };

  // The archive folder cannot be made: both envelopes are still created, without a document.
  const fs::path archive = updater_base_dir(store_dir()) / "TessorinSync" / "Tessorin";
  // The parent has to exist before a plain file can be put where the archive folder belongs. No
  // folder can be made below a file, so each document write fails while the store, which lies
  // elsewhere, can still be saved.
  fs::create_directories(archive.parent_path());
  ASSERT_TRUE(base::write_file_atomic(archive, "not a folder"));
  auto unwritten = ok_json(api_.post("/api/tessorin/bulk-send",
                                     {{"template_id", template_id}, {"rows", {row(1), row(2)}}}));
  EXPECT_EQ(unwritten["created_count"], 2);
  EXPECT_EQ(unwritten["failed_rows"], json::array());
  ASSERT_EQ(unwritten["envelope_ids"].size(), 2u);
  // The envelope records the path its document was meant to have, one folder below the archive,
  // although no file is there.
  for (const auto& id : unwritten["envelope_ids"]) {
    const fs::path source = envelope_of(id)["local_pdf_path"].get<std::string>();
    EXPECT_EQ(source.parent_path().parent_path(), archive);
    EXPECT_FALSE(fs::exists(source));
  }
  // Takes the obstacle away; otherwise the hundred rows below would have no documents to compare.
  fs::remove(archive);

  json rows = json::array();
  std::vector<std::string> expected_failed;
  // Spoils rows 7, 27, 47, 67 and 87. Rows 7, 47 and 87 also satisfy i % 40 == 7 and lose their
  // name, 27 and 67 lose their address. Row 87 gets an empty text and the others only blanks and a
  // tab, so both forms of emptiness are covered for names.
  for (int i = 1; i <= 100; ++i) {
    json r = row(i);
    if (i % 20 == 7) {
      r[i % 40 == 7 ? "name" : "email"] = i == 87 ? "" : " \t ";
      expected_failed.push_back("#" + std::to_string(i) + ": hiányzó név vagy e-mail");
    }
    rows.push_back(std::move(r));
  }
  ASSERT_EQ(expected_failed.size(), 5u);
  auto result =
      ok_json(api_.post("/api/tessorin/bulk-send", {{"template_id", template_id}, {"rows", rows}}));
  EXPECT_EQ(result["created_count"], 95);
  EXPECT_EQ(result["failed_rows"], json(expected_failed));
  ASSERT_EQ(result["envelope_ids"].size(), 95u);
  auto summary = ok_json(api_.get("/api/tessorin/envelopes/summary"));
  // 95 from this request and the two envelopes made earlier without a document.
  EXPECT_EQ(summary.size(), 97u);
  EXPECT_EQ(summary[0]["id"], result["envelope_ids"][94]) << "the newest first";

  // The first envelope is row 1's, the seventh row 8's (row 7 was skipped).
  for (const auto& [position, row_number] : {std::pair{0, 1}, std::pair{6, 8}}) {
    // The position counts created envelopes and the row number counts the rows sent. They drift
    // apart by one more at each skipped row, so a mix-up of the two would show at the second pair.
    auto envelope = envelope_of(result["envelope_ids"][position]);
    const std::string name = "Partner " + std::to_string(row_number);
    EXPECT_EQ(envelope["title"], "Bulk \u2014 " + name);
    EXPECT_EQ(envelope["signers"][0]["name"], name);
    const auto source = base::read_file(envelope["local_pdf_path"].get<std::string>());
    ASSERT_TRUE(source);
    EXPECT_EQ(*source, expected_pdf(row_number));
    auto check = run("qpdf", {"--check", envelope["local_pdf_path"].get<std::string>()});
    EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
  }
}

// Void and remind: an unknown action of a known envelope is refused, each action leaves one
// audit entry naming it and the status after it, and only a void is logged on the contacts.
TEST_F(EsignRoutesTest, VoidAndRemindRecordTheirActions) {
  auto person = ok_json(api_.post("/api/contacts", {{"name", "Anna Signer"}}));
  const std::string contact_id = person["id"];
  auto envelope = ok_json(api_.post("/api/tessorin/envelopes", {{"title", "Offer"},
                                                                {"signers",
                                                                 {{{"id", ""},
                                                                   {"name", "Anna"},
                                                                   {"email", "anna@example.com"},
                                                                   {"contact_id", contact_id}}}}}));
  const std::string id = envelope["id"];
  const std::string base = "/api/tessorin/envelopes/" + id + "/action/";
  auto vault = api_.state().vault.clone();
  // Reads the contact's entries anew on each call. When the read fails, the failure is recorded
  // and an empty list returned, so the caller's size check fails too instead of reading a bad
  // result.
  auto contact_log = [&] {
    auto logged = vault::list_contact_interactions(vault, "person", contact_id);
    EXPECT_TRUE(logged) << logged.error();
    return logged ? *logged : std::vector<vault::ContactInteractionDto>{};
  };
  // Collects the details of one action on this envelope, in the order of the audit chain.
  // Filtering by envelope and action leaves out the entry for its creation.
  auto audit_of = [&](const std::string& action) {
    std::vector<std::string> details;
    const json state = ok_json(api_.get("/api/tessorin/state"));
    for (const auto& entry : state["store"]["audit_chain"]) {
      if (entry["envelope_id"] == id && entry["action"] == action)
        details.push_back(entry["details"]);
    }
    return details;
  };

  // The names of actions are compared exactly: Remind and VOID are refused although both exist in
  // lower case.
  for (const char* action : {"Remind", "VOID", "sign"}) {
    SCOPED_TRACE(action);
    auto refused = api_.post(base + action, json::object());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(error_of(refused), "Ismeretlen Tessorin művelet");
  }
  // Neither the envelope nor the action exists here, and the answer is 404. The envelope is
  // therefore looked up before the action is judged.
  EXPECT_EQ(api_.post("/api/tessorin/envelopes/env_nope/action/sign", json::object()).status, 404u);

  auto reminded = ok_json(api_.post(base + "remind", json::object()));
  EXPECT_EQ(reminded["status"], "draft");
  EXPECT_EQ(reminded["reminder_count"], 1);
  // One reading of the clock serves both stamps, so a reminder counts as a change of the envelope
  // made at that very moment.
  EXPECT_EQ(reminded["last_reminded_at_ms"], reminded["updated_at_ms"]);
  EXPECT_EQ(audit_of("envelope_remind"), (std::vector<std::string>{"status=draft"}));
  EXPECT_TRUE(contact_log().empty()) << "a reminder is not logged on the contacts";

  EXPECT_EQ(ok_json(api_.post(base + "void", json::object()))["status"], "voided");
  // Voiding a voided envelope is accepted and recorded again, which is why two audit entries and
  // two contact entries follow.
  EXPECT_EQ(ok_json(api_.post(base + "void", json::object()))["status"], "voided");
  EXPECT_EQ(audit_of("envelope_void"),
            (std::vector<std::string>{"status=voided", "status=voided"}));
  const auto logged = contact_log();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].subject.find("Visszavonva"), std::string::npos) << logged[0].subject;
  auto state = ok_json(api_.get("/api/tessorin/state"));
  EXPECT_EQ(state["audit_chain_valid"], true);
}

// A completed or voided envelope keeps the document its signers signed or were asked to sign:
// an upload is refused and leaves the store file and the document as they were.
TEST_F(EsignRoutesTest, AClosedEnvelopeKeepsItsDocument) {
  struct Case {
    const char* closing;  // the route that closes the envelope
    const char* status;
  };
  // Signing closes the envelope because it has one signer only; with two it would be
  // partially_signed and the first case would not reach a closed state.
  for (const Case& c : {Case{"sign-local", "completed"}, Case{"action/void", "voided"}}) {
    SCOPED_TRACE(c.closing);
    const std::string id = lease_envelope()["id"];
    const std::string path = "/api/tessorin/envelopes/" + id;
    auto closed = ok_json(api_.post(path + "/" + c.closing, json::object()));
    // The signing route wraps the envelope in its answer, the action route answers with the
    // envelope itself. The reference points into closed, which has to outlive it.
    const json& envelope = closed.contains("envelope") ? closed["envelope"] : closed;
    ASSERT_EQ(envelope["status"], c.status);
    const fs::path store_file = sign::store::tessorin_store_path(store_dir());
    const auto before = base::read_file(store_file);
    ASSERT_TRUE(before);
    const fs::path source = envelope["local_pdf_path"].get<std::string>();
    // Only the source is compared. It has to stay as it was even when a signed copy lies beside
    // it, as in the first case.
    const std::string source_bytes = *base::read_file(source);

    auto refused =
        api_.post(path + "/upload-pdf",
                  {{"file_name", "other.pdf"},
                   {"pdf_base64", base::base64_encode(sign::build_minimal_pdf("X", {"Rent: 1"}))}});
    EXPECT_EQ(refused.status, 409u) << refused.body;
    EXPECT_EQ(error_of(refused),
              "A lezárt vagy visszavont boríték dokumentuma már nem cserélhető.");
    EXPECT_EQ(*base::read_file(store_file), *before);
    EXPECT_EQ(*base::read_file(source), source_bytes);
    // Signing is refused as well, but with 400, where the upload got 409. The two refusals have
    // texts of their own, so neither can stand in for the other.
    auto signing = api_.post(path + "/sign-local", json::object());
    EXPECT_EQ(signing.status, 400u) << signing.body;
    EXPECT_EQ(error_of(signing), "A lezárt vagy visszavont boríték már nem írható alá.");
  }
}

// A voided envelope sends no invitation: the refusal comes before any delivery goes out.
TEST_F(EsignRoutesTest, AVoidedEnvelopeReachesNoSigner) {
  const std::string channel = webhook_channel();
  const std::string path = "/api/tessorin/envelopes/" + lease_envelope()["id"].get<std::string>();
  ASSERT_EQ(ok_json(api_.post(path + "/action/void", json::object()))["status"], "voided");
  // Delivery goes through the connector alone, because its loopback server records what it
  // receives: an invitation sent before the change of status is refused would be caught there.
  auto refused = api_.post(
      path + "/send", {{"delivery_methods", {"draevolinth"}}, {"connect_channel_id", channel}});
  EXPECT_EQ(refused.status, 400u) << refused.body;
  EXPECT_EQ(error_of(refused), "Érvénytelen Tessorin állapotátmenet: 'voided' -> 'sent'");
  // The text after the shift operator is evaluated only when the check fails, that is when there
  // is a first request to show. Taking the front of an empty list would be undefined.
  EXPECT_TRUE(captured().empty()) << captured().front();
  EXPECT_EQ(ok_json(api_.get(path))["status"], "voided");
}

// A closed envelope asks nobody to sign: a reminder is counted, but no message carries its
// document out again.
TEST_F(EsignRoutesTest, AReminderOfAClosedEnvelopeReachesNoSigner) {
  const std::string channel = webhook_channel();
  // Reminders take their channel from the settings and not from the request, so the channel has to
  // be stored before the first reminder.
  ok_json(api_.put("/api/tessorin/reminder-settings", {{"connect_channel_id", channel}}));
  const std::string path = "/api/tessorin/envelopes/" + lease_envelope()["id"].get<std::string>();
  ok_json(api_.post(path + "/action/remind", json::object()));
  // The control for the check at the end: it shows that the settings and the channel work, so the
  // unchanged count after the second reminder is due to the voided status.
  ASSERT_EQ(captured().size(), 1u) << "an open envelope's reminder goes out";
  ASSERT_EQ(ok_json(api_.post(path + "/action/void", json::object()))["status"], "voided");
  auto reminded = ok_json(api_.post(path + "/action/remind", json::object()));
  EXPECT_EQ(reminded["status"], "voided");
  EXPECT_EQ(reminded["reminder_count"], 2);
  EXPECT_EQ(captured().size(), 1u) << captured().back();
}

// Who signed is the service's record from the start: a new envelope's signers cannot arrive
// signed, and an update cannot drop one who signed; signing again (the studio's re-sign) adds a
// signature on the signed copy.
TEST_F(EsignRoutesTest, WhoSignedStaysOnRecord) {
  // The first signer arrives with each mark of a completed signature, the second with none. After
  // creation both have to look alike: pending, with the three marks null.
  auto made =
      ok_json(api_.post("/api/tessorin/envelopes",
                        {{"title", "Lease"},
                         {"source_uri", make_pdf("pair.pdf", {"Rent: 500"})},
                         {"signers",
                          {{{"id", ""},
                            {"name", "Anna"},
                            {"email", "anna@example.com"},
                            {"status", "signed"},
                            {"signed_at_ms", 5},
                            {"signature_level_applied", "qes"},
                            {"provider_used", "forged"}},
                           {{"id", ""}, {"name", "Bela"}, {"email", "bela@example.com"}}}}}));
  for (const json& signer : made["signers"]) {
    SCOPED_TRACE(signer.dump());
    EXPECT_EQ(signer["status"], "pending");
    EXPECT_TRUE(signer["signed_at_ms"].is_null());
    EXPECT_TRUE(signer["signature_level_applied"].is_null());
    EXPECT_TRUE(signer["provider_used"].is_null());
  }
  const std::string path = "/api/tessorin/envelopes/" + made["id"].get<std::string>();
  auto first = ok_json(api_.post(path + "/sign-local", {{"signer_id", "sgn_1"}}));
  ASSERT_EQ(first["envelope"]["status"], "partially_signed");

  // The same signer signs a second time. The status does not advance, since the other signer is
  // still pending, but the digest changes because one more signature has been appended.
  auto again = ok_json(api_.post(path + "/sign-local", {{"signer_id", "sgn_1"}}));
  EXPECT_EQ(again["envelope"]["status"], "partially_signed");
  EXPECT_NE(again["envelope"]["signed_sha256"], first["envelope"]["signed_sha256"]);

  const fs::path store_file = sign::store::tessorin_store_path(store_dir());
  const auto before = base::read_file(store_file);
  ASSERT_TRUE(before);
  json signers = again["envelope"]["signers"];
  // Two ways to lose the signed signer: an empty list, and a list with just the second signer.
  // Both are refused, naming sgn_1, and the store file stays identical to the byte.
  for (const json& kept : {json::array(), json::array({signers[1]})}) {
    SCOPED_TRACE(kept.dump());
    auto dropped = api_.put(path, {{"signers", kept}});
    EXPECT_EQ(dropped.status, 409u) << dropped.body;
    EXPECT_EQ(error_of(dropped), "Aláírt szereplő nem vehető ki a borítékból: sgn_1");
    EXPECT_EQ(*base::read_file(store_file), *before);
  }
  signers[1]["name"] = "Bela B.";
  // The same kind of update passes when the signed signer is in the list, so it is the removal
  // that is refused and not any change of signers after a signature.
  EXPECT_EQ(ok_json(api_.put(path, {{"signers", signers}}))["signers"][1]["name"], "Bela B.");
  // No signer is named, and the envelope becomes completed: the signature goes to the one still
  // pending. The repeated signature was therefore not counted as the second signer's.
  auto last = ok_json(api_.post(path + "/sign-local", json::object()));
  EXPECT_EQ(last["envelope"]["status"], "completed");
  EXPECT_EQ(last["envelope"]["signers"][0]["status"], "signed");
}

// One who has signed stays who they signed as: an update may change those still to sign, and a
// signed signer's name (a misspelling put right), but not the address, account, role or capacity
// of a signer who has signed, so the envelope and the audit certificates made later name the
// person the signature was made for.
TEST_F(EsignRoutesTest, ASignerWhoSignedKeepsWhoTheySignedAs) {
  auto made = ok_json(api_.post(
      "/api/tessorin/envelopes",
      {{"title", "Lease"},
       {"source_uri", make_pdf("identity.pdf", {"Rent: 500"})},
       {"signers",
        {{{"id", ""}, {"name", "Anna"}, {"email", "anna@example.com"}, {"quendrial_sub", "sub-a"}},
         {{"id", ""}, {"name", "Bela"}, {"email", "bela@example.com"}}}}}));
  const std::string path = "/api/tessorin/envelopes/" + made["id"].get<std::string>();
  auto first = ok_json(api_.post(path + "/sign-local", {{"signer_id", "sgn_1"}}));
  // A copy of the signer as recorded at the signature. The values in it are what the update below
  // must not be able to replace.
  const json anna = first["envelope"]["signers"][0];
  ASSERT_EQ(anna["status"], "signed");

  json signers = first["envelope"]["signers"];
  // The four properties are sent together in one update. It is answered with 200 and the old
  // values are kept silently, unlike dropping a signed signer, which is refused with 409.
  const std::pair<const char*, json> changes[] = {
      {"email", "mallory@example.net"},
      {"quendrial_sub", "sub-m"},
      {"role", "observer"},
      {"legal_capacity", "company"},
  };
  for (const auto& [key, value] : changes) signers[0][key] = value;
  // Two changes in the same list that do have to go through: the signed signer's name and the
  // pending signer's address. They show that the protection works property by property and does
  // not discard the whole list.
  signers[0]["name"] = "Anna K.";
  signers[1]["email"] = "bela.b@example.com";
  auto updated = ok_json(api_.put(path, {{"signers", signers}}));
  for (const auto& [key, value] : changes) {
    SCOPED_TRACE(key);
    EXPECT_EQ(updated["signers"][0][key], anna[key]);
  }
  EXPECT_EQ(updated["signers"][0]["name"], "Anna K.");
  EXPECT_EQ(updated["signers"][0]["status"], "signed");
  EXPECT_EQ(updated["signers"][1]["email"], "bela.b@example.com");

  auto last = ok_json(api_.post(path + "/sign-local", {{"signer_id", "sgn_2"}}));
  ASSERT_EQ(last["envelope"]["status"], "completed");
  const auto certificate =
      base::read_file(last["envelope"]["local_audit_pdf_path"].get<std::string>());
  ASSERT_TRUE(certificate);
  // The certificate made after the update joins the corrected name with the address recorded at
  // the signature, and the role is still Signer and not the observer that was sent.
  EXPECT_NE(certificate->find("Anna K. <anna@example.com> [Signer]"), std::string::npos);
  EXPECT_EQ(certificate->find("mallory@example.net"), std::string::npos);
}

// The document routes name what failed: a document that is not there, a copy that cannot be
// filed (nothing is saved then).
TEST_F(EsignRoutesTest, DocumentRoutesAnswerTheirFailures) {
  const json lease = lease_envelope();
  const std::string path = "/api/tessorin/envelopes/" + lease["id"].get<std::string>();
  const fs::path source = lease["local_pdf_path"].get<std::string>();
  ASSERT_TRUE(fs::remove(source));
  auto missing = api_.get(path + "/pdf");
  EXPECT_EQ(missing.status, 404u) << missing.body;
  // The message gives the path and then the reason from the file system. Only the part up to the
  // colon is compared, since the reason depends on the platform.
  EXPECT_TRUE(error_of(missing).starts_with("PDF nem található (" + source.string() + "): "))
      << missing.body;

  // A folder now has the name the document is to be saved under. A file cannot replace a folder,
  // so filing the copy fails although the uploaded PDF itself is sound.
  ASSERT_TRUE(fs::create_directory(source));  // in the way of the new copy
  auto upload = api_.post(
      path + "/upload-pdf",
      {{"file_name", "new.pdf"},
       {"pdf_base64", base::base64_encode(sign::build_minimal_pdf("New", {"Rent: 600"}))}});
  EXPECT_EQ(upload.status, 500u) << upload.body;
  EXPECT_TRUE(error_of(upload).starts_with("PDF mentési hiba: ")) << upload.body;
  // The name and digest in the record still describe the earlier document, so a failed filing has
  // not been written to the store.
  auto kept = ok_json(api_.get(path));
  EXPECT_EQ(kept["source_file_name"], "lease.pdf");
  EXPECT_EQ(kept["source_sha256"], lease["source_sha256"]);
}

// An uploaded document replaces the envelope's only once the store that records its digest is
// saved: a store that cannot be written (here its temporary file is blocked by a folder; a full
// disk does the same) keeps the old document beside the old record, so the envelope still signs.
TEST_F(EsignRoutesTest, AnUploadWhoseStoreIsNotSavedKeepsTheDocument) {
  const json lease = lease_envelope();
  const std::string path = "/api/tessorin/envelopes/" + lease["id"].get<std::string>();
  const fs::path source = lease["local_pdf_path"].get<std::string>();
  const std::string before = *base::read_file(source);
  const fs::path store_file = sign::store::tessorin_store_path(store_dir());
  // Turns the extension .json of the store file into .json.tmp, the name the store is written
  // under before it replaces the old file. A folder with that name makes the save fail while the
  // store can still be read.
  const fs::path blocker = fs::path(store_file).replace_extension("json.tmp");
  ASSERT_TRUE(fs::create_directory(blocker));

  auto upload = api_.post(
      path + "/upload-pdf",
      {{"file_name", "new.pdf"},
       {"pdf_base64", base::base64_encode(sign::build_minimal_pdf("New", {"Rent: 600"}))}});
  EXPECT_EQ(upload.status, 500u) << upload.body;
  EXPECT_EQ(*base::read_file(source), before) << "the document was replaced without its record";
  // Lists the envelope's folder to see that nothing is left beside the document, such as a
  // half-finished copy of the upload.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(source.parent_path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"source.pdf"});

  ASSERT_TRUE(fs::remove(blocker));
  auto kept = ok_json(api_.get(path));
  EXPECT_EQ(kept["source_sha256"], lease["source_sha256"]);
  EXPECT_EQ(kept["source_file_name"], "lease.pdf");
  // Signing compares the document with the recorded digest first, so success here proves that file
  // and record still belong together. With one signer the envelope is then completed.
  auto signed_answer = ok_json(api_.post(path + "/sign-local", json::object()));
  EXPECT_EQ(signed_answer["envelope"]["status"], "completed");
}

// A signature whose store is not saved (its temporary file blocked by a folder, as a full disk
// would) leaves the signed copy, the audit certificate and the manifest as the saved store knows
// them: the envelope still signs afterwards, on the copy its record vouches for.
TEST_F(EsignRoutesTest, ASignatureWhoseStoreIsNotSavedKeepsTheSignedCopy) {
  // Three signers, so that saving can fail both before the first signature and after it, with one
  // signer left over to complete the envelope in an undisturbed run.
  auto made =
      ok_json(api_.post("/api/tessorin/envelopes",
                        {{"title", "Lease"},
                         {"source_uri", make_pdf("kept.pdf", {"Rent: 500"})},
                         {"source_file_name", "kept.pdf"},
                         {"signers",
                          {{{"id", ""}, {"name", "Anna"}, {"email", "anna@example.com"}},
                           {{"id", ""}, {"name", "Bela"}, {"email", "bela@example.com"}},
                           {{"id", ""}, {"name", "Cili"}, {"email", "cili@example.com"}}}}}));
  const std::string path = "/api/tessorin/envelopes/" + made["id"].get<std::string>();
  const fs::path folder = fs::path(made["local_pdf_path"].get<std::string>()).parent_path();
  const fs::path store_file = sign::store::tessorin_store_path(store_dir());
  const fs::path blocker = fs::path(store_file).replace_extension("json.tmp");
  // The whole folder as a map from file name to contents. Comparing two of them finds files that
  // were added, removed or changed. It expects plain files only, since a folder inside could not
  // be read.
  auto files = [&] {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      found[entry.path().filename().string()] = *base::read_file(entry.path());
    }
    return found;
  };
  // Before any signature, and after the first one: each time the next run is not saved.
  for (const char* signer : {"sgn_1", "sgn_2"}) {
    SCOPED_TRACE(signer);
    // In the first round this is the folder before any signature. In the second it also holds what
    // the first signature produced, so a failed run may not replace those files with newer ones
    // either.
    const auto before = files();
    const json recorded = ok_json(api_.get(path));
    ASSERT_TRUE(fs::create_directory(blocker));
    auto refused = api_.post(path + "/sign-local", {{"signer_id", signer}});
    EXPECT_EQ(refused.status, 500u) << refused.body;
    EXPECT_EQ(files(), before) << "the archive changed without its record";
    ASSERT_TRUE(fs::remove(blocker));
    EXPECT_EQ(ok_json(api_.get(path)), recorded);

    // The same signer again, now with the store writable. This works only if the failed run left
    // the document and its recorded digest in agreement.
    auto signed_answer = ok_json(api_.post(path + "/sign-local", {{"signer_id", signer}}));
    // The signer is a plain character pointer, so one side is made a std::string to compare the
    // text; two pointers would be compared by address. sgn_1 is at index 0 and sgn_2 at index 1.
    EXPECT_EQ(
        signed_answer["envelope"]["signers"][signer == std::string("sgn_1") ? 0 : 1]["status"],
        "signed");
  }
  auto last = ok_json(api_.post(path + "/sign-local", {{"signer_id", "sgn_3"}}));
  ASSERT_EQ(last["envelope"]["status"], "completed");
  const auto signed_bytes =
      base::read_file(last["envelope"]["local_signed_pdf_path"].get<std::string>());
  ASSERT_TRUE(signed_bytes);
  // The digest is calculated here from the file on disk, so after two failed runs the record still
  // describes the copy that is really there.
  EXPECT_EQ(esign::sha256_hex(*signed_bytes), last["envelope"]["signed_sha256"]);
}

// A signer list sent in an update cannot record a signature: who signed, when and how stays the
// service's record.
TEST_F(EsignRoutesTest, AnUpdateCannotSignForASigner) {
  auto made =
      ok_json(api_.post("/api/tessorin/envelopes",
                        {{"title", "Lease"},
                         {"source_uri", make_pdf("two.pdf", {"Rent: 500"})},
                         {"source_file_name", "two.pdf"},
                         {"signers",
                          {{{"id", ""}, {"name", "Anna"}, {"email", "anna@example.com"}},
                           {{"id", ""}, {"name", "Bela"}, {"email", "bela@example.com"}}}}}));
  const std::string path = "/api/tessorin/envelopes/" + made["id"].get<std::string>();
  auto first = ok_json(api_.post(path + "/sign-local", {{"signer_id", "sgn_1"}}));
  const json anna = first["envelope"]["signers"][0];
  ASSERT_EQ(anna["status"], "signed");

  // Starts from the signers as the service returned them and tampers in three ways: the signed one
  // is set back to pending, the pending one is marked as signed, and a new one arrives already
  // signed.
  json signers = first["envelope"]["signers"];
  signers[0]["status"] = "pending";
  signers[0]["signed_at_ms"] = nullptr;
  signers[0]["name"] = "Anna K.";
  signers[1]["status"] = "signed";
  signers[1]["signed_at_ms"] = 5;
  signers[1]["signature_level_applied"] = "qes";
  signers.push_back({{"id", "sgn_3"},
                     {"name", "Cecil"},
                     {"email", "cecil@example.com"},
                     {"status", "signed"},
                     {"signed_at_ms", 7},
                     {"provider_used", "forged"}});
  auto updated = ok_json(api_.put(path, {{"signers", signers}}));
  const json& kept = updated["signers"];
  ASSERT_EQ(kept.size(), 3u);
  // The update as a whole is accepted. The name changes, while status, time and token hash of the
  // signed signer keep the recorded values.
  EXPECT_EQ(kept[0]["name"], "Anna K.");
  EXPECT_EQ(kept[0]["status"], "signed");
  EXPECT_EQ(kept[0]["signed_at_ms"], anna["signed_at_ms"]);
  EXPECT_EQ(kept[0]["token_hash_sha256"], anna["token_hash_sha256"]);
  // The second signer existed before and the third came with this update, yet both end as pending
  // with empty marks. A signature claimed in the list is dropped in either case.
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kept[i]["status"], "pending");
    EXPECT_TRUE(kept[i]["signed_at_ms"].is_null());
    EXPECT_TRUE(kept[i]["signature_level_applied"].is_null());
    EXPECT_TRUE(kept[i]["provider_used"].is_null());
  }
  // One of three has signed, so the envelope remains partially_signed; the claimed signatures
  // would have completed it.
  EXPECT_EQ(updated["status"], "partially_signed");
}

// The same credential is looked for in each place it could leak to: the store file, the answer to
// the request that brought it, and the state the page loads. None may contain the plain text.
TEST_F(EsignRoutesTest, ProviderCredentialsStayInTheVault) {
  auto stored =
      ok_json(api_.post("/api/tessorin/providers", {{"id", "prov_odoo_sign"},
                                                    {"kind", "odoo_sign"},
                                                    {"display_name", "Odoo"},
                                                    {"enabled", true},
                                                    {"gdpr_external_opt_in", true},
                                                    {"priority_rank", 10},
                                                    {"base_url", "https://odoo.example.com"},
                                                    {"api_secret_plaintext", "very-secret-key"}}));
  EXPECT_EQ(stored["has_secret"], true);
  EXPECT_EQ(stored["secret_storage_mode"], "device_sealed");  // the vault is locked in the test
  const auto file = base::read_file(sign::store::tessorin_store_path(store_dir()));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find("very-secret-key"), std::string::npos);
  EXPECT_EQ(stored.dump().find("very-secret-key"), std::string::npos);
  auto state = ok_json(api_.get("/api/tessorin/state"));
  EXPECT_EQ(state.dump().find("very-secret-key"), std::string::npos);
  // The test adds one provider and the others are there without it. Both the total and the
  // position 9 depend on that list, so a change to it has to be followed here.
  EXPECT_EQ(state["store"]["providers"].size(), 11u);
  EXPECT_EQ(state["store"]["providers"][9]["display_name"], "Odoo");

  // An envelope on that provider sends (the secret is read back and found).
  auto envelope = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "Odoo deal"},
                 {"provider_id", stored["id"]},
                 {"provider_kind", "odoo_sign"},
                 {"signers", {{{"id", "s1"}, {"name", "A"}, {"email", "a@example.com"}}}}}));
  // The body is empty, so no way of delivery is chosen and only the provider's own dispatch
  // remains, with a status of its own, sent_odoo.
  auto sent = ok_json(api_.post(
      "/api/tessorin/envelopes/" + envelope["id"].get<std::string>() + "/send", json::object()));
  EXPECT_EQ(sent["dispatch"]["provider_status"], "sent_odoo");

  // This provider is enabled without the opt-in, the address and the credential that the accepted
  // one above had.
  auto refused = api_.post("/api/tessorin/providers",
                           {{"kind", "adobe_sign"}, {"display_name", "Adobe"}, {"enabled", true}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(ok_json(api_.del("/api/tessorin/providers/" + stored["id"].get<std::string>()))["ok"],
            true);
  // Deleting a second time gives 404, which shows that the first delete removed the entry.
  EXPECT_EQ(api_.del("/api/tessorin/providers/" + stored["id"].get<std::string>()).status, 404u);
}

// A new credential that cannot be stored leaves the provider the one it has (it was deleted
// before the new one was tried, so the provider named a key that was gone); one that is stored
// replaces it, and the old one is deleted then.
TEST_F(EsignRoutesTest, AProviderKeepsItsCredentialUntilANewOneIsStored) {
  // The id stays the same in each body, so posting it again changes one provider and does not add
  // another. Only the credential differs.
  auto provider = [](std::string_view key) {
    return json{{"id", "prov_odoo_sign"},
                {"kind", "odoo_sign"},
                {"display_name", "Odoo"},
                {"enabled", true},
                {"priority_rank", 10},
                {"base_url", "https://odoo.example.com"},
                {"api_secret_plaintext", std::string(key)}};
  };
  vault::VaultManager& vault = api_.state().vault;
  // Runs SQL on the database the service itself uses. The lock is released when the lambda
  // returns, and the request after it needs the database again. The assertions work here because
  // the lambda returns nothing; a failure leaves the lambda only, not the test.
  auto execute = [&vault](std::string_view sql) {
    auto lock = vault.lock_database(vault::DatabaseUser::vault_core);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock->connection().execute_batch(sql));
  };
  // The reference to the credential as the store has it now. The fallback text cannot equal a real
  // reference, so a lost provider fails the comparison with a clear message.
  auto stored_ref = [&] {
    const json state = ok_json(api_.get("/api/tessorin/state"));
    for (const json& p : state["store"]["providers"]) {
      if (p["id"] == "prov_odoo_sign") return p["vault_secret_ref"].get<std::string>();
    }
    return std::string("<no provider>");
  };
  const std::string first_ref =
      ok_json(api_.post("/api/tessorin/providers", provider("first-key")))["vault_secret_ref"];

  // The vault is locked in the test, so credentials are sealed with the device key.
  execute(
      "CREATE TRIGGER refuse_secrets BEFORE INSERT ON connect_device_secrets "
      "BEGIN SELECT RAISE(ABORT, 'no room for secrets'); END");
  // The trigger aborts each insert into the table of sealed credentials, so storing the new key
  // fails and the request answers 500. The two checks after it need both halves: the provider
  // still has the old reference, and that reference still opens to first-key.
  EXPECT_EQ(api_.post("/api/tessorin/providers", provider("second-key")).status, 500u);
  EXPECT_EQ(stored_ref(), first_ref);
  EXPECT_EQ(vault::get_module_secret_plaintext(vault, first_ref).value_or("<gone>"), "first-key");

  execute("DROP TRIGGER refuse_secrets");
  // With the trigger gone the same request passes and yields a new reference. The old credential
  // is then no longer readable, so no unused secret stays behind.
  const std::string second_ref =
      ok_json(api_.post("/api/tessorin/providers", provider("second-key")))["vault_secret_ref"];
  EXPECT_NE(second_ref, first_ref);
  EXPECT_EQ(stored_ref(), second_ref);
  EXPECT_EQ(vault::get_module_secret_plaintext(vault, second_ref).value_or("<gone>"), "second-key");
  EXPECT_FALSE(vault::get_module_secret_plaintext(vault, first_ref));
}

TEST_F(EsignRoutesTest, StoreRoutesAnswerTheirRefusalsAndClamps) {
  // Values out of range are pulled to the nearest bound and not refused: 0 hours becomes 1, and 21
  // reminders become 20.
  auto clamped = ok_json(api_.put("/api/tessorin/reminder-settings",
                                  {{"remind_after_hours", 0}, {"max_reminders", 21}}));
  EXPECT_EQ(clamped["remind_after_hours"], 1);
  EXPECT_EQ(clamped["max_reminders"], 20);
  EXPECT_EQ(api_.post("/api/tessorin/templates", {{"name", "  "}}).status, 400u);
  auto tpl = ok_json(api_.post("/api/tessorin/templates", {{"name", " Mine "}}));
  EXPECT_EQ(tpl["name"], "Mine");
  // The prefix tpl_ takes 4 of the 52 characters, which leaves 48 for the part that makes the id
  // unique.
  EXPECT_EQ(tpl["id"].get<std::string>().size(), 52u);
  // A new template is put at the front of the list, before the ones that come with the store.
  EXPECT_EQ(ok_json(api_.get("/api/tessorin/state"))["store"]["templates"][0]["id"], tpl["id"]);
  EXPECT_EQ(api_.del("/api/tessorin/templates/nope").status, 404u);
  auto stamp = ok_json(api_.post("/api/tessorin/stamps", {{"label", "Sig"}, {"kind", "   "}}));
  EXPECT_EQ(stamp["kind"], "handwritten_svg");
  // Deleting a stamp that does not exist counts as success, while deleting an unknown template
  // gives 404 above.
  EXPECT_EQ(ok_json(api_.del("/api/tessorin/stamps/unknown"))["ok"], true);
  auto id = ok_json(api_.post("/api/tessorin/digital-ids/generate", {{"common_name", "Anna"}}));
  EXPECT_EQ(id["os_note"], "");
  EXPECT_FALSE(id["cert"]["vault_key_ref"].get<std::string>().empty());
  EXPECT_EQ(api_.post("/api/tessorin/envelopes", {{"title", " "}}).status, 400u);
  EXPECT_EQ(api_.get("/api/tessorin/envelopes/nope").status, 404u);
  EXPECT_EQ(api_.post("/api/tessorin/verify", json::object()).status, 400u);

  auto draft = ok_json(api_.post("/api/tessorin/envelopes", {{"title", "Review me"}}));
  const std::string draft_id = draft["id"];
  // The body leaves out who prepared the envelope, and the summary then names Prepared-for-Me.
  auto reviewed = ok_json(api_.post("/api/tessorin/envelopes/" + draft_id + "/prepare-review",
                                    {{"summary_points", {"ok"}}, {"anonim_checked", true}}));
  EXPECT_EQ(reviewed["status"], "ready_for_review");
  EXPECT_EQ(reviewed["review_summary"]["prepared_by"], "Prepared-for-Me");
  EXPECT_EQ(ok_json(api_.post("/api/tessorin/envelopes/" + draft_id + "/action/void",
                              json::object()))["status"],
            "voided");
  // A voided envelope is final: the refusal names the two states, so the text shows which step was
  // not allowed.
  auto again = api_.post("/api/tessorin/envelopes/" + draft_id + "/prepare-review", json::object());
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(error_of(again), "Érvénytelen Tessorin állapotátmenet: 'voided' -> 'ready_for_review'");
  EXPECT_EQ(api_.post("/api/tessorin/rovuv/open-pdf", {{"envelope_id", "nope"}}).status, 404u);
  EXPECT_EQ(api_.post("/api/tessorin/rovuv/open-pdf", json::object()).status, 422u);
}

// Every route's change is one read-modify-write of the store: eight threads creating and
// changing envelopes at once lose none of them.
TEST_F(EsignRoutesTest, ConcurrentRoutesLoseNoChange) {
  constexpr int kThreads = 8;
  constexpr int kEach = 4;
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on changing it while the
    // threads run. The rest is shared by reference, which is sound since all threads are joined
    // before those variables go away.
    threads.emplace_back([&, t] {
      // Each thread has a harness of its own on the same configuration folder, so the changes meet
      // in the one store there, as they would from separate clients.
      RouteHarness own(config_.path());
      for (int i = 0; i < kEach; ++i) {
        auto made = own.post("/api/tessorin/envelopes",
                             {{"title", "T" + std::to_string(t) + "-" + std::to_string(i)}});
        // Failures are counted in an atomic and judged after the join, so the threads share no
        // plain counter.
        if (made.status != 200u) ++failures;
        const std::string id = json_of(made)["id"];
        if (own.put("/api/tessorin/envelopes/" + id, {{"description", "changed"}}).status != 200u)
          ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // The store is read only after all threads have ended. Eight threads with four envelopes each
  // make 32 envelopes, and each was created once and changed once, so the audit chain has 64
  // entries. A lost write would lower one of the counts.
  const auto store = sign::store::load_tessorin_store(store_dir());
  ASSERT_EQ(store.envelopes.size(), std::size_t{kThreads * kEach});
  for (const auto& envelope : store.envelopes) EXPECT_EQ(envelope.description, "changed");
  EXPECT_EQ(store.audit_chain.size(), std::size_t{2 * kThreads * kEach});
}

// Two windows load one envelope: the first changes its description, the second its title from
// the stale copy: refused, the description kept. A title-only save without a revision keeps it.
TEST_F(EsignRoutesTest, StaleEnvelopeSaveFromAnotherWindowIsRefused) {
  auto created = ok_json(api_.post("/api/tessorin/envelopes", {{"title", "Lease"}}));
  const std::string path = "/api/tessorin/envelopes/" + created["id"].get<std::string>();
  // Two windows are played by two copies of one answer. Both carry the same updated_at_ms, which
  // serves as the revision.
  const json first_copy = ok_json(api_.get(path));
  const json second_copy = first_copy;

  auto first = ok_json(api_.put(
      path, {{"description", "Flat 4"}, {"expected_updated_at_ms", first_copy["updated_at_ms"]}}));
  // The stamp has to change even if creation and save fall into the same millisecond. If it stayed
  // the same, the second window's copy would still count as current and pass.
  EXPECT_NE(first["updated_at_ms"], first_copy["updated_at_ms"]);
  auto stale = api_.put(
      path, {{"title", "Lease 2027"}, {"expected_updated_at_ms", second_copy["updated_at_ms"]}});
  EXPECT_EQ(stale.status, 409u) << stale.body;
  EXPECT_EQ(error_of(stale), "A rekordot időközben egy másik ablak módosította. Töltsd újra.");
  auto stored = ok_json(api_.get(path));
  EXPECT_EQ(stored["title"], "Lease");
  EXPECT_EQ(stored["description"], "Flat 4");

  // Without expected_updated_at_ms there is nothing to compare, so the save goes through. Only the
  // title is in the body, so the description saved by the first window stays.
  auto titled = ok_json(api_.put(path, {{"title", "Lease 2027"}}));
  EXPECT_EQ(titled["title"], "Lease 2027");
  EXPECT_EQ(titled["description"], "Flat 4");
}

// Saves from one loaded copy, sent at once from several threads: the check and the write are one
// step under the store's lock, so exactly one of them passes.
TEST_F(EsignRoutesTest, ConcurrentSavesOfOneCopyPassOnce) {
  auto created = ok_json(api_.post("/api/tessorin/envelopes", {{"title", "Deed"}}));
  const std::string path = "/api/tessorin/envelopes/" + created["id"].get<std::string>();
  // The revision all threads will claim to have loaded. It is read once before they start, so each
  // save is current until the first one goes through.
  const std::uint64_t loaded = created["updated_at_ms"];
  constexpr int kThreads = 6;
  std::atomic<int> passed = 0;
  std::atomic<int> refused = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RouteHarness own(config_.path());
      auto answer = own.put(
          path, {{"description", "from " + std::to_string(t)}, {"expected_updated_at_ms", loaded}});
      // Only 200 and 409 are counted. Any other answer, such as a server error, would leave the
      // sum short of six and fail one of the checks below.
      if (answer.status == 200u) ++passed;
      if (answer.status == 409u) ++refused;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(passed.load(), 1);
  EXPECT_EQ(refused.load(), kThreads - 1);
}

TEST(BoardColumnTest, StatusesPickTheirColumns) {
  using sign::EnvelopeStatus;
  using Columns = std::vector<vault::KanbanColumnDto>;
  const Columns todo_doing_done{
      {"todo", "To do", "", false}, {"doing", "Doing", "", false}, {"done", "Done", "", true}};
  const Columns backlog_folyamat{{"b", "Backlog", "", false}, {"f", "Folyamatban", "", false}};
  const Columns no_done{{"a", "A", "", false}, {"z", "Z", "", false}};
  const Columns upper{{"x", "X", "", false}, {"SIGNED", "Kész", "", false}};
  // The column e is neither first nor last, so it can be picked only by looking at the columns
  // themselves. Its title is in capitals with accents; lower-casing ASCII letters alone would
  // leave Ő and É as they are.
  const Columns accented{
      {"d", "Done", "", true}, {"e", "ELLENŐRZÉS", "", false}, {"n", "Next", "", false}};
  const struct {
    EnvelopeStatus status;
    Columns columns;
    std::string expected;
  } cases[] = {
      {EnvelopeStatus::completed, todo_doing_done, "done"},
      {EnvelopeStatus::completed, no_done, "z"},
      {EnvelopeStatus::sent, backlog_folyamat, "f"},
      {EnvelopeStatus::completed, upper, "SIGNED"},
      {EnvelopeStatus::ready_for_review, accented, "e"},
      {EnvelopeStatus::draft, todo_doing_done, "todo"},
      {EnvelopeStatus::voided, accented, "e"},
      {EnvelopeStatus::draft, {}, "todo"},
      {EnvelopeStatus::partially_signed, {}, "in_progress"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The function returns the id exactly as the board spells it, so SIGNED stays in capitals, and
    // never the title.
    EXPECT_EQ(esign::map_status_to_board_column(c.status, c.columns), c.expected);
  }
}

}  // namespace
}  // namespace varmello::daemon::testing
