/*
 * Builds, searches and writes out JSON values held in memory. Everything about objects rests on
 * their members being sorted by name without repeats: the constructor and set() establish that
 * order, and find() depends on it for its binary search. parse() fills a Value through a
 * TextReader, and Codec<Value>::write() walks one recursively into a Writer.
 */
#include "record/value.hpp"

#include <algorithm>

#include "record/codec.hpp"
#include "record/error.hpp"
#include "record/text_reader.hpp"

namespace lk::json {

Value::Value(Object members) {
  auto less = [](const Member& a, const Member& b) { return a.first < b.first; };
  // Members that arrive in strictly ascending order skip the sort and the second vector; an equal
  // neighbour counts as out of order.
  bool sorted_unique = true;
  for (std::size_t i = 1; i < members.size(); ++i)
    if (!(members[i - 1].first < members[i].first)) {
      sorted_unique = false;
      break;
    }
  if (!sorted_unique) {
    // Stability keeps repeated names in their original order: b=1, a=2, b=3 sorts to a=2, b=1,
    // b=3, and the loop below then drops b=1.
    std::stable_sort(members.begin(), members.end(), less);
    // Of equal names the last one (in the original order) wins.
    Object unique;
    unique.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      unique.push_back(std::move(members[i]));
    }
    members = std::move(unique);
  }
  data_ = std::move(members);
}

Value Value::sorted_object(Object members) {
  Value v;
  // Assigned directly, without the constructor's check: with unsorted members find() could miss
  // names that are there.
  v.data_ = std::move(members);
  return v;
}

const Value* Value::find(std::string_view name) const {
  if (!is_object()) return nullptr;
  const Object& o = as_object();
  auto it = std::lower_bound(o.begin(), o.end(), name,
                             [](const Member& m, std::string_view n) { return std::string_view(m.first) < n; });
  // lower_bound gives the first name not less than the wanted one, which may be a different name.
  if (it == o.end() || it->first != name) return nullptr;
  return &it->second;
}

void Value::set(std::string name, Value v) {
  // Any other kind of value, even an array or a string, is discarded and replaced by an empty
  // object.
  if (!is_object()) data_ = Object{};
  Object& o = std::get<Object>(data_);
  // Inserting a new name shifts the later members and may reallocate, so pointers obtained from
  // find() must not be kept across this call.
  auto it = std::lower_bound(o.begin(), o.end(), name,
                             [](const Member& m, const std::string& n) { return m.first < n; });
  if (it != o.end() && it->first == name) it->second = std::move(v);
  else o.emplace(it, std::move(name), std::move(v));
}

Value parse(std::string_view text) {
  TextReader r(text);
  Value v = r.read_value();
  // Without this, text after the first complete value would go unnoticed.
  r.finish();
  return v;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Unsigned: return describe_integer(v.as_unsigned());
    case Value::Kind::Signed: return describe_integer(v.as_signed());
    case Value::Kind::Float: return describe_float(v.as_float());
    case Value::Kind::String: return describe_string(v.as_string());
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "null";
}

void Codec<Value>::write(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: w.null(); break;
    case Value::Kind::Bool: w.boolean(v.as_bool()); break;
    case Value::Kind::Unsigned: w.unsigned_integer(v.as_unsigned()); break;
    case Value::Kind::Signed: w.integer(v.as_signed()); break;
    case Value::Kind::Float: w.floating(v.as_float()); break;
    case Value::Kind::String: w.string(v.as_string()); break;
    case Value::Kind::Array:
      w.begin_array();
      // Recurses once per nesting level, so stack use grows with the depth of the value.
      for (const Value& e : v.as_array()) write(w, e);
      w.end_array();
      break;
    case Value::Kind::Object:
      w.begin_object();
      for (const auto& [k, e] : v.as_object()) {
        w.key(k);
        write(w, e);
      }
      w.end_object();
      break;
  }
}

}  // namespace lk::json
