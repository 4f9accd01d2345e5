// The PDF text reader: a program of its own that pdf_text.cc runs for each PDF, the PDF on its
// standard input, the text on its standard output, the time budget of its pages (milliseconds)
// as its one argument. poppler's reading of a hostile file can take gigabytes and hours (a page
// whose content stream inflates a thousandfold, drawn text amplified by reuse): in this process,
// under an address-space limit and the caller's time-out, that costs this process alone, never
// the service's memory.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "knowledge/pdf_text_module.h"

namespace {

// The most address space the reader may take: poppler and its libraries with a large PDF fit
// well within it.
constexpr rlim_t kReaderAddressSpace = rlim_t{1} << 30;
// The caller hands at most the PDF read limit (3,000,000 bytes); a little more is read so that
// a longer input is not silently cut.
constexpr std::size_t kInputLimit = 4'000'000;

void append_text(void* out, const char* text, std::size_t size) {
  static_cast<std::string*>(out)->append(text, size);
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(__SANITIZE_ADDRESS__)
  // The address space the reader may take; a lower limit it was started under stands. (Under
  // the address sanitizer, which reserves terabytes of address space, the time-out alone bounds
  // the reader.)
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return 2;
  limit.rlim_max = std::min(limit.rlim_max, kReaderAddressSpace);
  limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
#endif
  const std::uint64_t budget_ms = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
  std::string pdf;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0) return 2;
    if (got == 0) break;
    pdf.append(buffer, static_cast<std::size_t>(got));
    if (pdf.size() > kInputLimit) return 2;
  }
  std::string text;
  varmello_pdf_text_within(pdf.data(), pdf.size(), budget_ms, append_text, &text);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (put <= 0) return 2;
    written += static_cast<std::size_t>(put);
  }
  return 0;
}
