// Signing and verifying a 10 MiB PDF beside OpenSSL and poppler, each side a whole process
// alternated over --runs=N (5) rounds after one untimed run of each:
//   sign:   this program with --sign-once (read, sanitise, incremental update, CMS, write) against
//           `openssl cms -sign` over the same bytes plus `cp` of the file; target <= 1.5x.
//   verify: this program with --verify-once against `pdfsig`; target < 1x (faster).
// Prints min and median of each side and the ratio of the medians; exits 1 when a target is
// missed or a side fails. With --benchmarks, also the in-process Google Benchmark loops.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/process.h"
#include "sign/digital_id.h"
#include "sign/pades.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;
using Clock = std::chrono::steady_clock;

// Builds a synthetic PDF and a freshly generated signing identity in a temporary folder, then
// times two comparisons of command lines against each other. The program plays two roles: without
// a role flag it drives the comparison, and it starts itself again with --sign-once or
// --verify-once, so its own side also pays for process start and file access. A child reports only
// through its exit status, and any failing step ends the whole run. The signing comparison must
// come first, because the file it writes is what both verifiers read.
constexpr std::size_t kDocumentSize = 10 * 1024 * 1024;

// One page whose content stream is ~10 MiB of drawing operators, classic cross-reference.
std::string ten_megabyte_pdf() {
  // The repeated line is 32 bytes long, so the loop ends after 327,680 repeats with exactly
  // 10,485,760 bytes of content. The finished file is slightly larger, by its header, dictionaries
  // and cross-reference table.
  std::string content;
  while (content.size() < kDocumentSize) content += "0.5 0.5 0.5 rg 10 10 20 20 re f\n";
  // The position in this list fixes the object number: index 0 becomes object 1. The references
  // between the dictionaries and the trailer's /Root 1 0 R depend on this order, so a new object
  // belongs at the end.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
  };
  // The second line holds four bytes above 127, the customary hint to tools that a PDF is binary.
  // Both lines together take 15 bytes, so the first recorded offset is 15.
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset has to be taken before the object is appended, since the table must point at the
    // first byte of "N 0 obj".
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  std::size_t xref = pdf.size();
  // Entry 0 is the head of the free list that a classic table starts with, hence the + 1: four
  // objects give "0 5".
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Each entry must be exactly 20 bytes, because readers seek by entry number. The space before
  // the newline makes up the twentieth byte; offset 15 becomes "0000000015 00000 n " and a
  // newline.
  for (auto offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     objects.size() + 1, xref);
  return pdf;
}

// The private key as raw PKCS#8 DER bytes, which may include zero bytes, and the certificate as
// PEM text.
struct Identity {
  std::string key;
  std::string pem;
};

// The file mapped read-only, as a caller that signs a file in place of reading it would.
class MappedFile {
 public:
  // Reports no error itself: when opening, fstat or mapping fails, or the file is empty, data_
  // stays null and ok() returns false.
  explicit MappedFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    struct stat info {};
    // mmap rejects a length of zero, so an empty file counts as not mapped.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
      size_ = static_cast<std::size_t>(info.st_size);
      // MAP_POPULATE reads the pages in during this call rather than at first touch. The mapping
      // outlives the descriptor, which can therefore be closed right after.
      void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      data_ = data == MAP_FAILED ? nullptr : static_cast<const char*>(data);
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  // A copy would unmap the same range a second time in its destructor.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return data_ != nullptr; }
  // Call only after ok(), and use the view only while this object lives, because it points
  // straight into the mapping.
  std::string_view view() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Exits with 2 when an input cannot be read and 1 when signing or writing fails; timed() treats
// both as a failed step.
int sign_once(const fs::path& in, const fs::path& out, const fs::path& key_path,
              const fs::path& cert_path) {
  MappedFile document(in);
  auto key = base::read_file(key_path);
  auto pem = base::read_file(cert_path);
  if (!document.ok() || !key || !pem) return 2;
  sign::LocalSignRequest request;
  request.document = document.view();
  request.private_key_pkcs8 = *key;
  request.certificate_pem = *pem;
  request.signer_name = "Bench Signer";
  request.level_label = "AdES";
  request.now_ms = base::unix_ms();
  auto signed_pdf = sign::sign_pdf_bytes_local(request);
  if (!signed_pdf) {
    std::fprintf(stderr, "sign_bench: %s\n", signed_pdf.error().message().c_str());
    return 1;
  }
  return base::write_file(out, *signed_pdf) ? 0 : 1;
}

int verify_once(const fs::path& in) {
  MappedFile document(in);
  if (!document.ok()) return 2;
  auto report = sign::verify_pdf_signatures(document.view());
  // A report alone is not enough: valid_all must hold too, so a signature that does not verify
  // fails the benchmark instead of being timed.
  return report && report->valid_all ? 0 : 1;
}

struct Summary {
  double min = 0, median = 0;
};

// Needs at least one value, which main ensures with its minimum of five runs. The median is the
// element at size / 2: the third smallest of 5, and for an even count the upper of the middle two,
// so the sixth smallest of 10.
Summary summarise(std::vector<double> seconds) {
  std::ranges::sort(seconds);
  return {seconds.front(), seconds[seconds.size() / 2]};
}

// Runs the commands one after another as one timed step; false when one fails.
bool timed(const std::vector<base::ProcessRequest>& steps, double& seconds) {
  // The clock covers starting each process, waiting for it and collecting its output. On failure
  // `seconds` keeps its earlier value, so callers must check the result first.
  auto start = Clock::now();
  for (const auto& step : steps) {
    auto output = base::run_process(step);
    if (!output || !output->success()) {
      std::fprintf(stderr, "sign_bench: %s failed: %s\n", step.program.c_str(),
                   output ? output->stderr_text.c_str() : output.error().message().c_str());
      return false;
    }
  }
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

void BM_SignInProcess(benchmark::State& state, std::string document, Identity id) {
  for (auto _ : state) {
    // The fields are given by position, so their order must follow LocalSignRequest. The last one,
    // the time, is a fixed 0 here, whereas sign_once passes the current time.
    sign::LocalSignRequest request{document,
                                   id.key,
                                   id.pem,
                                   "Bench",
                                   "AdES",
                                   sign::DocMdpMode::lock_on_final,
                                   sign::FinalSignature::no,
                                   0};
    benchmark::DoNotOptimize(sign::sign_pdf_bytes_local(request));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

void BM_VerifyInProcess(benchmark::State& state, std::string signed_pdf) {
  for (auto _ : state) benchmark::DoNotOptimize(sign::verify_pdf_signatures(signed_pdf));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * signed_pdf.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Returns what follows the first argument that starts with the flag, or "" when there is none. A
  // flag with nothing after the "=" therefore counts as absent.
  auto value_of = [&](std::string_view flag) -> std::string {
    for (const auto& arg : args) {
      if (arg.starts_with(flag)) return arg.substr(flag.size());
    }
    return "";
  };
  // The child roles are settled before anything is created, so a child process never builds its
  // own document or temporary folder.
  if (auto in = value_of("--sign-once="); !in.empty()) {
    return sign_once(in, value_of("--out="), value_of("--key="), value_of("--cert="));
  }
  if (auto in = value_of("--verify-once="); !in.empty()) return verify_once(in);
  // atoi gives 0 for a missing or non-numeric value, which the maximum lifts to the default of 5;
  // --runs=3 also becomes 5, while --runs=20 stays 20.
  int runs = std::max(5, std::atoi(value_of("--runs=").c_str()));

  fs::path dir = fs::temp_directory_path() / fmt::format("sign_bench_{}", base::unix_ms());
  fs::create_directories(dir);
  auto document = ten_megabyte_pdf();
  auto id = sign::generate_local_digital_id({"", "Bench Signer", "", "", 365, base::unix_ms()});
  if (!id) return 2;
  Identity identity{
      std::string(reinterpret_cast<const char*>(id->pkcs8_der.data()), id->pkcs8_der.size()),
      id->cert_record.cert_pem};
  fs::path in = dir / "in.pdf", out = dir / "signed.pdf", key = dir / "key.der",
           cert = dir / "cert.pem", cms = dir / "openssl.der", copy = dir / "copy.pdf";
  if (!base::write_file(in, document) || !base::write_file(key, identity.key) ||
      !base::write_file(cert, identity.pem)) {
    return 2;
  }
  // The resolved path of the running binary, so the children run this same build whatever the
  // working directory or argv[0].
  std::string self = fs::canonical("/proc/self/exe").string();
  std::vector<base::ProcessRequest> ours_sign = {
      {.program = self,
       .args = {"--sign-once=" + in.string(), "--out=" + out.string(), "--key=" + key.string(),
                "--cert=" + cert.string()}}};
  // Two steps timed as one: openssl writes only a detached signature, so the cp stands for writing
  // out the whole document, which our side does as well.
  std::vector<base::ProcessRequest> openssl_sign = {
      {.program = "openssl",
       .args = {"cms", "-sign", "-binary", "-md", "sha256", "-in", in.string(), "-signer",
                cert.string(), "-inkey", key.string(), "-keyform", "DER", "-outform", "DER", "-out",
                cms.string()}},
      {.program = "cp", .args = {in.string(), copy.string()}}};
  std::vector<base::ProcessRequest> ours_verify = {
      {.program = self, .args = {"--verify-once=" + out.string()}}};
  std::vector<base::ProcessRequest> pdfsig = {{.program = "pdfsig", .args = {out.string()}}};

  struct Comparison {
    const char* what;
    const char* other;
    std::vector<base::ProcessRequest>* ours;
    std::vector<base::ProcessRequest>* theirs;
    double target;
    bool strictly_below;
  };
  // The last field decides a tie: a ratio of exactly 1.5 meets the signing target, but exactly 1.0
  // misses the verifying one.
  std::vector<Comparison> comparisons = {
      {"sign 10 MiB", "openssl cms + cp", &ours_sign, &openssl_sign, 1.5, false},
      {"verify 10 MiB", "pdfsig", &ours_verify, &pdfsig, 1.0, true},
  };
  bool all_met = true;
  for (const auto& c : comparisons) {
    double ignored = 0;
    // This warm-up brings programs and inputs into the page cache, and in the first comparison it
    // also creates the signed file.
    if (!timed(*c.ours, ignored) || !timed(*c.theirs, ignored)) return 1;
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
      double s = 0;
      if (!timed(*c.ours, s)) return 1;
      ours.push_back(s);
      if (!timed(*c.theirs, s)) return 1;
      theirs.push_back(s);
    }
    Summary a = summarise(ours), b = summarise(theirs);
    double ratio = a.median / b.median;
    bool met = c.strictly_below ? ratio < c.target : ratio <= c.target;
    // A missed target is only remembered, so the other comparison and the cleanup still run and
    // the exit status tells at the end.
    all_met = all_met && met;
    std::printf("%-14s ours  min %7.1f ms  median %7.1f ms\n", c.what, a.min * 1000,
                a.median * 1000);
    std::printf(
        "%-14s %-16s min %7.1f ms  median %7.1f ms  ours / theirs %.2f (target %s %.1f) %s\n", "",
        c.other, b.min * 1000, b.median * 1000, ratio, c.strictly_below ? "<" : "<=", c.target,
        met ? "met" : "MISSED");
  }

  if (std::ranges::find(args, "--benchmarks") != args.end()) {
    // Must be read before the folder is removed below.
    auto signed_pdf = base::read_file(out);
    benchmark::RegisterBenchmark("BM_SignInProcess", BM_SignInProcess, document, identity)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VerifyInProcess", BM_VerifyInProcess,
                                 signed_pdf ? *signed_pdf : std::string())
        ->Unit(benchmark::kMillisecond);
    // With a count of 1 the library sees only the program name, so it does not parse this
    // program's own flags.
    int count = 1;
    benchmark::Initialize(&count, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  if (std::ranges::find(args, "--keep") != args.end()) {
    std::printf("files kept in %s\n", dir.c_str());
  } else {
    std::error_code error;
    fs::remove_all(dir, error);
  }
  return all_met ? 0 : 1;
}
