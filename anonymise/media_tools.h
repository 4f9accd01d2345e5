#pragma once
// The outside programs of the anonymisation run: image size from the file header, `tesseract`
// OCR, `ffprobe` metadata, `ffmpeg` key frames and a 16 kHz WAV, and a `whisper` transcript.
// Each program runs through the process helper under its own time-out, in a private temporary
// folder that is removed afterwards; a program that fails or overruns gives a clear error for
// that file only. Synchronous: callers run these on the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace varmello::anonymise {

// Which programs to run and how long each may take. A program name without "/" is looked up
// on PATH.
struct MediaTools {
  std::string tesseract = "tesseract";
  std::string ffprobe = "ffprobe";
  std::string ffmpeg = "ffmpeg";
  std::string whisper = "whisper";
  std::chrono::milliseconds ocr_timeout{60'000};
  std::chrono::milliseconds probe_timeout{20'000};
  std::chrono::milliseconds ffmpeg_timeout{120'000};
  std::chrono::milliseconds transcript_timeout{600'000};
};

// A folder under the system's temporary folder, named PREFIX_ and 32 random hex digits, removed
// with its content when the holder goes.
class PrivateWorkFolder {
 public:
  static base::Result<PrivateWorkFolder> create(std::string_view prefix);
  PrivateWorkFolder(PrivateWorkFolder&& other) noexcept;
  PrivateWorkFolder& operator=(PrivateWorkFolder&&) = delete;
  ~PrivateWorkFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateWorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Width and height from the first 32 bytes of a PNG or GIF file; nothing for other formats.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_dimensions_lossy(
    const std::filesystem::path& path);

// The trimmed text `tesseract` reads ("hun+eng", then its default language when that does not
// start); absent when the image holds no text, and for a file that does not open like a picture
// `tesseract` reads (PNG, JPEG, GIF, BMP, TIFF, WebP), which it is not given: it would take a text
// file for a list of other images to read. A time-out or a failed run is an error.
base::Result<std::optional<std::string>> run_tesseract_ocr(const MediaTools& tools,
                                                           const std::filesystem::path& path);

struct VideoMetadata {
  std::string summary;
  std::vector<std::string> tags;
};
// "Videó hossz: {}, Felbontás: {}" with "video" (and "indexed_video" when a picture size was
// found). A file `ffprobe` cannot read, or a time-out, is an error.
base::Result<VideoMetadata> probe_video_metadata(const MediaTools& tools,
                                                 const std::filesystem::path& path);

struct VideoExtraction {
  std::vector<std::filesystem::path> keyframes;  // sorted; inside `work_folder`
  std::string transcript;                        // trimmed; empty without a recogniser
  bool audio_extracted = false;                  // the 16 kHz mono WAV was written
};
// Up to three key frames (one per 5 s, 768 px wide) and, when `with_transcript`, a 16 kHz mono
// 16-bit WAV that the recogniser turns into text, all inside `work_folder`. A time-out of any
// step is an error.
base::Result<VideoExtraction> extract_video_keyframes_and_transcript(
    const MediaTools& tools, const std::filesystem::path& path,
    const std::filesystem::path& work_folder, bool with_transcript);

}  // namespace varmello::anonymise
