#include "sync/screen/x11_grab_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

#include "sync/screen/jpeg_errors_internal.h"

#include "sync/screen/x11_connection_internal.h"
#include "sync/screen/x11_host_internal.h"

namespace varmello::sync::detail {
namespace {

constexpr int kQuality = 80;

// The root window's image, in shared memory when the server offers it; released with it.
class ScreenImage {
 public:
  ScreenImage(Display* display, Window root, Visual* visual, int depth, int width, int height)
      : display_(display) {
    if (XShmQueryExtension(display)) {
      image_ =
          XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                          &segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
      if (image_) {
        segment_.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                   IPC_CREAT | 0600);
        if (segment_.shmid >= 0) {
          segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
          // Marked for removal at once: it goes when the last user detaches, even after a crash.
          shmctl(segment_.shmid, IPC_RMID, nullptr);
        }
        segment_.readOnly = False;
        if (segment_.shmid >= 0 && segment_.shmaddr != reinterpret_cast<char*>(-1) &&
            XShmAttach(display, &segment_)) {
          XSync(display, False);
          attached_ = true;
          if (XShmGetImage(display, root, image_, 0, 0, AllPlanes)) return;
        }
        release_shared();
      }
    }
    image_ = XGetImage(display, root, 0, 0, static_cast<unsigned>(width),
                       static_cast<unsigned>(height), AllPlanes, ZPixmap);
  }
  ~ScreenImage() {
    if (attached_ || segment_.shmaddr) {
      release_shared();
    } else if (image_) {
      XDestroyImage(image_);
    }
  }
  ScreenImage(const ScreenImage&) = delete;
  ScreenImage& operator=(const ScreenImage&) = delete;

  XImage* get() const { return image_; }

 private:
  void release_shared() {
    if (attached_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
      attached_ = false;
    }
    if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1)) {
      shmdt(segment_.shmaddr);
    }
    segment_.shmaddr = nullptr;
    if (image_) {
      image_->data = nullptr;  // the segment's, not Xlib's to free
      XDestroyImage(image_);
      image_ = nullptr;
    }
  }

  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
};

base::Result<std::string> encode_bgrx(const XImage& image) {
  jpeg_compress_struct info{};
  JpegErrorManager manager{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&manager.base);
  manager.base.error_exit = jpeg_error_jump;
  if (setjmp(manager.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return base::Error::io(std::string("JPEG encoding failed: ") + manager.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 4;
  // The server's rows as they are: blue, green, red and a padding byte per pixel.
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  info.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[16];
    JDIMENSION count = 0;
    while (count < 16 && info.next_scanline + count < info.image_height) {
      rows[count] = reinterpret_cast<JSAMPROW>(
          image.data + static_cast<std::size_t>(info.next_scanline + count) * image.bytes_per_line);
      ++count;
    }
    jpeg_write_scanlines(&info, rows, count);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

}  // namespace

base::Result<std::string> x11_grab_screen_jpeg(const std::string& name) {
  auto connection = X11Connection::open(name);
  if (!connection) return base::Error::not_found("no X11 display can be opened");
  Display* display = connection->get();
  const int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  if (depth != 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
      visual->blue_mask != 0xff || width <= 0 || height <= 0) {
    return base::Error::invalid("the X11 screen is not 24-bit true colour");
  }
  ScreenImage image(display, root, visual, depth, width, height);
  XImage* pixels = image.get();
  if (!pixels || !pixels->data || connection->errors() > 0) {
    return base::Error::io("the X11 screen image cannot be read");
  }
  if (pixels->bits_per_pixel != 32 || pixels->byte_order != LSBFirst) {
    return base::Error::invalid("the X11 screen image is not in 32-bit pixels");
  }
  return encode_bgrx(*pixels);
}

}  // namespace varmello::sync::detail
