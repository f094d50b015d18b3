// x11_screen.h - a test's own look at an X display: windows by title or class, their place,
// screenshots (saved as PNG), and synthetic clicks and keys through the XTest extension.
// Needs X11, Xtst and libpng (tests/window links them).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

// Xlib's macros that collide with names of the kit and its test helpers.
#undef None
#undef Status

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/window_display.h"

namespace kit_test {

struct ScreenImage {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
  uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }

  // The smallest rectangle {x, y, w, h} holding every pixel of `colour`; w 0 when none.
  std::vector<int> BoundsOf(uint32_t colour) const {
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y) == colour) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }

  // Pixels in {x, y, w, h} that are not `background`.
  int CountOtherThan(uint32_t background, int x, int y, int w, int h) const {
    int n = 0;
    for (int j = y; j < y + h && j < height; ++j)
      for (int i = x; i < x + w && i < width; ++i) n += At(i, j) != background;
    return n;
  }

  bool SavePng(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(file);
      return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t p = At(x, y);
        row[x * 3] = static_cast<png_byte>(p >> 16);
        row[x * 3 + 1] = static_cast<png_byte>(p >> 8);
        row[x * 3 + 2] = static_cast<png_byte>(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
  }
};

struct WindowInfo {
  Window id = 0;
  std::string title, className;
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
};

// Waits, bounded, until `done` holds; true when it did. What is waited on here (another
// process's window, a picture drawn, a timer's count) sends no signal across, so it is looked
// at again every few milliseconds until the deadline.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class X11Screen {
 public:
  explicit X11Screen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // A window may go between listing and looking at it: that is no reason to end the test
    // (Xlib's default handler exits the process). The back end's handler, not one of our own:
    // there is one for the whole process.
    platform::InstallXErrorHandler();
  }
  ~X11Screen() {
    if (display_) XCloseDisplay(display_);
  }
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;
  bool Ok() const { return display_ != nullptr; }

  // Every mapped top-level window (children of the root), bottom to top.
  std::vector<WindowInfo> Windows() {
    std::vector<WindowInfo> out;
    Window root = DefaultRootWindow(display_), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      WindowInfo w{children[i], "", "", a.x, a.y, a.width, a.height};
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        w.title = name;
        XFree(name);
      }
      XClassHint hint{};
      if (XGetClassHint(display_, children[i], &hint)) {
        if (hint.res_name) w.className = hint.res_name;
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
      out.push_back(std::move(w));
    }
    if (children) XFree(children);
    return out;
  }

  // Waits, bounded, for a mapped window that `fits`; the topmost one.
  std::optional<WindowInfo> WaitForWindow(
      std::function<bool(const WindowInfo&)> fits,
      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      auto all = Windows();
      for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (fits(*it)) return *it;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      // Nothing to wait on across processes: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::optional<WindowInfo> WaitForClass(
      const std::string& className, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return WaitForWindow([&](const WindowInfo& w) { return w.className == className; }, bound);
  }

  // Waits, bounded, until the window is no longer mapped.
  bool WaitGone(Window id, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      bool mapped = false;
      for (const auto& w : Windows()) mapped = mapped || w.id == id;
      if (!mapped) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ScreenImage Capture(const WindowInfo& w) {
    ScreenImage image;
    XSync(display_, False);
    XImage* x =
        XGetImage(display_, DefaultRootWindow(display_), w.x, w.y, static_cast<unsigned>(w.width),
                  static_cast<unsigned>(w.height), AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = w.width;
    image.height = w.height;
    for (int y = 0; y < w.height; ++y)
      for (int i = 0; i < w.width; ++i)
        image.rgb.push_back(static_cast<uint32_t>(XGetPixel(x, i, y)) & 0xFFFFFF);
    XDestroyImage(x);
    return image;
  }

  // A left click at (x, y) inside the window.
  void Click(const WindowInfo& w, int x, int y) {
    XTestFakeMotionEvent(display_, -1, w.x + x, w.y + y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  // A key pressed with the pointer over the window (the server's focus follows the pointer).
  void Key(const WindowInfo& w, KeySym key) {
    XTestFakeMotionEvent(display_, -1, w.x + w.width / 2, w.y + w.height / 2, CurrentTime);
    KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

}  // namespace kit_test
