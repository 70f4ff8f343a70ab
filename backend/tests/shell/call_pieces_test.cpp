// A call's text sent in pieces: gathered in order into the whole text; a
// piece out of turn drops its call; a first piece starts afresh.
#include <gtest/gtest.h>

#include "shell/call_pieces.hpp"

using lk::shell::CallPieces;
using lk::shell::PieceHeader;
using lk::shell::read_piece_header;

namespace {

const int kView = 0;
const int kOtherView = 0;
const void* const view = &kView;
const void* const other_view = &kOtherView;
const std::string query = "%22save_snapshot%22";

// Takes and puts back one piece: the whole text after the last piece, else "".
lk::Result<std::string> send(CallPieces& p, const void* sender, PieceHeader h, const std::string& body,
                             const std::string& q = query) {
  auto held = p.take(sender, h, q);
  if (!held) return lk::fail(held.error());
  auto whole = p.put_back(sender, h, *held + body);
  if (!whole) return lk::fail(whole.error());
  return lk::Result<std::string>::success(whole->value_or(""));
}

}  // namespace

TEST(CallPieces, ReadsItsHeader) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"7 0 3", true}, {"7 2 3", true}, {"18446744073709551615 0 1", true}, {"7 3 3", false},
               {"7 0 0", false}, {"7 0", false},  {"7  0 3", false},               {"7 0 3 ", false},
               {"-1 0 3", false}, {"a 0 3", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(read_piece_header(c.text).has_value(), c.valid) << c.text;
  auto h = read_piece_header("7 2 3");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->call, 7u);
  EXPECT_EQ(h->index, 2u);
  EXPECT_EQ(h->count, 3u);
}

TEST(CallPieces, GathersPiecesInTurnIntoTheWholeText) {
  CallPieces p;
  EXPECT_EQ(*send(p, view, {1, 0, 3}, "{\"a\":"), "");
  // Another sender's call goes on beside it.
  EXPECT_EQ(*send(p, other_view, {1, 0, 2}, "{\"b\""), "");
  EXPECT_EQ(*send(p, view, {1, 1, 3}, "[1,2"), "");
  EXPECT_EQ(*send(p, view, {1, 2, 3}, "]}"), "{\"a\":[1,2]}");
  EXPECT_EQ(*send(p, other_view, {1, 1, 2}, ":0}"), "{\"b\":0}");
  EXPECT_EQ(p.size(), 0u);
}

TEST(CallPieces, APieceOutOfTurnDropsItsCall) {
  struct Case {
    const char* what;
    PieceHeader piece;
    std::string query;
  } cases[] = {
      {"a piece skipped", {1, 2, 3}, query},
      {"the same piece again", {1, 0, 3}, query},  // a first piece: starts afresh instead (below)
      {"another call", {2, 1, 3}, query},
      {"another count", {1, 1, 4}, query},
      {"another command", {1, 1, 3}, "%22load_snapshot%22"},
  };
  for (const auto& c : cases) {
    CallPieces p;
    ASSERT_TRUE(send(p, view, {1, 0, 3}, "{"));
    auto r = send(p, view, c.piece, "x", c.query);
    if (c.piece.index == 0) {
      // A first piece is the start of a new call, whatever came before.
      EXPECT_TRUE(r) << c.what;
      continue;
    }
    EXPECT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), lk::shell::kPieceOutOfTurn) << c.what;
    // The call is gone: its next piece in turn is refused too.
    EXPECT_FALSE(send(p, view, {1, 1, 3}, "x")) << c.what;
  }
  // A later piece with no call begun.
  CallPieces p;
  EXPECT_FALSE(send(p, view, {1, 1, 3}, "x"));
}

TEST(CallPieces, APieceWhileOneIsReadOrACallReplacedMeanwhileIsRefused) {
  CallPieces p;
  ASSERT_TRUE(send(p, view, {1, 0, 3}, "{"));
  ASSERT_TRUE(p.take(view, {1, 1, 3}, query));
  // The next piece before the one being read is done.
  EXPECT_FALSE(p.take(view, {1, 2, 3}, query));

  ASSERT_TRUE(send(p, view, {1, 0, 3}, "{"));
  ASSERT_TRUE(p.take(view, {1, 1, 3}, query));
  // The page started another call while the piece was read: the old piece's text is not put in it.
  ASSERT_TRUE(p.take(view, {2, 0, 2}, query));
  EXPECT_FALSE(p.put_back(view, {1, 1, 3}, "{old"));
  ASSERT_TRUE(p.put_back(view, {2, 0, 2}, "{\"new\""));
  EXPECT_EQ(*send(p, view, {2, 1, 2}, ":1}"), "{\"new\":1}");
}

TEST(CallPieces, CallsOfSendersThatHaveGoneAreForgotten) {
  CallPieces p;
  ASSERT_TRUE(send(p, view, {1, 0, 2}, "{"));
  ASSERT_TRUE(send(p, other_view, {1, 0, 2}, "{"));
  p.forget_unless([](const void* sender) { return sender == other_view; });
  EXPECT_EQ(p.size(), 1u);
  EXPECT_FALSE(send(p, view, {1, 1, 2}, "}"));
  EXPECT_EQ(*send(p, other_view, {1, 1, 2}, "}"), "{}");
}
