#pragma once
// The bytes that signatures already in a file cover: each "/ByteRange [a m b n]" names the two
// parts [a, a+m) and [b, b+n) its signature's digest is taken over. Nothing may ever change
// those bytes, however harmful what they hold (the sanitiser and the signer leave them alone).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace varmello::sign {

// The four numbers of the "/ByteRange" written at `at`: the first "[" within 512 bytes and
// the first "]" after it, between them exactly four unsigned decimal numbers (a leading "+"
// allowed; other words are dropped).
std::optional<std::array<std::uint64_t, 4>> read_byte_range(std::string_view pdf, std::size_t at);

// A range a signature can cover in a file of `file_size` bytes: both parts inside the file
// (sums without wrap-around), the first ending before the second starts.
bool is_usable_byte_range(const std::array<std::uint64_t, 4>& range, std::size_t file_size);

// The covered parts of every usable byte range, kept as their union: sorted [begin, end)
// intervals that neither overlap nor touch. A file may name millions of ranges, so a question
// costs a look-up, and checking that they are kept reads each covered byte once.
class SignedBytes {
 public:
  void add(const std::array<std::uint64_t, 4>& range);
  bool empty() const { return parts_.empty(); }
  // Whether any byte of [offset, offset + length) is covered.
  bool touches(std::size_t offset, std::size_t length) const;
  // Whether `changed` holds every covered byte of `original` unchanged at its offset.
  bool kept_in(std::string_view original, std::string_view changed) const;

 private:
  void add_part(std::uint64_t begin, std::uint64_t end);
  std::map<std::uint64_t, std::uint64_t> parts_;  // begin -> end
};

// The covered parts of every usable "/ByteRange" of the file.
SignedBytes signed_bytes_of(std::string_view pdf);

}  // namespace varmello::sign
