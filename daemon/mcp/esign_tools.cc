/*
 * Turns a named tool call with JSON arguments into reads and changes of the envelope store, with
 * the file work handed to the blocking pool. execute_esign_tool picks a handler by exact name.
 * Handlers that alter an existing envelope read their arguments first and pass a small change
 * function to saved_change, which finds the envelope and applies the change inside one update of
 * the store. Send, remind and void go through gated_action, which needs an approved record in the
 * governance file before it gets that far. A new draft takes its own path, since it writes a
 * document to disk and inserts an envelope instead of changing one.
 */
#include "daemon/mcp/esign_tools.h"

#include <filesystem>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/esign/envelope_links.h"
#include "daemon/esign/esign_support.h"
#include "daemon/mcp/tool_values.h"
#include "mcp/governance.h"
#include "mcp/jsonrpc.h"
#include "sign/minimal_pdf.h"
#include "sign/state_machine.h"
#include "sign/store/tessorin_store.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Outcome = base::Result<json>;
using sign::EnvelopeDto;
using sign::EnvelopeStatus;
using sign::TessorinStoreFile;

using mcp_tools::to_value;

// Runs `work` (returning base::Result<T>) on the blocking pool and converts its value to JSON.
template <class Work>
boost::asio::awaitable<Outcome> on_pool(Work work) {
  // Two results are nested here: the outer one fails when the pool could not run the work, the
  // inner one when the work itself returned an error. The first becomes an internal error, the
  // second is passed on unchanged.
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return base::Error::internal(outcome.error());
  if (!*outcome) co_return std::move(*outcome).error();
  co_return to_value(**outcome);
}

// Ids are compared exactly, letter case included. The pointer leads into the vector of the given
// store, so it is good only while that store lives and its envelope list does not grow or shrink.
// Null means no match.
EnvelopeDto* find_envelope(TessorinStoreFile& store, const std::string& id) {
  for (auto& envelope : store.envelopes) {
    if (envelope.id == id) return &envelope;
  }
  return nullptr;
}

// Shared by the tools that change an envelope; get_envelope answers a missing id with its own
// wording, and the tests hold both texts.
base::Error envelope_missing(const std::string& id) {
  return base::Error::not_found("Envelope not found: " + id);
}

// The texts of the string elements of an array argument, in order; none for anything else.
std::vector<std::string> string_items(const json& args, const char* key) {
  // Elements of other types are skipped without an error, while empty strings are kept: ["Fizetés
  // havonta", 3, ""] gives two items, and the plain string "none" gives an empty list.
  std::vector<std::string> items;
  if (!args.is_object()) return items;
  auto found = args.find(key);
  if (found == args.end() || !found->is_array()) return items;
  for (const auto& item : *found) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

// The fields and variables of an envelope are the agent's to prepare only until it goes out:
// after that they are what the person approved and the signers see.
base::Result<void> still_being_prepared(const EnvelopeDto& envelope) {
  // The two open states are listed, not the closed ones, so a status added to the enum later is
  // refused until it is named here.
  if (envelope.status == EnvelopeStatus::draft ||
      envelope.status == EnvelopeStatus::ready_for_review) {
    return {};
  }
  return base::Error::permission(
      "A(z) '" + std::string(base::json::enum_text(envelope.status)) +
      "' állapotú Tessorin boríték mezői és változói már nem módosíthatók. (The fields and "
      "variables of an envelope that is no longer being prepared cannot be changed.)");
}

// Lines at each line feed (a carriage return before it dropped); no line for a trailing feed.
std::vector<std::string> body_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The carriage return goes only when a line feed follows it; one at the very end of the text
    // stays. For "First line\r\nSecond line\n" the first feed is at 11, so the line is cut from 0
    // to 11 and loses its last character. The second feed is at 23, start becomes 24, which is the
    // text size, and the loop ends with two lines.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Loads, changes one envelope and saves, under the store lock, on the blocking pool.
template <class Change>
boost::asio::awaitable<base::Result<EnvelopeDto>> saved_change(AppState& state, std::string id,
                                                               Change change) {
  // The work owns its directory, id and change, because it runs on a pool thread and should not
  // read the caller's locals. It is mutable so that a change that moves from or alters its own
  // captures can be called.
  auto work = [dir = esign::store_dir(state), id = std::move(id),
               change = std::move(change)]() mutable {
    // Runs on the store that update_tessorin_store has loaded, so the lookup sees the stored state
    // of that moment and not a copy read earlier. An unknown id or a refused change ends it with
    // an error.
    auto edit = [&](TessorinStoreFile& store) -> base::Result<EnvelopeDto> {
      EnvelopeDto* envelope = find_envelope(store, id);
      if (!envelope) return envelope_missing(id);
      // A change that writes the store's audit chain beside the envelope takes the store too.
      if constexpr (std::is_invocable_v<Change&, TessorinStoreFile&, EnvelopeDto&>) {
        if (auto changed = change(store, *envelope); !changed) return std::move(changed).error();
      } else {
        if (auto changed = change(*envelope); !changed) return std::move(changed).error();
      }
      // The copy is taken after the change, so the caller gets the envelope with its new values
      // and holds no pointer into the store.
      return *envelope;
    };
    return sign::store::update_tessorin_store(dir, edit);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return base::Error::internal(outcome.error());
  co_return std::move(*outcome);
}

// Adds the JSON conversion to saved_change. gated_action calls saved_change directly instead,
// because it still needs the typed envelope after the save.
template <class Change>
boost::asio::awaitable<Outcome> change_envelope(AppState& state, std::string id, Change change) {
  auto saved = co_await saved_change(state, std::move(id), std::move(change));
  if (!saved) co_return std::move(saved).error();
  co_return to_value(*saved);
}

// If the pool cannot run the load, callers get an empty store instead of an error and answer from
// that.
boost::asio::awaitable<TessorinStoreFile> read_store(AppState& state) {
  auto work = [dir = esign::store_dir(state)] { return sign::store::load_tessorin_store(dir); };
  auto loaded = co_await blocking_task(std::move(work));
  co_return loaded ? std::move(*loaded) : sign::store::empty_tessorin_store();
}

// Reads without changing anything, so the envelope's status plays no part here. The id has to be a
// string; the argument error goes back before the store is touched.
boost::asio::awaitable<Outcome> get_envelope(AppState& state, const json& args) {
  auto id = mcp::arg_str(args, "envelope_id");
  if (!id) co_return std::move(id).error();
  auto store = co_await read_store(state);
  if (auto* envelope = find_envelope(store, *id)) co_return to_value(*envelope);
  co_return base::Error::not_found("Tessorin envelope not found: " + *id);
}

// Builds the whole envelope from the arguments first, then writes the document and the store entry
// in one piece of pool work. A missing or non-string title ends the call before anything reaches
// the disk.
boost::asio::awaitable<Outcome> create_draft(AppState& state, const json& args) {
  auto title_read = mcp::arg_str(args, "title");
  if (!title_read) co_return std::move(title_read).error();
  EnvelopeDto envelope;
  // The generated token makes the id, and the id in turn names the envelope's folder and its
  // source file name. The tests expect 48 lower-case hex digits after the prefix.
  envelope.id = "env_" + generate_session_token();
  envelope.title = std::string(base::trim_white_space(*title_read));
  envelope.description = "MCP Agent által létrehozott piszkozat (áttekintésre vár).";
  envelope.status = EnvelopeStatus::draft;
  envelope.provider_id = "prov_quendrial_digital_id";
  envelope.provider_kind = sign::ProviderKind::quendrial_digital_id;
  envelope.requested_level = sign::SignatureLevel::ades;
  envelope.doc_mdp_mode = sign::DocMdpMode::lock_on_final;
  envelope.auth_policy = sign::AuthPolicy::quendrial_preferred;
  envelope.sequential_order = true;
  envelope.retention_days = 30;
  envelope.archive_years = 5;
  envelope.source_file_name = envelope.id + ".pdf";
  envelope.project_id = mcp::arg_opt_str(args, "project_id");
  envelope.template_id = mcp::arg_opt_str(args, "template_id");
  envelope.created_by = mcp::arg_opt_str(args, "agent_id");
  // One clock reading fills both stamps, so a new draft has equal creation and update times; two
  // readings could differ by a millisecond.
  envelope.created_at_ms = envelope.updated_at_ms = base::unix_ms();
  // The body text is read from the arguments while the work is being built, so the pool thread
  // does not touch the caller's JSON.
  auto work = [dir = esign::store_dir(state), envelope = std::move(envelope),
               body = mcp::arg_opt_str(args, "body_text")]() mutable -> base::Result<EnvelopeDto> {
    const std::string pdf = sign::build_minimal_pdf(envelope.title, body_lines(body));
    const fs::path folder = updater_base_dir(dir) / "TessorinSync" / "Tessorin" / envelope.id;
    const fs::path file = folder / "source.pdf";
    // The draft is still useful without its document: a failed write is not the call's failure,
    // but the draft then names no document (a half-written one would be taken for the source).
    std::error_code ec;
    // The error code is not looked at: it only keeps create_directories from throwing. If the
    // folder could not be made, the write below fails and that one branch handles both cases.
    fs::create_directories(folder, ec);
    if (auto written = base::write_file_atomic(file, pdf); written) {
      // The hash is taken from the same bytes that were just written. Hash and path are set
      // together and only after a successful write, so a draft has both or neither.
      envelope.source_sha256 = esign::sha256_hex(pdf);
      envelope.local_pdf_path = file.string();
    } else {
      base::log_warn("draft envelope stored without its document",
                     {{"envelope", envelope.id}, {"error", written.error().to_string()}});
    }
    // The store is updated after the document is written, so an envelope saved with a path names a
    // file that already exists. Inserting at the front keeps the newest draft first in the
    // listing. The envelope is copied in, because it is still needed for the answer.
    auto insert = [&](TessorinStoreFile& store) -> base::Result<void> {
      store.envelopes.insert(store.envelopes.begin(), envelope);
      return {};
    };
    if (auto saved = sign::store::update_tessorin_store(dir, insert); !saved) {
      return std::move(saved).error();
    }
    // The envelope is a capture and not a local variable, so without std::move the return would
    // copy it.
    return std::move(envelope);
  };
  co_return co_await on_pool(std::move(work));
}

// Appends one signature field at a fixed place on the chosen page. Repeated calls add further
// fields and do not replace earlier ones.
boost::asio::awaitable<Outcome> place_fields(AppState& state, const json& args) {
  auto id = mcp::arg_str(args, "envelope_id");
  if (!id) co_return std::move(id).error();
  sign::SignFieldRecord field;
  // The default stands when the argument is absent or not a string. An empty string is a string,
  // so it is stored as given.
  field.signer_id = "sgn_1";
  if (args.contains("signer_id") && args["signer_id"].is_string()) {
    field.signer_id = args["signer_id"].get<std::string>();
  }
  if (args.contains("page_index") && args["page_index"].is_number_integer()) {
    // Negative numbers and numbers past the 32-bit range land on the first page.
    const auto& page = args["page_index"];
    // nlohmann keeps unsigned and signed integers apart, and parsed numbers without a minus sign
    // are unsigned; the second branch covers signed values. 4 becomes page 4, while -3 and
    // 4294967296 fail both range checks and leave page_index at its initial value. 1.5 does not
    // get this far, since it is not an integer. Casting without the range check would wrap
    // 4294967296 to 0 and 4294967297 to 1.
    if (page.is_number_unsigned() && page.get<std::uint64_t>() <= UINT32_MAX) {
      field.page_index = static_cast<std::uint32_t>(page.get<std::uint64_t>());
    } else if (!page.is_number_unsigned() && page.get<std::int64_t>() >= 0 &&
               page.get<std::int64_t>() <= INT64_C(4294967295)) {
      field.page_index = static_cast<std::uint32_t>(page.get<std::int64_t>());
    }
  }
  field.id = "fld_" + generate_session_token();
  field.field_type = sign::FieldType::signature;
  // The box keeps inside 0 to 1 on both axes: 0.62 + 0.28 = 0.90 across and 0.80 + 0.08 = 0.88
  // down.
  field.x_norm = 0.62;
  field.y_norm = 0.8;
  field.w_norm = 0.28;
  field.h_norm = 0.08;
  field.label = "Aláírás";
  field.required = true;
  field.locked_by_sign = true;
  // The status is checked inside the store update, against the stored envelope. A check made
  // before it could pass and then be outdated by a send that lands in between.
  auto change = [field = std::move(field)](EnvelopeDto& envelope) -> base::Result<void> {
    TRY(still_being_prepared(envelope));
    envelope.fields.push_back(field);
    return {};
  };
  co_return co_await change_envelope(state, std::move(*id), std::move(change));
}

boost::asio::awaitable<Outcome> prefill_fields(AppState& state, const json& args) {
  auto id = mcp::arg_str(args, "envelope_id");
  if (!id) co_return std::move(id).error();
  // Pairs are collected before the store is opened. If "vars" is not an object the list stays
  // empty, and the call still succeeds and answers with the envelope's present variables.
  std::vector<std::pair<std::string, std::string>> vars;
  if (args.contains("vars") && args["vars"].is_object()) {
    // nlohmann objects iterate in ascending key order.
    for (const auto& [key, value] : args["vars"].items()) {
      if (value.is_string()) vars.emplace_back(key, value.get<std::string>());
    }
  }
  auto change = [vars = std::move(vars)](EnvelopeDto& envelope) -> base::Result<void> {
    TRY(still_being_prepared(envelope));
    // Merges into what is there: with name=Anna stored, a call with name=Béla and city=Pécs leaves
    // name=Béla and city=Pécs. Keys the call does not mention keep their values.
    for (const auto& [key, value] : vars) envelope.template_vars[key] = value;
    return {};
  };
  co_return co_await change_envelope(state, std::move(*id), std::move(change));
}

// Stores the agent's points and flags on the envelope and moves it to ready_for_review in the same
// change. A new summary replaces the former one as a whole.
boost::asio::awaitable<Outcome> review_summary(AppState& state, const json& args) {
  auto id = mcp::arg_str(args, "envelope_id");
  if (!id) co_return std::move(id).error();
  sign::PreparedReviewSummary summary;
  summary.summary_points = string_items(args, "summary_points");
  summary.risk_flags = string_items(args, "risk_flags");
  summary.prepared_by = "MCP Prepared-for-Me";
  summary.anonim_checked = true;
  auto change = [summary =
                     std::move(summary)](EnvelopeDto& envelope) mutable -> base::Result<void> {
    const std::uint64_t now = base::unix_ms();
    // The transition comes first, so a refused move returns before the stored summary is touched.
    // It also gets the same clock reading as the summary, which makes prepared_at_ms equal to the
    // envelope's update time.
    if (auto moved = sign::transition_envelope(envelope, EnvelopeStatus::ready_for_review, now);
        !moved) {
      return moved;
    }
    // These two values come from the stored envelope, which is known only inside the change, so
    // they cannot be filled in with the rest of the summary above.
    summary.closing_mode = envelope.doc_mdp_mode;
    summary.retention_days = envelope.retention_days;
    summary.prepared_at_ms = now;
    envelope.review_summary = summary;
    return {};
  };
  co_return co_await change_envelope(state, std::move(*id), std::move(change));
}

// The agent a gated call names: the text as given unless blank, else the fallback.
std::string named_or(const json& args, const char* key, std::string fallback) {
  // Trimming is used only for the blank test: "  " gives the fallback, but " Coder " is returned
  // with its spaces.
  if (args.is_object()) {
    auto found = args.find(key);
    if (found != args.end() && found->is_string()) {
      auto text = found->get<std::string>();
      if (!base::trim_white_space(text).empty()) return text;
    }
  }
  return fallback;
}

// Whether `tool` on `target` is approved for `agent_id`; files a pending request for the person
// unless one is already waiting. The governance writers' lock covers the load and the save.
// A governance file that cannot be read refuses the call and files nothing.
base::Result<bool> approved_or_filed(const fs::path& workspaces, const std::string& tool,
                                     const std::string& target, const std::string& envelope_id,
                                     const std::string& agent_id, const std::string& agent_name) {
  const fs::path dir = updater_base_dir(workspaces);
  // Without the lock over both steps, two calls could load the same file and the later save would
  // drop the request the earlier one had filed. Waiting for it can block, which is one reason this
  // function runs on the pool.
  std::lock_guard lock(mcp::governance_write_mutex());
  auto file = TRY(mcp::load_agent_governance(dir));
  // Approved records are searched before pending ones, so an approval counts even if a pending
  // request for the same action is also on file. Tool, target and agent must all match exactly.
  for (const auto& request : file.approvals) {
    if (request.status == "approved" && request.tool == tool && request.target_uri == target &&
        request.agent_id == agent_id) {
      return true;
    }
  }
  for (const auto& request : file.approvals) {
    if (request.status == "pending" && request.tool == tool && request.target_uri == target) {
      return false;
    }
  }
  // The title only makes the request readable for the person deciding. If the envelope is not in
  // the store, its id is shown in the title's place and the request is filed all the same.
  std::string title = envelope_id;
  auto store = sign::store::load_tessorin_store(workspaces);
  if (auto* envelope = find_envelope(store, envelope_id)) title = envelope->title;
  mcp::file_approval(
      file, mcp::pending_approval(generate_session_token(), agent_id, agent_name, tool, target,
                                  "Tessorin kötelező emberi jóváhagyás (" + tool + "): '" + title +
                                      "' (" + envelope_id + ")"));
  // A request that cannot be filed still ends in the approval failure below.
  (void)mcp::save_agent_governance(dir, file);
  return false;
}

// Asks for the approval first and changes the envelope only if it is there. A call that still
// waits ends in a permission error that names agent, tool and target; the agent has to call again
// after the decision.
boost::asio::awaitable<Outcome> gated_action(AppState& state, const std::string& tool,
                                             const json& args) {
  auto id = mcp::arg_str(args, "envelope_id");
  if (!id) co_return std::move(id).error();
  // The name falls back to the agent id, so a call that gives neither is shown as "mcp-agent" in
  // both places.
  const std::string agent_id = named_or(args, "agent_id", "mcp-agent");
  const std::string agent_name = named_or(args, "agent_name", agent_id);
  const std::string target = "tessorin:" + *id;

  auto check = [workspaces = state.workspaces_dir, tool, target, id = *id, agent_id, agent_name]() {
    return approved_or_filed(workspaces, tool, target, id, agent_id, agent_name);
  };
  auto approved = co_await blocking_task(std::move(check));
  // A pool failure is an internal error, but an error from the governance check itself is reported
  // as a refused permission. Both return before the envelope is changed.
  if (!approved) co_return base::Error::internal(approved.error());
  if (!*approved) co_return base::Error::permission(approved->error().to_string());
  if (!**approved) {
    // Recorded for each call that is turned away here, also when a request was already waiting:
    // two equal calls leave one pending request and two audit events.
    json details = {{"tool", tool}, {"agent_id", agent_id}, {"mandatory_hitl", true}};
    {
      co_await record_audit_event(state.vault, "agent_approval_requested", target,
                                  std::move(details));
    }
    co_return base::Error::permission(
        "Human approval required in Thaddrien -> Governance before '" + agent_name +
        "' can execute '" + tool + "' on '" + target + "'.");
  }

  // A void and a reminder write the store's audit-chain entry the routes write for them, by the
  // agent that was approved to ask.
  auto change = [tool, agent_id](TessorinStoreFile& store,
                                 EnvelopeDto& envelope) -> base::Result<void> {
    const std::uint64_t now = base::unix_ms();
    // The approval does not replace the send check. An approved send of an envelope without
    // signers still fails, and the status has not been moved at that point.
    if (tool == "tessorin_send_envelope") {
      if (auto ready = sign::validate_envelope_ready_to_send(envelope); !ready) return ready;
      return sign::transition_envelope(envelope, EnvelopeStatus::sent, now);
    }
    if (tool == "tessorin_void_envelope") {
      if (auto moved = sign::transition_envelope(envelope, EnvelopeStatus::voided, now); !moved) {
        return moved;
      }
      // Written after the transition, so the entry carries the new status: a voided draft is
      // logged as "status=voided", not "status=draft".
      esign::append_envelope_action_audit(store, envelope, "void", agent_id, now);
      return {};
    }
    // A reminder only stamps the envelope: nothing leaves the machine from here.
    envelope.updated_at_ms = now;
    // Only the update time changes and the status is left alone, so a reminder on a draft is
    // logged as "status=draft".
    esign::append_envelope_action_audit(store, envelope, "remind", agent_id, now);
    return {};
  };
  auto saved = co_await saved_change(state, *id, std::move(change));
  if (!saved) co_return std::move(saved).error();
  // The answer has to be built before the envelope is moved into the sync call below.
  json answer = to_value(*saved);
  // The linked project tasks follow the envelope; whatever happens there is not the call's.
  co_await esign::sync_envelope_to_haldervinor(state, std::move(*saved));
  co_return answer;
}

boost::asio::awaitable<Outcome> refuse_signing(AppState& state, const json& args) {
  // Null stands for an absent or non-string agent id, which keeps it apart in the audit details
  // from an agent that sent an empty string.
  json agent = nullptr;
  if (args.is_object() && args.contains("agent_id") && args["agent_id"].is_string()) {
    agent = args["agent_id"];
  }
  json details = {{"tool", "tessorin_sign_document"}, {"agent_id", std::move(agent)}};
  {
    co_await record_audit_event(state.vault, "TESSORIN_MCP_FORBIDDEN_SIGN_ATTEMPT", "tessorin",
                                std::move(details));
  }
  co_return base::Error::permission(
      "TESSORIN_MCP_FORBIDDEN_SIGN_ATTEMPT: AI agentek számára a dokumentumok aláírása szigorúan "
      "tiltott!");
}

}  // namespace

// An empty optional tells the caller that the name belongs to another group of tools, which is
// different from a tool that ran and failed. A new tool needs its branch here before the final
// return.
boost::asio::awaitable<std::optional<Outcome>> execute_esign_tool(AppState& state,
                                                                  const std::string& name,
                                                                  const json& args) {
  if (name == "tessorin_list_templates") {
    auto store = co_await read_store(state);
    co_return Outcome(to_value(store.templates));
  }
  if (name == "tessorin_list_envelopes") {
    auto store = co_await read_store(state);
    co_return Outcome(to_value(store.envelopes));
  }
  if (name == "tessorin_get_envelope") co_return co_await get_envelope(state, args);
  if (name == "tessorin_create_draft_envelope") co_return co_await create_draft(state, args);
  if (name == "tessorin_detect_and_place_fields") co_return co_await place_fields(state, args);
  if (name == "tessorin_prefill_fields") co_return co_await prefill_fields(state, args);
  if (name == "tessorin_prepare_review_summary") co_return co_await review_summary(state, args);
  if (name == "tessorin_send_envelope" || name == "tessorin_remind_signers" ||
      name == "tessorin_void_envelope") {
    // These three names share one handler, whose last branch treats whatever is neither send nor
    // void as a reminder. Adding a name to this condition therefore needs a branch there too.
    co_return co_await gated_action(state, name, args);
  }
  if (name == "tessorin_sign_document") co_return co_await refuse_signing(state, args);
  co_return std::nullopt;
}

}  // namespace varmello::daemon
