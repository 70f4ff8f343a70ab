#pragma once
// GIPHY's answers as the provider reads them: the list envelope (data and
// pagination), the single-item envelope, one item and one rendition. Read
// in one pass straight from the body; members that are no field are
// skipped; a field given twice fails (a repeated rendition name keeps the
// later rendition); texts must be JSON strings; objects or arrays of the
// fields in order. Parse errors never reach a user: the provider reports
// every one with the same decoding text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "record/json.hpp"

namespace lk::external {

struct GiphyImage {
  std::string url;
  std::string width;   // decimal digits as GIPHY sends them, read by the mapping
  std::string height;
};

struct GiphyGifData {
  std::string id;
  std::string title;
  std::string url;
  std::string slug;
  std::unordered_map<std::string, GiphyImage> images;  // by rendition name, as sent
};

struct GiphyPagination {
  std::uint32_t total_count = 0;
  std::uint32_t count = 0;
  std::uint32_t offset = 0;
};

struct GiphySearchResponse {
  std::vector<GiphyGifData> data;
  std::optional<GiphyPagination> pagination;  // absent when missing or null
};

struct GiphyByIdResponse {
  GiphyGifData data;
};

const lk::json::Record<GiphyImage>& json_record(const GiphyImage*);
const lk::json::Record<GiphyGifData>& json_record(const GiphyGifData*);
const lk::json::Record<GiphyPagination>& json_record(const GiphyPagination*);
const lk::json::Record<GiphySearchResponse>& json_record(const GiphySearchResponse*);
const lk::json::Record<GiphyByIdResponse>& json_record(const GiphyByIdResponse*);

// The whole body of a 2xx answer: one value, then JSON white space only.
// The error text is the reader's own (with its position).
lk::Result<GiphySearchResponse> parse_giphy_search_response(std::string_view body);
lk::Result<GiphyByIdResponse> parse_giphy_by_id_response(std::string_view body);

}  // namespace lk::external
