#include "shell/window_labels.h"

#include <boost/url/parse.hpp>

#include <cstdio>

#include "base/text.h"

namespace varmello::shell {

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

}  // namespace

std::uint64_t siphash13_zero_key(std::string_view bytes) {
  SipState s;  // the key is zero, so v0..v3 are the constants themselves
  const std::size_t full = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m = 0;
    for (int j = 0; j < 8; ++j)
      m |= std::uint64_t(static_cast<unsigned char>(bytes[i + j])) << (8 * j);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  std::uint64_t last = std::uint64_t(bytes.size() & 0xff) << 56;
  for (std::size_t j = 0; j < bytes.size() - full; ++j) {
    last |= std::uint64_t(static_cast<unsigned char>(bytes[full + j])) << (8 * j);
  }
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string web_window_label(std::string_view trimmed_url) {
  std::string bytes(trimmed_url);
  bytes.push_back(static_cast<char>(0xFF));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx",
                static_cast<unsigned long long>(siphash13_zero_key(bytes)));
  return "web-" + std::string(hex);
}

std::string note_window_title(std::string_view title) {
  std::string_view trimmed = base::trim_white_space(title);
  if (trimmed.empty()) return "Wendolary — Jegyzet";
  return std::string(trimmed) + " — Wendolary";
}

std::variant<WebPageTarget, std::string> web_page_target(std::string_view url,
                                                         std::string_view title) {
  std::string trimmed(base::trim_white_space(url));
  auto parsed = boost::urls::parse_absolute_uri(trimmed);
  if (!parsed) return "Érvénytelen URL: " + parsed.error().message();
  if (base::ascii_lowercase(parsed->scheme()) != "https") {
    return std::string("Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban.");
  }
  WebPageTarget target;
  target.url = trimmed;
  target.label = web_window_label(trimmed);
  std::string_view trimmed_title = base::trim_white_space(title);
  if (!trimmed_title.empty()) {
    target.title = std::string(trimmed_title) + " — Skarvel";
  } else {
    std::string host = parsed->has_authority() ? std::string(parsed->encoded_host()) : "";
    target.title = "Skarvel — " + (host.empty() ? std::string("Web") : host);
  }
  return target;
}

}  // namespace varmello::shell
