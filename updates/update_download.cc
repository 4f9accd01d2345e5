/*
 * Runs one update from request to result. perform checks the address, reuses a staged package when
 * its digest still fits, and otherwise downloads into memory, verifies, backs up, writes the
 * package into the version's folder and records its digest. Both ways end in a "ready" answer when
 * the request is stage_only, or else in install_package, which checks the file again before it is
 * applied. The shared progress record follows along: steps 1 to 4 are download, verify, back up
 * and install, and an early exit goes through fail, which sets it to "error". Backup, package
 * write and install run through base::blocking.
 */
#include "updates/update_download.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <system_error>

#include "auth/http_client.h"
#include "auth/http_error.h"
#include "auth/login_helpers.h"
#include "base/async.h"
#include "base/blocking.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/text.h"
#include "crypto/sha256.h"
#include "sync/config/sovereignty.h"
#include "updates/release_discovery.h"
#include "updates/release_status.h"
#include "updates/rollbacks.h"
#include "updates/update_prefs.h"

namespace varmello::updates {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kNotAllowed =
    "Only HTTPS official Quendrial/EU Veyrholt or configured enterprise sovereign update URLs are "
    "permitted";
// Least time between two progress updates from the body callback, so that a fast transfer does not
// take the slot's lock for each chunk it receives.
constexpr auto kReportEvery = std::chrono::milliseconds(120);
// The package is held in memory until its digest is checked and it is stored: a release package
// is a few hundred MiB, and a feed that keeps writing stops here instead of at the memory's end.
constexpr std::uint64_t kPackageMaxBytes = 2ull << 30;
// A "checksums.txt" lists a line per asset of a release.
constexpr std::uint64_t kChecksumListMaxBytes = 1ull << 20;

// Brings a published digest to the form base::hex_encode is compared in: "sha256:AB12" becomes
// "ab12". The prefix is matched in lower case only and before the letters are lowered, so
// "SHA256:ab" keeps its prefix and later fails is_sha256_hex.
std::string lower_hex_digest(std::string_view text) {
  std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.size() > 6 && trimmed.starts_with("sha256:")) trimmed.remove_prefix(7);
  std::string lowered(trimmed);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Accepts lower case only, so text has to pass through lower_hex_digest first. A value that fails
// here counts as no digest given, not as a mismatch.
bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Makes a request's or URL's name fit to be a single path component: a slash becomes an
// underscore, so "a/../b.deb" gives "a_.._b.deb" and cannot leave the version folder.
std::string sanitize_asset_name(std::string_view source) {
  std::string name;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const auto c = static_cast<unsigned char>(source[i]);
    // UTF-8 continuation bytes (10xxxxxx) fall through both branches, so a character of several
    // bytes leaves one underscore: "é.deb" is C3 A9 and then ".deb", and becomes "_.deb".
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    if (kept) {
      name += static_cast<char>(c);
    } else if (c < 0x80 || (c & 0xC0) == 0xC0) {
      name += '_';
    }
  }
  // An empty name, "." and ".." would name the folder itself or its parent instead of a file in
  // it. The search finds nothing in an empty string either, so this one test covers them all.
  if (name.find_first_not_of('.') == std::string::npos) return "Quendrial-Update-Installer";
  return name;
}

// Takes the path segment after "/download/", which is 10 characters long:
// ".../releases/download/v2.33.0/app.deb" gives "v2.33.0". Without a further slash the rest of the
// URL is the tag. perform uses this only when the request brings no tag.
std::string tag_from_url(std::string_view url) {
  auto at = url.find("/download/");
  if (at == std::string_view::npos) return "latest";
  std::string_view rest = url.substr(at + 10);
  return std::string(rest.substr(0, rest.find('/')));
}

// Ends an operation in one step: the progress record and the returned failure carry the same
// message. The status tells where it went wrong: 400 for a refused address, 502 for the download
// or its digest, 500 for work on this machine. The other progress fields stay, so step_index still
// shows how far it got.
UpdateResult fail(const UpdateProgressSlot& progress, unsigned status, std::string message) {
  set_update_progress(progress, [&](UpdateProgressDto& p) {
    p.active = false;
    p.phase = "error";
    p.error = message;
  });
  // The message is moved only now, after the progress record has taken its copy through the
  // reference above.
  return std::unexpected(UpdateFailure{status, std::move(message)});
}

void report_transfer(const UpdateProgressSlot& progress, std::uint64_t received,
                     std::uint64_t announced, Clock::time_point started) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  // Below 250 ms the average says little, so it is 0; that also keeps a zero elapsed time out of
  // the division. The 128-bit product leaves room for the factor 1000 with any 64-bit byte count.
  const std::uint64_t speed =
      elapsed < 250 ? 0
                    : static_cast<std::uint64_t>(static_cast<unsigned __int128>(received) * 1000 /
                                                 static_cast<std::uint64_t>(elapsed));
  std::optional<std::uint64_t> eta;
  if (received < announced && speed > 0) {
    // Adding speed - 1 rounds up, so the time left does not show 0 while bytes are still missing.
    eta = (announced - received + speed - 1) / speed;
  } else if (announced != 0 && received >= announced) {
    eta = 0;
  }
  set_update_progress(progress, [&](UpdateProgressDto& p) {
    p.downloaded_bytes = received;
    p.total_bytes = announced;
    // An announced length of 0 means unknown: the percentage stays 0 and the time left stays
    // empty. The cap holds it at 100 when more arrives than was announced.
    p.percent = announced == 0 ? 0.0
                               : std::min(100.0, static_cast<double>(received) /
                                                     static_cast<double>(announced) * 100.0);
    p.speed_bps = speed;
    p.eta_secs = eta;
  });
}

// Hands a stored package to the system after checking it is the one recorded.
boost::asio::awaitable<UpdateResult> install_package(const UpdateProgressSlot& progress,
                                                     fs::path package, fs::path folder,
                                                     std::optional<std::string> recorded,
                                                     bool silent) {
  // The task owns copies of all it needs, since it runs apart from this coroutine. Check and
  // hand-over sit in the same task, one right after the other, which keeps the time short in which
  // the file could change between them.
  auto task = [package, folder, recorded,
               silent]() -> std::expected<std::pair<std::string, std::string>, std::string> {
    auto checked = check_package_before_use(package, folder, recorded);
    if (!checked) return std::unexpected(checked.error().to_string());
    return apply_downloaded_or_cached_package(package, silent);
  };
  auto applied = co_await base::blocking(std::move(task));
  if (!applied) co_return fail(progress, 500, applied.error());
  // From here the operation counts as finished for whoever reads the progress. The pair from the
  // hand-over supplies the mode first and the text for the user second.
  set_update_progress(progress, [&](UpdateProgressDto& p) {
    p.active = false;
    p.phase = "done";
    p.step_index = 4;
    p.percent = 100.0;
    p.eta_secs = 0;
    p.message = applied->second;
  });
  co_return InstallUpdateRes{.ok = true,
                             .path = package.string(),
                             .launched = true,
                             .mode = applied->first,
                             .detail = applied->second};
}

// The backup of the running version that the preferences ask for before an install: its
// failure text, or none when it was saved or not wanted. An install goes ahead only with the
// backup in place, since it is what the user goes back to when the new version fails.
boost::asio::awaitable<std::optional<std::string>> backup_if_wanted(const fs::path& config_dir) {
  // When the preferences cannot be read, load_update_prefs answers the defaults, and those ask for
  // a backup. An unreadable file therefore never switches the backup off.
  if (!load_update_prefs(config_dir).auto_backup_before_update) co_return std::nullopt;
  auto task = [config_dir]() -> std::optional<std::string> {
    auto saved = backup_current_version_locally(config_dir);
    if (saved) return std::nullopt;
    return saved.error().to_string();
  };
  co_return co_await base::blocking(std::move(task));
}

std::string backup_failed_message(std::string_view cause) {
  return "Backup of the running version failed; the update was not installed: " +
         std::string(cause);
}

}  // namespace

// The lock is held while the change runs and the stamp is set, so a reader that takes the same
// lock sees the fields of one step together. Callers do their slow work outside `change`.
void set_update_progress(const UpdateProgressSlot& slot,
                         const std::function<void(UpdateProgressDto&)>& change) {
  if (!slot) return;
  std::lock_guard lock(slot->mutex);
  change(slot->value);
  slot->value.updated_at_ms = auth::now_unix_ms();
}

// Hashes the bytes once and compares with the first usable source. A well-formed `expected`
// decides alone, and the list is then not looked at; a malformed one is passed over in favour of
// the list. A mismatch is an error, while false means that no source named a digest.
std::expected<bool, std::string> verify_update_artifact_sha256(
    const std::optional<std::string>& expected, const std::optional<std::string>& checksum_list,
    std::string_view file_name, std::string_view bytes) {
  const std::string computed = base::hex_encode(crypto::sha256(bytes));
  auto compare = [&](const std::string& wanted) -> std::expected<bool, std::string> {
    if (wanted == computed) return true;
    return std::unexpected("SHA-256 checksum mismatch for " + std::string(file_name) +
                           " (expected " + wanted + ", got " + computed + ")");
  };
  if (expected) {
    const std::string wanted = lower_hex_digest(*expected);
    if (is_sha256_hex(wanted)) return compare(wanted);
  }
  if (checksum_list) {
    std::string_view rest = *checksum_list;
    while (!rest.empty()) {
      auto end = rest.find('\n');
      std::string_view line = base::trim_white_space(rest.substr(0, end));
      // The remainder moves on before any `continue` below, so skipped lines cannot stall the
      // loop. A last line without a newline leaves it empty.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.empty()) continue;
      // A line is a hash, blanks and a name. From "ab12  *dist/a.bin" come the hash "ab12" and,
      // once the binary mark is dropped, the name "dist/a.bin", which matches a.bin by its last
      // component.
      auto gap = line.find_first_of(" \t");
      if (gap == std::string_view::npos) continue;
      std::string_view hash = line.substr(0, gap);
      std::string_view name = base::trim_white_space(line.substr(gap));
      name = name.substr(0, name.find_first_of(" \t"));
      while (name.starts_with('*')) name.remove_prefix(1);
      auto slash = name.rfind('/');
      std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
      if (name != file_name && last != file_name) continue;
      std::string wanted(hash);
      for (char& c : wanted) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      // The first line that names the file decides, even if its hash is not 64 hex digits: such an
      // entry can never equal the computed digest, so it ends as a mismatch and not as "nothing to
      // compare with".
      return compare(wanted);
    }
  }
  return false;
}

namespace {

// The request travels behind a shared pointer: g++ 12 destroys an aggregate coroutine parameter
// twice.
boost::asio::awaitable<UpdateResult> perform(UpdateProgressSlot progress,
                                             std::shared_ptr<const UpdateRequest> shared) {
  // One mutex for the process, created on first use. The permit lives in the coroutine frame, so a
  // second operation waits until this one has returned by whichever path, its install included.
  static base::AsyncMutex one_at_a_time;
  auto permit = co_await one_at_a_time.lock();
  const UpdateRequest& request = *shared;
  const std::string url(base::trim_white_space(request.download_url));
  const fs::path& config_dir = request.config_dir;
  const sync::NetworkSovereigntyProfile profile =
      sync::load_network_sovereignty_profile(config_dir);
  // Stands before the first use of the folder, a staged package or the network, so a refused
  // address leaves nothing behind but the error in the progress record.
  if (!is_allowed_update_url_for_profile(url, &profile)) {
    co_return fail(progress, 400, std::string(kNotAllowed));
  }
  std::string source =
      request.asset_name ? std::string(base::trim_white_space(*request.asset_name)) : std::string();
  // Without an asset name the text after the last slash is taken, query included:
  // ".../app.deb?x=1" gives "app.deb?x=1", which sanitize_asset_name turns into "app.deb_x_1".
  if (source.empty())
    source = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
  const std::string asset_name = sanitize_asset_name(source);
  std::string tag = request.tag ? std::string(base::trim_white_space(*request.tag)) : std::string();
  if (tag.empty()) tag = tag_from_url(url);
  // The tag comes from the request or the URL, so it is reduced to a plain folder name before it
  // becomes part of a path. The lookup of a staged package below is given the tag itself.
  const std::string folder_name = sanitize_version_folder(tag);
  const fs::path folder = versions_root(config_dir) / folder_name;

  std::optional<StagedPackage> staged = find_staged_update_package(config_dir, tag);
  // A staged package that is not the one the release now lists is fetched (and checked) anew.
  if (staged && request.expected_sha256) {
    const std::string wanted = lower_hex_digest(*request.expected_sha256);
    // Only a well-formed digest can reject the staged package. If the request has none, or a
    // malformed one, the staged package is used as it is.
    if (is_sha256_hex(wanted) && staged->sha256 != wanted) staged.reset();
  }
  if (staged) {
    // Staging again what is already staged needs neither download nor backup; it only reports the
    // package as ready.
    if (request.stage_only) {
      set_update_progress(progress, [&](UpdateProgressDto& p) {
        p.active = false;
        p.phase = "ready";
        p.version = folder_name;
        p.asset_name = staged->asset_name;
        p.percent = 100.0;
        p.step_index = 3;
        p.total_steps = 4;
        p.eta_secs = 0;
        // The record is changed in place here and not replaced as it is for a download, so an
        // error left by an earlier run has to be cleared by name.
        p.error.reset();
        p.message = "Újraindításra kész: " + staged->asset_name;
      });
      co_return InstallUpdateRes{.ok = true,
                                 .path = staged->path.string(),
                                 .launched = false,
                                 .mode = "staged_ready",
                                 .detail = "A frissítés már elő van készítve."};
    }
    // A stage may have gone through although its backup failed, so the backup is made here, right
    // before the install, and its failure stops the install.
    auto backup_failure = co_await backup_if_wanted(config_dir);
    if (backup_failure) co_return fail(progress, 500, backup_failed_message(*backup_failure));
    set_update_progress(progress, [&](UpdateProgressDto& p) {
      p.active = true;
      p.phase = "installing";
      p.version = folder_name;
      p.asset_name = staged->asset_name;
      p.percent = 100.0;
      p.step_index = 4;
      p.total_steps = 4;
      p.message = "Előkészített frissítés telepítése és újraindítás…";
    });
    // The digest on record travels along, so install_package compares the file on disk with what
    // was verified when it was staged.
    co_return co_await install_package(progress, staged->path, folder, staged->sha256,
                                       request.silent);
  }

  std::error_code error;
  fs::create_directories(folder, error);
  if (error) co_return fail(progress, 500, error.message());
  fs::path package = folder / asset_name;
  const std::uint64_t started_ms = auth::now_unix_ms();
  set_update_progress(progress, [&](UpdateProgressDto& p) {
    // Assigning a fresh record clears bytes, speed, time left and error of an earlier run; the
    // fields not named here return to their defaults.
    p = UpdateProgressDto{.active = true,
                          .phase = "downloading",
                          .version = folder_name,
                          .asset_name = asset_name,
                          .step_index = 1,
                          .total_steps = 4,
                          .message = "Csatlakozás a szerverhez: " + asset_name,
                          .started_at_ms = started_ms};
  });
  const auth::HttpClient client = auth::build_http_client(
      "Quendrial-Updater/" + std::string(kAppVersion), std::chrono::seconds(300));
  const Clock::time_point started = Clock::now();
  // Both values sit behind shared pointers because the callback is not mutable and so cannot
  // change its own captures; a copy of the callback would also go on with the same state.
  auto last_report = std::make_shared<Clock::time_point>(started);
  auto length_known = std::make_shared<bool>(false);
  auth::HttpRequest get{.method = "GET", .url = url, .max_body_bytes = kPackageMaxBytes};
  get.service = "app_update_download";
  get.on_body_progress = [progress, started, last_report, length_known, asset_name](
                             std::uint64_t received, std::uint64_t announced) {
    // The first call passes by the time limit once, so that the total size and the change from
    // "connecting" to "downloading" show at once.
    if (!*length_known) {
      *length_known = true;
      set_update_progress(progress, [&](UpdateProgressDto& p) {
        p.total_bytes = announced;
        p.message = "Telepítőcsomag letöltése: " + asset_name;
      });
    }
    // Starts from the time of the request, so nothing is reported in the first 120 ms. What the
    // limit swallows at the end is made up by the report_transfer call after the body is complete.
    if (Clock::now() - *last_report < kReportEvery) return;
    *last_report = Clock::now();
    report_transfer(progress, received, announced, started);
  };
  auto answer = co_await client.send(std::move(get));
  auto refused_status = [&](unsigned status) {
    return fail(progress, 502,
                "Release asset download returned HTTP " + auth::status_with_reason(status));
  };
  if (!answer) {
    const auth::HttpError& failure = answer.error();
    // Any failure before the body means that no usable answer came, so there is no HTTP status to
    // pass on.
    if (failure.kind != auth::HttpErrorKind::body) {
      co_return fail(progress, 502, "Download failed: " + failure.text());
    }
    // The answer came and its body broke off: an error status is still the error status; a
    // package that stopped part-way (or outgrew its bound) is a failed read.
    if (failure.status && (*failure.status < 200 || *failure.status > 299)) {
      co_return refused_status(*failure.status);
    }
    co_return fail(progress, 502, "Read failed: " + failure.text());
  }
  if (!answer->success()) co_return refused_status(answer->status);
  std::uint64_t announced = 0;
  // A missing or unreadable length gives 0, which stands for unknown; the bytes received then
  // serve as the total and the progress ends at 100 percent.
  if (auto length = answer->header("content-length")) {
    announced = std::strtoull(std::string(*length).c_str(), nullptr, 10);
  }
  const std::uint64_t received = answer->body.size();
  const std::uint64_t total = announced != 0 ? announced : received;
  report_transfer(progress, received, total, started);
  set_update_progress(progress, [&](UpdateProgressDto& p) {
    p.phase = "verifying";
    p.step_index = 2;
    p.downloaded_bytes = received;
    p.total_bytes = total;
    p.percent = 100.0;
    p.eta_secs = 0;
    p.message = "SHA-256 kriptográfiai ellenőrzés folyamatban…";
  });

  std::optional<std::string> checksum_list;
  // The list is fetched only when the request brings no usable digest. It is looked for beside the
  // package: ".../v2.33.0/app.deb" leads to ".../v2.33.0/checksums.txt".
  if (!(request.expected_sha256 && is_sha256_hex(lower_hex_digest(*request.expected_sha256))) &&
      url.find('/') != std::string::npos) {
    auth::HttpRequest sums{.method = "GET",
                           .url = url.substr(0, url.rfind('/')) + "/checksums.txt",
                           .max_body_bytes = kChecksumListMaxBytes};
    // Asks caches on the way to check with the server first, since a stale list would make a newly
    // published package look wrong.
    sums.headers.push_back({.name = "Cache-Control", .value = "no-cache"});
    sums.service = "app_update_download";
    const auth::HttpClient short_client = auth::build_http_client(
        "Quendrial-Updater/" + std::string(kAppVersion), std::chrono::seconds(10));
    auto listed = co_await short_client.send(std::move(sums));
    // A list that cannot be fetched is no failure yet: verification then finds nothing to compare
    // with, and the package is refused below for that reason.
    if (listed && listed->success()) checksum_list = listed->text();
  }
  // Digest once here; it is recorded so that the package is checked again before it is run.
  auto verified = verify_update_artifact_sha256(request.expected_sha256, checksum_list, asset_name,
                                                answer->body);
  if (!verified) co_return fail(progress, 502, verified.error());
  // A package is kept (and later run) only when a published digest vouched for it.
  if (!*verified) {
    co_return fail(
        progress, 502,
        "No SHA-256 checksum is published for " + asset_name + "; the package was not stored");
  }

  set_update_progress(progress, [&](UpdateProgressDto& p) {
    p.phase = "backing_up";
    p.step_index = 3;
    p.message = "Helyi visszaállítási pont mentése és csomag előkészítése…";
  });
  // Staging installs nothing: the install of the staged package backs up (or refuses) then.
  auto backup_failure = co_await backup_if_wanted(config_dir);
  if (backup_failure && !request.stage_only) {
    co_return fail(progress, 500, backup_failed_message(*backup_failure));
  }

  // Must come before `store`, whose capture moves the body out of the answer; hashing afterwards
  // would give the digest of something else. The size for the record was taken earlier for the
  // same reason.
  const std::string digest = base::hex_encode(crypto::sha256(answer->body));
  auto store = [folder, package, asset_name,
                body = std::move(answer->body)]() mutable -> std::expected<fs::path, std::string> {
    // The partial file lies in the version folder itself, so the rename stays within one file
    // system and the final name never shows a half-written package. The process id keeps two
    // processes from writing the same file.
    const fs::path part = folder / (asset_name + ".part." + std::to_string(::getpid()));
    auto written = base::write_file(part, body);
    body.clear();
    std::error_code error;
    if (!written) {
      // What was written of it goes too: a write cut short by a full disk would otherwise keep
      // the space it took.
      fs::remove(part, error);
      return std::unexpected("Write failed: " + written.error().to_string());
    }
    // On POSIX this replaces a file already there in one step. It fails, for instance, when a
    // directory holds the name.
    fs::rename(part, package, error);
    if (!error) return package;
    const std::string stem = package.stem().empty() ? "Quendrial-Setup" : package.stem().string();
    const std::string extension =
        package.extension().empty() ? "bin" : package.extension().string().substr(1);
    // The time in milliseconds makes a fresh name: "app.deb" becomes something like
    // "app-1700000000000.deb". If this rename fails too, the partial file is removed.
    const fs::path fallback =
        folder / (stem + "-" + std::to_string(auth::now_unix_ms()) + "." + extension);
    fs::rename(part, fallback, error);
    if (error) {
      std::error_code ignored;
      fs::remove(part, ignored);
      return std::unexpected("Write failed: " + error.message());
    }
    return fallback;
  };
  // The answer may be the fallback name, so `package` takes it over before the record, the install
  // and the result use the path.
  auto stored = co_await base::blocking(std::move(store));
  if (!stored) co_return fail(progress, 500, stored.error());
  package = *stored;

  LocalRollbackVersionDto record{.version = folder_name,
                                 .saved_at_ms = auth::now_unix_ms(),
                                 .size_bytes = received,
                                 .kind = package_kind_for_name(asset_name),
                                 .path = package.string(),
                                 .asset_name = asset_name,
                                 .sha256 = digest};
  // Runs after the package has its final name, so the record never points to a file still being
  // written. Old versions are pruned even when writing the record failed; the result handed back
  // is that of the record alone.
  auto record_task = [folder, record, config_dir]() -> base::Result<void> {
    auto written =
        base::write_file_atomic(folder / kVersionMetaFile, base::json::to_json_pretty(record));
    // Without the preferences the versions stay: the count kept may be larger than the default.
    if (auto prefs = read_update_prefs(config_dir)) {
      prune_local_rollbacks(config_dir, prefs->value.keep_rollback_count);
    }
    return written;
  };
  auto recorded = co_await base::blocking(std::move(record_task));
  // A staged package is found (and later run) only through its record: a stage without one is
  // not ready. An install goes on, since it checks the package against the digest it holds.
  if (!recorded && request.stage_only) {
    co_return fail(progress, 500, "Write failed: " + recorded.error().to_string());
  }

  if (!request.stage_only) {
    set_update_progress(progress, [&](UpdateProgressDto& p) {
      p.phase = "installing";
      p.step_index = 4;
      p.message = "Frissítés telepítése és újraindítás…";
    });
    // Passes the digest computed from the downloaded bytes, so the check before use does not
    // depend on the record having been written.
    co_return co_await install_package(progress, package, folder, digest, request.silent);
  }
  set_update_progress(progress, [&](UpdateProgressDto& p) {
    p.active = false;
    p.phase = "ready";
    p.step_index = 3;
    p.percent = 100.0;
    p.eta_secs = 0;
    p.message = "Újraindításra kész: " + asset_name;
  });
  co_return InstallUpdateRes{
      .ok = true,
      .path = package.string(),
      .launched = false,
      .mode = "staged_ready",
      .detail = "A frissítés letöltve és ellenőrizve — kattints az újraindításra!"};
}

}  // namespace

// The asset name and digest may stay empty: perform then takes the name from the URL and looks for
// the digest in checksums.txt. An empty tag is likewise read from the URL.
UpdateRequest request_for_release(const ReleaseEntryDto& release, const std::string& url,
                                  const fs::path& config_dir, bool stage_only) {
  UpdateRequest request;
  request.asset_name = release.recommended_asset_name;
  request.tag = release.tag;
  request.expected_sha256 = expected_release_digest(release, url);
  request.config_dir = config_dir;
  request.download_url = url;
  request.silent = true;
  request.stage_only = stage_only;
  return request;
}

// Not a coroutine itself: the request is moved to the heap during the call, and the returned
// awaitable keeps it alive, so the caller need not hold on to anything.
boost::asio::awaitable<UpdateResult> perform_update_download_and_install(
    UpdateProgressSlot progress, UpdateRequest request) {
  return perform(std::move(progress), std::make_shared<const UpdateRequest>(std::move(request)));
}

}  // namespace varmello::updates
