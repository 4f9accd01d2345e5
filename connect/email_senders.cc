#include "connect/email_senders.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "auth/http_header_check.h"
#include "base/blocking.h"
#include "base/encoding.h"
#include "base/json_bounded_parse.h"
#include "base/path_within.h"
#include "base/text.h"
#include "base/walled_folders.h"
#include "connect/sender_support.h"

namespace varmello::connect {
namespace {

namespace fs = std::filesystem;

// A mail's subject becomes one header line of the mail the provider writes: its line breaks
// become blanks, as a push title's do.
std::string mail_subject(std::string_view subject) {
  std::string title = trimmed(subject);
  if (title.empty()) return std::string(kDefaultMailSubject);
  for (char& c : title) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return title;
}

// The sender and the recipient become header lines too: a line break in one would add headers
// (a "Bcc:") of the writer's choosing, so such an address is refused.
base::Result<void> check_mail_addresses(std::string_view from, std::string_view to) {
  if (auth::holds_line_break_or_nul(from) || auth::holds_line_break_or_nul(to)) {
    return base::Error::invalid(
        "Az e-mail cím nem tartalmazhat sortörést (CR, LF) vagy NUL karaktert.");
  }
  return base::ok();
}

// A file name that a form part can carry: valid UTF-8 without control characters.
bool is_usable_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name)) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// `path` lies inside `folder` once both are resolved (symbolic links and ".." followed), and
// not inside one of the service's own folders (by path, or by identity under a second mount).
bool inside_folder(const fs::path& path, const std::string& folder,
                   const std::vector<fs::path>& service_folders) {
  std::error_code error;
  const fs::path root = fs::weakly_canonical(folder, error);
  if (error || root.empty()) return false;
  const fs::path file = fs::weakly_canonical(path, error);
  if (error) return false;
  auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return root_end == root.end() && file_at != file.end() &&
         !base::WalledFolders(service_folders).holds(file);
}

// The file at `path` when it can be read whole and is no larger than the limit; none otherwise.
// A larger file is never read into memory: its size is looked at first, and the read stops a
// chunk past the limit, so a file that grows meanwhile is left out too.
std::optional<MailAttachment> read_attachment(const std::string& path) {
  std::error_code error;
  const fs::path file(path);
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size > kMailAttachmentLimit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  std::array<char, 64 * 1024> chunk;
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMailAttachmentLimit) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  std::string name = file.filename().string();
  if (!is_usable_file_name(name)) name = "document.pdf";
  return MailAttachment{.file_name = std::move(name), .bytes = std::move(bytes)};
}

}  // namespace

std::string resolve_email_recipient(const nlohmann::json& metadata, const ConfigMap& config) {
  if (std::string to = cfg_str(metadata, "to_email"); !to.empty()) return to;
  return cfg_str(config, "default_recipient");
}

std::string resolve_mailgun_base_url(const ConfigMap& config, std::string_view endpoint_url,
                                     const ProviderAddresses& addresses) {
  std::string base = trimmed(endpoint_url);
  while (base.ends_with('/')) base.pop_back();
  if (is_http_url(base)) return base;
  const std::string region = cfg_str(config, "mailgun_region");
  if (region == "direct_us") return addresses.mailgun_us_base;
  if (region == "direct_eu") return addresses.mailgun_eu_base;
  if (region == "us") return addresses.relay_us_base;
  return addresses.relay_eu_base;
}

base::Result<MultipartForm> build_mailgun_multipart_body(
    std::string_view from, std::string_view to, std::string_view subject, std::string_view text,
    const std::optional<MailAttachment>& attachment) {
  std::vector<FormPart> parts = {{.name = "from", .value = std::string(from)},
                                 {.name = "to", .value = std::string(to)},
                                 {.name = "subject", .value = std::string(subject)},
                                 {.name = "text", .value = std::string(text)}};
  if (attachment) {
    parts.push_back({.name = "attachment",
                     .value = attachment->bytes,
                     .file_name = attachment->file_name,
                     .content_type = "application/pdf"});
  }
  return build_multipart_form(parts);
}

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_email_api(
    SenderInput input, nlohmann::json& metadata) {
  std::string endpoint = trimmed(input.channel.endpoint_url);
  if (endpoint.empty()) endpoint = input.context.addresses.email_api_endpoint;
  const std::string from = cfg_str(input.config, "email_from");
  const std::string to = resolve_email_recipient(metadata, input.config);
  if (from.empty() || to.empty()) {
    co_return base::Error::invalid("HTTP Email küldéshez feladó és címzett e-mail cím szükséges.");
  }
  if (auto addresses = check_mail_addresses(from, to); !addresses) {
    co_return std::move(addresses).error();
  }
  const nlohmann::json payload = {{"from", from},
                                  {"subject", mail_subject(input.subject)},
                                  {"text", trimmed(input.body)},
                                  {"to", nlohmann::json::array({to})}};
  const std::string body = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auth::HttpRequest request{.method = "POST",
                            .url = endpoint,
                            .headers = {{"Content-Type", "application/json"}},
                            .body = body,
                            .service = "draevolinth_email_api"};
  auto authorised = co_await authorize(input, request, "resend_api", body);
  if (!authorised) co_return std::move(authorised).error();
  auto answer = co_await send_once_judged_by_status(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), endpoint);
  if (!answer->success()) {
    co_return base::Error::io("Email API hiba: " +
                              provider_words(answer->text(), input.secret, 180));
  }
  metadata["delivered"] = true;
  co_return OutboundDispatchResult{.target_label = to, .delivered = true};
}

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_mailgun(
    SenderInput input, nlohmann::json& metadata) {
  const std::string key = input.secret ? trimmed(*input.secret) : std::string();
  if (key.empty()) co_return base::Error::invalid("Hiányzik a Mailgun API kulcs.");
  const std::string domain = cfg_str(input.config, "mailgun_domain");
  if (domain.empty()) {
    co_return base::Error::invalid("Add meg a Mailgun domain nevet (pl. mg.pelda.hu).");
  }
  const std::string base =
      resolve_mailgun_base_url(input.config, input.channel.endpoint_url, input.context.addresses);
  const std::string url = base + "/v3/" + url_path_segment(domain) + "/messages";
  std::string from = cfg_str(input.config, "email_from");
  if (from.empty()) from = "Quendrial Tessorin <noreply@" + domain + ">";
  const std::string to = resolve_email_recipient(metadata, input.config);
  if (to.empty()) {
    co_return base::Error::invalid("Mailgun küldéshez címzett e-mail cím szükséges.");
  }
  if (auto addresses = check_mail_addresses(from, to); !addresses) {
    co_return std::move(addresses).error();
  }
  // Any API client can write a message's metadata, so a named file is attached only for a
  // caller that vouches for it, or from the folder the user chose for this channel and outside
  // the service's own folders.
  std::optional<MailAttachment> attachment;
  if (std::string path = cfg_str(metadata, "attachment_path"); !path.empty()) {
    const std::string folder = cfg_str(input.config, "attachment_folder");
    if (!input.context.trusted_attachment_path &&
        (folder.empty() || !inside_folder(path, folder, input.context.service_folders))) {
      co_return base::Error::permission(
          "A csatolmány csak a csatornához választott mellékletmappából (attachment_folder) "
          "küldhető: " +
          path);
    }
    // A file that cannot be read, or is too large, leaves the mail without it.
    auto work = [path] { return read_attachment(path); };
    attachment = co_await base::blocking(std::move(work));
  }
  auto form = build_mailgun_multipart_body(from, to, mail_subject(input.subject),
                                           trimmed(input.body), attachment);
  if (!form) co_return std::move(form).error();
  auth::HttpRequest request{.method = "POST", .url = url, .service = "draevolinth_mailgun"};
  request.headers.push_back({"Authorization", "Basic " + base::base64_encode("api:" + key),
                             /*sensitive=*/true});
  request.headers.push_back({"Content-Type", form->content_type()});
  request.body = std::move(form->body);
  auto answer = co_await send_once_judged_by_status(input.client, std::move(request));
  if (!answer) {
    if (answer.error().kind == auth::HttpErrorKind::egress_blocked) {
      co_return egress_refusal_error(url);
    }
    co_return base::Error::io("Mailgun küldési hiba: " + redact_secret(answer.error().text(), key));
  }
  const std::string text = answer->text();
  if (!answer->success()) {
    co_return base::Error::io("Mailgun hiba (HTTP " + std::to_string(answer->status) +
                              "): " + provider_words(text, input.secret, 200));
  }
  const nlohmann::json reply = base::json::parse_bounded_tree(text);
  std::string id;
  if (reply.is_object() && reply.contains("id") && reply["id"].is_string()) {
    id = reply["id"].get<std::string>();
  }
  metadata["delivered"] = true;
  metadata["mailgun_endpoint"] = base;
  co_return OutboundDispatchResult{
      .provider_message_id = id, .target_label = to + " (" + domain + ")", .delivered = true};
}

}  // namespace varmello::connect
