// Screen frames of a 1920x1080 Xvfb display the benchmark starts, covered by a window of a
// fixed photo-like pattern: frames per second and bytes per frame of this machine's screen
// capture (full size, JPEG quality 80), beside `ffmpeg -f x11grab` encoding MJPEG of the same
// display at a comparable quality (-q:v 4). Goal: at least 0.8x ffmpeg's frame rate. A missed
// goal fails.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/process.h"
#include "sync/screen/local_screen_host.h"
#include "testing/xvfb.h"

namespace {

using namespace varmello;

// Both benchmarks look at one display, which screen() sets up on first use and fills with the
// pattern. BM_CaptureFrame must run first, as it does in registration order, because it leaves its
// frame rate in a global that BM_FfmpegX11grabMjpeg divides by ffmpeg's own. A ratio under the
// goal sets a flag, and main turns that into exit code 1 after all benchmarks have finished.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFfmpegFrames = 90;

bool goals_missed = false;
// Stays 0 when the capture benchmark is filtered out or fails at once; the ratio is then 0 and
// counts as a missed goal.
double capture_fps = 0;

struct Screen {
  // Members are destroyed after the destructor's body, so the X connection is closed while this
  // server is still running.
  testing::Xvfb xvfb{{.geometry = "1920x1080x24"}};
  Display* display = nullptr;

  Screen() {
    // An early return leaves display null, which both benchmarks test before they use the screen.
    if (xvfb.display().empty()) return;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    display = XOpenDisplay(xvfb.display().c_str());
    if (!display) return;
    const int screen = DefaultScreen(display);
    Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
    XSetWindowAttributes attributes{};
    // Tells a window manager to leave the window alone. It has to be set before the window is
    // mapped, since that is when it takes effect.
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XMapWindow(display, window);
    // The pixels take 1920 x 1080 x 4 = 8,294,400 bytes and must come from malloc, because
    // XDestroyImage frees them together with the image.
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                     static_cast<char*>(std::malloc(kWidth * kHeight * 4)), kWidth, kHeight, 32, 0);
    // Gradients with a little deterministic noise: a screen that compresses like a desktop
    // with pictures, not like a flat colour.
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 16) & 15);
        // The red gradient reaches 254 at x = 1919, so noise of 15 makes 269, which the mask wraps
        // to 13. For green the mask also keeps a carry out of the red bits.
        const unsigned r = (x * 255 / kWidth + noise) & 255;
        const unsigned g = (y * 255 / kHeight + noise) & 255;
        // Makes diagonal stripes 16 pixels wide: x + y = 20 gives 200 and x + y = 5 gives 40,
        // before the noise.
        const unsigned b = ((x + y) / 16 % 2 ? 200 : 40) + noise;
        XPutPixel(image, x, y, (r << 16) | (g << 8) | (b & 255));
      }
    }
    XSync(display, False);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XPutImage(display, window, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    // Waits until the server has handled the image, so the first capture finds the pattern in
    // place.
    XSync(display, False);
    XFreeGC(display, gc);
    XDestroyImage(image);
  }
  ~Screen() {
    if (display) XCloseDisplay(display);
  }
};

Screen& screen() {
  static Screen instance;
  return instance;
}

void BM_CaptureFrame(benchmark::State& state) {
  if (!screen().display) {
    state.SkipWithError("no Xvfb display");
    return;
  }
  std::size_t bytes = 0;
  std::size_t frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto frame = sync::capture_display_jpeg(1, 0);
    if (!frame || frame->width != kWidth) {
      state.SkipWithError("capture failed");
      return;
    }
    bytes += frame->jpeg.size();
    ++frames;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The library may call this function several times while it looks for an iteration count that
  // fills the 3 s. Each completed call overwrites the rate, so the last one is what ffmpeg is
  // compared with.
  capture_fps = frames / seconds;
  state.counters["fps"] = capture_fps;
  state.counters["bytes_per_frame"] = frames ? static_cast<double>(bytes) / frames : 0;
}
BENCHMARK(BM_CaptureFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_FfmpegX11grabMjpeg(benchmark::State& state) {
  if (!screen().display) {
    state.SkipWithError("no Xvfb display");
    return;
  }
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("screen_frame_bench_" + std::to_string(::getpid()) + ".mjpeg");
  double fps = 0;
  double bytes_per_frame = 0;
  for (auto _ : state) {
    // The 240 frames a second asked for act as a ceiling, so 90 frames take at least about 0.375
    // s. The -y lets each iteration overwrite the file of the one before.
    base::ProcessRequest request{.program = "ffmpeg",
                                 .args = {"-loglevel",
                                          "error",
                                          "-y",
                                          "-f",
                                          "x11grab",
                                          "-framerate",
                                          "240",
                                          "-video_size",
                                          "1920x1080",
                                          "-i",
                                          screen().xvfb.display() + ".0",
                                          "-frames:v",
                                          std::to_string(kFfmpegFrames),
                                          "-c:v",
                                          "mjpeg",
                                          "-q:v",
                                          "4",
                                          "-f",
                                          "mjpeg",
                                          out.string()},
                                 .timeout = std::chrono::minutes(2)};
    const auto start = std::chrono::steady_clock::now();
    auto ran = base::run_process(request);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ran || !ran->success()) {
      state.SkipWithError(ran ? ran->stderr_text.c_str() : "ffmpeg did not start");
      return;
    }
    // The time includes ffmpeg's start and exit: 90 frames in 1.5 s count as 60 fps. The last
    // iteration's figures are the ones reported.
    fps = kFfmpegFrames / seconds;
    std::error_code failed;
    bytes_per_frame = static_cast<double>(std::filesystem::file_size(out, failed)) / kFfmpegFrames;
  }
  std::filesystem::remove(out);
  state.counters["fps"] = fps;
  state.counters["bytes_per_frame"] = bytes_per_frame;
  const double ratio = fps > 0 ? capture_fps / fps : 0;
  state.counters["capture_to_ffmpeg"] = ratio;
  // Against 60 fps from ffmpeg, 45 fps gives 0.75 and misses, while 48 fps gives 0.8 and passes.
  if (ratio < 0.8) {
    std::fprintf(stderr, "goal missed: capture %.1f fps is %.2fx ffmpeg's %.1f fps (goal 0.8x)\n",
                 capture_fps, ratio, fps);
    goals_missed = true;
  }
}
BENCHMARK(BM_FfmpegX11grabMjpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return goals_missed ? 1 : 0;
}
