/*
 * Builds the closing section of an incremental PDF update in memory. trailer_for_update carries
 * over what the newest section of the existing file says, and append_cross_reference then sorts
 * the written objects and emits a table or a stream to match that section's kind. Both forms group
 * consecutive object numbers into runs, which is why sorting must come first.
 */
#include "sign/incremental_update.h"

#include <fmt/format.h>

#include <algorithm>

namespace varmello::sign::pdf {
namespace {

// Expects the objects sorted by number. Numbers 4, 5 and 9 give two subsections, headed "4 2" and
// "9 1".
std::string xref_table(const std::vector<WrittenObject>& objects) {
  std::string out = "xref\n";
  for (std::size_t i = 0; i < objects.size();) {
    std::size_t j = i;
    while (j + 1 < objects.size() && objects[j + 1].number == objects[j].number + 1) ++j;
    out += fmt::format("{} {}\n", objects[i].number, j - i + 1);
    for (std::size_t k = i; k <= j; ++k) {
      // An entry must be exactly 20 bytes, so the space before the newline counts.
      out += fmt::format("{:010} {:05} n \n", objects[k].offset, objects[k].generation);
    }
    i = j + 1;
  }
  return out;
}

std::string trailer_entries(const UpdateTrailer& trailer) {
  std::string out = fmt::format("/Size {} /Root {}", trailer.size, trailer.root.text());
  if (trailer.info) out += " /Info " + *trailer.info;
  if (trailer.id) out += " /ID " + *trailer.id;
  if (trailer.prev) out += fmt::format(" /Prev {}", *trailer.prev);
  return out;
}

std::string xref_stream_object(const UpdateTrailer& trailer, std::vector<WrittenObject> objects,
                               std::size_t own_offset) {
  // The stream lists itself too, at the offset where its own object begins.
  objects.push_back({trailer.xref_stream, 0, own_offset});
  std::ranges::sort(objects);
  std::string index, data;
  for (std::size_t i = 0; i < objects.size();) {
    std::size_t j = i;
    while (j + 1 < objects.size() && objects[j + 1].number == objects[j].number + 1) ++j;
    index += fmt::format("{}{} {}", index.empty() ? "" : " ", objects[i].number, j - i + 1);
    i = j + 1;
  }
  // Entries follow the order of /Index and take 11 bytes, as /W [1 8 2] says: type 1, the offset
  // and the generation, high byte first. Offset 258 ends in the bytes 01 02.
  for (const auto& object : objects) {
    data += '\x01';
    for (int shift = 56; shift >= 0; shift -= 8) {
      data += static_cast<char>((object.offset >> shift) & 0xFF);
    }
    data += static_cast<char>((object.generation >> 8) & 0xFF);
    data += static_cast<char>(object.generation & 0xFF);
  }
  return fmt::format(
      "{} 0 obj\n<< /Type /XRef {} /Index [{}] /W [1 8 2] /Length {} >>\nstream\n{}\nendstream\n"
      "endobj\n",
      trailer.xref_stream, trailer_entries(trailer), index, data.size(), data);
}

}  // namespace

UpdateTrailer trailer_for_update(const PdfStructure& structure, std::uint64_t first_new,
                                 std::uint64_t new_objects) {
  UpdateTrailer trailer;
  trailer.kind = structure.newest_xref_kind();
  // With first_new 12 and three new objects, 12 to 14 are taken. A table gets /Size 15; a stream
  // becomes object 15 and /Size is 16.
  trailer.xref_stream = first_new + new_objects;
  trailer.size = first_new + new_objects + (trailer.kind == XrefKind::stream ? 1 : 0);
  trailer.prev = structure.newest_xref_offset();
  if (auto root = parse_reference(*structure.trailer().find("Root"))) {
    trailer.root = *root;
    trailer.root.generation = structure.generation_of(root->number);
  }
  if (const std::string* info = structure.trailer().find("Info")) trailer.info = *info;
  if (const std::string* id = structure.trailer().find("ID")) trailer.id = *id;
  return trailer;
}

void append_cross_reference(std::string& out, const UpdateTrailer& trailer,
                            std::vector<WrittenObject> objects) {
  std::ranges::sort(objects);
  // Taken before anything is appended, and used as a file offset, so `out` must hold the whole
  // file from its first byte.
  const std::size_t xref_offset = out.size();
  if (trailer.kind == XrefKind::stream) {
    out += xref_stream_object(trailer, std::move(objects), xref_offset);
  } else {
    out += xref_table(objects);
    out += fmt::format("trailer\n<< {} >>\n", trailer_entries(trailer));
  }
  out += fmt::format("startxref\n{}\n%%EOF\n", xref_offset);
}

}  // namespace varmello::sign::pdf
