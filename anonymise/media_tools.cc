#include "anonymise/media_tools.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "anonymise/process_request.h"
#include "base/c_numbers.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/regular_file.h"
#include "base/text.h"

namespace varmello::anonymise {

namespace fs = std::filesystem;

base::Result<PrivateWorkFolder> PrivateWorkFolder::create(std::string_view prefix) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return base::Error::io("no temporary folder: " + error.message());
  const fs::path folder = base / fresh_anon_uid(prefix);
  if (!fs::create_directory(folder, error) || error) {
    return base::Error::io("cannot create the work folder " + folder.string());
  }
  fs::permissions(folder, fs::perms::owner_all, error);
  return PrivateWorkFolder(folder);
}

PrivateWorkFolder::PrivateWorkFolder(PrivateWorkFolder&& other) noexcept
    : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateWorkFolder::~PrivateWorkFolder() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_dimensions_lossy(
    const fs::path& path) {
  std::array<unsigned char, 32> bytes{};
  // Only a regular file's header is read: a pipe put in the picture's place would hold the run.
  auto header = base::read_regular_file_prefix(path, bytes.size());
  if (!header) return std::nullopt;
  const std::size_t read = header->size();
  std::memcpy(bytes.data(), header->data(), read);
  constexpr std::array<unsigned char, 8> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
  };
  if (read >= 24 && std::equal(kPng.begin(), kPng.end(), bytes.begin())) {
    return std::pair{be32(16), be32(20)};
  }
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                              std::min<std::size_t>(read, 6));
  if (read >= 10 && (head == "GIF89a" || head == "GIF87a")) {
    const auto le16 = [&](std::size_t at) {
      return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8);
    };
    return std::pair{le16(6), le16(8)};
  }
  return std::nullopt;
}

namespace {

// Whether the file opens with the signature of a picture format `tesseract` reads. What it does
// not recognise as a picture it reads as a list of image paths, one a line, and reads those
// instead: a text file named like a picture would have it read pictures anywhere on the disk.
bool opens_like_ocr_picture(const fs::path& path) {
  const auto read = base::read_regular_file_prefix(path, 12);
  if (!read) return false;
  const std::string_view head = *read;
  constexpr std::array<std::string_view, 7> kSignatures = {
      std::string_view("\x89PNG\r\n\x1a\n", 8),
      std::string_view("\xff\xd8\xff", 3),
      "GIF87a",
      "GIF89a",
      "BM",
      std::string_view("II*\0", 4),
      std::string_view("MM\0*", 4)};
  for (const std::string_view signature : kSignatures) {
    if (head.starts_with(signature)) return true;
  }
  return head.size() == 12 && head.starts_with("RIFF") && head.substr(8) == "WEBP";
}

// The most pixels a PNG may declare to be read by `tesseract`, which holds the whole picture in
// memory several times over (a 20,000 x 20,000 PNG of 430 KB took it 1.5 GB): a 1200 dpi A4
// scan has 140 million, a 50-megapixel camera's photo 50 million.
constexpr std::uint64_t kMaxOcrPixels = 180'000'000;

// Whether the file is a PNG whose header declares more pixels than kMaxOcrPixels. The header's
// size is the picture that is decoded, and deflate makes such a picture out of a few hundred
// kilobytes.
bool declares_more_pixels_than_ocr_reads(const fs::path& path) {
  const auto signature = base::read_regular_file_prefix(path, 8);
  if (!signature || *signature != std::string_view("\x89PNG\r\n\x1a\n", 8)) return false;
  const auto size = read_image_dimensions_lossy(path);
  return size && std::uint64_t{size->first} * size->second > kMaxOcrPixels;
}

base::Result<base::ProcessOutput> run_tool(const std::string& program,
                                           std::vector<std::string> args,
                                           std::chrono::milliseconds timeout,
                                           const fs::path& work_folder) {
  // Tesseract's OpenMP threads spin while they wait for each other; on a busy machine one page
  // then takes minutes instead of seconds. One thread per run reads as fast when the machine
  // is idle and stays fast when it is not.
  base::ProcessRequest request{.program = program,
                               .args = std::move(args),
                               .working_dir = work_folder,
                               .env_overrides = {{"OMP_THREAD_LIMIT", "1"}},
                               .timeout = timeout};
  auto output = TRY(base::run_process(request));
  if (output.timed_out) {
    return base::Error::io(
        fmt::format("{} nem végzett {} másodperc alatt", program,
                    std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
  }
  return output;
}

// The container formats a video of the scan comes in (the demuxer names of mp4/mov/m4v,
// mkv/webm, avi and mpg/mpeg). The tools read a file only as one of these: a playlist or a
// concatenation list saved under a video's name (HLS, ffconcat) would otherwise have them open
// the other files it names, anywhere on the disk, the service's own folders included, and their
// frames and sound would be described and stored as this file's.
constexpr std::string_view kVideoFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,mpegvideo";

std::string program_name(const std::string& program) {
  return fs::path(program).filename().string();
}

// The file as the tools are given it: absolute, because they run inside their own work folder
// (a relative name would point into it) and because a name that starts with "-" would be read
// as an option. A relative path is taken against the service's working folder, as it was found.
std::string input_argument(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).string();
}

}  // namespace

base::Result<std::optional<std::string>> run_tesseract_ocr(const MediaTools& tools,
                                                           const fs::path& path) {
  if (!opens_like_ocr_picture(path)) return std::optional<std::string>();
  if (declares_more_pixels_than_ocr_reads(path)) return std::optional<std::string>();
  auto folder = TRY(PrivateWorkFolder::create("qv_ocr"));
  auto output = run_tool(tools.tesseract, {input_argument(path), "stdout", "-l", "hun+eng"},
                         tools.ocr_timeout, folder.path());
  if (!output && output.error().kind() == base::ErrorKind::not_found) {
    output = run_tool(tools.tesseract, {input_argument(path), "stdout"}, tools.ocr_timeout,
                      folder.path());
  }
  auto ran = TRY(std::move(output));
  // A failed read (unreadable image, missing language data) is not retried: it holds no text.
  if (!ran.success()) return std::optional<std::string>();
  std::string text(base::trim_white_space(base::lossy_utf8(ran.stdout_text)));
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

base::Result<VideoMetadata> probe_video_metadata(const MediaTools& tools, const fs::path& path) {
  auto folder = TRY(PrivateWorkFolder::create("qv_probe"));
  auto output = TRY(run_tool(tools.ffprobe,
                             {"-v", "quiet", "-format_whitelist", std::string(kVideoFormats),
                              "-print_format", "json", "-show_format", "-show_streams",
                              input_argument(path)},
                             tools.probe_timeout, folder.path()));
  if (!output.success()) {
    return base::Error::invalid(
        fmt::format("{} nem tudta olvasni a videót", program_name(tools.ffprobe)));
  }
  const nlohmann::json document = nlohmann::json::parse(output.stdout_text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return base::Error::invalid(
        fmt::format("{} nem tudta olvasni a videót", program_name(tools.ffprobe)));
  }
  std::string length = "ismeretlen";
  const auto duration = document.value("/format/duration"_json_pointer, nlohmann::json());
  if (duration.is_string()) {
    // Read with a decimal point whatever the process locale; out of range is unknown.
    const std::string text = duration.get<std::string>();
    char* end = nullptr;
    errno = 0;
    const double seconds = base::c_strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size() && errno != ERANGE) {
      length = fmt::format("{:.1f} mp", seconds);
    }
  }
  std::string size;
  if (document.contains("streams") && document["streams"].is_array()) {
    for (const auto& stream : document["streams"]) {
      if (!stream.is_object() || stream.value("codec_type", nlohmann::json()) != "video") continue;
      const auto width = stream.value("width", nlohmann::json());
      const auto height = stream.value("height", nlohmann::json());
      const auto codec = stream.value("codec_name", nlohmann::json());
      if (width.is_number_unsigned() && height.is_number_unsigned()) {
        size = fmt::format("{}x{} ({})", width.get<std::uint64_t>(), height.get<std::uint64_t>(),
                           codec.is_string() ? codec.get<std::string>() : std::string());
      }
      break;
    }
  }
  VideoMetadata metadata{.summary = fmt::format("Videó hossz: {}, Felbontás: {}", length, size),
                         .tags = {"video"}};
  if (!size.empty()) metadata.tags.push_back("indexed_video");
  return metadata;
}

base::Result<VideoExtraction> extract_video_keyframes_and_transcript(const MediaTools& tools,
                                                                     const fs::path& path,
                                                                     const fs::path& work_folder,
                                                                     bool with_transcript) {
  VideoExtraction result;
  TRY(run_tool(tools.ffmpeg,
               {"-nostdin", "-y", "-format_whitelist", std::string(kVideoFormats), "-i",
                input_argument(path), "-vf", "fps=1/5,scale=768:-1",
                "-frames:v", "3", (work_folder / "frame_%02d.png").string()},
               tools.ffmpeg_timeout, work_folder));
  std::error_code error;
  for (fs::directory_iterator it(work_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".png") result.keyframes.push_back(it->path());
  }
  std::sort(result.keyframes.begin(), result.keyframes.end());
  if (!with_transcript) return result;
  const fs::path audio = work_folder / "audio.wav";
  auto extracted = TRY(run_tool(tools.ffmpeg,
                                {"-nostdin", "-y", "-format_whitelist",
                                 std::string(kVideoFormats), "-i", input_argument(path), "-ar",
                                 "16000", "-ac", "1", "-c:a", "pcm_s16le", audio.string()},
                                tools.ffmpeg_timeout, work_folder));
  if (!extracted.success() || !fs::exists(audio, error)) return result;
  result.audio_extracted = true;
  auto transcribed =
      TRY(run_tool(tools.whisper,
                   {audio.string(), "--output_format", "txt", "--output_dir", work_folder.string()},
                   tools.transcript_timeout, work_folder));
  std::string transcript;
  if (fs::exists(work_folder / "audio.txt", error)) {
    transcript = base::read_file(work_folder / "audio.txt").value_or(std::string());
  } else if (transcribed.success()) {
    transcript = base::lossy_utf8(transcribed.stdout_text);
  }
  result.transcript = std::string(base::trim_white_space(transcript));
  return result;
}

}  // namespace varmello::anonymise
