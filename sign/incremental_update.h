#pragma once
// The end of an incremental update: the cross-reference section that lists the objects the
// update wrote (a classic table with its trailer, or a cross-reference stream, as the file's
// newest section is), then "startxref" and "%%EOF". The bytes before the update never change.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sign/pdf_structure.h"
#include "sign/pdf_syntax.h"

namespace varmello::sign::pdf {

// An object the update wrote: its number, generation and offset.
struct WrittenObject {
  std::uint64_t number = 0;
  std::uint32_t generation = 0;
  std::size_t offset = 0;
  friend auto operator<=>(const WrittenObject&, const WrittenObject&) = default;
};

struct UpdateTrailer {
  XrefKind kind = XrefKind::table;
  std::uint64_t size = 0;         // /Size: one more than the highest object number in use
  std::uint64_t xref_stream = 0;  // the cross-reference stream's own number (streams only)
  ObjectRef root;
  std::optional<std::string> info;
  std::optional<std::string> id;
  std::optional<std::uint64_t> prev;
};

// The trailer of an update to `structure` that adds `new_objects` objects after the highest
// number in use (a stream's own number comes after them and is counted in /Size).
UpdateTrailer trailer_for_update(const PdfStructure& structure, std::uint64_t first_new,
                                 std::uint64_t new_objects);

// Appends the cross-reference section for `objects`, "startxref" and "%%EOF" to `out`.
void append_cross_reference(std::string& out, const UpdateTrailer& trailer,
                            std::vector<WrittenObject> objects);

}  // namespace varmello::sign::pdf
