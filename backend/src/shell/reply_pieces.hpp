#pragma once
// A long reply to a posted call goes to the page in pieces. The first
// answers the call, behind a header, "\x01<reply> <count>\n"; the page asks
// for all the others at once, each with a message of its own,
// "\x01<reply> <index>", and joins them. The shell then makes one piece
// while the page takes the one before, instead of the engine turning the
// whole text into a string of its own on this side before the page gets
// any of it. No JSON text starts with that first character, so a reply
// that has it is always pieced. Plain text only (no web-engine object).
// Only the first piece is made before the call is answered: the others are
// cut from the held text as they are asked for, so the page gets the first
// without waiting for a copy of the whole reply.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lk::shell {

// Replies of at least this many bytes go in pieces of kReplyPiece.
inline constexpr std::size_t kReplyPiece = std::size_t{2} << 20;
inline constexpr std::size_t kPiecedReplyFrom = 2 * kReplyPiece;

// A reply cut into pieces: the first made (behind its header), the others
// marked in the text they are cut from when asked for.
struct CutReply {
  std::string first;
  std::string text;
  // Where each piece ends in `text`; the first is text[0, ends[0]).
  std::vector<std::size_t> ends;

  std::size_t count() const { return ends.size(); }
  // Piece `index` (1 or more) as the page gets it.
  std::string piece(std::size_t index) const;
};

// `text` cut at most kReplyPiece bytes apart and never inside a UTF-8
// sequence, the first piece behind its header for reply `reply`. Any thread.
CutReply cut_reply(std::string text, std::uint64_t reply);

// A fresh reply number (any thread).
std::uint64_t next_reply_number();

// Which piece a page asks for: "\x01<reply> <index>". None for any other
// text.
struct PieceRequest {
  std::uint64_t reply = 0;
  std::size_t index = 0;
};
std::optional<PieceRequest> read_piece_request(std::string_view message);

// The pieces the pages have not asked for yet, by window. Main thread only.
class HeldReplies {
 public:
  // Keeps pieces 1… of `cut` (the first has gone as the answer).
  void hold(const std::string& window, std::uint64_t reply, CutReply cut);
  // The piece asked for, handed over once, if it is held for that window.
  std::optional<std::string> take(const std::string& window, const PieceRequest& request);
  // What a window's page has not asked for: a new page, or a closed window.
  void drop(const std::string& window);
  std::size_t held_bytes() const;

 private:
  struct Reply {
    std::string window;
    CutReply cut;
    // Which pieces have gone (the first always has).
    std::vector<bool> taken;
    std::size_t left = 0;
  };
  std::map<std::uint64_t, Reply> replies_;
};

inline constexpr std::string_view kPieceNotHeld = "invalid message: no such piece of a reply is held for this page";

}  // namespace lk::shell
