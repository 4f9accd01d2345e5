// The store's templates and stamps: create or change, delete.
#include "daemon/esign/esign_routes.h"

#include <algorithm>

#include "base/clock.h"
#include "base/start_up_code.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/route_table.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/store_change.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "daemon/http/response.h"
#include "sign/state_machine.h"
#include "sign/store/tessorin_store.h"

namespace varmello::daemon {

using namespace sign;
using esign::change_store;
using esign::read_store;

namespace {

struct UpsertTemplateReq {
  std::optional<std::string> id;
  std::string name;
  std::string category;
  std::string description;
  ProviderKind provider_kind = ProviderKind::quendrial_digital_id;
  SignatureLevel requested_level = SignatureLevel::ades;
  DocMdpMode doc_mdp_mode = DocMdpMode::lock_on_final;
  std::vector<std::string> variables;
  std::string body_markdown;
};
VARMELLO_RECORD(UpsertTemplateReq, JDEF(id), JREQ(name), JDEF(category), JDEF(description),
                JDEF(provider_kind), JDEF(requested_level), JDEF(doc_mdp_mode), JDEF(variables),
                JDEF(body_markdown));

struct CreateStampReq {
  std::string label;
  std::string kind;
  std::string svg_data;
  std::string png_data_url;
  std::string source_app;
};
VARMELLO_RECORD(CreateStampReq, JREQ(label), JDEF(kind), JDEF(svg_data), JDEF(png_data_url),
                JDEF(source_app));
http::Response ok_answer() { return http::json_text_response(R"({"ok":true})"); }

}  // namespace

// --- Templates and stamps ---

http::HandlerResult tessorin_upsert_template_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UpsertTemplateReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string name = esign::trimmed(body->name);
  if (name.empty()) co_return http::api_err(400, "A sablon neve kötelező.");
  SignTemplateDto record;
  record.id =
      body->id && !esign::is_blank(*body->id) ? *body->id : "tpl_" + generate_session_token();
  record.name = name;
  record.category = body->category;
  record.description = body->description;
  record.provider_kind = body->provider_kind;
  record.requested_level = body->requested_level;
  record.doc_mdp_mode = body->doc_mdp_mode;
  record.variables = body->variables;
  record.body_markdown = body->body_markdown;
  record.default_roles = {"Signer"};
  record.created_at_ms = record.updated_at_ms = base::unix_ms();
  auto stored_change = [record](TessorinStoreFile& store) {
    auto it = std::find_if(store.templates.begin(), store.templates.end(),
                           [&](const SignTemplateDto& t) { return t.id == record.id; });
    if (it != store.templates.end()) {
      *it = record;
    } else {
      store.templates.insert(store.templates.begin(), record);
    }
    return base::Result<SignTemplateDto>(record);
  };
  auto stored = co_await change_store(state, std::move(stored_change));
  if (!stored) co_return std::move(stored).error();
  co_return http::json_response(*stored);
}

http::HandlerResult tessorin_delete_template_handler(AppState& state, http::Request& request) {
  auto removed_change = [id = param(request, "id")](TessorinStoreFile& store) {
    const auto before = store.templates.size();
    std::erase_if(store.templates, [&](const SignTemplateDto& t) { return t.id == id; });
    if (store.templates.size() == before) {
      return base::Result<void>(base::Error::not_found("Sablon nem található"));
    }
    return base::Result<void>();
  };
  auto removed = co_await change_store(state, std::move(removed_change));
  if (!removed) co_return std::move(removed).error();
  co_return ok_answer();
}

http::HandlerResult tessorin_create_stamp_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<CreateStampReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string label = esign::trimmed(body->label);
  if (label.empty()) co_return http::api_err(400, "Az aláírás/pecsét neve kötelező.");
  SignatureStampDto stamp{.id = "stmp_" + generate_session_token(),
                          .label = label,
                          .kind = esign::is_blank(body->kind) ? "handwritten_svg" : body->kind,
                          .svg_data = std::move(body->svg_data),
                          .png_data_url = std::move(body->png_data_url),
                          .source_app = std::move(body->source_app),
                          .created_at_ms = base::unix_ms()};
  auto stored_change = [stamp](TessorinStoreFile& store) {
    store.stamps.insert(store.stamps.begin(), stamp);
    return base::Result<SignatureStampDto>(stamp);
  };
  auto stored = co_await change_store(state, std::move(stored_change));
  if (!stored) co_return std::move(stored).error();
  co_return http::json_response(*stored);
}

http::HandlerResult tessorin_delete_stamp_handler(AppState& state, http::Request& request) {
  auto removed_change = [id = param(request, "id")](TessorinStoreFile& store) {
    std::erase_if(store.stamps, [&](const SignatureStampDto& s) { return s.id == id; });
    return base::Result<void>();
  };
  auto removed = co_await change_store(state, std::move(removed_change));
  if (!removed) co_return std::move(removed).error();
  co_return ok_answer();
}

VARMELLO_START_UP_CODE void mount_esign_template_routes(RouteTable& table) {
  table
      .post("tessorin_upsert_template", "/api/tessorin/templates", tessorin_upsert_template_handler)
      .del("tessorin_delete_template", "/api/tessorin/templates/{id}",
           tessorin_delete_template_handler)
      .post("tessorin_create_stamp", "/api/tessorin/stamps", tessorin_create_stamp_handler)
      .body_limit("/api/tessorin/stamps", 8u * 1024 * 1024)
      .del("tessorin_delete_stamp", "/api/tessorin/stamps/{id}", tessorin_delete_stamp_handler);
}

}  // namespace varmello::daemon
