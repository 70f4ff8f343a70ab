#pragma once
// Declaring a record once gives it a text reader, a value reader and both
// writers (see README.md). Fields are read from an object (by name, any
// order, unknown names skipped, a name twice failing) or from an array (by
// position, in field order); they are written as an object in field order.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "record/codec.hpp"

namespace lk::json {

// How an unset optional field is written.
enum class Unset { Omit, Null };
// Whether an optional field may be left out at the end of the array form.
enum class InArray { MayEnd, Required };

template <class T>
class Record;

namespace detail {

enum class Mode : std::uint8_t { Required, Defaulted, Optional };

template <class T>
struct FieldBase {
  std::string name;
  Mode mode = Mode::Required;
  bool array_required = true;
  virtual ~FieldBase() = default;
  virtual void read(TextReader& r, T& obj) const = 0;
  virtual void read(const Value& v, T& obj) const = 0;
  // Writes the member (name and value), or nothing for an omitted unset value.
  virtual void write(Writer& w, const T& obj) const = 0;
  // Gives an absent defaulted field its default and resets an optional one.
  virtual void absent(T& obj) const = 0;
};

template <class C, class F>
using CodecOr = std::conditional_t<std::is_void_v<C>, Codec<F>, C>;

template <class T, class F, class C>
struct MemberField final : FieldBase<T> {
  F T::*member;
  F fallback;
  MemberField(F T::*m, F def) : member(m), fallback(std::move(def)) {}
  void read(TextReader& r, T& obj) const override { C::read(r, obj.*member); }
  void read(const Value& v, T& obj) const override { C::read(v, obj.*member); }
  void write(Writer& w, const T& obj) const override {
    w.key(this->name);
    C::write(w, obj.*member);
  }
  void absent(T& obj) const override { obj.*member = fallback; }
};

template <class T, class F, class C>
struct OptionalField final : FieldBase<T> {
  std::optional<F> T::*member;
  Unset unset;
  OptionalField(std::optional<F> T::*m, Unset u) : member(m), unset(u) {}
  void read(TextReader& r, T& obj) const override { OptionalCodec<F, C>::read(r, obj.*member); }
  void read(const Value& v, T& obj) const override { OptionalCodec<F, C>::read(v, obj.*member); }
  void write(Writer& w, const T& obj) const override {
    const std::optional<F>& o = obj.*member;
    if (!o) {
      if (unset == Unset::Null) {
        w.key(this->name);
        w.null();
      }
      return;
    }
    w.key(this->name);
    C::write(w, *o);
  }
  void absent(T& obj) const override { (obj.*member).reset(); }
};

}  // namespace detail

template <class T>
class Record {
public:
  // `name` gives the texts "struct {name}" and "struct {name} with N elements".
  explicit Record(std::string_view name) : name_(name), expected_("struct " + std::string(name)) {
    update_length_text();
  }
  Record(Record&&) noexcept = default;
  Record& operator=(Record&&) noexcept = default;

  // A field that must be present (in both forms). C: a custom codec for the
  // field's type (default Codec<F>).
  template <class C = void, class F>
  Record& required(std::string_view name, F T::*member) {
    return add<C, F>(name, member, detail::Mode::Required, F{});
  }
  // A field that takes T{}'s value of the member when absent.
  template <class C = void, class F>
  Record& defaulted(std::string_view name, F T::*member) {
    static const T prototype{};
    return add<C, F>(name, member, detail::Mode::Defaulted, prototype.*member);
  }
  // A field that takes `value` when absent.
  template <class C = void, class F, class D>
  Record& defaulted(std::string_view name, F T::*member, D&& value) {
    return add<C, F>(name, member, detail::Mode::Defaulted, F(std::forward<D>(value)));
  }
  // An optional field: absent or null leaves it unset. `unset` says how an
  // unset value is written; InArray::Required makes its element mandatory in
  // the array form. C: a custom codec for the inner type.
  template <class C = void, class F>
  Record& optional(std::string_view name, std::optional<F> T::*member, Unset unset = Unset::Omit,
                   InArray in_array = InArray::MayEnd) {
    auto f = std::make_unique<detail::OptionalField<T, F, detail::CodecOr<C, F>>>(member, unset);
    f->mode = detail::Mode::Optional;
    f->array_required = in_array == InArray::Required;
    return push(name, std::move(f));
  }
  // Another member name that reads into `field` (repeats count as that field).
  Record& alias(std::string_view other, std::string_view field) {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i]->name == field) {
        keys_.emplace_back(std::string(other), static_cast<int>(i));
        return *this;
      }
    throw std::logic_error("alias for an unknown field");
  }

  const std::string& name() const noexcept { return name_; }
  const std::string& expected() const noexcept { return expected_; }
  const std::string& length_text() const noexcept { return length_text_; }
  std::size_t field_count() const noexcept { return fields_.size(); }
  // The field position of a member name (aliases included), or -1.
  int field_index(std::string_view key) const {
    std::size_t h = 0;
    return find(key, h);
  }

  void read(TextReader& r, T& out) const {
    int c = r.peek();
    if (c == '{' && r.begin_object_if_present()) read_object(r, out);
    else if (c == '[' && r.begin_array_if_present()) read_array(r, out);
    else r.invalid_type(expected_);
  }

  void read(const Value& v, T& out) const {
    if (v.is_object()) read_object(v, out);
    else if (v.is_array()) read_array(v, out);
    else invalid_type(v, expected_);
  }

  void write(Writer& w, const T& obj) const {
    w.begin_object();
    write_fields(w, obj, 0, fields_.size());
    w.end_object();
  }
  // The members of the fields at positions [begin, end), into the object the
  // writer has open: for writing one record in parts.
  void write_fields(Writer& w, const T& obj, std::size_t begin, std::size_t end) const {
    for (std::size_t i = begin; i < end && i < fields_.size(); ++i) fields_[i]->write(w, obj);
  }

private:
  template <class C, class F>
  Record& add(std::string_view name, F T::*member, detail::Mode mode, F fallback) {
    auto f = std::make_unique<detail::MemberField<T, F, detail::CodecOr<C, F>>>(member, std::move(fallback));
    f->mode = mode;
    f->array_required = mode == detail::Mode::Required;
    return push(name, std::move(f));
  }

  Record& push(std::string_view name, std::unique_ptr<detail::FieldBase<T>> f) {
    if (fields_.size() >= 64) throw std::logic_error("a record has at most 64 fields");
    f->name = std::string(name);
    keys_.emplace_back(std::string(name), static_cast<int>(fields_.size()));
    fields_.push_back(std::move(f));
    update_length_text();
    return *this;
  }

  void update_length_text() {
    length_text_ = expected_ + " with " + std::to_string(fields_.size()) + " elements";
  }

  // Members usually come in field order, so the search starts after the
  // previous match.
  int find(std::string_view key, std::size_t& hint) const {
    const std::size_t n = keys_.size();
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t i = hint + k;
      if (i >= n) i -= n;
      const std::string& name = keys_[i].first;
      if (name.size() == key.size() && std::char_traits<char>::compare(name.data(), key.data(), key.size()) == 0) {
        hint = i + 1 == n ? 0 : i + 1;
        return keys_[i].second;
      }
    }
    return -1;
  }

  void read_object(TextReader& r, T& out) const {
    r.read_members([&](auto&& members) {
      std::uint64_t seen = 0;
      std::size_t hint = 0;
      members([&](std::string_view key) {
        int i = find(key, hint);
        if (i < 0) return false;
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (seen & bit) r.fail("duplicate field `" + fields_[i]->name + "`");
        seen |= bit;
        r.colon();
        fields_[i]->read(r, out);
        return true;
      });
      finish_object(seen, out, [&](const std::string& m) { r.fail(m); });
    });
  }

  void read_object(const Value& v, T& out) const {
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    for (const auto& [key, value] : v.as_object()) {
      int i = find(key, hint);
      if (i < 0) continue;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) throw Error("duplicate field `" + fields_[i]->name + "`");
      seen |= bit;
      fields_[i]->read(value, out);
    }
    finish_object(seen, out, [](const std::string& m) { throw Error(m); });
  }

  template <class Fail>
  void finish_object(std::uint64_t seen, T& out, Fail&& fail) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (seen & (std::uint64_t{1} << i)) continue;
      if (fields_[i]->mode == detail::Mode::Required) fail("missing field `" + fields_[i]->name + "`");
      fields_[i]->absent(out);
    }
  }

  void read_array(TextReader& r, T& out) const {
    const std::size_t n = fields_.size();
    std::size_t i = 0;
    for (; i < n; ++i) {
      if (!r.next_element()) break;
      fields_[i]->read(r, out);
    }
    if (i == n) {
      if (r.mode() == TextReader::Mode::Value) {
        // As the value reader: more elements than fields fail with their count.
        std::size_t total = n;
        for (; r.next_element(); ++total) r.skip_value();
        if (total > n) r.fail(invalid_length_text(total, "fewer elements in array"));
        return;
      }
      r.end_array();
      return;
    }
    finish_array(i, out, [&](const std::string& m) { r.fail(m); });
  }

  void read_array(const Value& v, T& out) const {
    const auto& a = v.as_array();
    const std::size_t n = fields_.size();
    std::size_t i = 0;
    for (; i < n && i < a.size(); ++i) fields_[i]->read(a[i], out);
    if (a.size() > n) throw Error(invalid_length_text(a.size(), "fewer elements in array"));
    finish_array(i, out, [](const std::string& m) { throw Error(m); });
  }

  template <class Fail>
  void finish_array(std::size_t given, T& out, Fail&& fail) const {
    for (std::size_t j = given; j < fields_.size(); ++j) {
      if (fields_[j]->array_required) fail(invalid_length_text(j, length_text_));
      fields_[j]->absent(out);
    }
  }

  std::string name_;
  std::string expected_;
  std::string length_text_;
  std::vector<std::unique_ptr<detail::FieldBase<T>>> fields_;
  std::vector<std::pair<std::string, int>> keys_;
};

// A type whose record is declared: a function found by argument-dependent
// lookup, in the type's own namespace,
//   const lk::json::Record<X>& json_record(const X*);
// returning a record built once (a function-local static).
template <class T>
concept DeclaredRecord = requires(const T* p) {
  { json_record(p) } -> std::same_as<const Record<T>&>;
};

template <DeclaredRecord T>
struct Codec<T> {
  static const Record<T>& record() { return json_record(static_cast<const T*>(nullptr)); }
  static std::string_view expected() { return record().expected(); }
  static void read(TextReader& r, T& out) { record().read(r, out); }
  static void read(const Value& v, T& out) { record().read(v, out); }
  static void write(Writer& w, const T& v) { record().write(w, v); }
};

}  // namespace lk::json
