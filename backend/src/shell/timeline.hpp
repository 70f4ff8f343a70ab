#pragma once
// The start-up timeline: "name milliseconds" lines appended to the file
// $LOOPKEEP_TIMELINE names (when set) for the start-up benchmark, and read
// back for the test hook.
#include <webkit2/webkit2.h>

#include <string>

namespace lk::shell {

// The milestones written so far, as a JSON object (the first time of each
// name); "{}" without a timeline.
std::string timeline_json();

// Asks the splash page when it first painted and notes that as
// "splash-first-paint" (its own clock, ms since the epoch).
void note_first_paint(WebKitWebView* view);

// Notes the page's own marks (its start-up's and its library load's steps)
// as "page-<name>" milestones, for the start-up benchmark.
void note_page_marks(WebKitWebView* view);

}  // namespace lk::shell
