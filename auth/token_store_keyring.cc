// OsKeyringStore: the desktop secret service through `secret-tool`, one child process per call.

#include <vector>

#include "auth/token_store.h"
#include "base/process.h"
#include "base/text.h"
#include "crypto/secure_memory.h"

namespace varmello::auth {

namespace {

// A hung secret-tool is abandoned by the login service after 5 s; the child itself is killed
// after this long so that it does not hold a pool thread for ever.
constexpr std::chrono::milliseconds kChildLimit{60'000};

// The attribute pairs after "--": secret-tool reads its options anywhere on the line, so an
// account name such as "--help" would otherwise be taken for one (and "lookup --help" prints
// the usage and exits 0, which would read as the stored token).
std::vector<std::string> attribute_args(std::string_view account) {
  return {"--", "service", std::string(kKeyringServiceName), "account", std::string(account)};
}

base::Result<base::ProcessOutput> run(const std::string& program, std::vector<std::string> args,
                                      std::optional<std::string> input) {
  base::ProcessRequest request;
  request.program = program;
  request.args = std::move(args);
  request.stdin_data = std::move(input);
  request.timeout = kChildLimit;
  request.max_output_bytes = 1024 * 1024;
  auto output = base::run_process(request);
  // The input is the token being stored: its copy here is wiped like every other.
  if (request.stdin_data) crypto::secure_zero(*request.stdin_data);
  return output;
}

}  // namespace

OsKeyringStore::OsKeyringStore(std::string program) : program_(std::move(program)) {}

base::Result<std::optional<SecretText>> OsKeyringStore::get_refresh_token(
    std::string_view account) {
  std::vector<std::string> args{"lookup"};
  for (auto& arg : attribute_args(account)) args.push_back(std::move(arg));
  auto output = TRY(run(program_, std::move(args), std::nullopt));
  SecretText secret(std::move(output.stdout_text));
  if (!output.success()) {
    if (secret.empty()) return std::optional<SecretText>();
    return base::Error::io("secret-tool lookup failed: " + base::lossy_utf8(output.stderr_text));
  }
  if (!base::is_valid_utf8(secret.view())) {
    return base::Error::invalid("secret-tool lookup printed a token that is not valid UTF-8");
  }
  std::string_view token = secret.view();
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.remove_suffix(1);
  if (token.empty()) return std::optional<SecretText>();
  return std::optional<SecretText>(SecretText(std::string(token)));
}

base::Result<void> OsKeyringStore::set_refresh_token(std::string_view account,
                                                     std::string_view token) {
  std::vector<std::string> args{"store", "--label=" + std::string(kKeyringItemLabel)};
  for (auto& arg : attribute_args(account)) args.push_back(std::move(arg));
  SecretText input{std::string(token)};
  auto output = run(program_, std::move(args), input.reveal());
  if (!output) return std::move(output).error();
  if (!output->success()) {
    return base::Error::io("secret-tool store failed: " + base::lossy_utf8(output->stderr_text));
  }
  return {};
}

base::Result<void> OsKeyringStore::delete_refresh_token(std::string_view account) {
  std::vector<std::string> args{"clear"};
  for (auto& arg : attribute_args(account)) args.push_back(std::move(arg));
  auto output = run(program_, std::move(args), std::nullopt);
  if (!output) return std::move(output).error();
  if (output->success()) return {};
  // The tool also fails when nothing matched, which is no error. A refusal that leaves the item
  // in place (a locked collection) is one: a sign-out must not report a token gone that stays.
  auto remaining = get_refresh_token(account);
  if (remaining && !remaining->has_value()) return {};
  return base::Error::io("secret-tool clear failed: " + base::lossy_utf8(output->stderr_text));
}

}  // namespace varmello::auth
