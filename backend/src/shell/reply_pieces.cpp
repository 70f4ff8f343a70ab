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
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::uint64_t next_reply_number() { return ++g_last_reply; }

std::vector<std::string> cut_reply(std::string text, std::uint64_t reply) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + kReplyPiece);
    // Each piece is UTF-8 of its own: a cut never splits a character.
    while (end < text.size() && end > at + 1 && continuation(text[end])) --end;
    ends.push_back(end);
    at = end;
  }
  std::vector<std::string> pieces;
  pieces.reserve(ends.size());
  std::string first = "\x01";
  first.append(std::to_string(reply)).append(" ").append(std::to_string(ends.size())).append("\n");
  first.append(text, 0, ends.empty() ? 0 : ends[0]);
  pieces.push_back(std::move(first));
  for (std::size_t i = 1; i < ends.size(); ++i) pieces.push_back(text.substr(ends[i - 1], ends[i] - ends[i - 1]));
  return pieces;
}

std::optional<PieceRequest> read_piece_request(std::string_view message) {
  if (message.size() < 4 || message[0] != '\x01') return std::nullopt;
  message.remove_prefix(1);
  const auto space = message.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  PieceRequest r;
  if (!read_number(message.substr(0, space), r.reply) || !read_number(message.substr(space + 1), r.index))
    return std::nullopt;
  return r;
}

void HeldReplies::hold(const std::string& window, std::uint64_t reply, std::vector<std::string> pieces) {
  if (pieces.size() < 2) return;
  Reply& held = replies_[reply];
  held.window = window;
  held.left = pieces.size() - 1;
  pieces[0].clear();
  pieces[0].shrink_to_fit();
  held.pieces = std::move(pieces);
}

std::optional<std::string> HeldReplies::take(const std::string& window, const PieceRequest& request) {
  auto it = replies_.find(request.reply);
  if (it == replies_.end() || it->second.window != window || request.index == 0 ||
      request.index >= it->second.pieces.size()) {
    return std::nullopt;
  }
  std::string& slot = it->second.pieces[request.index];
  if (slot.empty()) return std::nullopt;  // asked for before, or never cut
  std::string piece = std::move(slot);
  slot = std::string();
  if (--it->second.left == 0) replies_.erase(it);
  return piece;
}

void HeldReplies::drop(const std::string& window) {
  std::erase_if(replies_, [&](const auto& r) { return r.second.window == window; });
}

std::size_t HeldReplies::held_bytes() const {
  std::size_t n = 0;
  for (const auto& [id, r] : replies_)
    for (const auto& p : r.pieces) n += p.size();
  return n;
}

}  // namespace lk::shell
