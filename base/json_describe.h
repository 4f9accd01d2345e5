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

// omitted_when_absent: read as defaulted; an empty std::optional member is left out on writing.
enum class Presence : unsigned char { required, defaulted, omitted_when_absent };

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

template <class R, class M>
constexpr FieldDef<R, M> omitted_when_absent(std::string_view key, M R::*member) {
  return {key, member, Presence::omitted_when_absent};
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
concept DescribedRecord = requires {
  describe(Tag<T>{}).fields;
};

template <class T>
concept DescribedEnum = std::is_enum_v<T> && requires {
  describe(Tag<T>{}).values;
};

template <class T>
concept DescribedTagged = requires {
  describe(Tag<T>{}).tag_key;
};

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
// JOMIT: an optional member read like JDEF and left out of the written object when empty.
#define JOMIT(member) ::varmello::base::json::omitted_when_absent(#member, &Self::member)
#define JREQ_KEY(key, member) ::varmello::base::json::required(key, &Self::member)
#define JDEF_KEY(key, member) ::varmello::base::json::defaulted(key, &Self::member)

// The declaration is a function template whose only parameter defaults to the record: its
// body names the members through the dependent `Self`, so the field table is built only in
// the translation units that read or write the record, not in every one that includes it.
#define VARMELLO_RECORD(Type, ...)                                   \
  template <class Self = Type>                                       \
  constexpr auto describe(::varmello::base::json::Tag<Type>) {       \
    return ::varmello::base::json::record<Self>(#Type, __VA_ARGS__); \
  }                                                                  \
  static_assert(true)

#define VARMELLO_ENUM_PAIR_(value, text) \
  std::pair { Self::value, std::string_view(text) }
#define VARMELLO_ENUM_EXPAND_(pair) VARMELLO_ENUM_PAIR_ pair

// VARMELLO_ENUM(Type, (value, "text"), ...): up to 48 values.
#define VARMELLO_ENUM(Type, ...)                                        \
  template <class Self = Type>                                          \
  constexpr auto describe(::varmello::base::json::Tag<Type>) {          \
    return ::varmello::base::json::enumeration<Self>(                   \
        #Type, VARMELLO_ENUM_MAP_(VARMELLO_ENUM_EXPAND_, __VA_ARGS__)); \
  }                                                                     \
  static_assert(true)

// VARMELLO_TAGGED(VariantType, "Name", "type", "first_name", "second_name", ...): the names
// follow the order of the variant's alternatives.
#define VARMELLO_TAGGED(Type, Name, TagKey, ...)                                \
  [[maybe_unused]] constexpr auto describe(::varmello::base::json::Tag<Type>) { \
    return ::varmello::base::json::tagged<Type>(Name, TagKey, __VA_ARGS__);     \
  }                                                                             \
  static_assert(true)

// A small fixed-arity map over the macro arguments (up to 48 values).
#define VARMELLO_ENUM_MAP_(f, ...)                                                                 \
  VARMELLO_ENUM_SELECT_(                                                                           \
      __VA_ARGS__, VARMELLO_EM48_, VARMELLO_EM47_, VARMELLO_EM46_, VARMELLO_EM45_, VARMELLO_EM44_, \
      VARMELLO_EM43_, VARMELLO_EM42_, VARMELLO_EM41_, VARMELLO_EM40_, VARMELLO_EM39_,              \
      VARMELLO_EM38_, VARMELLO_EM37_, VARMELLO_EM36_, VARMELLO_EM35_, VARMELLO_EM34_,              \
      VARMELLO_EM33_, VARMELLO_EM32_, VARMELLO_EM31_, VARMELLO_EM30_, VARMELLO_EM29_,              \
      VARMELLO_EM28_, VARMELLO_EM27_, VARMELLO_EM26_, VARMELLO_EM25_, VARMELLO_EM24_,              \
      VARMELLO_EM23_, VARMELLO_EM22_, VARMELLO_EM21_, VARMELLO_EM20_, VARMELLO_EM19_,              \
      VARMELLO_EM18_, VARMELLO_EM17_, VARMELLO_EM16_, VARMELLO_EM15_, VARMELLO_EM14_,              \
      VARMELLO_EM13_, VARMELLO_EM12_, VARMELLO_EM11_, VARMELLO_EM10_, VARMELLO_EM9_,               \
      VARMELLO_EM8_, VARMELLO_EM7_, VARMELLO_EM6_, VARMELLO_EM5_, VARMELLO_EM4_, VARMELLO_EM3_,    \
      VARMELLO_EM2_, VARMELLO_EM1_)                                                                \
  (f, __VA_ARGS__)
#define VARMELLO_ENUM_SELECT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, \
                              _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28,  \
                              _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, _41,  \
                              _42, _43, _44, _45, _46, _47, _48, NAME, ...)                     \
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
#define VARMELLO_EM17_(f, a, ...) f(a), VARMELLO_EM16_(f, __VA_ARGS__)
#define VARMELLO_EM18_(f, a, ...) f(a), VARMELLO_EM17_(f, __VA_ARGS__)
#define VARMELLO_EM19_(f, a, ...) f(a), VARMELLO_EM18_(f, __VA_ARGS__)
#define VARMELLO_EM20_(f, a, ...) f(a), VARMELLO_EM19_(f, __VA_ARGS__)
#define VARMELLO_EM21_(f, a, ...) f(a), VARMELLO_EM20_(f, __VA_ARGS__)
#define VARMELLO_EM22_(f, a, ...) f(a), VARMELLO_EM21_(f, __VA_ARGS__)
#define VARMELLO_EM23_(f, a, ...) f(a), VARMELLO_EM22_(f, __VA_ARGS__)
#define VARMELLO_EM24_(f, a, ...) f(a), VARMELLO_EM23_(f, __VA_ARGS__)
#define VARMELLO_EM25_(f, a, ...) f(a), VARMELLO_EM24_(f, __VA_ARGS__)
#define VARMELLO_EM26_(f, a, ...) f(a), VARMELLO_EM25_(f, __VA_ARGS__)
#define VARMELLO_EM27_(f, a, ...) f(a), VARMELLO_EM26_(f, __VA_ARGS__)
#define VARMELLO_EM28_(f, a, ...) f(a), VARMELLO_EM27_(f, __VA_ARGS__)
#define VARMELLO_EM29_(f, a, ...) f(a), VARMELLO_EM28_(f, __VA_ARGS__)
#define VARMELLO_EM30_(f, a, ...) f(a), VARMELLO_EM29_(f, __VA_ARGS__)
#define VARMELLO_EM31_(f, a, ...) f(a), VARMELLO_EM30_(f, __VA_ARGS__)
#define VARMELLO_EM32_(f, a, ...) f(a), VARMELLO_EM31_(f, __VA_ARGS__)
#define VARMELLO_EM33_(f, a, ...) f(a), VARMELLO_EM32_(f, __VA_ARGS__)
#define VARMELLO_EM34_(f, a, ...) f(a), VARMELLO_EM33_(f, __VA_ARGS__)
#define VARMELLO_EM35_(f, a, ...) f(a), VARMELLO_EM34_(f, __VA_ARGS__)
#define VARMELLO_EM36_(f, a, ...) f(a), VARMELLO_EM35_(f, __VA_ARGS__)
#define VARMELLO_EM37_(f, a, ...) f(a), VARMELLO_EM36_(f, __VA_ARGS__)
#define VARMELLO_EM38_(f, a, ...) f(a), VARMELLO_EM37_(f, __VA_ARGS__)
#define VARMELLO_EM39_(f, a, ...) f(a), VARMELLO_EM38_(f, __VA_ARGS__)
#define VARMELLO_EM40_(f, a, ...) f(a), VARMELLO_EM39_(f, __VA_ARGS__)
#define VARMELLO_EM41_(f, a, ...) f(a), VARMELLO_EM40_(f, __VA_ARGS__)
#define VARMELLO_EM42_(f, a, ...) f(a), VARMELLO_EM41_(f, __VA_ARGS__)
#define VARMELLO_EM43_(f, a, ...) f(a), VARMELLO_EM42_(f, __VA_ARGS__)
#define VARMELLO_EM44_(f, a, ...) f(a), VARMELLO_EM43_(f, __VA_ARGS__)
#define VARMELLO_EM45_(f, a, ...) f(a), VARMELLO_EM44_(f, __VA_ARGS__)
#define VARMELLO_EM46_(f, a, ...) f(a), VARMELLO_EM45_(f, __VA_ARGS__)
#define VARMELLO_EM47_(f, a, ...) f(a), VARMELLO_EM46_(f, __VA_ARGS__)
#define VARMELLO_EM48_(f, a, ...) f(a), VARMELLO_EM47_(f, __VA_ARGS__)
