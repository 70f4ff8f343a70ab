#pragma once
// A call's text too long for one request goes in pieces, one request after
// another (the engine copies a request's body several times on its way, each
// time into fresh memory, and turns it into UTF-8 on the page's thread in
// one go). Each piece names its call, its place and the number of pieces;
// the shell gathers the text here, a piece at a time, until the last one
// makes it whole. A page sends one such call at a time, so one is kept per
// sender: its first piece starts it afresh, and a piece out of turn ends it.
// Plain text only (no web-engine object); main thread only, as the
// requests.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::shell {

// Which piece of which call a request carries: "<call> <index> <count>".
struct PieceHeader {
  std::uint64_t call = 0;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
};
// None for a text that is not three numbers with index < count.
std::optional<PieceHeader> read_piece_header(std::string_view text);

inline constexpr std::string_view kPieceOutOfTurn =
    "invalid request: a piece of a call came out of turn (the call is dropped)";

class CallPieces {
 public:
  // The text gathered before `piece` of the sender's call, handed over while
  // the piece is read (empty for a first piece). Fails for a piece out of
  // turn, whose call is then forgotten.
  lk::Result<std::string> take(const void* sender, const PieceHeader& piece, std::string_view query);
  // The text with the body of `piece` (the one taken) added: kept for the
  // next piece (none given back), or given back whole after the last one.
  // Fails when the call was dropped while the piece was read.
  lk::Result<std::optional<std::string>> put_back(const void* sender, const PieceHeader& piece, std::string text);
  // Forgets the sender's call when `piece` is one of it (its body could not be read).
  void drop(const void* sender, const PieceHeader& piece) {
    auto it = pending_.find(sender);
    if (it != pending_.end() && it->second.piece.call == piece.call) pending_.erase(it);
  }
  // Forgets the calls of every sender `keep` says no longer exists.
  template <class Keep>
  void forget_unless(Keep keep) {
    std::erase_if(pending_, [&](const auto& entry) { return !keep(entry.first); });
  }
  std::size_t size() const { return pending_.size(); }

 private:
  struct Pending {
    PieceHeader piece;  // the one being read, or the last one read
    std::string query;
    std::string text;
    bool reading = false;
  };
  std::map<const void*, Pending> pending_;
};

}  // namespace lk::shell
