#pragma once
// The cross-reference structure of a PDF file: where each object is (classic tables and
// cross-reference streams, following /Prev), the newest trailer, and objects read by number
// (also from object streams). Read-only: the signer uses it to find the catalog and the first
// page and to write new versions of them in its incremental update.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sign/pdf_syntax.h"

namespace varmello::sign::pdf {

enum class XrefKind { table, stream };

struct XrefEntry {
  enum class Type { free, offset, compressed } type = Type::free;
  std::uint64_t offset = 0;  // byte offset, or the object stream's number
  std::uint32_t index = 0;   // index inside the object stream
  std::uint32_t generation = 0;
};

class PdfStructure {
 public:
  // Reads the cross-reference sections from the last "startxref" on; when they cannot be read
  // (offsets that point elsewhere, a missing section), rebuilds the object list from the object
  // headers in the file as PDF readers do.
  static base::Result<PdfStructure> read(std::string_view file);

  XrefKind newest_xref_kind() const { return newest_kind_; }
  // The offset a new section's /Prev names; none when the file has no usable one.
  std::optional<std::uint64_t> newest_xref_offset() const { return newest_offset_; }
  bool repaired() const { return repaired_; }
  const Dictionary& trailer() const { return trailer_; }
  // The trailer's /Size, or one more than the highest object number listed.
  std::uint64_t size() const;

  // The raw text of object `number`'s value (for a stream: its dictionary).
  base::Result<std::string> object_text(std::uint64_t number) const;
  // The generation an object is listed with (0 when compressed).
  std::uint32_t generation_of(std::uint64_t number) const;
  // A value that may be a reference, resolved to the referenced object's text.
  base::Result<std::string> resolve(std::string_view value) const;

  // Where an object in force (the version the cross-reference lists, not kept in an object
  // stream) lies: from its "N G obj" header to the end of its value, or of its stream's data.
  struct ObjectSpan {
    ObjectRef ref;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool stream = false;  // the end is that of its stream's data ("endstream" follows)
  };
  // Every such object that can be read, in file order.
  std::vector<ObjectSpan> objects_in_force() const;

  // Reads every object the cross-reference lists: each must start with its own "N G obj"
  // header, a stream must end in "endstream" after its /Length and a FlateDecode stream must
  // inflate, and an object kept in an object stream must have that stream. The first fault's
  // text when one does not.
  base::Result<void> check_objects() const;

 private:
  struct RawObject {
    std::string value;                  // the value's text
    std::optional<std::string> stream;  // the stream's raw (encoded) bytes
    std::size_t stream_offset = 0;      // where those bytes start in the file
    std::size_t end = 0;                // where the value, or the stream's bytes, end
  };
  // `length_hops`: how many stream /Length references led here. A length names a plain number,
  // so a reference is followed only a few steps: lengths that name each other in a ring (or a
  // stream its own) would otherwise recurse until the stack ran out.
  base::Result<RawObject> object_at(std::uint64_t offset, int length_hops = 0) const;
  base::Result<std::string> object_text(std::uint64_t number, int length_hops) const;
  base::Result<void> read_section(std::uint64_t offset, bool newest, int depth);
  // Every section is read once: /Prev and /XRefStm may lead to one section along several
  // paths (one per combination of them, a number that doubles with each section), and a
  // section reached again on its own path is a loop, which fails the read.
  base::Result<void> read_section_once(std::uint64_t offset, bool newest, int depth, bool table);
  base::Result<void> read_table(std::uint64_t offset, bool newest, int depth);
  base::Result<void> read_stream_section(std::uint64_t offset, bool newest, int depth);
  // Lists object `start` + `index`; refuses a number past the standard's highest.
  base::Result<void> add_entry(std::uint64_t start, std::uint64_t index, XrefEntry entry);
  base::Result<void> reconstruct();

  std::string_view file_;
  std::map<std::uint64_t, XrefEntry> entries_;
  Dictionary trailer_;
  XrefKind newest_kind_ = XrefKind::table;
  std::optional<std::uint64_t> newest_offset_;
  bool repaired_ = false;
  // The object stream read last, decoded, with where its index puts the objects this file
  // lists in it: the signer reads many objects from one stream (each field of a form, the
  // page tree's nodes), and decoding the stream (up to kMaxInflated bytes) and reading its
  // index anew for each object let a file of a few thousand references make it decode and
  // read gigabytes. Streams decoded in turn count against a bound of their own.
  struct DecodedObjectStream {
    std::uint64_t number = 0;
    std::string data;
    std::uint64_t first = 0;                       // its /First
    std::map<std::uint64_t, std::uint64_t> where;  // object number to offset after /First
    bool index_damaged = false;                    // its index ends in a fault before /N pairs
    // How many objects the cross-reference listed when it was read: the list still grows
    // while the file is read (a stream's /Length may be kept in an object stream).
    std::size_t listed = 0;
  };
  base::Result<const DecodedObjectStream*> decoded_object_stream(std::uint64_t number,
                                                                 std::uint64_t offset,
                                                                 int length_hops) const;
  mutable std::optional<DecodedObjectStream> last_object_stream_;
  mutable std::uint64_t object_stream_bytes_decoded_ = 0;
  std::set<std::uint64_t> sections_read_;     // the sections read whole
  std::set<std::uint64_t> sections_reading_;  // the sections on the path being read
};

// The stream's bytes after its /Filter (FlateDecode or none) and PNG predictor.
base::Result<std::string> decode_stream(const Dictionary& dict, std::string_view raw);

// The number after the last "startxref" of the file.
std::optional<std::uint64_t> last_startxref(std::string_view file);

}  // namespace varmello::sign::pdf
