/*
 * Checks how an English refusal is put into another language: known sentences are recognised,
 * their variable parts are taken out, and both go into the form a lookup returns for the
 * sentence's key. The lookup here reads a small table of made-up forms, so the result shows which
 * key was used and which parts were filled in. A macro wraps each lock file reason in the
 * sentences that surround it. The last test uses a lookup that finds nothing.
 */
#include "shell/refusal_text.hpp"

#include <gtest/gtest.h>

#include <map>

namespace lk::shell {
namespace {

// A catalog whose texts show which key and parts were read.
const std::map<std::string, std::string, std::less<>> kForms = {
    {"shell.busyTitle", "BUSY"},
    {"shell.busyWhere", "WHERE[{path}] {reason}"},
    {"shell.noBus", "NOBUS"},
    {"shell.noAnswer", "NOANSWER[{seconds}]"},
    {"shell.otherSession", "OTHER"},
    {"shell.notForward", "NOTFORWARD[{error}]"},
    {"shell.lockTitle", "LOCK"},
    {"shell.lockUnopenable", "UNOPENABLE[{path}] {reason}"},
    {"shell.lockFolder", "FOLDER"},
    {"shell.lockNotFile", "NOTFILE"},
    {"shell.lockOtherAccount", "ACCOUNT[{name}|{error}]"},
    {"shell.lockNotOpened", "NOTOPENED[{error}]"},
    {"shell.lockLinkNowhere", "LINKNOWHERE[{path}]"},
    {"shell.lockLinkFolder", "LINKFOLDER[{path}]"},
    {"shell.lockLinkNotFile", "LINKNOTFILE[{path}]"},
    {"shell.lockLinkOtherAccount", "LINKACCOUNT[{path}|{name}|{error}]"},
    {"shell.lockLinkNotOpened", "LINKNOTOPENED[{path}|{error}]"},
};

// A key that is not in the table gives nullopt, not an empty text, which is how a lookup says that
// it has no form. The table's transparent comparison lets find take the string_view without
// building a string.
std::optional<std::string> lookup(std::string_view key) {
  const auto it = kForms.find(key);
  return it == kForms.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The refusal of a lock file that cannot be opened, for `reason`.
#define UNOPENABLE(reason)                                                                                          \
  "Its lock file /d/.loop-keep.lock cannot be opened: " reason ". Only one Loop Keep at a time may work on a "     \
  "library, and this file is how each knows. If no Loop Keep is running, remove the lock file (it holds nothing " \
  "of your library), then start Loop Keep again."

// Frame and reason are read separately and then joined. For the library in /l with no answer
// within 5 seconds, the frame yields path /l, the reason yields seconds 5, and the result is
// WHERE[/l] NOANSWER[5]. The advice to close or end the other program belongs to the reason's
// sentence, so it does not appear again after the form.
TEST(RefusalText, KnownSentencesReadThroughTheirKeysOthersStay) {
  struct Case {
    // One path itself contains {path}. It must come through unchanged, so text that has been
    // filled in may not be searched for placeholders again.
    const char* english;
    // Rows with an unknown part show how far the reading goes: an unknown reason stays in English
    // inside a translated frame, while a sentence cut short, such as one without "with this
    // library.", matches nothing and is returned whole.
    const char* shown;
  } cases[] = {
      {"Loop Keep is already running with this library.", "BUSY"},
      {"The library in /home/me/{path} is open in it. This desktop session has no message bus to reach it on. Close "
       "it, then start Loop Keep again.",
       "WHERE[/home/me/{path}] NOBUS"},
      {"The library in /l is open in it. It did not answer within 5 seconds: it may be stopped or not responding. End "
       "it, then start Loop Keep again.",
       "WHERE[/l] NOANSWER[5]"},
      {"The library in /l is open in it. It runs in another desktop session or under another user account, so its "
       "window cannot be brought forward here. Close it there, then start Loop Keep again.",
       "WHERE[/l] OTHER"},
      {"The library in /l is open in it. Its window could not be brought forward (No such interface). Close it, then "
       "start Loop Keep again.",
       "WHERE[/l] NOTFORWARD[No such interface]"},
      {"Loop Keep cannot tell whether another Loop Keep is using this library.", "LOCK"},
      // A lock file that cannot be opened: the frame, then each reason the lock gives.
      {UNOPENABLE("it is a folder"), "UNOPENABLE[/d/.loop-keep.lock] FOLDER"},
      {UNOPENABLE("it is no regular file"), "UNOPENABLE[/d/.loop-keep.lock] NOTFILE"},
      {UNOPENABLE("it belongs to another user account (ann) and cannot be opened: Permission denied (os error 13)"),
       "UNOPENABLE[/d/.loop-keep.lock] ACCOUNT[ann|Permission denied (os error 13)]"},
      {UNOPENABLE("it cannot be opened: Input/output error (os error 5)"),
       "UNOPENABLE[/d/.loop-keep.lock] NOTOPENED[Input/output error (os error 5)]"},
      {UNOPENABLE("it is a link to /gone/x, which leads nowhere"), "UNOPENABLE[/d/.loop-keep.lock] LINKNOWHERE[/gone/x]"},
      {UNOPENABLE("it is a link to /t, a folder"), "UNOPENABLE[/d/.loop-keep.lock] LINKFOLDER[/t]"},
      {UNOPENABLE("it is a link to /t, no regular file"), "UNOPENABLE[/d/.loop-keep.lock] LINKNOTFILE[/t]"},
      {UNOPENABLE("it is a link to /t, which belongs to another user account (user 7) and cannot be opened: Permission "
                  "denied (os error 13)"),
       "UNOPENABLE[/d/.loop-keep.lock] LINKACCOUNT[/t|user 7|Permission denied (os error 13)]"},
      {UNOPENABLE("it is a link to /t, which cannot be opened: Permission denied (os error 13)"),
       "UNOPENABLE[/d/.loop-keep.lock] LINKNOTOPENED[/t|Permission denied (os error 13)]"},
      // A reason no one wrote down here: kept as written, the frame still read.
      {"The library in /l is open in it. Something else.", "WHERE[/l] Something else."},
      {"Loop Keep is already running", "Loop Keep is already running"},
      {"", ""},
  };
  // The source text labels a failure, since several rows differ only in the reason.
  for (const auto& c : cases) EXPECT_EQ(refusal_in_language(c.english, lookup), c.shown) << c.english;
}

TEST(RefusalText, WithoutTheCatalogTheEnglishStays) {
  // Answers nullopt for every key, as a catalog without these texts would.
  const TextLookup none = [](std::string_view) { return std::optional<std::string>(); };
  // Both the frame and the reason of this text are known ones, so the English can stay only
  // because their forms are missing, not because the sentences were not recognised.
  const char* text = "The library in /l is open in it. Its window could not be brought forward (x). Close it, then start "
                     "Loop Keep again.";
  // The result must equal the input byte for byte, with no half-filled form or key name left in
  // it.
  EXPECT_EQ(refusal_in_language(text, none), text);
}

}  // namespace
}  // namespace lk::shell
