// The PDF signer's structure reader on its own, without the signing and verification that
// make pdf_reader slow: the last "startxref", the cross-reference sections (classic tables,
// streams, /Prev and /XRefStm chains, the list rebuilt from object headers for a damaged file),
// every listed object read by number and through a reference, the objects in force with their
// spans, the check of every object, and the whole-structure check before signing. The same
// bytes read as a stream's dictionary followed by its data go through the stream decoder
// (FlateDecode and the PNG predictors).
//
// What the reader promises is checked as well: spans lie inside the file in file order and
// start at their object's number; a file the whole-structure check accepts reads without repair
// and has every object in place; an object reads the same by number and through a reference.

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sign/pdf_structure.h"
#include "sign/pdf_structure_check.h"
#include "sign/pdf_syntax.h"

namespace {

using namespace varmello;

// Objects read by number per input, so that a huge /Size stays quick.
constexpr std::uint64_t kObjectsRead = 512;

// A promise broken: said with its line, then a crash that the fuzzer keeps.
void check(bool holds, std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: the reader broke its promise\n", where.file_name(), where.line());
  std::abort();
}

void read_values(std::string_view text) {
  (void)sign::pdf::parse_dictionary(text);
  (void)sign::pdf::parse_array(text);
  (void)sign::pdf::parse_reference(text);
  std::size_t at = sign::pdf::skip_white_space(text, 0);
  for (int values = 0; at < text.size() && values < 64; ++values) {
    auto end = sign::pdf::value_end(text, at);
    if (!end) break;
    check(*end > at && *end <= text.size());
    at = sign::pdf::skip_white_space(text, *end);
  }
}

void read_objects(const sign::pdf::PdfStructure& structure) {
  const std::uint64_t size = structure.size();
  for (std::uint64_t number = 0; number < size && number < kObjectsRead; ++number) {
    const std::uint32_t generation = structure.generation_of(number);
    auto text = structure.object_text(number);
    if (!text) continue;
    read_values(*text);
    auto resolved = structure.resolve(sign::pdf::ObjectRef{number, generation}.text());
    if (resolved) check(*resolved == *text);
  }
  for (const char* key : {"Root", "Info", "Encrypt", "Size", "Prev"}) {
    if (const std::string* value = structure.trailer().find(key)) {
      if (auto resolved = structure.resolve(*value)) read_values(*resolved);
    }
  }
}

void check_spans(std::string_view file, const sign::pdf::PdfStructure& structure) {
  std::size_t previous = 0;
  for (const auto& span : structure.objects_in_force()) {
    check(span.begin < span.end && span.end <= file.size());
    check(span.begin >= previous);
    previous = span.begin;
    // The offset listed may point at white space before the header, as readers allow.
    const std::size_t header = sign::pdf::skip_white_space(file, span.begin);
    std::size_t digits = file.find_first_not_of("0123456789", header);
    if (digits == std::string_view::npos) digits = file.size();
    check(sign::pdf::parse_unsigned(file.substr(header, digits - header)) == span.ref.number);
  }
}

// The input as "<< dictionary >> stream" and the data after it, as a stream is decoded.
void decode_as_stream(std::string_view file) {
  const std::size_t start = sign::pdf::skip_white_space(file, 0);
  if (!file.substr(start).starts_with("<<")) return;
  auto end = sign::pdf::value_end(file, start);
  if (!end) return;
  auto dict = sign::pdf::parse_dictionary(file.substr(start, *end - start));
  if (!dict) return;
  std::string_view raw = file.substr(*end);
  if (std::size_t keyword = raw.find("stream"); keyword != std::string_view::npos) {
    raw.remove_prefix(keyword + 6);
    if (raw.starts_with("\r\n"))
      raw.remove_prefix(2);
    else if (raw.starts_with("\n"))
      raw.remove_prefix(1);
  }
  (void)sign::pdf::decode_stream(*dict, raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file = fuzz::as_text(data, size);
  (void)sign::pdf::last_startxref(file);
  decode_as_stream(file);
  auto structure = sign::pdf::PdfStructure::read(file);
  if (structure) {
    (void)structure->trailer().text();
    read_objects(*structure);
    check_spans(file, *structure);
    (void)structure->check_objects();
  }
  if (sign::check_pdf_structure_whole(file)) {
    auto again = sign::pdf::PdfStructure::read(file);
    check(again.has_value() && !again->repaired() && again->check_objects().has_value());
  }
  return 0;
}
