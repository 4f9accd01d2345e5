#include "daemon/notes/os_clipboard.h"

#include <array>
#include <vector>

#include "base/process.h"
#include "base/text.h"
#include "daemon/core/command_path.h"

namespace varmello::daemon {
namespace {

struct ClipboardCommand {
  std::string_view program;
  std::vector<std::string> args;
};

// The clipboard type a password manager (KeePassXC, KDE's Klipper convention) adds beside a
// copied password, holding "secret"; clipboard histories leave such a text out.
constexpr std::string_view kPasswordManagerHintType = "x-kde-passwordManagerHint";

struct ClipboardReader {
  ClipboardCommand text;
  ClipboardCommand hint;  // the same program asked for the password manager's hint
};

base::Error hang_error(std::string_view program, std::chrono::milliseconds timeout) {
  return base::Error::io("Clipboard program " + std::string(program) + " did not answer within " +
                         std::to_string((timeout.count() + 999) / 1000) + " s");
}

base::Error too_large_error() {
  return base::Error::invalid("A vágólap szövege túl nagy, legfeljebb " +
                              std::to_string(kClipboardReadLimitBytes / (1024 * 1024)) +
                              " MiB menthető (The clipboard text is too large: at most " +
                              std::to_string(kClipboardReadLimitBytes / (1024 * 1024)) +
                              " MiB can be kept.)");
}

base::Error secret_error() {
  return base::Error::permission(
      "A vágólap tartalmát a jelszókezelő titkosnak jelölte, ezért nem kerül az előzmények közé "
      "(The clipboard content is marked secret by a password manager and is not kept in the "
      "history.)");
}

// Whether the program that gave the text also offers the password manager's hint "secret".
// A program that does not answer in time leaves that open, so the text is not kept either.
base::Result<bool> marked_secret(const ClipboardCommand& hint, std::chrono::milliseconds timeout) {
  base::ProcessRequest request{.program = std::string(hint.program),
                               .args = hint.args,
                               .timeout = timeout,
                               .max_output_bytes = 64};
  auto output = base::run_process(request);
  if (!output) return false;
  if (output->timed_out) return hang_error(hint.program, timeout);
  return output->success() && base::trim_white_space(output->stdout_text) == "secret";
}

}  // namespace

base::Result<std::optional<std::string>> read_os_clipboard_text(std::chrono::milliseconds timeout) {
  const std::string hint_type(kPasswordManagerHintType);
  const std::array<ClipboardReader, 2> readers = {
      ClipboardReader{{"wl-paste", {"-n"}}, {"wl-paste", {"-n", "-t", hint_type}}},
      ClipboardReader{{"xclip", {"-o", "-selection", "clipboard"}},
                      {"xclip", {"-o", "-selection", "clipboard", "-t", hint_type}}},
  };
  std::optional<base::Error> hung;
  for (const auto& [command, hint] : readers) {
    base::ProcessRequest request{.program = std::string(command.program),
                                 .args = command.args,
                                 .timeout = timeout,
                                 .max_output_bytes = kClipboardReadLimitBytes};
    auto output = base::run_process(request);
    if (!output) continue;
    if (output->timed_out) {
      if (!hung) hung = hang_error(command.program, timeout);
      continue;
    }
    if (!output->success()) continue;
    // Only the first bytes of a longer text were kept: filed in the history, and copied back
    // from it later, it would stand for the whole text with its end silently gone.
    if (output->output_truncated) return too_large_error();
    std::string text = base::lossy_utf8(output->stdout_text);
    if (base::trim_white_space(text).empty()) continue;
    // A password copied from a password manager is not filed in the clear in the history
    // (listed, exported, copied back later): the manager marks it beside the text.
    if (TRY(marked_secret(hint, timeout))) return secret_error();
    return std::optional<std::string>(std::move(text));
  }
  if (hung) return std::move(*hung);
  return std::optional<std::string>();
}

base::Result<void> write_os_clipboard_text(std::string_view text,
                                           std::chrono::milliseconds timeout) {
  const std::array<ClipboardCommand, 2> commands = {
      ClipboardCommand{"wl-copy", {}},
      ClipboardCommand{"xclip", {"-selection", "clipboard"}},
  };
  std::optional<base::Error> hung;
  for (const ClipboardCommand& command : commands) {
    const auto path = resolve_command_path(command.program);
    if (!path) continue;
    // The program is started by the path the lookup found: the lookup also searches the usual
    // places beyond PATH. Its output is not read: it leaves a process behind holding the text.
    base::ProcessRequest request{.program = path->native(),
                                 .args = command.args,
                                 .stdin_data = std::string(text),
                                 .timeout = timeout,
                                 .discard_output = true};
    auto output = base::run_process(request);
    if (!output) return std::move(output).error();
    if (output->success()) return base::ok();
    if (output->timed_out && !hung) hung = hang_error(command.program, timeout);
  }
  if (hung) return std::move(*hung);
  return base::Error::not_found("No clipboard utility found (wl-copy/xclip)");
}

std::string captured_clip_kind(std::string_view text) {
  if (text.find("```") != std::string_view::npos) return "code";
  const std::string_view trimmed = base::trim_white_space(text);
  const std::string_view rest =
      trimmed.empty() ? trimmed
                      : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
  for (std::string_view word : {"function ", "fn ", "import "}) {
    if (rest.starts_with(word)) return "code";
  }
  return "text";
}

}  // namespace varmello::daemon
