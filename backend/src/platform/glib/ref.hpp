#pragma once
// Owning handles for GLib's reference-counted and allocated things, so no
// function pairs a reference with its unref (or an allocation with its free)
// by hand. A handle adopts the reference it is made from; `share` adds one.
//
//   glib::Object<GFile> file(g_file_new_for_path(path));
//   glib::Error error;
//   if (!g_file_trash(file.get(), nullptr, error.out())) return error.message();
#include <glib-object.h>

#include <string>
#include <utility>

namespace lk::glib {

// `Ops` has `static void unref(T*)` and, for handles that may be copied,
// `static T* ref(T*)`.
template <class T, class Ops>
class Ref {
 public:
  Ref() = default;
  // Adopts a reference the caller owns (null is allowed).
  explicit Ref(T* adopted) noexcept : p_(adopted) {}
  // Adds a reference to `p`, which the caller keeps.
  static Ref share(T* p)
    requires requires(T* x) { Ops::ref(x); }
  {
    return Ref(p ? Ops::ref(p) : nullptr);
  }

  Ref(const Ref& o)
    requires requires(T* x) { Ops::ref(x); }
      : p_(o.p_ ? Ops::ref(o.p_) : nullptr) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(const Ref& o)
    requires requires(T* x) { Ops::ref(x); }
  {
    if (this != &o) reset(o.p_ ? Ops::ref(o.p_) : nullptr);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~Ref() { reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Gives the reference up to the caller.
  [[nodiscard]] T* release() noexcept { return std::exchange(p_, nullptr); }
  void reset(T* adopted = nullptr) noexcept {
    if (T* old = std::exchange(p_, adopted)) Ops::unref(old);
  }
  // For a call that hands its result out through a `T**`.
  T** out() noexcept {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

template <class T>
struct ObjectOps {
  static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
  static void unref(T* p) { g_object_unref(p); }
};
// Any GObject (GFile, GInputStream, JSCValue, WebKit objects, …).
template <class T>
using Object = Ref<T, ObjectOps<T>>;

template <class T>
struct FreeOps {
  static void unref(T* p) { g_free(p); }
};
// Memory from g_malloc (strings GLib hands out, mostly).
template <class T = gchar>
using Owned = Ref<T, FreeOps<T>>;

struct ErrorOps {
  static void unref(GError* e) { g_error_free(e); }
};
// The error a GLib call reports through its `GError**`.
class Error : public Ref<GError, ErrorOps> {
 public:
  using Ref::Ref;
  // The error's text, or `fallback` when there is none.
  std::string message(const char* fallback = "unknown error") const {
    return get() && get()->message ? get()->message : fallback;
  }
};

struct VariantOps {
  static GVariant* ref(GVariant* v) { return g_variant_ref(v); }
  static void unref(GVariant* v) { g_variant_unref(v); }
};
using Variant = Ref<GVariant, VariantOps>;

struct BytesOps {
  static GBytes* ref(GBytes* b) { return g_bytes_ref(b); }
  static void unref(GBytes* b) { g_bytes_unref(b); }
};
using Bytes = Ref<GBytes, BytesOps>;

// The bytes of `body` (a string or a vector of bytes) as GBytes that own
// them: handed over, not copied, and freed with the last reference.
template <class Body>
Bytes owned_bytes(Body body) {
  auto* held = new Body(std::move(body));
  return Bytes(g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<Body*>(p); }, held));
}

struct SourceOps {
  static GSource* ref(GSource* s) { return g_source_ref(s); }
  static void unref(GSource* s) { g_source_unref(s); }
};
using Source = Ref<GSource, SourceOps>;

struct StringListOps {
  static void unref(GSList* l) { g_slist_free_full(l, g_free); }
};
// A GSList of g_malloc'ed strings (file names from a chooser, …).
using StringList = Ref<GSList, StringListOps>;

// Takes over a string GLib allocated: its text (empty for null), freed.
inline std::string take_string(gchar* s) {
  Owned<gchar> owned(s);
  return s ? std::string(s) : std::string();
}

}  // namespace lk::glib
