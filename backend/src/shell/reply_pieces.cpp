/*
 * Cuts a long reply text into bounded pieces and hands out the later ones as the page asks for
 * them. cut_reply finds the cut points and builds the first piece, hold keeps the rest under the
 * reply number, and read_piece_request turns a page's message into the number and index that take
 * looks up. A held reply goes away when its last piece is taken or its window is dropped.
 */
#include "shell/reply_pieces.hpp"

#include <atomic>
#include <charconv>

namespace lk::shell {

namespace {

std::atomic<std::uint64_t> g_last_reply{0};

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

template <class N>
bool read_number(std::string_view text, N& out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be the number: "12x" fails here, and so does a value too large for N.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::uint64_t next_reply_number() { return ++g_last_reply; }

// Five MiB of ASCII are cut at 2, 4 and 5 MiB, so the header says 3 pieces. An empty text has no
// ends and a count of 0.
CutReply cut_reply(std::string text, std::uint64_t reply) {
  CutReply cut;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + kReplyPiece);
    // Each piece is UTF-8 of its own: a cut never splits a character.
    while (end < text.size() && end > at + 1 && continuation(text[end])) --end;
    cut.ends.push_back(end);
    at = end;
  }
  std::string first = "\x01";
  first.append(std::to_string(reply)).append(" ").append(std::to_string(cut.ends.size())).append("\n");
  first.append(text, 0, cut.ends.empty() ? 0 : cut.ends[0]);
  cut.first = std::move(first);
  cut.text = std::move(text);
  return cut;
}

std::string CutReply::piece(std::size_t index) const {
  return text.substr(ends[index - 1], ends[index] - ends[index - 1]);
}

std::optional<PieceRequest> read_piece_request(std::string_view message) {
  // The shortest request is four bytes: the marker, a digit, a space and a digit.
  if (message.size() < 4 || message[0] != '\x01') return std::nullopt;
  message.remove_prefix(1);
  const auto space = message.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  PieceRequest r;
  if (!read_number(message.substr(0, space), r.reply) || !read_number(message.substr(space + 1), r.index))
    return std::nullopt;
  return r;
}

void HeldReplies::hold(const std::string& window, std::uint64_t reply, CutReply cut) {
  if (cut.count() < 2) return;
  Reply& held = replies_[reply];
  held.window = window;
  held.left = cut.count() - 1;
  held.taken.assign(cut.count(), false);
  // With piece 0 marked as taken, take refuses it, so piece is not reached with an index of 0.
  held.taken[0] = true;
  cut.first.clear();
  cut.first.shrink_to_fit();
  held.cut = std::move(cut);
}

std::optional<std::string> HeldReplies::take(const std::string& window, const PieceRequest& request) {
  auto it = replies_.find(request.reply);
  if (it == replies_.end() || it->second.window != window || request.index >= it->second.taken.size()) {
    return std::nullopt;
  }
  Reply& held = it->second;
  if (held.taken[request.index]) return std::nullopt;  // the answer, or asked for before
  held.taken[request.index] = true;
  // Copied out before the erase below, which destroys the text it is cut from.
  std::string piece = held.cut.piece(request.index);
  if (--held.left == 0) replies_.erase(it);
  return piece;
}

void HeldReplies::drop(const std::string& window) {
  std::erase_if(replies_, [&](const auto& r) { return r.second.window == window; });
}

std::size_t HeldReplies::held_bytes() const {
  std::size_t n = 0;
  for (const auto& [id, r] : replies_)
    for (std::size_t i = 1; i < r.taken.size(); ++i)
      if (!r.taken[i]) n += r.cut.ends[i] - r.cut.ends[i - 1];
  return n;
}

}  // namespace lk::shell
