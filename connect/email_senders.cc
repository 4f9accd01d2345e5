#include "connect/email_senders.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "auth/http_header_check.h"
#include "base/blocking.h"
#include "base/encoding.h"
#include "base/guarded_open.h"
#include "base/json_bounded_parse.h"
#include "base/path_within.h"
#include "base/regular_file.h"
#include "base/syscall.h"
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
// (a "Bcc:") of the writer's choosing, so such an address is refused. The recipient is one
// address: a list in it would reach every address on it.
base::Result<void> check_mail_addresses(std::string_view from, std::string_view to) {
  if (auth::holds_line_break_or_nul(from) || auth::holds_line_break_or_nul(to)) {
    return base::Error::invalid(
        "Az e-mail cím nem tartalmazhat sortörést (CR, LF) vagy NUL karaktert.");
  }
  return check_mail_recipient(to);
}

// A file name that a form part can carry: valid UTF-8 without control characters.
bool is_usable_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name)) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Where `path` leads (symbolic links and ".." followed) when that lies inside `folder`, also
// resolved, and not inside one of the service's own folders (by path, or by identity under a
// second mount); none otherwise.
std::optional<fs::path> inside_folder(const fs::path& path, const std::string& folder,
                                      const base::WalledFolders& service_folders) {
  std::error_code error;
  const fs::path root = fs::weakly_canonical(folder, error);
  if (error || root.empty()) return std::nullopt;
  const fs::path file = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (root_end != root.end() || file_at == file.end() || service_folders.holds(file)) {
    return std::nullopt;
  }
  return file;
}

// The attachment made of the bytes of the regular file open as `fd` (`info` its status), named
// after `file`; none when it is larger than the limit. A larger file is never read into memory:
// its size is looked at first, and the read stops a byte past the limit, so a file that grows
// meanwhile is left out too.
std::optional<MailAttachment> attachment_from(int fd, const struct stat& info,
                                              const fs::path& file) {
  if (static_cast<std::uintmax_t>(info.st_size) > kMailAttachmentLimit) return std::nullopt;
  auto bytes = base::sys::read_to_end(fd, kMailAttachmentLimit + 1);
  if (!bytes || bytes->size() > kMailAttachmentLimit) return std::nullopt;
  std::string name = file.filename().string();
  if (!is_usable_file_name(name)) name = "document.pdf";
  return MailAttachment{.file_name = std::move(name), .bytes = std::move(*bytes)};
}

// The file a trusted caller named, wherever it lies; none when it cannot be read or is too
// large.
std::optional<MailAttachment> read_attachment(const fs::path& file) {
  auto fd = base::open_regular_file(file);
  if (!fd) return std::nullopt;
  auto info = base::sys::fstat(fd->get());
  if (!info) return std::nullopt;
  return attachment_from(fd->get(), *info, file);
}

// The file of the channel's attachment folder, judged at `canonical` (where the message's path
// leads), opened once as it was judged and read from that descriptor: a link swapped in since is
// not followed, and another name (a hard link) of one of the service's files is refused, as the
// service's folders are. A missing or unreadable file, or one too large, is none.
base::Result<std::optional<MailAttachment>> read_judged_attachment(
    const fs::path& canonical, const base::WalledFolders& service_folders) {
  auto file = base::open_guarded_file(canonical, service_folders);
  if (!file) {
    const base::ErrorKind kind = file.error().kind();
    if (kind == base::ErrorKind::permission || kind == base::ErrorKind::conflict) {
      return std::move(file).error();
    }
    return std::optional<MailAttachment>();
  }
  return attachment_from(file->fd.get(), file->info, canonical);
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
    const base::WalledFolders service_folders(input.context.service_folders);
    std::optional<fs::path> judged;
    if (!input.context.trusted_attachment_path && !folder.empty()) {
      judged = inside_folder(path, folder, service_folders);
    }
    if (!input.context.trusted_attachment_path && !judged) {
      co_return base::Error::permission(
          "A csatolmány csak a csatornához választott mellékletmappából (attachment_folder) "
          "küldhető: " +
          path);
    }
    // A file that cannot be read, or is too large, leaves the mail without it.
    auto work = [path, judged, service_folders]() -> base::Result<std::optional<MailAttachment>> {
      if (!judged) return read_attachment(path);
      return read_judged_attachment(*judged, service_folders);
    };
    auto read = co_await base::blocking(std::move(work));
    if (!read) co_return std::move(read).error();
    attachment = std::move(*read);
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
