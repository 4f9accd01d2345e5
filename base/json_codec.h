#pragma once
// A record whose reader and writer are compiled once, in one source file, rather than in every
// translation unit that reads or writes a document holding it. Large documents (dozens of
// nested records) cost hundreds of megabytes of compiler memory per translation unit when
// their codec is instantiated at each use; declared here, the document's header stays light
// and its field table may even name types it only forward-declares.
//
//   // in the header, at global namespace scope, after the record's VARMELLO_RECORD:
//   VARMELLO_EXTERN_CODEC(varmello::vault::SuperAppSnapshotDto);
//   // in one .cc that includes base/json.h and the records' headers:
//   VARMELLO_DEFINE_CODEC(varmello::vault::SuperAppSnapshotDto);
//
// The reader and writer stay those generated from the record's declaration.

namespace varmello::base::json {
class Reader;
class Writer;
template <class T>
struct Codec;
}  // namespace varmello::base::json

#define VARMELLO_EXTERN_CODEC(Type)                       \
  template <>                                             \
  struct varmello::base::json::Codec<Type> {              \
    static void read(Reader& reader, Type& out);          \
    static void write(Writer& writer, const Type& value); \
  };                                                      \
  static_assert(true)

#define VARMELLO_DEFINE_CODEC(Type)                                                  \
  void varmello::base::json::Codec<Type>::read(Reader& reader, Type& out) {          \
    read_record(reader, out);                                                        \
  }                                                                                  \
  void varmello::base::json::Codec<Type>::write(Writer& writer, const Type& value) { \
    write_record(writer, value);                                                     \
  }                                                                                  \
  static_assert(true)
