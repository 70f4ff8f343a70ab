/*
 * Reads the header that numbers a piece of a long call, and gathers the text of the pieces per
 * sender between requests. For each piece, take moves the gathered text out and marks the entry as
 * being read; put_back then stores the longer text, or hands it over whole after the last piece.
 * The two must alternate for an entry, and a step that does not fit is refused.
 */
#include "shell/call_pieces.hpp"

#include <charconv>

namespace lk::shell {

std::optional<PieceHeader> read_piece_header(std::string_view text) {
  PieceHeader h;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  // One space must follow each number but the last, which must end the text: "7 0 3" is read, "7 0
  // 3 " is not.
  auto number = [&](auto& out, bool last) {
    auto [next, ec] = std::from_chars(p, end, out);
    if (ec != std::errc() || next == p) return false;
    p = next;
    if (last) return p == end;
    if (p == end || *p != ' ') return false;
    ++p;
    return true;
  };
  if (!number(h.call, false) || !number(h.index, false) || !number(h.count, true)) return std::nullopt;
  if (h.index >= h.count) return std::nullopt;
  return h;
}

lk::Result<std::string> CallPieces::take(const void* sender, const PieceHeader& piece, std::string_view query) {
  if (piece.index == 0) {
    pending_[sender] = Pending{piece, std::string(query), {}, true};
    return lk::Result<std::string>::success(std::string());
  }
  auto it = pending_.find(sender);
  if (it == pending_.end() || it->second.reading || it->second.piece.call != piece.call ||
      it->second.piece.count != piece.count || it->second.piece.index + 1 != piece.index || it->second.query != query) {
    if (it != pending_.end()) pending_.erase(it);
    return lk::fail(std::string(kPieceOutOfTurn));
  }
  it->second.piece = piece;
  it->second.reading = true;
  return lk::Result<std::string>::success(std::move(it->second.text));
}

lk::Result<std::optional<std::string>> CallPieces::put_back(const void* sender, const PieceHeader& piece,
                                                           std::string text) {
  using Out = lk::Result<std::optional<std::string>>;
  auto it = pending_.find(sender);
  // A new first piece may have replaced the entry while this body was read; the call number then
  // differs.
  if (it == pending_.end() || !it->second.reading || it->second.piece.call != piece.call ||
      it->second.piece.index != piece.index)
    return lk::fail(std::string(kPieceOutOfTurn));
  if (piece.index + 1 == piece.count) {
    pending_.erase(it);
    return Out::success(std::move(text));
  }
  it->second.text = std::move(text);
  it->second.reading = false;
  return Out::success(std::nullopt);
}

}  // namespace lk::shell
