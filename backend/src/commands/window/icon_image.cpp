/*
 * Turns a PNG file into packed RGBA pixels by reading it whole and passing the bytes to libpng's
 * simplified reader. The file's type is checked before its content is read, and the picture's size
 * before the pixel buffer is allocated.
 */
#include "commands/window/icon_image.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lk::commands::window {

namespace {

// The whole file; a FIFO or other special file is refused rather than read.
std::optional<std::vector<unsigned char>> read_whole_file(const std::string& path, std::string& error) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here and the type check below
  // would not be reached.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  std::vector<unsigned char> data;
  // The size is only a hint for the allocation; the loop reads to the end, so a file that changes
  // length meanwhile is still taken as found.
  data.reserve(std::size_t(st.st_size));
  unsigned char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  ::close(fd);
  return data;
}

}  // namespace

Result<RgbaImage> read_png_rgba(const std::string& path) {
  std::string error;
  auto data = read_whole_file(path, error);
  if (!data) return fail(std::move(error));

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // libpng's own text of what went wrong, with its reading state freed.
  auto refused = [&image](std::string text) {
    png_image_free(&image);
    return fail(std::move(text));
  };
  if (!png_image_begin_read_from_memory(&image, data->data(), data->size())) return refused(image.message);
  // Only the header has been parsed so far. The largest accepted picture needs 8192 x 8192 x 4 =
  // 268435456 bytes.
  if (image.width > unsigned(kMaxIconSide) || image.height > unsigned(kMaxIconSide)) {
    return refused("image is too large for an icon (" + std::to_string(image.width) + "x" +
                   std::to_string(image.height) + " pixels)");
  }
  // libpng converts other colour types, such as grey or palette, to this layout.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = int(image.width);
  out.height = int(image.height);
  out.pixels.resize(std::size_t(image.width) * image.height * 4);
  // A row stride of 0 means rows without padding, which matches the buffer's size.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return refused(image.message);
  png_image_free(&image);
  return Result<RgbaImage>::success(std::move(out));
}

}  // namespace lk::commands::window
