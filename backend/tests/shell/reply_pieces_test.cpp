// A long reply cut into pieces: they join to the reply, each is whole UTF-8,
// the first carries the header; held pieces go once, to their own window.
#include <gtest/gtest.h>

#include <string>

#include "shell/reply_pieces.hpp"

using lk::shell::cut_reply;
using lk::shell::CutReply;
using lk::shell::HeldReplies;
using lk::shell::kReplyPiece;
using lk::shell::PieceRequest;
using lk::shell::read_piece_request;

namespace {

// Spells out the mark expected before the first piece: byte 0x01, the reply's number, a space, the
// piece count and a line feed. Reply 9 in two pieces has "9 2" between the two control bytes.
std::string header(std::uint64_t reply, std::size_t count) {
  return "\x01" + std::to_string(reply) + " " + std::to_string(count) + "\n";
}

// UTF-8 continuation bytes have 10 as their top bits: 0xa9 & 0xc0 is 0x80 and fails, while the
// lead byte 0xc3 gives 0xc0 and passes. A character split by a cut would leave such a byte at the
// start of the next piece.
bool whole_utf8_start(const std::string& piece) {
  return piece.empty() || (static_cast<unsigned char>(piece[0]) & 0xc0) != 0x80;
}

}  // namespace

TEST(ReplyPieces, PiecesJoinToTheReplyAndNeverSplitACharacter) {
  // "é" is two bytes, "😀" four: lengths put a character across every cut.
  struct Case {
    const char* what;
    std::string text;
    std::size_t count;
  } cases[] = {
      {"exactly one piece", std::string(kReplyPiece, 'a'), 1},
      {"one byte over", std::string(kReplyPiece + 1, 'a'), 2},
      {"two-byte character across the cut", std::string(kReplyPiece - 1, 'a') + "\xc3\xa9" + "b", 2},
      {"four-byte characters throughout", [] {
         // Each round adds five bytes, one plain and four of a single character, until three full
         // pieces are reached. Cuts may not fall inside a character, and the row expects a fourth
         // piece for the remainder.
         std::string s;
         while (s.size() < 3 * kReplyPiece) s += "x\xf0\x9f\x98\x80";
         return s;
       }(), 4},
  };
  for (const auto& c : cases) {
    const auto cut = cut_reply(c.text, 9);
    ASSERT_EQ(cut.count(), c.count) << c.what;
    // This must hold before the next line strips the header by its length.
    ASSERT_EQ(cut.first.rfind(header(9, c.count), 0), 0u) << c.what;
    std::string joined = cut.first.substr(header(9, c.count).size());
    // The limit applies to the reply's text; the header comes on top of it.
    EXPECT_LE(joined.size(), kReplyPiece) << c.what;
    // Starts at 1 because piece 0 was already taken from cut.first.
    for (std::size_t i = 1; i < cut.count(); ++i) {
      const std::string piece = cut.piece(i);
      EXPECT_TRUE(whole_utf8_start(piece)) << c.what << " piece " << i;
      EXPECT_LE(piece.size(), kReplyPiece) << c.what;
      joined += piece;
    }
    EXPECT_EQ(joined, c.text) << c.what;
  }
}

TEST(ReplyPieces, ReadsOnlyAPieceRequest) {
  // The byte 0x01 is a literal of its own because a hex escape would otherwise swallow the digit
  // after it.
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {{"\x01" "7 1", true},  {"\x01" "18446744073709551615 3", true},
               {"\x01" "7", false},   {"\x01" "7 ", false}, {"\x01" " 1", false}, {"\x01" "7 1 ", false},
               {"\x01" "7 -1", false}, {"\x01" "7 +1", false}, {"7 1", false}, {"{\"cmd\":\"x\"}", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(read_piece_request(c.text).has_value(), c.valid) << c.text.substr(1);
  const auto r = read_piece_request("\x01" "7 2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reply, 7u);
  EXPECT_EQ(r->index, 2u);
}

namespace {

// A reply whose pieces are the given texts, as cut_reply marks them.
CutReply reply_of(std::initializer_list<std::string> pieces) {
  // Each end is the offset just past a piece in the joined text: "first", "second", "third" give
  // 5, 11 and 16.
  CutReply cut;
  for (const auto& p : pieces) {
    // No end is recorded yet only for the first piece, so the header goes there alone.
    if (cut.ends.empty()) cut.first = "\x01" "0 " + std::to_string(pieces.size()) + "\n" + p;
    cut.text += p;
    cut.ends.push_back(cut.text.size());
  }
  return cut;
}

}  // namespace

TEST(ReplyPieces, HeldPiecesGoOnceAndOnlyToTheirWindow) {
  HeldReplies held;
  held.hold("main", 1, reply_of({"first", "second", "third"}));
  held.hold("settings", 2, reply_of({"first", "other"}));
  // First pieces are not counted: 6 + 5 + 5 = 16 bytes.
  EXPECT_EQ(held.held_bytes(), std::string("secondthirdother").size());

  // A refused request must use nothing up, as the takes further down still find these pieces.
  EXPECT_FALSE(held.take("settings", PieceRequest{1, 1})) << "another window's piece";
  EXPECT_FALSE(held.take("main", PieceRequest{1, 0})) << "the first piece went as the answer";
  EXPECT_FALSE(held.take("main", PieceRequest{1, 3})) << "past the last piece";
  EXPECT_FALSE(held.take("main", PieceRequest{5, 1})) << "no such reply";
  // Pieces may be fetched in any order, here 2 before 1.
  EXPECT_EQ(held.take("main", PieceRequest{1, 2}).value_or(""), "third");
  EXPECT_FALSE(held.take("main", PieceRequest{1, 2})) << "asked for twice";
  EXPECT_EQ(held.take("main", PieceRequest{1, 1}).value_or(""), "second");
  EXPECT_FALSE(held.take("main", PieceRequest{1, 1})) << "the reply is done";

  // A window's new page or its closing lets go what it never asked for.
  held.hold("main", 3, reply_of({"first", "kept"}));
  // Dropping goes by window: the reply held for settings survives and is taken below.
  held.drop("main");
  EXPECT_FALSE(held.take("main", PieceRequest{3, 1}));
  EXPECT_EQ(held.take("settings", PieceRequest{2, 1}).value_or(""), "other");
  // One reply was dropped and the others fully taken, so the byte count must return to zero.
  EXPECT_EQ(held.held_bytes(), 0u);
}
