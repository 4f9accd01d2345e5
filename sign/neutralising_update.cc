/*
 * Groups the overwrites by the object in force that holds them, patches a copy of each such object
 * and appends the copies with a cross-reference section. The steps that can fail come before the
 * first change to `pdf`, which is why an error leaves it untouched. The copies are collected in a
 * separate string because the structure still views the old bytes while they are made.
 */
#include "sign/neutralising_update.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <vector>

#include "sign/incremental_update.h"
#include "sign/pdf_structure.h"
#include "sign/pdf_structure_check.h"

namespace varmello::sign {

base::Result<std::size_t> append_neutralising_update(std::string& pdf,
                                                     std::span<const NameOverwrite> overwrites) {
  // Comes before the structure check, so a damaged file with nothing to overwrite is no error.
  if (overwrites.empty()) return 0;
  if (auto whole = check_pdf_structure_whole(pdf); !whole) {
    return base::Error::invalid(
        "A PDF egy meglévő aláírás által lefedett részében aktív tartalom van, és a fájl "
        "szerkezete nem olvasható, így az aláírás sérelme nélkül nem semlegesíthető. / The PDF "
        "holds active content inside bytes an existing signature covers, and its structure "
        "cannot be read, so it cannot be neutralised without breaking that signature: " +
        whole.error().message());
  }
  const std::string_view file = pdf;
  auto structure = TRY(pdf::PdfStructure::read(file));
  const auto spans = structure.objects_in_force();
  // The overwrites of each object in force, by its place in `spans`.
  std::map<std::size_t, std::vector<NameOverwrite>> by_object;
  for (const NameOverwrite& overwrite : overwrites) {
    // The search needs `spans` in ascending order of `begin`. With spans 100-180 and 200-300,
    // offset 210 finds the second; offset 190 finds the first but runs past 180 and is skipped;
    // offset 50 has no span before it.
    auto after = std::ranges::upper_bound(spans, overwrite.offset, {},
                                          &pdf::PdfStructure::ObjectSpan::begin);
    if (after == spans.begin()) continue;
    const auto& span = *std::prev(after);
    if (overwrite.offset + overwrite.replacement.size() > span.end) continue;
    by_object[static_cast<std::size_t>(std::prev(after) - spans.begin())].push_back(overwrite);
  }
  if (by_object.empty()) return 0;

  std::string update = file.ends_with('\n') ? "" : "\n";
  const std::size_t base = pdf.size();
  std::vector<pdf::WrittenObject> written;
  for (const auto& [index, object_overwrites] : by_object) {
    const auto& span = spans[index];
    std::string text(file.substr(span.begin, span.end - span.begin));
    for (const NameOverwrite& overwrite : object_overwrites) {
      // Equal lengths keep the offsets of the later overwrites in this object valid, and a
      // stream's /Length too.
      text.replace(overwrite.offset - span.begin, overwrite.replacement.size(),
                   overwrite.replacement);
    }
    // The offset counts from the start of the finished file: with 1000 old bytes and a one-byte
    // newline in `update`, the first object is at 1001.
    written.push_back({span.ref.number, span.ref.generation, base + update.size()});
    update += text;
    update += span.stream ? "\nendstream\nendobj\n" : "\nendobj\n";
  }
  // Taken now because `written` is moved away below.
  const std::size_t count = written.size();
  const auto trailer = pdf::trailer_for_update(structure, structure.size(), 0);
  // `file` and `structure` view the old bytes: neither is used after this point.
  pdf += update;
  pdf::append_cross_reference(pdf, trailer, std::move(written));
  return count;
}

}  // namespace varmello::sign
