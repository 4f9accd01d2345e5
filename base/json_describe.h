#pragma once
// Declaring a JSON record, an enumeration or a tagged union once; the reader (json_reader.h)
// and the writer (json_writer.h) are generated from the declaration.
//
//   struct FileEntry { std::string name; bool is_dir = false; std::optional<std::uint64_t> size; };
//   VARMELLO_RECORD(FileEntry, JREQ(name), JDEF(is_dir), JREQ(size));
//
// JREQ: the key must be present (for std::optional members: absent from an object reads as
// none, but the array form must still hold it, as null). JDEF: an absent key keeps the value
// the member has in a default-constructed record, so defaults live in member initialisers.
// Keys are written in declaration order, which is also the order of the array form.
//
//   enum class TransferMode { copy, move };
//   VARMELLO_ENUM(TransferMode, (copy, "copy"), (move, "move"));
//
// The macros go in the namespace of the type, so that argument-dependent lookup finds them.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace varmello::base::json {

template <class T>
struct Tag {};

enum class Presence : unsigned char { required, defaulted };

template <class R, class M>
struct FieldDef {
  using Record = R;
  using Member = M;
  std::string_view key;
  M R::*member;
  Presence presence;
};

template <class R, class... Fields>
struct RecordDef {
  using Record = R;
  std::string_view name;
  std::tuple<Fields...> fields;
  static constexpr std::size_t size = sizeof...(Fields);
};

template <class E, std::size_t N>
struct EnumDef {
  using Enum = E;
  std::string_view name;
  std::array<std::pair<E, std::string_view>, N> values;
};

// A tagged union: std::variant<Alternatives...> written as the alternative's record with one
// more key, `tag_key`, holding the alternative's name first.
template <class V, std::size_t N>
struct TaggedDef {
  std::string_view name;
  std::string_view tag_key;
  std::array<std::string_view, N> names;
};

template <class R, class M>
constexpr FieldDef<R, M> required(std::string_view key, M R::*member) {
  return {key, member, Presence::required};
}

template <class R, class M>
constexpr FieldDef<R, M> defaulted(std::string_view key, M R::*member) {
  return {key, member, Presence::defaulted};
}

template <class R, class... Fields>
constexpr RecordDef<R, Fields...> record(std::string_view name, Fields... fields) {
  return {name, std::tuple<Fields...>(fields...)};
}

template <class E, class... Pairs>
constexpr EnumDef<E, sizeof...(Pairs)> enumeration(std::string_view name, Pairs... pairs) {
  return {name, {std::pair<E, std::string_view>(pairs)...}};
}

template <class V, class... Names>
constexpr TaggedDef<V, sizeof...(Names)> tagged(std::string_view name, std::string_view tag_key,
                                                Names... names) {
  return {name, tag_key, {std::string_view(names)...}};
}

template <class T>
concept DescribedRecord = requires { describe(Tag<T>{}).fields; };

template <class T>
concept DescribedEnum = std::is_enum_v<T> && requires { describe(Tag<T>{}).values; };

template <class T>
concept DescribedTagged = requires { describe(Tag<T>{}).tag_key; };

// The text of an enumeration value, as declared.
template <DescribedEnum E>
constexpr std::string_view enum_text(E value) {
  for (const auto& [candidate, text] : describe(Tag<E>{}).values) {
    if (candidate == value) return text;
  }
  return {};
}

// The value of an enumeration text, if it is one of the declared texts (exact match).
template <DescribedEnum E>
constexpr bool enum_from_text(std::string_view text, E& out) {
  for (const auto& [candidate, candidate_text] : describe(Tag<E>{}).values) {
    if (candidate_text == text) {
      out = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace varmello::base::json

#define JREQ(member) ::varmello::base::json::required(#member, &Self::member)
#define JDEF(member) ::varmello::base::json::defaulted(#member, &Self::member)
#define JREQ_KEY(key, member) ::varmello::base::json::required(key, &Self::member)
#define JDEF_KEY(key, member) ::varmello::base::json::defaulted(key, &Self::member)

#define VARMELLO_RECORD(Type, ...)                                                   \
  [[maybe_unused]] constexpr auto describe(::varmello::base::json::Tag<Type>) {      \
    using Self = Type;                                                               \
    return ::varmello::base::json::record<Type>(#Type, __VA_ARGS__);                 \
  }                                                                                  \
  static_assert(true)

#define VARMELLO_ENUM_PAIR_(value, text) std::pair{Self::value, std::string_view(text)}
#define VARMELLO_ENUM_EXPAND_(pair) VARMELLO_ENUM_PAIR_ pair

// VARMELLO_ENUM(Type, (value, "text"), ...): up to 16 values.
#define VARMELLO_ENUM(Type, ...)                                                    \
  [[maybe_unused]] constexpr auto describe(::varmello::base::json::Tag<Type>) {     \
    using Self = Type;                                                              \
    return ::varmello::base::json::enumeration<Type>(                               \
        #Type, VARMELLO_ENUM_MAP_(VARMELLO_ENUM_EXPAND_, __VA_ARGS__));             \
  }                                                                                 \
  static_assert(true)

// VARMELLO_TAGGED(VariantType, "Name", "type", "first_name", "second_name", ...): the names
// follow the order of the variant's alternatives.
#define VARMELLO_TAGGED(Type, Name, TagKey, ...)                                     \
  [[maybe_unused]] constexpr auto describe(::varmello::base::json::Tag<Type>) {      \
    return ::varmello::base::json::tagged<Type>(Name, TagKey, __VA_ARGS__);          \
  }                                                                                  \
  static_assert(true)

// A small fixed-arity map over the macro arguments.
#define VARMELLO_ENUM_MAP_(f, ...) \
  VARMELLO_ENUM_SELECT_(__VA_ARGS__, VARMELLO_EM16_, VARMELLO_EM15_, VARMELLO_EM14_, VARMELLO_EM13_, \
                        VARMELLO_EM12_, VARMELLO_EM11_, VARMELLO_EM10_, VARMELLO_EM9_,          \
                        VARMELLO_EM8_, VARMELLO_EM7_, VARMELLO_EM6_, VARMELLO_EM5_,             \
                        VARMELLO_EM4_, VARMELLO_EM3_, VARMELLO_EM2_, VARMELLO_EM1_)(f, __VA_ARGS__)
#define VARMELLO_ENUM_SELECT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, \
                              _16, NAME, ...)                                                   \
  NAME
#define VARMELLO_EM1_(f, a) f(a)
#define VARMELLO_EM2_(f, a, ...) f(a), VARMELLO_EM1_(f, __VA_ARGS__)
#define VARMELLO_EM3_(f, a, ...) f(a), VARMELLO_EM2_(f, __VA_ARGS__)
#define VARMELLO_EM4_(f, a, ...) f(a), VARMELLO_EM3_(f, __VA_ARGS__)
#define VARMELLO_EM5_(f, a, ...) f(a), VARMELLO_EM4_(f, __VA_ARGS__)
#define VARMELLO_EM6_(f, a, ...) f(a), VARMELLO_EM5_(f, __VA_ARGS__)
#define VARMELLO_EM7_(f, a, ...) f(a), VARMELLO_EM6_(f, __VA_ARGS__)
#define VARMELLO_EM8_(f, a, ...) f(a), VARMELLO_EM7_(f, __VA_ARGS__)
#define VARMELLO_EM9_(f, a, ...) f(a), VARMELLO_EM8_(f, __VA_ARGS__)
#define VARMELLO_EM10_(f, a, ...) f(a), VARMELLO_EM9_(f, __VA_ARGS__)
#define VARMELLO_EM11_(f, a, ...) f(a), VARMELLO_EM10_(f, __VA_ARGS__)
#define VARMELLO_EM12_(f, a, ...) f(a), VARMELLO_EM11_(f, __VA_ARGS__)
#define VARMELLO_EM13_(f, a, ...) f(a), VARMELLO_EM12_(f, __VA_ARGS__)
#define VARMELLO_EM14_(f, a, ...) f(a), VARMELLO_EM13_(f, __VA_ARGS__)
#define VARMELLO_EM15_(f, a, ...) f(a), VARMELLO_EM14_(f, __VA_ARGS__)
#define VARMELLO_EM16_(f, a, ...) f(a), VARMELLO_EM15_(f, __VA_ARGS__)
