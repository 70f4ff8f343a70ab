#include "agents/indexer/media/gif_decoder.hpp"
#include "agents/indexer/media/media.hpp"
#include "agents/indexer/media/webp_reader.hpp"

namespace lk::media {

namespace {

MediaMetadata gif_metadata(ByteReader& reader) {
  MediaMetadata m;
  gif::Decoder decoder(reader);
  if (decoder.read_header() != gif::Status::Ok) return m;
  m.width = decoder.screen_width();
  m.height = decoder.screen_height();
  // Header and frames are read in one pass over one open file: the results
  // are those of reading the header and then every frame from the start.
  gif::Totals totals;
  if (gif::count_frames(decoder, totals) == gif::Status::Ok) {
    m.frame_count = totals.frames;
    m.duration_ms = totals.duration_ms;
  }
  return m;
}

}  // namespace

MediaMetadata extract_media_metadata(const std::string& path, const OpenOptions& options) {
  const auto type = media_type_from_extension(path);
  if (!type) return {};
  auto opened = SafeFile::open(path, options);
  if (!opened) return {};
  const SafeFile file = std::move(opened).value();
  if (*type == MediaType::Webp) {
    MediaMetadata m;
    if (const auto size = webp::read_size(file)) {
      m.width = size->width;
      m.height = size->height;
    }
    return m;
  }
  ByteReader reader(file.fd());
  return gif_metadata(reader);
}

MediaMetadata gif_metadata_from_bytes(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  return gif_metadata(reader);
}

}  // namespace lk::media
