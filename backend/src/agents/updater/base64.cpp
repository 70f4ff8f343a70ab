/*
 * Decodes Base64 strictly, in two stages: the symbols, the padding and the spare bits are checked
 * first, then the bytes are assembled. The second stage can therefore look up symbols without
 * testing them, and a failure yields no partial output.
 */
#include "agents/updater/base64.hpp"

#include <array>
#include <cstdint>

namespace lk::updater {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  // -1 marks a byte outside the alphabet; "=" is one of these, so the decoder tests for it before
  // the lookup.
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::string symbol_error(std::string_view kind, unsigned char byte, std::size_t offset) {
  return std::string(kind) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  std::size_t symbols = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      symbols = i;
      break;
    }
    if (kTable[c] < 0) return fail(symbol_error("Invalid symbol", c, i));
  }
  // Padding ends the text: anything after it makes the first "=" misplaced.
  for (std::size_t i = symbols; i < text.size(); ++i)
    if (text[i] != '=') return fail(symbol_error("Invalid symbol", '=', symbols));
  const std::size_t pad = text.size() - symbols;
  const std::size_t rem = symbols % 4;
  if (rem == 1) return fail("Invalid input length: " + std::to_string(text.size()));
  if (pad != 0 && (rem == 0 || pad != 4 - rem)) return fail(std::string("Invalid padding"));
  if (rem != 0) {
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    // Two left-over symbols carry 12 bits for one byte, three carry 18 for two, leaving 4 or 2
    // bits unused. "TQ" (19, 16) decodes to "M"; "TR" (19, 17) fails, as 17 & 0x0F is 1.
    const unsigned unused_mask = rem == 2 ? 0x0F : 0x03;
    if (static_cast<unsigned>(kTable[last]) & unused_mask)
      return fail(symbol_error("Invalid last symbol", last, symbols - 1));
  }

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Bits already written out drop off the top of the unsigned accumulator; at most 12 are
    // pending at a time.
    acc = (acc << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return Result<std::string>::success(std::move(out));
}

}  // namespace lk::updater
