/*
 * Runs one MCP tool call, picked by its name, and answers with JSON or an error. Control enters at
 * execute_tool, which binds the arguments to the token's agent when there is one, then hands them
 * to the helper coroutine or inline store call for that tool. Vault and file work is packed into
 * lambdas that own their data and run through blocking_task, and typed results become JSON through
 * to_value. File tools must pass validate_mcp_file_access first and then work from the grant it
 * returns, not from the location's path. Tools that read or post in a talk channel test its
 * visibility before touching its messages, and the brain tools write an audit event before they
 * answer.
 */
#include "daemon/mcp/tool_executor.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "agents/model_call.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/agents/agent_context.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/hidden_channel.h"
#include "daemon/chat/local_identity.h"
#include "daemon/chat/talk_mesh_service.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/mcp/esign_tools.h"
#include "daemon/mcp/file_access.h"
#include "daemon/mcp/folder_link_tool.h"
#include "daemon/mcp/tool_values.h"
#include "daemon/profiles/active_profile.h"
#include "mcp/jsonrpc.h"
#include "mcp/sandbox.h"
#include "mcp/token_agent.h"
#include "vault/agents/agents.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/contacts/contact_store.h"
#include "vault/drives/drive_registry.h"
#include "vault/knowledge/brain_search.h"
#include "vault/projects/project_tasks.h"
#include "vault/projects/projects.h"
#include "vfs/provider_archive.h"

namespace varmello::daemon {

namespace {

using nlohmann::json;
using Outcome = base::Result<json>;
using mcp::arg_opt_str;
using mcp::arg_str;

// 2 * 1024 * 1024 is 2,097,152 bytes. The same limit is handed to the local and the archive
// reader, so both kinds of location are read under one cap.
constexpr std::uint64_t kReadLimit = 2 * 1024 * 1024;

using mcp_tools::to_value;

// Runs a store call on the blocking pool and converts its record to JSON.
template <class F>
boost::asio::awaitable<Outcome> store_call(AppState& state, F call) {
  // The lambda owns a clone of the vault and the moved call, so it borrows nothing from this
  // coroutine while it runs on another thread. It is mutable because the call takes the vault by
  // non-const reference.
  auto work = [vault = state.vault.clone(), call = std::move(call)]() mutable -> Outcome {
    auto result = call(vault);
    if (!result) return std::move(result).error();
    return to_value(*result);
  };
  // Two layers of failure come back. The outer one means the task itself did not complete and is
  // reported as an internal error; the inner Outcome carries the store's own error and is passed
  // on unchanged.
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return base::Error::internal(outcome.error());
  co_return std::move(*outcome);
}

// The fallback covers a missing key, a null and any other non-string value. An empty string counts
// as given: with the fallback "medium", a priority of "" stays "" while a priority of 3 becomes
// "medium".
std::string arg_or(const json& args, std::string_view key, std::string fallback) {
  if (args.is_object()) {
    auto found = args.find(std::string(key));
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return fallback;
}

// Keeps "not given" apart from "given as empty": a missing, null or non-string value yields
// nullopt, while "" yields an engaged optional holding an empty string.
std::optional<std::string> arg_if_given(const json& args, std::string_view key) {
  if (args.is_object()) {
    auto found = args.find(std::string(key));
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

// Reads a required string argument or ends the calling coroutine with the reader's error.
// MCP_ARG(uri, args, "uri") declares both uri_read and uri in the current scope, so it needs a
// coroutine body, a name not yet used there, and braces when placed under an if. Arguments are
// checked in the order the macros stand, so the first bad one decides the error.
#define MCP_ARG(name, args, key)                              \
  auto name##_read = arg_str(args, key);                      \
  if (!name##_read) co_return std::move(name##_read).error(); \
  std::string name = std::move(*name##_read)

// False covers both a location that does not parse and one without a local path. In the list and
// read tools a malformed location therefore takes the archive branch, where archive_location
// parses it again and returns the parse error.
bool is_local_location(const std::string& location) {
  auto uri = core::VfsUri::parse(location);
  return uri && uri->as_local_path().has_value();
}

// The archive file and inner path an archive location names (the only other kind of location
// the sandbox grants).
base::Result<core::ArchiveParts> archive_location(const std::string& location) {
  auto uri = core::VfsUri::parse(location);
  if (!uri) return uri.error().to_error();
  auto parts = uri->parse_archive_parts();
  if (!parts) return parts.error().to_error();
  return std::move(*parts);
}

// Runs `read` over the archive file of a granted archive location, opened beneath the granted
// root as the file that was judged, never again by its name; the answer names the archive as
// the location does.
template <class T, class Read>
boost::asio::awaitable<base::Result<T>> with_granted_archive(const mcp::SandboxGrant& grant,
                                                             const std::string& location,
                                                             Read read) {
  // The location is parsed before any work is queued, so a location that is not an archive fails
  // without using the blocking pool.
  auto parts = archive_location(location);
  if (!parts) co_return std::move(parts).error();
  // The grant is copied and the parts are moved in, because the work runs on another thread. The
  // archive is opened there too, and ownership of the descriptor passes to `read`, which must take
  // it by value or by move.
  auto work = [grant, parts = std::move(*parts), read = std::move(read)]() -> base::Result<T> {
    auto archive = TRY(mcp::open_file_beneath(grant));
    return read(std::move(archive), parts);
  };
  auto done = co_await blocking_task(std::move(work));
  // The task's failure and the reader's failure are folded into one Result here, so callers check
  // once, unlike the local branches, which unwrap two layers themselves.
  if (!done) co_return base::Error::internal(done.error());
  co_return std::move(*done);
}

// The access check comes before any look at the file system, and its grant is what both branches
// open. The tool name passed to the check is this tool's own literal, so it must be kept in step
// with the name matched in execute_tool.
boost::asio::awaitable<Outcome> list_files(AppState& state, json args,
                                           std::optional<std::string> agent) {
  MCP_ARG(uri, args, "uri");
  auto check = co_await validate_mcp_file_access(state, "quendrial_list_files", uri, agent,
                                                 FileAccess::read);
  if (!check) co_return std::move(check).error();
  // Only a JSON true shows hidden entries. A missing key, the string "true" or the number 1 leaves
  // them hidden.
  bool hidden = args.is_object() && args.contains("show_hidden") &&
                args["show_hidden"].is_boolean() && args["show_hidden"].get<bool>();
  const auto shown = hidden ? vfs::HiddenEntries::show : vfs::HiddenEntries::hide;
  if (is_local_location(uri)) {
    // The path that was judged is listed, not the text the agent gave (a link standing outside
    // the roots and leading to a file inside them would otherwise list the folder that link
    // stands in), and it is opened beneath the granted root without following links, so a
    // folder on the way swapped for a link after the check lists nothing outside the root.
    auto work = [grant = *check, shown]() { return mcp::list_folder_beneath(grant, shown); };
    auto listing = co_await blocking_task(std::move(work));
    if (!listing) co_return base::Error::internal(listing.error());
    if (!*listing) co_return std::move(*listing).error();
    // The first star unwraps the blocking task's result and the second the folder listing, both
    // already checked above.
    co_return to_value(**listing);
  }
  auto listing = co_await with_granted_archive<core::ListDirResponse>(
      *check, uri, [shown](base::UniqueFd archive, const core::ArchiveParts& parts) {
        return vfs::ArchiveVfsProvider::list_open_archive(std::move(archive), parts.archive_path,
                                                          parts.inner_path, shown);
      });
  if (!listing) co_return std::move(listing).error();
  co_return to_value(*listing);
}

// Both branches end in the same byte string, so the conversion to text and the shape of the answer
// do not depend on where the file came from.
boost::asio::awaitable<Outcome> read_file(AppState& state, json args,
                                          std::optional<std::string> agent) {
  MCP_ARG(uri, args, "uri");
  auto check =
      co_await validate_mcp_file_access(state, "quendrial_read_file", uri, agent, FileAccess::read);
  if (!check) co_return std::move(check).error();
  std::string bytes;
  if (is_local_location(uri)) {
    auto work = [grant = *check]() { return mcp::read_file_beneath(grant, kReadLimit); };
    auto read = co_await blocking_task(std::move(work));
    if (!read) co_return base::Error::internal(read.error());
    if (!*read) co_return std::move(*read).error();
    bytes = std::move(**read);
  } else {
    auto raw = co_await with_granted_archive<vfs::RawFile>(
        *check, uri, [](base::UniqueFd archive, const core::ArchiveParts& parts) {
          return vfs::ArchiveVfsProvider::read_open_archive(std::move(archive), parts.archive_path,
                                                            parts.inner_path, kReadLimit);
        });
    if (!raw) co_return std::move(raw).error();
    bytes = std::move(raw->bytes);
  }
  // File bytes may be no valid UTF-8, and nlohmann::json throws by default when it serializes such
  // a string, so they pass through lossy_utf8 first. For a binary file the content is thus not an
  // exact copy.
  co_return json{{"uri", uri}, {"content", base::lossy_utf8(bytes)}};
}

boost::asio::awaitable<Outcome> write_file(AppState& state, json args,
                                           std::optional<std::string> agent) {
  MCP_ARG(uri, args, "uri");
  MCP_ARG(content, args, "content");
  auto check = co_await validate_mcp_file_access(state, "quendrial_write_file", uri, agent,
                                                 FileAccess::write);
  if (!check) co_return std::move(check).error();
  // This test stands after the access check, so a caller without write access gets the access
  // error and learns nothing here about the kind of location. An archive location is refused at
  // this point even when access was granted.
  if (!is_local_location(uri)) {
    co_return base::Error::invalid("write_text currently supports local:// files");
  }
  // The size is taken before the next statement moves the content away; read later, it would come
  // from a moved-from string. It counts bytes, not characters, so a lone "é" in UTF-8 is reported
  // as 2.
  auto size = content.size();
  auto work = [grant = *check, content = std::move(content)]() {
    return mcp::write_file_beneath(grant, content);
  };
  auto written = co_await blocking_task(std::move(work));
  if (!written) co_return base::Error::internal(written.error());
  if (!*written) co_return std::move(*written).error();
  co_return json{{"ok", true}, {"uri", uri}, {"bytes", size}};
}

// Only the name is required. Status and colour are fixed here and cannot be set by the call, while
// priority falls back to "medium".
boost::asio::awaitable<Outcome> create_project(AppState& state, json args) {
  MCP_ARG(name, args, "name");
  vault::CreateProjectReq request;
  request.name = std::move(name);
  request.description = arg_opt_str(args, "description");
  request.client_name = arg_opt_str(args, "client_name");
  request.priority = arg_or(args, "priority", "medium");
  request.status = "active";
  request.color = "#2563eb";
  auto call1 = [request = std::move(request)](vault::VaultManager& v) {
    return vault::create_project(v, request);
  };
  co_return co_await store_call(state, std::move(call1));
}

boost::asio::awaitable<Outcome> list_tasks(AppState& state, json args) {
  MCP_ARG(project_id, args, "project_id");
  auto call2 = [](vault::VaultManager& v) { return vault::list_projects(v); };
  // store_call has already turned the projects into JSON, so the search below works on JSON fields
  // rather than on project records.
  auto projects = co_await store_call(state, std::move(call2));
  if (!projects) co_return projects;
  for (const auto& project : *projects) {
    // A matching project without a "tasks" field answers with an empty array, so a caller can tell
    // "no tasks" from "no such project", which is an error.
    if (project.value("id", "") == project_id) co_return project.value("tasks", json::array());
  }
  co_return base::Error::not_found("Project " + project_id + " not found");
}

// project_id is checked before title, so a call lacking both is told about project_id. Status and
// source_ref are set here whatever the arguments say; due_date is passed on as plain text without
// being parsed.
boost::asio::awaitable<Outcome> create_task(AppState& state, json args) {
  MCP_ARG(project_id, args, "project_id");
  MCP_ARG(title, args, "title");
  vault::CreateProjectTaskReq request;
  request.title = std::move(title);
  request.description = arg_opt_str(args, "description");
  request.priority = arg_or(args, "priority", "medium");
  request.assignee = arg_opt_str(args, "assignee");
  request.due_date = arg_opt_str(args, "due_date");
  request.folder_uri = arg_opt_str(args, "folder_uri");
  request.status = "todo";
  request.source_ref = "mcp";
  auto call = [id = std::move(project_id), request = std::move(request)](vault::VaultManager& v) {
    return vault::create_project_task(v, id, request);
  };
  co_return co_await store_call(state, std::move(call));
}

boost::asio::awaitable<Outcome> update_task(AppState& state, json args) {
  MCP_ARG(project_id, args, "project_id");
  MCP_ARG(task_id, args, "task_id");
  vault::UpdateProjectTaskReq request;
  // These fields use arg_if_given so that the request records which ones the call named. Arguments
  // holding only a status of "done" besides the two ids give one engaged optional and five empty
  // ones, whereas a description of "" is sent as an explicit empty text.
  request.title = arg_if_given(args, "title");
  request.description = arg_if_given(args, "description");
  request.status = arg_if_given(args, "status");
  request.priority = arg_if_given(args, "priority");
  request.assignee = arg_if_given(args, "assignee");
  request.due_date = arg_if_given(args, "due_date");
  auto call3 = [id = std::move(project_id), task = std::move(task_id),
                request = std::move(request)](vault::VaultManager& v) {
    return vault::update_project_task(v, id, task, request);
  };
  co_return co_await store_call(state, std::move(call3));
}

boost::asio::awaitable<Outcome> assign_task_to_agent(AppState& state, json args) {
  MCP_ARG(agent_id, args, "agent_id");
  MCP_ARG(project_id, args, "project_id");
  agents::DispatchAgentReq request;
  request.agent_id = std::move(agent_id);
  request.project_id = std::move(project_id);
  request.task_id = arg_opt_str(args, "task_id");
  request.title = arg_opt_str(args, "title");
  // The prompt is the last required argument read, but it is still checked before the dispatch
  // below, so a call without one starts no session.
  MCP_ARG(prompt, args, "prompt");
  request.prompt = std::move(prompt);
  // Live unless the call says false in so many words.
  request.execute_live = !(args.is_object() && args.contains("execute_live") &&
                           args["execute_live"].is_boolean() && !args["execute_live"].get<bool>());
  auto result = co_await dispatch_agent_session(state, std::move(request));
  if (!result) co_return std::move(result).error();
  co_return to_value(*result);
}

boost::asio::awaitable<Outcome> ingest_tasks(AppState& state, json args) {
  MCP_ARG(session_id, args, "session_id");
  agents::IngestAgentTasksReq request;
  request.raw_text = arg_opt_str(args, "raw_text");
  // The session id and the request are moved into the call and must not be used after it.
  auto result = co_await ingest_agent_tasks(state, std::move(session_id), std::move(request));
  if (!result) co_return std::move(result).error();
  co_return to_value(*result);
}

// An agent reaches the rooms its user sees: a private room hidden from the local user is
// answered as an unknown one.
base::Error hidden_talk_channel(const std::string& id) {
  return base::Error::not_found("Talk channel " + id + " not found");
}

boost::asio::awaitable<Outcome> list_visible_talk_channels(AppState& state) {
  // The identity is resolved here because that needs co_await, which the plain lambda run by
  // store_call cannot use. The lambda then keeps its own copy for the filter.
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  // The return type is spelled out because the body has two kinds of return: the error that TRY
  // passes on and the bare vector, which both have to convert to one Result.
  auto call =
      [identity](vault::VaultManager& v) -> base::Result<std::vector<vault::TalkChannelDto>> {
    auto channels = TRY(vault::list_talk_channels(v));
    std::erase_if(channels, [&](const vault::TalkChannelDto& channel) {
      return !can_identity_view_channel(channel, identity);
    });
    return channels;
  };
  co_return co_await store_call(state, std::move(call));
}

boost::asio::awaitable<Outcome> post_talk_message(AppState& state, json args) {
  MCP_ARG(channel_id, args, "channel_id");
  // Visibility is tested before the body is read, so a post to a hidden channel gets the same "not
  // found" answer whether or not the rest of its arguments are valid.
  if (co_await channel_hidden_from_identity(state, channel_id)) {
    co_return hidden_talk_channel(channel_id);
  }
  auto sender = arg_opt_str(args, "sender");
  // Trimming only decides whether the name is blank. A sender of spaces becomes "MCP Agent", but "
  // Bob " is kept with its spaces.
  if (base::trim_white_space(sender).empty()) sender = "MCP Agent";
  auto model = arg_opt_str(args, "model");
  MCP_ARG(body, args, "body");
  vault::CreateTalkMessageReq request;
  request.sender = std::move(sender);
  request.kind = "agent_response";
  request.body = std::move(body);
  request.lang = "hu";
  request.sender_type = "agent";
  request.sender_verified = false;
  request.sender_agent_provider = "mcp";
  request.sender_agent_model = std::move(model);
  auto identity = co_await resolve_local_identity(state);
  stamp_outgoing_message_req(request, identity);
  // Set again after stamping on purpose of order: the stamp receives the whole request, and the
  // sender name came from the call's arguments, so whatever stamping leaves in this field, the
  // message is stored as unverified. Moving this line above the stamp would lose that guarantee.
  request.sender_verified = false;
  auto work = [vault = state.vault.clone(), channel = std::move(channel_id),
               request = std::move(request)]() mutable {
    return vault::add_talk_message(vault, channel, std::move(request));
  };
  auto stored = co_await blocking_task(std::move(work));
  if (!stored) co_return base::Error::internal(stored.error());
  if (!*stored) co_return std::move(*stored).error();
  // Broadcasting comes after both error checks, so a message the store refused is never sent out.
  // The answer is built from what the broadcast returns, not from the stored record, which has
  // been moved away.
  auto delivered = co_await broadcast_talk_message(state, std::move(**stored));
  co_return to_value(delivered);
}

// An optional text trimmed; none when blank.
std::optional<std::string> trimmed_arg(const json& args, std::string_view key) {
  // The string is copied within the same expression that creates the argument text. Keeping a view
  // from the trim in a variable instead could leave it pointing into a temporary that is already
  // gone.
  auto text = std::string(base::trim_white_space(arg_opt_str(args, key)));
  if (text.empty()) return std::nullopt;
  return text;
}

// Takes any non-negative integer as it is, including 0, and falls back to 25 for the rest: 10
// gives 10, while -3, 2.5 and the string "10" each give 25. The signed branch is for JSON built in
// code from signed integers, since parsed non-negative numbers arrive as unsigned.
std::uint64_t limit_arg(const json& args) {
  if (args.is_object()) {
    auto found = args.find("limit");
    if (found != args.end() && found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (found != args.end() && found->is_number_integer() && found->get<std::int64_t>() >= 0) {
      return static_cast<std::uint64_t>(found->get<std::int64_t>());
    }
  }
  return 25;
}

// Returns typed documents rather than JSON, because one caller counts them and the other compares
// ids before converting. The agent and role go into the search itself, so both brain tools are
// scoped by the same query.
boost::asio::awaitable<base::Result<std::vector<vault::BrainDocDto>>> visible_docs(
    AppState& state, std::optional<std::string> query, std::optional<std::string> kind,
    std::optional<std::string> agent, std::optional<std::string> role, std::uint64_t limit) {
  auto work = [vault = state.vault.clone(), query = std::move(query), kind = std::move(kind),
               agent = std::move(agent), role = std::move(role), limit]() mutable {
    return vault::search_brain_docs(vault, query, kind, std::nullopt, agent, role, limit);
  };
  auto found = co_await blocking_task(std::move(work));
  if (!found) co_return base::Error::internal(found.error());
  co_return std::move(*found);
}

boost::asio::awaitable<Outcome> brain_search(AppState& state, json args) {
  auto kind = trimmed_arg(args, "source_kind");
  // "all" means no filter on kind. The value is already trimmed, so " all " is cleared too; an
  // absent kind is an empty optional, which never equals the text.
  if (kind == "all") kind.reset();
  auto docs = co_await visible_docs(state, trimmed_arg(args, "query"), std::move(kind),
                                    trimmed_arg(args, "agent_id"), trimmed_arg(args, "role_id"),
                                    limit_arg(args));
  if (!docs) co_return std::move(docs).error();
  // The audit event holds the number of hits, not the query. A search that finds nothing is still
  // recorded, with 0 hits, while one that fails has returned before this point.
  json details = {{"hits", docs->size()}, {"how", "MCP"}};
  co_await record_audit_event(state.vault, "mcp_brain_access", "brain_search", std::move(details));
  co_return to_value(*docs);
}

boost::asio::awaitable<Outcome> brain_read(AppState& state, json args) {
  MCP_ARG(doc_id, args, "doc_id");
  // The document is fetched through the scoped search, with up to 400 results requested, and then
  // picked by id. Going straight to the id would skip the agent and role filters.
  auto docs =
      co_await visible_docs(state, std::nullopt, std::nullopt, trimmed_arg(args, "agent_id"),
                            trimmed_arg(args, "role_id"), 400);
  if (!docs) co_return std::move(docs).error();
  for (const auto& doc : *docs) {
    if (doc.id != doc_id) continue;
    // Only a document that is found is audited here, under its own id. An id outside the results
    // goes to the shared error below, whose text does not say whether the document is absent or
    // merely out of scope.
    json details = {{"title", doc.title}, {"how", "MCP Read"}};
    co_await record_audit_event(state.vault, "mcp_brain_access", doc_id, std::move(details));
    co_return to_value(doc);
  }
  co_return base::Error::not_found(
      "A kért Ysmerwood dokumentum nem létezik vagy nincs jogosultsága ehhez az "
      "agenthez/szerepkörhöz.");
}

// The fields are picked one by one, so a new profile field reaches MCP clients only if it is added
// here. A missing account_sub is sent as null, keeping the key present in each successful answer.
boost::asio::awaitable<Outcome> sync_status(AppState& state) {
  auto profile = co_await profiles::load_enriched_profile(state);
  if (!profile) co_return std::move(profile).error();
  co_return json{{"cloud_endpoint_url", profile->cloud_endpoint_url},
                 {"cloud_sync_enabled", profile->sync_mask.cloud_sync_enabled},
                 {"sync_mask", to_value(profile->sync_mask)},
                 {"updated_at_ms", profile->updated_at_ms},
                 {"account_sub", profile->account_sub ? json(*profile->account_sub) : json()}};
}

// The arguments of a call made with an agent's own token, bound to that agent; a call naming
// another agent is refused and audited.
boost::asio::awaitable<Outcome> bound_arguments(AppState& state, const std::string& name, json args,
                                                const std::string& token_agent) {
  // The arguments are moved into the binding, so on success the caller must continue with the
  // returned ones.
  auto bound = mcp::bind_to_token_agent(name, std::move(args), token_agent);
  if (bound) co_return std::move(*bound);
  // A refusal goes to both the log and the audit trail, with the tool and the token's agent but
  // none of the call's other arguments. The event is written before the error is returned.
  base::log_warn("mcp call refused", {{"target", "mcp_audit"},
                                      {"tool", name},
                                      {"agent_id", token_agent},
                                      {"reason", "token_agent_mismatch"}});
  json details = {{"tool", name}, {"reason", "token_agent_mismatch"}, {"agent_id", token_agent}};
  co_await record_audit_event(state.vault, "mcp_access_denied", name, std::move(details));
  co_return std::move(bound).error();
}

}  // namespace

// Names are compared exactly and one by one, and the first match answers. The state is held by
// reference across every suspension, so it must outlive the call.
boost::asio::awaitable<Outcome> execute_tool(AppState& state, std::string name, json args,
                                             std::optional<std::string> token_agent) {
  if (token_agent) {
    auto bound = co_await bound_arguments(state, name, std::move(args), *token_agent);
    if (!bound) co_return std::move(bound).error();
    args = std::move(*bound);
  }
  // Read after the binding, so that with a token the file tools judge the bound arguments rather
  // than the ones first sent. It is a separate copy, which is why args can be moved away in the
  // same call that passes it.
  std::optional<std::string> agent = arg_if_given(args, "agent_id");
  if (name == "quendrial_list_files") co_return co_await list_files(state, std::move(args), agent);
  if (name == "quendrial_read_file") co_return co_await read_file(state, std::move(args), agent);
  if (name == "quendrial_write_file") co_return co_await write_file(state, std::move(args), agent);
  if (name == "quendrial_list_projects") {
    auto call4 = [](vault::VaultManager& v) { return vault::list_projects(v); };
    co_return co_await store_call(state, std::move(call4));
  }
  if (name == "quendrial_create_project") co_return co_await create_project(state, std::move(args));
  if (name == "quendrial_add_project_folder") {
    co_return co_await link_project_folder_tool(state, std::move(args));
  }
  if (name == "quendrial_list_tasks") co_return co_await list_tasks(state, std::move(args));
  if (name == "quendrial_create_task") co_return co_await create_task(state, std::move(args));
  if (name == "quendrial_update_task") co_return co_await update_task(state, std::move(args));
  if (name == "quendrial_assign_task_to_agent") {
    co_return co_await assign_task_to_agent(state, std::move(args));
  }
  if (name == "quendrial_ingest_agent_tasks")
    co_return co_await ingest_tasks(state, std::move(args));
  if (name == "quendrial_list_talk_channels") co_return co_await list_visible_talk_channels(state);
  if (name == "quendrial_get_talk_messages") {
    MCP_ARG(channel, args, "channel_id");
    // Uses the same hidden-channel answer as posting does, and returns before any message is
    // loaded.
    if (co_await channel_hidden_from_identity(state, channel)) {
      co_return hidden_talk_channel(channel);
    }
    auto call6 = [channel = std::move(channel)](vault::VaultManager& v) {
      return vault::list_talk_messages(v, channel);
    };
    co_return co_await store_call(state, std::move(call6));
  }
  if (name == "quendrial_post_talk_message") {
    co_return co_await post_talk_message(state, std::move(args));
  }
  if (name == "quendrial_list_contacts") {
    auto call7 = [](vault::VaultManager& v) { return vault::list_contacts(v); };
    co_return co_await store_call(state, std::move(call7));
  }
  if (name == "quendrial_list_drives") {
    auto call = [](vault::VaultManager& v) { return vault::list_drives(v, "mcp-client", "", ""); };
    co_return co_await store_call(state, std::move(call));
  }
  if (name == "quendrial_list_agents") {
    // Listed as the agent list shows them: the endpoints' credentials masked.
    auto call8 = [](vault::VaultManager& v) -> base::Result<std::vector<vault::AgentDto>> {
      // The masking runs inside the store call, on the typed records, so the unmasked list is
      // never converted to JSON here.
      return agents::listed_agents(TRY(vault::list_agents(v)));
    };
    co_return co_await store_call(state, std::move(call8));
  }
  if (name == "quendrial_vurad_sync_status") co_return co_await sync_status(state);
  if (name == "quendrial_brain_search") co_return co_await brain_search(state, std::move(args));
  if (name == "quendrial_brain_read") co_return co_await brain_read(state, std::move(args));
  if (name.starts_with("tessorin_")) {
    // Name and args are passed without a move because an empty answer means the name was not
    // handled there. Control then falls through to the unknown-tool error, which still needs the
    // name.
    auto answer = co_await execute_esign_tool(state, name, args);
    if (answer) co_return std::move(*answer);
  }
  co_return base::Error::not_found("Unknown MCP tool: " + name);
}

}  // namespace varmello::daemon
