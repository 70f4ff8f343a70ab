// The owning handles for GLib references.
#include "platform/glib/ref.hpp"

#include <gtest/gtest.h>

namespace lk::glib {
namespace {

guint refs(GObject* o) { return g_atomic_int_get(&o->ref_count); }

TEST(Ref, CopiesShareMovesHandOverAndTheLastOneUnrefs) {
  auto* raw = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  bool finalised = false;
  g_object_weak_ref(raw, [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &finalised);
  {
    Object<GObject> first(raw);  // adopts the reference g_object_new gave
    EXPECT_EQ(refs(raw), 1u);
    Object<GObject> copy = first;
    EXPECT_EQ(refs(raw), 2u);
    Object<GObject> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(refs(raw), 2u);
    Object<GObject> shared = Object<GObject>::share(raw);
    EXPECT_EQ(refs(raw), 3u);
    shared = moved;  // drops its own, takes one more
    EXPECT_EQ(refs(raw), 3u);
    GObject* given = shared.release();
    EXPECT_EQ(refs(raw), 3u);
    g_object_unref(given);
  }
  EXPECT_TRUE(finalised);
}

TEST(Ref, ErrorsAndStringsFromOutParameters) {
  Error error;
  EXPECT_EQ(error.message(), "unknown error");
  g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "first");
  EXPECT_EQ(error.message(), "first");
  // out() frees what was there, so a handle can be reused for the next call.
  g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "second");
  EXPECT_EQ(error.message("fallback"), "second");

  EXPECT_EQ(take_string(g_strdup("text")), "text");
  EXPECT_EQ(take_string(nullptr), "");
  StringList list(g_slist_append(g_slist_append(nullptr, g_strdup("a")), g_strdup("b")));
  EXPECT_EQ(g_slist_length(list.get()), 2u);
}

}  // namespace
}  // namespace lk::glib
