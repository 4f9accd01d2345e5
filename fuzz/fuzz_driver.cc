// The driver of every fuzz target: main() around the target's LLVMFuzzerTestOneInput. It has no
// coverage feedback (the project builds with g++, which has no libFuzzer), so the same target
// files also link unchanged against libFuzzer in a clang build.
//
//   <target>_fuzz PATH...
//       Replay: every file named, and every file of every folder named (in name order), once.
//       A crash or a sanitizer report ends the process with a failure.
//   <target>_fuzz --fuzz SECONDS --corpus DIR [--dict FILE] [--current FILE] [--seed N]
//                 [--max-len BYTES] [--timeout SECONDS]
//       Mutation: inputs made from the corpus (bit flips, interesting bytes and numbers, new
//       texts between quotes, inserts, erasures, copies, splices and dictionary tokens) run for
//       SECONDS. Before each run the input is written to the --current file, so that whoever
//       started the driver keeps the input that killed it; the file is removed when the time is
//       up. An input that runs for longer than --timeout (20 s) ends the process by SIGALRM.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The regular files of `path` (itself when it is one), in name order; hidden files are left out.
std::vector<fs::path> input_files(const fs::path& path) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return {path};
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.')) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void run_one(const Bytes& input) {
  // A copy of exactly the input's size, so that a read past its end is a sanitizer report.
  auto copy = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(input.size(), 1));
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

int replay(const std::vector<std::string>& paths) {
  std::size_t count = 0;
  for (const std::string& given : paths) {
    const std::vector<fs::path> files = input_files(given);
    if (files.empty()) {
      std::fprintf(stderr, "no inputs in %s\n", given.c_str());
      return 2;
    }
    for (const fs::path& file : files) {
      auto bytes = read_bytes(file);
      if (!bytes) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 2;
      }
      std::fprintf(stderr, "replay %s (%zu bytes)\n", file.c_str(), bytes->size());
      run_one(*bytes);
      ++count;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", count);
  return 0;
}

// One token of a dictionary line: `"text"` or `name="text"` with \\, \" and \xHH escapes (the
// libFuzzer form); comments start with '#'.
std::optional<Bytes> dictionary_token(std::string_view line) {
  const std::size_t open = line.find('"');
  const std::size_t close = line.rfind('"');
  if (line.starts_with('#') || open == std::string_view::npos || close <= open) return {};
  Bytes token;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (line[i] != '\\' || i + 1 >= close) {
      token.push_back(static_cast<std::uint8_t>(line[i]));
    } else if (line[i + 1] == 'x' && i + 3 < close) {
      token.push_back(static_cast<std::uint8_t>(
          std::strtoul(std::string(line.substr(i + 2, 2)).c_str(), nullptr, 16)));
      i += 3;
    } else {
      token.push_back(static_cast<std::uint8_t>(line[++i]));
    }
  }
  if (token.empty()) return {};
  return token;
}

std::vector<Bytes> read_dictionary(const fs::path& path) {
  std::vector<Bytes> tokens;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (auto token = dictionary_token(line)) tokens.push_back(std::move(*token));
  }
  return tokens;
}

class Mutator {
 public:
  Mutator(std::uint64_t seed, const std::vector<Bytes>& corpus, const std::vector<Bytes>& tokens,
          std::size_t max_len)
      : random_(seed), corpus_(corpus), tokens_(tokens), max_len_(max_len) {}

  Bytes next() {
    Bytes input = corpus_[below(corpus_.size())];
    // Half the inputs differ from their seed by one mutation, the rest by two to six.
    const std::size_t steps = below(2) == 0 ? 1 : 2 + below(5);
    for (std::size_t i = 0; i < steps; ++i) mutate(input);
    if (input.size() > max_len_) input.resize(max_len_);
    return input;
  }

 private:
  std::size_t below(std::size_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  void insert(Bytes& input, std::size_t at, const std::uint8_t* begin, std::size_t count) {
    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), begin, begin + count);
  }

  void mutate(Bytes& input) {
    static constexpr std::array<std::uint8_t, 16> kBytes = {
        0, 1, 0x7f, 0x80, 0xff, 0xc0, 0xe0, 0xf0, '"', '\\', '<', '>', '{', '[', '\n', '&'};
    static constexpr std::array<std::string_view, 12> kNumbers = {"0",
                                                                  "-1",
                                                                  "1e308",
                                                                  "-0",
                                                                  "2147483648",
                                                                  "4294967296",
                                                                  "1e-9",
                                                                  "9007199254740993",
                                                                  "9223372036854775807",
                                                                  "-9223372036854775808",
                                                                  "18446744073709551615",
                                                                  "99999999999999999999999"};
    const std::size_t at = below(input.size() + 1);
    switch (below(input.empty() ? 3 : 11)) {
      case 0: {  // insert random bytes
        std::array<std::uint8_t, 8> random_bytes{};
        const std::size_t count = 1 + below(random_bytes.size());
        for (std::size_t i = 0; i < count; ++i) {
          random_bytes[i] = static_cast<std::uint8_t>(below(256));
        }
        insert(input, at, random_bytes.data(), count);
        break;
      }
      case 1:  // insert a dictionary token
        if (!tokens_.empty()) {
          const Bytes& token = tokens_[below(tokens_.size())];
          insert(input, at, token.data(), token.size());
        }
        break;
      case 2: {  // splice in a piece of another corpus input
        const Bytes& other = corpus_[below(corpus_.size())];
        if (other.empty()) break;
        const std::size_t start = below(other.size());
        const std::size_t count = 1 + below(std::min<std::size_t>(other.size() - start, 256));
        insert(input, at, other.data() + start, count);
        break;
      }
      case 3:  // flip a bit
        input[below(input.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 4:  // an interesting byte
        input[below(input.size())] = kBytes[below(kBytes.size())];
        break;
      case 5: {  // erase a range
        const std::size_t start = below(input.size());
        const std::size_t count = 1 + below(std::min<std::size_t>(input.size() - start, 64));
        input.erase(input.begin() + static_cast<std::ptrdiff_t>(start),
                    input.begin() + static_cast<std::ptrdiff_t>(start + count));
        break;
      }
      case 6: {  // copy a range of the input elsewhere into it
        const std::size_t start = below(input.size());
        const std::size_t count = 1 + below(std::min<std::size_t>(input.size() - start, 128));
        const Bytes piece(input.begin() + static_cast<std::ptrdiff_t>(start),
                          input.begin() + static_cast<std::ptrdiff_t>(start + count));
        insert(input, at, piece.data(), piece.size());
        break;
      }
      case 7: {  // replace a run of digits with an interesting number
        std::size_t start = below(input.size());
        while (start < input.size() && !std::isdigit(input[start])) ++start;
        std::size_t end = start;
        while (end < input.size() && std::isdigit(input[end])) ++end;
        const std::string_view number = kNumbers[below(kNumbers.size())];
        input.erase(input.begin() + static_cast<std::ptrdiff_t>(start),
                    input.begin() + static_cast<std::ptrdiff_t>(end));
        insert(input, start, reinterpret_cast<const std::uint8_t*>(number.data()), number.size());
        break;
      }
      case 8:  // cut the input short
        input.resize(below(input.size()));
        break;
      case 9: {  // new text between two quotes, which keeps a JSON or XML text well-formed
        static constexpr std::array<std::string_view, 10> kTexts = {
            "",   " ", "\\u0000", "\\ud800", "\\\"", "\xc3\xa9", "\xf0\x9f\x98\x80",
            "..", "/", "\\n"};
        const auto quote = std::find(input.begin() + static_cast<std::ptrdiff_t>(at), input.end(),
                                     std::uint8_t{'"'});
        if (quote == input.end()) break;
        const auto close = std::find(quote + 1, input.end(), std::uint8_t{'"'});
        if (close == input.end()) break;
        const std::string_view text = kTexts[below(kTexts.size())];
        const std::size_t start = static_cast<std::size_t>(quote - input.begin()) + 1;
        input.erase(quote + 1, close);
        const std::size_t repeat = below(4) == 0 ? 1 + below(64) : 1;
        for (std::size_t i = 0; i < repeat; ++i) {
          insert(input, start, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        break;
      }
      default: {  // overwrite with a dictionary token
        if (tokens_.empty()) break;
        const Bytes& token = tokens_[below(tokens_.size())];
        const std::size_t start = below(input.size());
        for (std::size_t i = 0; i < token.size() && start + i < input.size(); ++i) {
          input[start + i] = token[i];
        }
        break;
      }
    }
  }

  std::mt19937_64 random_;
  const std::vector<Bytes>& corpus_;
  const std::vector<Bytes>& tokens_;
  std::size_t max_len_;
};

struct FuzzOptions {
  double seconds = 0;
  std::string corpus;
  std::string dictionary;
  std::string current;
  std::uint64_t seed = 0;
  std::size_t max_len = 0;
  unsigned timeout = 20;
};

// Writes the input about to run over the --current file (kept open across runs).
void keep_current(int fd, const Bytes& input) {
  if (fd < 0) return;
  if (::ftruncate(fd, 0) != 0) return;
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t wrote =
        ::pwrite(fd, input.data() + done, input.size() - done, static_cast<off_t>(done));
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

int fuzz(const FuzzOptions& options) {
  std::vector<Bytes> corpus;
  std::size_t largest = 0;
  for (const fs::path& file : input_files(options.corpus)) {
    if (auto bytes = read_bytes(file)) {
      largest = std::max(largest, bytes->size());
      corpus.push_back(std::move(*bytes));
    }
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "no inputs in %s\n", options.corpus.c_str());
    return 2;
  }
  const std::vector<Bytes> tokens =
      options.dictionary.empty() ? std::vector<Bytes>{} : read_dictionary(options.dictionary);
  const std::uint64_t seed =
      options.seed != 0
          ? options.seed
          : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::size_t max_len =
      options.max_len != 0 ? options.max_len : std::max<std::size_t>(4096, 2 * largest);
  std::fprintf(stderr, "fuzzing: %zu seeds, %zu tokens, seed %llu, max %zu bytes, %.0f s\n",
               corpus.size(), tokens.size(), static_cast<unsigned long long>(seed), max_len,
               options.seconds);

  const int current =
      options.current.empty()
          ? -1
          : ::open(options.current.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The seeds first, then mutations until the time is up.
  Mutator mutator(seed, corpus, tokens, max_len);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(options.seconds);
  auto report = start + std::chrono::seconds(10);
  std::uint64_t runs = 0;
  for (std::size_t i = 0;; ++i) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) break;
    if (now >= report) {
      const double elapsed = std::chrono::duration<double>(now - start).count();
      std::fprintf(stderr, "#%llu runs, %.0f s, %.0f runs/s\n",
                   static_cast<unsigned long long>(runs), elapsed, runs / elapsed);
      report = now + std::chrono::seconds(10);
    }
    const Bytes input = i < corpus.size() ? corpus[i] : mutator.next();
    keep_current(current, input);
    ::alarm(options.timeout);
    run_one(input);
    ::alarm(0);
    ++runs;
  }
  if (current >= 0) {
    ::close(current);
    std::remove(options.current.c_str());
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "done: %llu runs in %.0f s (%.0f runs/s), no crash\n",
               static_cast<unsigned long long>(runs), elapsed, runs / std::max(elapsed, 1e-9));
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: fuzz-target PATH...\n"
               "       fuzz-target --fuzz SECONDS --corpus DIR [--dict FILE] [--current FILE]\n"
               "                   [--seed N] [--max-len BYTES] [--timeout SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  if (args[0] != "--fuzz") return replay(args);
  FuzzOptions options;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    if (name == "--fuzz") {
      options.seconds = std::strtod(value.c_str(), nullptr);
    } else if (name == "--corpus") {
      options.corpus = value;
    } else if (name == "--dict") {
      options.dictionary = value;
    } else if (name == "--current") {
      options.current = value;
    } else if (name == "--seed") {
      options.seed = std::strtoull(value.c_str(), nullptr, 10);
    } else if (name == "--max-len") {
      options.max_len = std::strtoull(value.c_str(), nullptr, 10);
    } else if (name == "--timeout") {
      options.timeout = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    } else {
      return usage();
    }
  }
  if (args.size() % 2 != 0 || options.corpus.empty() || options.seconds <= 0) return usage();
  return fuzz(options);
}
