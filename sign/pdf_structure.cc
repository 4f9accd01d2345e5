#include "sign/pdf_structure.h"

#include <zlib.h>

#include <fmt/format.h>
#include <algorithm>
#include <vector>

namespace varmello::sign::pdf {
namespace {

base::Error structure_error(std::string what) {
  return base::Error::invalid("A PDF szerkezete nem olvasható: " + std::move(what));
}

std::string_view next_token(std::string_view text, std::size_t& at) {
  at = skip_white_space(text, at);
  std::size_t start = at;
  while (at < text.size() && !is_white_space(text[at]) && !is_delimiter(text[at])) ++at;
  return text.substr(start, at - start);
}

// What a cross-reference or object stream may inflate to: a few compressed bytes can stand for
// gigabytes, and the file is untrusted.
constexpr std::size_t kMaxInflated = 128u << 20;

// The highest object number a PDF file may use (the implementation limit of the PDF standard,
// which readers enforce too). The cross-reference lists object numbers the file chooses, each
// kept in memory: past this bound a few compressed bytes could list billions of them.
constexpr std::uint64_t kMaxObjectNumber = 8'388'607;

// What object streams may decode to in all, one after another: when objects are read by
// number (a stream is kept decoded while objects are read from it, and a file whose references
// alternate between two streams would otherwise have them decoded in turn without end), and
// when a damaged file's object streams are listed.
constexpr std::uint64_t kMaxObjectStreamDecoding = 1ull << 30;

base::Result<std::string> inflate_bytes(std::string_view raw) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return structure_error("zlib");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  std::string out;
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    status = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
    if (out.size() > kMaxInflated) {
      inflateEnd(&zs);
      return structure_error("a kicsomagolt adatfolyam túl nagy");
    }
    if (status == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  if (status != Z_STREAM_END && status != Z_BUF_ERROR && status != Z_OK) {
    return structure_error("sérült tömörített adatfolyam");
  }
  return out;
}

// What the streams of one file may inflate to in all when the check before signing inflates
// each to see that it is whole: a stream may stand for a thousand times its size, so a file of
// a few megabytes would otherwise hold the check for minutes.
constexpr std::uint64_t kMaxCheckedInflation = 2ull << 30;

enum class Inflation { whole, damaged, past_bound };

// Whether the zlib data inflates to its end without a fault, counting what it inflates to in
// `inflated` and stopping once that passes kMaxCheckedInflation; the output is dropped.
Inflation inflates_whole(std::string_view raw, std::uint64_t& inflated) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Inflation::damaged;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    status = inflate(&zs, Z_NO_FLUSH);
    inflated += sizeof buffer - zs.avail_out;
    if (inflated > kMaxCheckedInflation) {
      inflateEnd(&zs);
      return Inflation::past_bound;
    }
  }
  inflateEnd(&zs);
  return status == Z_STREAM_END ? Inflation::whole : Inflation::damaged;
}

unsigned char paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  return static_cast<unsigned char>(pb <= pc ? b : c);
}

base::Result<std::string> undo_png_predictor(std::string_view data, std::size_t columns,
                                             std::size_t bytes_per_pixel) {
  if (columns == 0 || bytes_per_pixel == 0) return structure_error("érvénytelen /Columns");
  // A row longer than the data decodes to nothing; its buffers are not made either, since
  // /Columns and /Colors are the file's own numbers and would size them at will.
  if (columns > data.size() || bytes_per_pixel > data.size() / columns) return std::string();
  std::size_t row = columns * bytes_per_pixel;
  std::string out;
  std::vector<unsigned char> previous(row, 0), current(row);
  for (std::size_t at = 0; at + 1 + row <= data.size(); at += row + 1) {
    auto type = static_cast<unsigned char>(data[at]);
    for (std::size_t i = 0; i < row; ++i) {
      int x = static_cast<unsigned char>(data[at + 1 + i]);
      int left = i >= bytes_per_pixel ? current[i - bytes_per_pixel] : 0;
      int up = previous[i];
      int up_left = i >= bytes_per_pixel ? previous[i - bytes_per_pixel] : 0;
      switch (type) {
        case 0:
          break;
        case 1:
          x += left;
          break;
        case 2:
          x += up;
          break;
        case 3:
          x += (left + up) / 2;
          break;
        case 4:
          x += paeth(left, up, up_left);
          break;
        default:
          return structure_error("ismeretlen PNG előrejelző");
      }
      current[i] = static_cast<unsigned char>(x);
    }
    out.append(reinterpret_cast<const char*>(current.data()), row);
    previous = current;
  }
  return out;
}

std::uint64_t read_be(std::string_view data, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  }
  return value;
}

bool read_number(const Dictionary& dict, std::string_view key, std::uint64_t& out) {
  const std::string* text = dict.find(key);
  if (!text) return false;
  auto value = parse_unsigned(*text);
  if (!value) return false;
  out = *value;
  return true;
}

}  // namespace

base::Result<std::string> decode_stream(const Dictionary& dict, std::string_view raw) {
  const std::string* filter = dict.find("Filter");
  std::string data(raw);
  if (filter) {
    std::string name = *filter;
    if (name.starts_with("[")) {
      auto items = TRY(parse_array(name));
      if (items.size() > 1) return structure_error("több szűrős adatfolyam");
      name = items.empty() ? "" : items[0];
    }
    if (name == "/FlateDecode" || name == "/Fl") {
      data = TRY(inflate_bytes(raw));
    } else if (!name.empty()) {
      return structure_error("nem támogatott szűrő " + name);
    }
  }
  if (const std::string* parms = dict.find("DecodeParms")) {
    if (parms->starts_with("<<")) {
      auto p = TRY(parse_dictionary(*parms));
      auto predictor = p.find("Predictor") ? parse_unsigned(*p.find("Predictor")) : std::nullopt;
      if (predictor && *predictor >= 10) {
        auto columns = p.find("Columns") ? parse_unsigned(*p.find("Columns")) : std::nullopt;
        auto colors = p.find("Colors") ? parse_unsigned(*p.find("Colors")) : std::nullopt;
        data = TRY(undo_png_predictor(data, columns.value_or(1), colors.value_or(1)));
      } else if (predictor && *predictor == 2) {
        return structure_error("nem támogatott TIFF előrejelző");
      }
    }
  }
  return data;
}

std::optional<std::uint64_t> last_startxref(std::string_view file) {
  std::size_t at = file.rfind("startxref");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + 9;
  return parse_unsigned(next_token(file, i));
}

base::Result<PdfStructure> PdfStructure::read(std::string_view file) {
  PdfStructure structure;
  structure.file_ = file;
  auto start = last_startxref(file);
  auto read = [&]() -> base::Result<void> {
    if (!start) return structure_error("nincs startxref");
    TRY(structure.read_section(*start, true, 0));
    const std::string* root = structure.trailer_.find("Root");
    if (!root) return structure_error("a trailerben nincs /Root");
    // Offsets that point a little off are common: the catalog must be where the table says.
    TRY(structure.resolve(*root));
    return base::ok();
  };
  auto first_try = read();
  if (first_try) {
    structure.newest_offset_ = start;
    return structure;
  }
  PdfStructure rebuilt;
  rebuilt.file_ = file;
  if (!rebuilt.reconstruct()) return first_try.error();
  // A /Prev naming a place outside the file would only mislead readers further.
  if (start && *start < file.size()) rebuilt.newest_offset_ = start;
  return rebuilt;
}

namespace {

// "N G obj" starting at `at`, at the start of a line: the object number and where its value
// begins.
std::optional<std::pair<std::uint64_t, std::size_t>> object_header_at(std::string_view file,
                                                                      std::size_t at) {
  if (at > 0 && file[at - 1] != '\n' && file[at - 1] != '\r') return std::nullopt;
  std::size_t i = at;
  auto number = parse_unsigned(next_token(file, i));
  auto generation = parse_unsigned(next_token(file, i));
  if (!number || !generation || next_token(file, i) != "obj") return std::nullopt;
  return std::pair{*number, i};
}

bool has_type(const Dictionary& dict, std::string_view type) {
  const std::string* value = dict.find("Type");
  return value && *value == type;
}

}  // namespace

base::Result<void> PdfStructure::reconstruct() {
  repaired_ = true;
  std::vector<std::uint64_t> object_streams;
  std::optional<Dictionary> xref_stream_trailer;
  std::optional<std::uint64_t> catalog;
  // The file is untrusted and the search must stay linear in its size: the start of the line
  // of each " obj" is carried forward instead of searched back for, each line's header is read
  // once however many " obj" it holds, and the dictionaries read (each up to its end, or up to
  // the end of the file when it is not closed) share a budget of a few times the file's size.
  std::size_t line = 0;
  std::size_t scanned = 0;
  std::optional<std::size_t> last_line;
  std::size_t parse_budget = 8 * file_.size() + (1u << 20);
  for (std::size_t at = 0; at < file_.size();) {
    std::size_t found = file_.find(" obj", at);
    if (found == std::string_view::npos) break;
    const std::size_t newline = file_.substr(scanned, found - scanned).find_last_of("\r\n");
    if (newline != std::string_view::npos) line = scanned + newline + 1;
    scanned = found;
    at = found + 4;
    if (last_line == line) continue;
    last_line = line;
    auto header = object_header_at(file_, line);
    if (!header || header->first > kMaxObjectNumber) continue;
    XrefEntry entry;
    entry.type = XrefEntry::Type::offset;
    entry.offset = line;
    entries_[header->first] = entry;  // a later copy of an object replaces an earlier one
    std::size_t value = skip_white_space(file_, header->second);
    if (!file_.substr(value).starts_with("<<") || parse_budget == 0) continue;
    auto end = value_end(file_, value);
    const std::size_t read = end ? *end - value : file_.size() - value;
    parse_budget -= std::min(parse_budget, read);
    if (!end) continue;
    auto dict = parse_dictionary(file_.substr(value, *end - value));
    if (!dict) continue;
    if (has_type(*dict, "/ObjStm")) object_streams.push_back(header->first);
    if (has_type(*dict, "/XRef")) xref_stream_trailer = *dict;
    if (has_type(*dict, "/Catalog")) catalog = header->first;
  }
  // Each object stream decodes to as much as kMaxInflated bytes: past the bound of what they
  // may decode to in all, the objects of the streams further on are not listed.
  std::uint64_t decoded = 0;
  for (std::uint64_t stream : object_streams) {
    if (decoded > kMaxObjectStreamDecoding) break;
    auto container = object_at(entries_[stream].offset);
    if (!container || !container->stream) continue;
    auto dict = parse_dictionary(container->value);
    if (!dict) continue;
    auto data = decode_stream(*dict, *container->stream);
    decoded += data ? data->size() : kMaxInflated;  // a failure may have inflated that much
    std::uint64_t count = 0;
    if (!data || !read_number(*dict, "N", count)) continue;
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto number = parse_unsigned(next_token(*data, at));
      if (!number || !parse_unsigned(next_token(*data, at))) break;
      if (*number > kMaxObjectNumber) continue;
      XrefEntry entry;
      entry.type = XrefEntry::Type::compressed;
      entry.offset = stream;
      entry.index = i;
      entries_.try_emplace(*number, entry);  // a plain copy of the object wins
    }
  }
  if (std::size_t at = file_.rfind("trailer"); at != std::string_view::npos) {
    std::size_t value = skip_white_space(file_, at + 7);
    if (auto end = value_end(file_, value)) {
      if (auto dict = parse_dictionary(file_.substr(value, *end - value))) trailer_ = *dict;
    }
  }
  if (!trailer_.find("Root") && xref_stream_trailer) trailer_ = *xref_stream_trailer;
  if (!trailer_.find("Root") && catalog) trailer_.set("Root", ObjectRef{*catalog, 0}.text());
  if (!trailer_.find("Root") || entries_.empty()) {
    return structure_error("a fájl objektumai nem állíthatók helyre");
  }
  newest_kind_ = xref_stream_trailer ? XrefKind::stream : XrefKind::table;
  return base::ok();
}

base::Result<void> PdfStructure::add_entry(std::uint64_t start, std::uint64_t index,
                                           XrefEntry entry) {
  if (start > kMaxObjectNumber || index > kMaxObjectNumber - start) {
    return structure_error("túl nagy objektumszám a kereszthivatkozásban");
  }
  // The newest section is read first: an earlier section never replaces its entries.
  entries_.try_emplace(start + index, entry);
  return base::ok();
}

base::Result<void> PdfStructure::read_section(std::uint64_t offset, bool newest, int depth) {
  if (depth > 64) return structure_error("túl hosszú /Prev lánc");
  if (offset >= file_.size()) return structure_error("a kereszthivatkozás a fájlon kívülre mutat");
  std::size_t at = skip_white_space(file_, offset);
  if (file_.substr(at).starts_with("xref")) return read_section_once(at, newest, depth, true);
  return read_section_once(offset, newest, depth, false);
}

base::Result<void> PdfStructure::read_section_once(std::uint64_t offset, bool newest, int depth,
                                                   bool table) {
  if (sections_read_.contains(offset)) return base::ok();
  if (!sections_reading_.insert(offset).second) {
    return structure_error("a kereszthivatkozás körbe mutat");
  }
  auto read =
      table ? read_table(offset, newest, depth) : read_stream_section(offset, newest, depth);
  sections_reading_.erase(offset);
  if (read) sections_read_.insert(offset);
  return read;
}

base::Result<void> PdfStructure::read_table(std::uint64_t offset, bool newest, int depth) {
  if (newest) newest_kind_ = XrefKind::table;
  std::size_t at = offset + 4;
  while (true) {
    std::size_t before = at;
    std::string_view first = next_token(file_, at);
    if (first == "trailer") break;
    auto start = parse_unsigned(first);
    auto count = parse_unsigned(next_token(file_, at));
    if (!start || !count) {
      (void)before;
      return structure_error("hibás kereszthivatkozási tábla");
    }
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto entry_offset = parse_unsigned(next_token(file_, at));
      auto generation = parse_unsigned(next_token(file_, at));
      std::string_view type = next_token(file_, at);
      // A generation past the format's highest could never be named by a reference, the
      // signer's own included: the row is damaged, as one the reader cannot parse.
      if (!entry_offset || !generation || *generation > kMaxGeneration ||
          (type != "n" && type != "f")) {
        return structure_error("hibás kereszthivatkozási sor");
      }
      XrefEntry entry;
      entry.type = type == "n" ? XrefEntry::Type::offset : XrefEntry::Type::free;
      entry.offset = *entry_offset;
      entry.generation = static_cast<std::uint32_t>(*generation);
      TRY(add_entry(*start, i, entry));
    }
  }
  at = skip_white_space(file_, at);
  std::size_t end = TRY(value_end(file_, at));
  Dictionary trailer = TRY(parse_dictionary(file_.substr(at, end - at)));
  if (newest) trailer_ = trailer;
  // A hybrid file's table names a cross-reference stream with the compressed objects.
  if (const std::string* stream = trailer.find("XRefStm")) {
    if (auto stream_offset = parse_unsigned(*stream)) {
      TRY(read_section_once(*stream_offset, false, depth + 1, false));
    }
  }
  if (const std::string* prev = trailer.find("Prev")) {
    auto prev_offset = parse_unsigned(*prev);
    if (!prev_offset) return structure_error("hibás /Prev");
    TRY(read_section(*prev_offset, false, depth + 1));
  }
  return base::ok();
}

base::Result<void> PdfStructure::read_stream_section(std::uint64_t offset, bool newest, int depth) {
  RawObject object = TRY(object_at(offset));
  Dictionary dict = TRY(parse_dictionary(object.value));
  const std::string* type = dict.find("Type");
  if (!type || *type != "/XRef" || !object.stream) {
    return structure_error("a startxref nem kereszthivatkozásra mutat");
  }
  if (newest) {
    newest_kind_ = XrefKind::stream;
    trailer_ = dict;
  }
  std::string data = TRY(decode_stream(dict, *object.stream));
  const std::string* w_text = dict.find("W");
  if (!w_text) return structure_error("hiányzó /W");
  auto w_items = TRY(parse_array(*w_text));
  if (w_items.size() != 3) return structure_error("hibás /W");
  std::size_t w[3];
  for (int i = 0; i < 3; ++i) {
    auto v = parse_unsigned(w_items[i]);
    if (!v || *v > 8) return structure_error("hibás /W");
    w[i] = *v;
  }
  std::vector<std::uint64_t> index;
  if (const std::string* index_text = dict.find("Index")) {
    for (const auto& item : TRY(parse_array(*index_text))) {
      auto v = parse_unsigned(item);
      if (!v) return structure_error("hibás /Index");
      index.push_back(*v);
    }
  } else {
    auto size = dict.find("Size") ? parse_unsigned(*dict.find("Size")) : std::nullopt;
    if (!size) return structure_error("hiányzó /Size");
    index = {0, *size};
  }
  std::size_t row = w[0] + w[1] + w[2];
  // Rows of no bytes would list entries without end, none of them read from the stream.
  if (row == 0) return structure_error("hibás /W");
  std::size_t at = 0;
  for (std::size_t k = 0; k + 1 < index.size(); k += 2) {
    for (std::uint64_t i = 0; i < index[k + 1]; ++i, at += row) {
      if (at + row > data.size()) return structure_error("rövid kereszthivatkozási adatfolyam");
      std::uint64_t type_value = w[0] == 0 ? 1 : read_be(data, at, w[0]);
      std::uint64_t field2 = read_be(data, at + w[0], w[1]);
      std::uint64_t field3 = read_be(data, at + w[0] + w[1], w[2]);
      XrefEntry entry;
      if (type_value == 1) {
        if (field3 > kMaxGeneration) return structure_error("hibás kereszthivatkozási sor");
        entry.type = XrefEntry::Type::offset;
        entry.offset = field2;
        entry.generation = static_cast<std::uint32_t>(field3);
      } else if (type_value == 2) {
        entry.type = XrefEntry::Type::compressed;
        entry.offset = field2;
        entry.index = static_cast<std::uint32_t>(field3);
      }
      TRY(add_entry(index[k], i, entry));
    }
  }
  if (const std::string* prev = dict.find("Prev")) {
    auto prev_offset = parse_unsigned(*prev);
    if (!prev_offset) return structure_error("hibás /Prev");
    TRY(read_section(*prev_offset, false, depth + 1));
  }
  return base::ok();
}

base::Result<PdfStructure::RawObject> PdfStructure::object_at(std::uint64_t offset,
                                                              int length_hops) const {
  if (offset >= file_.size()) return structure_error("objektum a fájlon kívül");
  std::size_t at = offset;
  auto number = parse_unsigned(next_token(file_, at));
  auto generation = parse_unsigned(next_token(file_, at));
  std::string_view keyword = next_token(file_, at);
  if (!number || !generation || keyword != "obj") {
    return structure_error(fmt::format("nincs objektum a {}. bájtnál", offset));
  }
  at = skip_white_space(file_, at);
  std::size_t end = TRY(value_end(file_, at));
  RawObject object{std::string(file_.substr(at, end - at)), std::nullopt};
  object.end = end;
  std::size_t after = skip_white_space(file_, end);
  if (file_.substr(after).starts_with("stream")) {
    std::size_t data = after + 6;
    if (data < file_.size() && file_[data] == '\r') ++data;
    if (data < file_.size() && file_[data] == '\n') ++data;
    Dictionary dict = TRY(parse_dictionary(object.value));
    const std::string* length_text = dict.find("Length");
    if (!length_text) return structure_error("adatfolyam /Length nélkül");
    std::string length_value = *length_text;
    if (auto ref = parse_reference(length_value)) {
      constexpr int kMaxLengthHops = 2;  // a length kept in an object stream takes two
      if (length_hops >= kMaxLengthHops) return structure_error("hibás /Length");
      length_value = TRY(object_text(ref->number, length_hops + 1));
    }
    auto length = parse_unsigned(length_value.substr(skip_white_space(length_value, 0)));
    if (!length || *length > file_.size() - data) return structure_error("hibás /Length");
    object.stream = std::string(file_.substr(data, *length));
    object.stream_offset = data;
    object.end = data + *length;
  }
  return object;
}

std::uint64_t PdfStructure::size() const {
  std::uint64_t size = entries_.empty() ? 0 : entries_.rbegin()->first + 1;
  if (const std::string* text = trailer_.find("Size")) {
    if (auto v = parse_unsigned(*text)) size = std::max(size, *v);
  }
  return size;
}

std::uint32_t PdfStructure::generation_of(std::uint64_t number) const {
  auto found = entries_.find(number);
  if (found == entries_.end() || found->second.type != XrefEntry::Type::offset) return 0;
  return found->second.generation;
}

base::Result<std::string> PdfStructure::object_text(std::uint64_t number) const {
  return object_text(number, 0);
}

base::Result<std::string> PdfStructure::object_text(std::uint64_t number, int length_hops) const {
  auto found = entries_.find(number);
  if (found == entries_.end() || found->second.type == XrefEntry::Type::free) {
    return structure_error(fmt::format("a {} objektum nem létezik", number));
  }
  const XrefEntry& entry = found->second;
  if (entry.type == XrefEntry::Type::offset) {
    RawObject object = TRY(object_at(entry.offset, length_hops));
    return object.value;
  }
  auto stream_entry = entries_.find(entry.offset);
  if (stream_entry == entries_.end() || stream_entry->second.type != XrefEntry::Type::offset) {
    return structure_error("hiányzó objektumfolyam");
  }
  const DecodedObjectStream* stream =
      TRY(decoded_object_stream(entry.offset, stream_entry->second.offset, length_hops));
  auto where = stream->where.find(number);
  if (where == stream->where.end()) {
    if (stream->index_damaged) return structure_error("hibás objektumfolyam fejléc");
    return structure_error(fmt::format("a {} objektum hiányzik az objektumfolyamból", number));
  }
  const std::string_view data = stream->data;
  std::size_t start = skip_white_space(data, stream->first + where->second);
  std::size_t end = TRY(value_end(data, start));
  return std::string(data.substr(start, end - start));
}

base::Result<const PdfStructure::DecodedObjectStream*> PdfStructure::decoded_object_stream(
    std::uint64_t number, std::uint64_t offset, int length_hops) const {
  if (last_object_stream_ && last_object_stream_->number == number &&
      last_object_stream_->listed == entries_.size()) {
    return &*last_object_stream_;
  }
  if (object_stream_bytes_decoded_ > kMaxObjectStreamDecoding) {
    return structure_error("túl sok kicsomagolt objektumfolyam");
  }
  last_object_stream_.reset();
  RawObject container = TRY(object_at(offset, length_hops));
  if (!container.stream) return structure_error("az objektumfolyam nem adatfolyam");
  Dictionary dict = TRY(parse_dictionary(container.value));
  auto data = decode_stream(dict, *container.stream);
  // A stream that fails may have inflated up to the bound first: it counts as that much, so
  // that references to it cannot have it inflated again and again either.
  object_stream_bytes_decoded_ += data ? data->size() : kMaxInflated;
  if (!data) return std::move(data).error();
  DecodedObjectStream decoded{
      .number = number, .data = std::move(*data), .listed = entries_.size()};
  std::uint64_t count = 0;
  if (!read_number(dict, "N", count) || !read_number(dict, "First", decoded.first) ||
      decoded.first > decoded.data.size()) {
    return structure_error("hibás objektumfolyam");
  }
  // One pass over the index; the first place it gives an object is the one read. Only the
  // objects the cross-reference lists in this stream are kept: no other is ever asked for.
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto object_number = parse_unsigned(next_token(decoded.data, at));
    auto object_offset = parse_unsigned(next_token(decoded.data, at));
    if (!object_number || !object_offset) {
      decoded.index_damaged = true;
      break;
    }
    auto listed = entries_.find(*object_number);
    if (listed != entries_.end() && listed->second.type == XrefEntry::Type::compressed &&
        listed->second.offset == number) {
      decoded.where.try_emplace(*object_number, *object_offset);
    }
  }
  last_object_stream_ = std::move(decoded);
  return &*last_object_stream_;
}

std::vector<PdfStructure::ObjectSpan> PdfStructure::objects_in_force() const {
  std::vector<ObjectSpan> spans;
  for (const auto& [number, entry] : entries_) {
    if (entry.type != XrefEntry::Type::offset) continue;
    std::size_t at = entry.offset;
    if (entry.offset >= file_.size() || parse_unsigned(next_token(file_, at)) != number) continue;
    auto object = object_at(entry.offset);
    if (!object) continue;
    spans.push_back({ObjectRef{number, entry.generation}, entry.offset, object->end,
                     object->stream.has_value()});
  }
  std::ranges::sort(spans, {}, &ObjectSpan::begin);
  return spans;
}

base::Result<void> PdfStructure::check_objects() const {
  std::uint64_t inflated = 0;
  for (const auto& [number, entry] : entries_) {
    if (entry.type == XrefEntry::Type::free) continue;
    if (entry.type == XrefEntry::Type::compressed) {
      auto container = entries_.find(entry.offset);
      if (container == entries_.end() || container->second.type != XrefEntry::Type::offset) {
        return structure_error(
            fmt::format("a {} objektum objektumfolyama ({}) hiányzik", number, entry.offset));
      }
      continue;
    }
    std::size_t at = entry.offset;
    if (entry.offset >= file_.size() || parse_unsigned(next_token(file_, at)) != number) {
      return structure_error(
          fmt::format("a {} objektum nincs ott, ahol a kereszthivatkozás mondja", number));
    }
    auto object = object_at(entry.offset);
    if (!object) {
      return structure_error(
          fmt::format("a {} objektum nem olvasható ({})", number, object.error().message()));
    }
    if (!object->stream) continue;
    // The stream's bytes end where its /Length says: "endstream" follows.
    std::size_t after = skip_white_space(file_, object->stream_offset + object->stream->size());
    if (!file_.substr(after).starts_with("endstream")) {
      return structure_error(
          fmt::format("a {} objektum adatfolyama nem ott ér véget, ahol a /Length mondja", number));
    }
    auto dict = parse_dictionary(object->value);
    if (!dict) return structure_error(fmt::format("a {} objektum szótára hibás", number));
    const std::string* filter = dict->find("Filter");
    if (filter && (*filter == "/FlateDecode" || *filter == "/Fl")) {
      const Inflation inflation = inflates_whole(*object->stream, inflated);
      if (inflation == Inflation::past_bound) {
        return structure_error("a tömörített adatfolyamok kicsomagolva együtt túl nagyok");
      }
      if (inflation == Inflation::damaged) {
        return structure_error(fmt::format("a {} objektum tömörített adatfolyama sérült", number));
      }
    }
  }
  return base::ok();
}

base::Result<std::string> PdfStructure::resolve(std::string_view value) const {
  auto ref = parse_reference(value);
  if (!ref) return std::string(value);
  return object_text(ref->number);
}

}  // namespace varmello::sign::pdf
