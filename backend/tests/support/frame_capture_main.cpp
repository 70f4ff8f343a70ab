// lk-frame-capture: what a user sees, as frames of the whole X screen.
//
//   lk-frame-capture DIR [INTERVAL_MS]
//
// Takes the root window of $DISPLAY every INTERVAL_MS (50 by default) and
// writes each frame that differs from the one before it as DIR/NNNNN.png
// (RGB, fast compression). DIR/frames.txt gets one line a frame taken,
// "<wall-clock ms since the epoch> <file name>", a repeated frame naming
// the file of its first showing; a line is written once its file is
// complete. DIR/ready is written after the first frame, so a script may
// wait for that file before it starts what is to be watched. Runs until
// SIGTERM or SIGINT, then finishes the frame in hand and exits 0.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

long long epoch_ms() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return (long long)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put_u32(out, std::uint32_t(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// RGB rows, each led by filter byte 0, deflated at the fastest level: the
// frames are mostly flat, and the capture must keep its pace.
bool write_png(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height) {
  std::vector<std::uint8_t> raw;
  raw.reserve(std::size_t(height) * (std::size_t(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto* row = rgb.data() + std::size_t(y) * std::size_t(width) * 3;
    raw.insert(raw.end(), row, row + std::size_t(width) * 3);
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 1) != Z_OK) return false;
  packed.resize(packed_size);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, std::uint32_t(width));
  put_u32(header, std::uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter set, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});

  const std::string part = path + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  if (std::fclose(f) != 0 || !ok) return false;
  return std::rename(part.c_str(), path.c_str()) == 0;
}

// The pixels of an image in 8-bit RGB, whatever the masks of its visual.
void to_rgb(XImage* img, std::vector<std::uint8_t>& rgb) {
  const int w = img->width, h = img->height;
  rgb.resize(std::size_t(w) * std::size_t(h) * 3);
  const bool fast = img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
                    img->blue_mask == 0xff && img->byte_order == LSBFirst;
  std::uint8_t* out = rgb.data();
  for (int y = 0; y < h; ++y) {
    if (fast) {
      const auto* row = reinterpret_cast<const std::uint8_t*>(img->data + std::size_t(y) * img->bytes_per_line);
      for (int x = 0; x < w; ++x, out += 3) {
        out[0] = row[x * 4 + 2];
        out[1] = row[x * 4 + 1];
        out[2] = row[x * 4];
      }
      continue;
    }
    for (int x = 0; x < w; ++x, out += 3) {
      const unsigned long p = XGetPixel(img, x, y);
      auto channel = [p](unsigned long mask) {
        if (!mask) return std::uint8_t(0);
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long max = mask >> shift;
        return std::uint8_t(((p & mask) >> shift) * 255 / max);
      };
      out[0] = channel(img->red_mask);
      out[1] = channel(img->green_mask);
      out[2] = channel(img->blue_mask);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lk-frame-capture DIR [INTERVAL_MS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int interval_ms = argc > 2 ? std::atoi(argv[2]) : 50;
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "lk-frame-capture: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);

  // Shared memory spares a copy of every frame through the socket; without
  // it (a remote display) each frame is fetched whole.
  XShmSegmentInfo shm{};
  XImage* shm_image = nullptr;
  if (XShmQueryExtension(dpy)) {
    shm_image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr,
                                &shm, width, height);
    if (shm_image) {
      shm.shmid = shmget(IPC_PRIVATE, std::size_t(shm_image->bytes_per_line) * height, IPC_CREAT | 0600);
      shm.shmaddr = shm_image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
      shm.readOnly = False;
      if (shm.shmid < 0 || shm.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(dpy, &shm)) {
        shm_image->data = nullptr;  // not XDestroyImage's to free
        XDestroyImage(shm_image);
        shm_image = nullptr;
      }
      XSync(dpy, False);
      if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);  // goes once both sides detach
    }
  }

  FILE* index = std::fopen((dir + "/frames.txt").c_str(), "w");
  if (!index) {
    std::fprintf(stderr, "lk-frame-capture: cannot write in %s\n", dir.c_str());
    return 1;
  }
  std::vector<std::uint8_t> rgb, previous;
  std::string previous_name;
  int written = 0;
  bool ready = false;
  auto next = std::chrono::steady_clock::now();
  while (!g_stop) {
    const long long at = epoch_ms();
    XImage* img = nullptr;
    if (shm_image) {
      if (XShmGetImage(dpy, root, shm_image, 0, 0, AllPlanes)) img = shm_image;
    } else {
      img = XGetImage(dpy, root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    }
    if (img) {
      to_rgb(img, rgb);
      if (img != shm_image) XDestroyImage(img);
      if (rgb != previous) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.png", written++);
        if (!write_png(dir + "/" + name, rgb, width, height)) {
          std::fprintf(stderr, "lk-frame-capture: cannot write %s\n", name);
          return 1;
        }
        previous_name = name;
        previous.swap(rgb);
      }
      std::fprintf(index, "%lld %s\n", at, previous_name.c_str());
      std::fflush(index);
      if (!ready) {
        ready = true;
        if (FILE* f = std::fopen((dir + "/ready").c_str(), "w")) std::fclose(f);
      }
    }
    next += std::chrono::milliseconds(interval_ms);
    const auto now = std::chrono::steady_clock::now();
    if (next > now) std::this_thread::sleep_until(next);
    else next = now;  // behind: the next frame at once, no burst to catch up
  }
  std::fclose(index);
  if (shm_image) {
    XShmDetach(dpy, &shm);
    shm_image->data = nullptr;
    XDestroyImage(shm_image);
    shmdt(shm.shmaddr);
  }
  XCloseDisplay(dpy);
  return 0;
}
