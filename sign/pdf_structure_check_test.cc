#include "sign/pdf_structure_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <optional>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "sign/digital_id.h"
#include "sign/minimal_pdf.h"
#include "sign/pades.h"
#include "sign/pdf_structure.h"

namespace varmello::sign {
namespace {

constexpr std::uint64_t kNow = 1'767'000'000'000;
constexpr std::string_view kRefused = "A PDF szerkezete sérült, nem írható alá: ";

// The bytes deflated whole, as a /FlateDecode stream holds them.
std::string deflated(const std::string& bytes) {
  uLongf packed_size = compressBound(bytes.size());
  std::string out(packed_size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &packed_size,
                      reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9),
            Z_OK);
  out.resize(packed_size);
  return out;
}

class PdfStructureCheckTest : public base::testing::SandboxedTest {
 protected:
  base::ProcessOutput run(std::string program, std::vector<std::string> args) {
    auto output = base::run_process({.program = std::move(program), .args = std::move(args)});
    EXPECT_TRUE(output) << output.error().message();
    return output ? *output : base::ProcessOutput{};
  }
  std::string sign(std::string_view document,
                   FinalSignature final_signature = FinalSignature::yes) {
    auto id = generate_local_digital_id({"", "Vera", "", "", 30, kNow});
    EXPECT_TRUE(id);
    std::string key(reinterpret_cast<const char*>(id->pkcs8_der.data()), id->pkcs8_der.size());
    LocalSignRequest request{document,        key,    id->cert_record.cert_pem,
                             "Vera",          "AdES", DocMdpMode::lock_on_final,
                             final_signature, kNow};
    auto signed_pdf = sign_pdf_bytes_local(request);
    return signed_pdf ? *signed_pdf : signed_pdf.error().message();
  }
};

TEST_F(PdfStructureCheckTest, DamagedFilesAreRefusedBeforeSigning) {
  // The good file: the minimal PDF rewritten by qpdf, its content stream compressed.
  auto plain = root() / "plain.pdf";
  ASSERT_TRUE(base::write_file(plain, build_minimal_pdf("Szerződés", {"Első sor", "Második"})));
  auto good_path = root() / "good.pdf";
  ASSERT_TRUE(
      run("qpdf", {"--object-streams=disable", plain.string(), good_path.string()}).success());
  std::string good = *base::read_file(good_path);
  ASSERT_NE(good.find("/FlateDecode"), std::string::npos);
  ASSERT_TRUE(check_pdf_structure_whole(good));
  // Not the last signature: the certification lets the next one in.
  std::string signed_good = sign(good, FinalSignature::no);
  ASSERT_TRUE(signed_good.starts_with(good)) << signed_good;
  // A file this engine signed passes too (a second signature builds on it).
  EXPECT_TRUE(check_pdf_structure_whole(signed_good));
  EXPECT_TRUE(sign(signed_good).starts_with(signed_good));

  std::string truncated = good.substr(0, good.size() * 2 / 3);
  std::string wrong_startxref = good;
  std::size_t number = wrong_startxref.rfind("startxref\n") + 10;
  wrong_startxref.replace(number, wrong_startxref.find('\n', number) - number, "9");
  std::string garbled_stream = good;
  std::size_t data = garbled_stream.find("stream\n", garbled_stream.find("/FlateDecode")) + 7;
  garbled_stream.replace(data, 6, "garble");
  std::string truncated_update = signed_good.substr(0, good.size() + 300);

  struct Case {
    std::string name;
    std::string bytes;
    std::string_view reason;
    // qpdf reads the earlier revision of a file whose last update was cut short and says
    // nothing; the signer still refuses to append to half an update.
    bool qpdf_reports_damage = true;
  };
  const std::vector<Case> cases = {
      {"truncated", truncated, "csonka"},
      {"wrong-startxref", wrong_startxref, "startxref"},
      {"garbled-stream", garbled_stream, "tömörített adatfolyama sérült"},
      {"truncated-update", truncated_update, "csonka", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = root() / (c.name + ".pdf");
    ASSERT_TRUE(base::write_file(path, c.bytes));
    auto qpdf = run("qpdf", {"--check", path.string()});
    if (c.qpdf_reports_damage) {
      EXPECT_NE(qpdf.exit_code, 0) << qpdf.stdout_text;
    }
    auto checked = check_pdf_structure_whole(c.bytes);
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().message().starts_with(kRefused)) << checked.error().message();
    EXPECT_NE(checked.error().message().find(c.reason), std::string::npos)
        << checked.error().message();
    EXPECT_EQ(sign(c.bytes), checked.error().message());
  }
}

// An object stream is inflated only up to a bound: a few compressed bytes can stand for
// gigabytes, and the file is untrusted.
TEST(PdfStructureRead, AnObjectStreamInflatesOnlyUpToItsBound) {
  const std::string header = "2 0 \n";
  std::string objects = header + "<< /Type /Catalog" + std::string(129u << 20, ' ') + ">>";
  const std::string packed = deflated(objects);
  objects.clear();

  std::string file = "%PDF-1.7\n";
  const std::size_t stream_at = file.size();
  file += "1 0 obj\n<< /Type /ObjStm /N 1 /First " + std::to_string(header.size()) +
          " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" +
          packed + "\nendstream\nendobj\n";
  const std::size_t xref_at = file.size();
  // Entries of /W [1 4 2]: free 0, object 1 at its offset, object 2 in stream 1, object 3 here.
  auto entry = [](int type, std::uint32_t field, std::uint16_t index) {
    std::string bytes(1, static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(field >> shift);
    bytes += static_cast<char>(index >> 8);
    bytes += static_cast<char>(index);
    return bytes;
  };
  const std::string table = entry(0, 0, 65535) + entry(1, stream_at, 0) + entry(2, 1, 0) +
                            entry(1, static_cast<std::uint32_t>(xref_at), 0);
  file += "3 0 obj\n<< /Type /XRef /Size 4 /W [1 4 2] /Root 2 0 R /Length " +
          std::to_string(table.size()) + " >>\nstream\n" + table + "\nendstream\nendobj\n" +
          "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";

  auto structure = pdf::PdfStructure::read(file);
  if (structure) {
    auto catalog = structure->object_text(2);
    EXPECT_FALSE(catalog) << "inflated " << catalog->size() << " bytes";
  } else {
    EXPECT_NE(structure.error().message().find("túl nagy"), std::string::npos)
        << structure.error().message();
  }
}

// A stream's /Length may name another object. Lengths that name each other in a ring, or a
// stream its own, made reading the object recurse until the stack ran out; a length so large
// that the stream's end wrapped around passed the end-of-file check. Both are a damaged
// /Length, and a length kept in another object still reads.
TEST(PdfStructureRead, StreamLengthsThatNameEachOtherOrRunPastTheFileAreDamaged) {
  const std::string kWrapped = std::string(20, '0');  // replaced once the offsets are known
  const std::vector<std::string> objects = {
      "<< /Type /Catalog >>",
      "<< /Length 2 0 R >>\nstream\nabc\nendstream",
      "<< /Length 4 0 R >>\nstream\nabc\nendstream",
      "<< /Length 3 0 R >>\nstream\nabc\nendstream",
      "<< /Length " + kWrapped + " >>\nstream\nabc\nendstream",
      "3",
      "<< /Length 6 0 R >>\nstream\nabc\nendstream",
  };
  std::string file = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t wrapped_at = file.find(kWrapped);
  const std::size_t data = file.find("stream\n", wrapped_at) + 7;
  // data + length is 1 modulo 2^64.
  const std::string wrapped = std::to_string(std::numeric_limits<std::uint64_t>::max() - data + 2);
  ASSERT_EQ(wrapped.size(), kWrapped.size());
  file.replace(wrapped_at, wrapped.size(), wrapped);
  const std::size_t xref_at = file.size();
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    std::string number = std::to_string(offset);
    file += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
          " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";

  auto structure = pdf::PdfStructure::read(file);
  ASSERT_TRUE(structure) << structure.error().message();
  for (std::uint64_t number : {2, 3, 4, 5}) {
    SCOPED_TRACE(number);
    auto text = structure->object_text(number);
    ASSERT_FALSE(text) << *text;
    EXPECT_NE(text.error().message().find("hibás /Length"), std::string::npos)
        << text.error().message();
  }
  EXPECT_EQ(structure->object_text(7).value_or(""), "<< /Length 6 0 R >>");
  EXPECT_FALSE(structure->check_objects());
}

// The PNG predictor's row is /Columns times /Colors, numbers the file chooses. Its two row
// buffers were made at that size before a row was read, so a stream of a few bytes asked for a
// terabyte; a row longer than the data now decodes to nothing, and a row that fits as before.
TEST(PdfStructureRead, APredictorRowLongerThanItsDataDecodesToNothing) {
  const std::string data = std::string(
                               "\x00"
                               "ab",
                               3) +
                           std::string(
                               "\x02"
                               "\x01\x01",
                               3);
  for (const std::string_view parms : {"<< /Predictor 12 /Columns 1000000000000 >>",
                                       "<< /Predictor 12 /Columns 1 /Colors 1000000000000 >>",
                                       "<< /Predictor 12 /Columns 4294967296 /Colors 4294967296 >>",
                                       "<< /Predictor 12 /Columns 6 >>"}) {
    SCOPED_TRACE(parms);
    pdf::Dictionary dict;
    dict.set("DecodeParms", std::string(parms));
    auto decoded = pdf::decode_stream(dict, data);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, "");
  }
  pdf::Dictionary fits;
  fits.set("DecodeParms", "<< /Predictor 12 /Columns 2 >>");
  EXPECT_EQ(pdf::decode_stream(fits, data).value_or("?"), "abbc");
}

// A cross-reference stream lists the object numbers its /Index (or /Size) names, each kept in
// memory. Rows of no bytes (/W [0 0 0]) listed them without reading the stream, up to 2^64 of
// them, and a stream of a few compressed bytes listed millions; numbers past the standard's
// highest (8,388,607) are now refused, and so are rows of no bytes. The file is then read as a
// damaged one, rebuilt from its object headers.
TEST(PdfStructureRead, ACrossReferenceListsNoObjectPastTheHighestNumber) {
  struct Case {
    std::string w;
    std::string index;
    std::size_t row_bytes;
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {"[1 0 0]", "[8388000 1000]", 1, 1000},
      {"[1 0 0]", "[18446744073709551000 1000]", 1, 1000},
      {"[0 0 0]", "[1000 18446744073709550000]", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w + " " + c.index);
    std::string file = "%PDF-1.7\n";
    const std::size_t catalog_at = file.size();
    file += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const std::size_t table_at = file.size();
    std::string number = std::to_string(catalog_at);
    file += "xref\n0 2\n0000000000 65535 f \n" + std::string(10 - number.size(), '0') + number +
            " 00000 n \ntrailer\n<< /Size 2 /Root 1 0 R >>\n";
    const std::size_t stream_at = file.size();
    const std::string rows(c.row_bytes * c.rows, '\0');  // free entries
    file += "2 0 obj\n<< /Type /XRef /Size 3 /W " + c.w + " /Index " + c.index +
            " /Root 1 0 R /Prev " + std::to_string(table_at) + " /Length " +
            std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n" +
            "startxref\n" + std::to_string(stream_at) + "\n%%EOF\n";

    auto structure = pdf::PdfStructure::read(file);
    ASSERT_TRUE(structure) << structure.error().message();
    EXPECT_TRUE(structure->repaired());
    EXPECT_LE(structure->size(), 3u);
    EXPECT_EQ(structure->object_text(1).value_or(""), "<< /Type /Catalog >>");
  }
}

// A file whose cross-reference cannot be read is rebuilt from its object headers. That search
// looked back from each " obj" for the start of its line and read the dictionary there anew,
// so a line of many " obj", or many lines each opening a dictionary that never closes, took
// time of the square of the file's size: a PDF of half a megabyte held a thread of the service
// for a minute, one of a few megabytes for hours. Both are read in one pass now, and the
// catalog before them is found as before.
TEST(PdfStructureRead, RebuildingADamagedFileTakesOnePassOverIt) {
  const std::string catalog = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  const std::string end = "\nstartxref\n999999999\n%%EOF\n";
  std::string one_line;
  for (int i = 0; i < 700'000; ++i) one_line += "1 obj ";
  std::string open_lines;
  for (int i = 0; i < 250'000; ++i) open_lines += std::to_string(i + 2) + " 0 obj << /A (\n";
  for (const std::string* junk : {&one_line, &open_lines}) {
    const std::string file = catalog + *junk + end;
    auto structure = pdf::PdfStructure::read(file);
    ASSERT_TRUE(structure) << structure.error().message();
    EXPECT_TRUE(structure->repaired());
    EXPECT_EQ(structure->object_text(1).value_or(""), "<< /Type /Catalog >>");
  }
}

// The sections of a file's cross-reference name earlier ones by /Prev, and a table names the
// stream of a hybrid file by /XRefStm. Each such name was followed anew: a table whose /Prev
// and whose stream's /Prev both name the same earlier table had it read twice, its own
// predecessor four times, and so on, doubling with each section (thirty sections of a file of
// ten kilobytes: half a billion reads), and a table whose stream leads back to it read itself
// along every path up to the depth bound (a Fibonacci number of reads, about 10^13). Every
// section is read once now; a loop fails the read and the file is rebuilt as a damaged one.
TEST(PdfStructureRead, EachCrossReferenceSectionIsReadOnce) {
  auto ten_digits = [](std::size_t n) {
    std::string text = std::to_string(n);
    return std::string(10 - text.size(), '0') + text;
  };
  std::string head = "%PDF-1.7\n";
  const std::size_t catalog_at = head.size();
  head += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::size_t pages_at = head.size();
  head += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  // Rows of /W [1 2 1]: object 0 free, objects 1 and 2 where they are.
  std::string rows = {0, 0, 0, '\xff', 1};
  rows += {static_cast<char>(catalog_at >> 8), static_cast<char>(catalog_at & 0xff), 0, 1};
  rows += {static_cast<char>(pages_at >> 8), static_cast<char>(pages_at & 0xff), 0};

  // Thirty tables, each with a stream; the table and its stream both name the table before.
  std::string paths = head;
  std::optional<std::size_t> previous;
  for (int section = 0; section < 30; ++section) {
    const std::string prev = previous ? " /Prev " + std::to_string(*previous) : "";
    const std::size_t stream_at = paths.size();
    paths += std::to_string(section + 3) + " 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1]" + prev +
             " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
             "\nendstream\nendobj\n";
    previous = paths.size();
    paths += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 3 /Root 1 0 R /XRefStm " +
             std::to_string(stream_at) + prev + " >>\n";
  }
  paths += "startxref\n" + std::to_string(*previous) + "\n%%EOF\n";

  // One table whose /Prev names itself and whose stream's /Prev names the table.
  std::string loop = head;
  const std::size_t stream_at = loop.size();
  const std::string stream_head = "3 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] /Prev " +
                                  ten_digits(0) + " /Length " + std::to_string(rows.size()) +
                                  " >>\nstream\n";
  const std::string stream_tail = "\nendstream\nendobj\n";
  const std::size_t table_at = stream_at + stream_head.size() + rows.size() + stream_tail.size();
  loop += "3 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] /Prev " + ten_digits(table_at) + " /Length " +
          std::to_string(rows.size()) + " >>\nstream\n" + rows + stream_tail;
  ASSERT_EQ(loop.size(), table_at);
  loop += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 3 /Root 1 0 R /XRefStm " +
          std::to_string(stream_at) + " /Prev " + std::to_string(table_at) + " >>\nstartxref\n" +
          std::to_string(table_at) + "\n%%EOF\n";

  auto many = pdf::PdfStructure::read(paths);
  ASSERT_TRUE(many) << many.error().message();
  EXPECT_FALSE(many->repaired());
  EXPECT_EQ(many->newest_xref_offset(), previous);
  EXPECT_EQ(many->object_text(2).value_or(""), "<< /Type /Pages /Kids [] /Count 0 >>");
  EXPECT_TRUE(check_pdf_structure_whole(paths));

  auto looped = pdf::PdfStructure::read(loop);
  ASSERT_TRUE(looped) << looped.error().message();
  EXPECT_TRUE(looped->repaired());
  EXPECT_EQ(looped->object_text(1).value_or(""), "<< /Type /Catalog /Pages 2 0 R >>");
  auto refused = check_pdf_structure_whole(loop);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with(kRefused));
}

// The signer reads each field of the form, and the page tree down to the first page, by
// number. An object kept in an object stream was read by decoding the whole stream and reading
// its index anew, so a form whose twenty thousand fields name one object kept beside 16 MiB in
// a stream decoded 320 GB (a received PDF sent to be signed held a thread of the
// service for hours). The stream read last stays decoded with its index now, and streams read
// in turn (fields alternating between two of them) decode at most a gigabyte in all: the
// document signs at once in both cases.
TEST_F(PdfStructureCheckTest, ObjectsKeptInObjectStreamsAreReadWithoutDecodingThemAgain) {
  // Entries of /W [1 4 2].
  auto entry = [](int type, std::size_t field, std::uint16_t index) {
    std::string bytes(1, static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(field >> shift);
    bytes += static_cast<char>(index >> 8);
    bytes += static_cast<char>(index);
    return bytes;
  };
  const std::string padding(16u << 20, ' ');
  // Object streams 4 and 5, each holding one field (6 and 7) and then the padding.
  const std::string field_a = "6 0 << /FT /Tx /T (a) >>" + padding;
  const std::string field_b = "7 0 << /FT /Tx /T (b) >>" + padding;
  const std::string packed_a = deflated(field_a);
  const std::string packed_b = deflated(field_b);

  for (const std::string fields : {"6 0 R ", "6 0 R 7 0 R "}) {
    SCOPED_TRACE(fields);
    std::string refs;
    for (int i = 0; i < 20'000; i += fields.size() / 6) refs += fields;
    std::string file = "%PDF-1.7\n";
    std::vector<std::size_t> at(9, 0);
    at[1] = file.size();
    file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs +
            "] >> >>\nendobj\n";
    at[2] = file.size();
    file += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    at[3] = file.size();
    file += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>\nendobj\n";
    for (int stream = 4; stream <= 5; ++stream) {
      const std::string& bytes = stream == 4 ? packed_a : packed_b;
      at[stream] = file.size();
      file += std::to_string(stream) + " 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Filter " +
              "/FlateDecode /Length " + std::to_string(bytes.size()) + " >>\nstream\n" + bytes +
              "\nendstream\nendobj\n";
    }
    at[8] = file.size();
    std::string table = entry(0, 0, 65535);
    for (int n = 1; n <= 5; ++n) table += entry(1, at[n], 0);
    table += entry(2, 4, 0) + entry(2, 5, 0) + entry(1, at[8], 0);
    file += "8 0 obj\n<< /Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R /Length " +
            std::to_string(table.size()) + " >>\nstream\n" + table + "\nendstream\nendobj\n" +
            "startxref\n" + std::to_string(at[8]) + "\n%%EOF\n";

    auto structure = pdf::PdfStructure::read(file);
    ASSERT_TRUE(structure) << structure.error().message();
    ASSERT_FALSE(structure->repaired());
    EXPECT_EQ(structure->object_text(6).value_or(""), "<< /FT /Tx /T (a) >>");
    EXPECT_EQ(structure->object_text(7).value_or(""), "<< /FT /Tx /T (b) >>");
    const std::string signed_pdf = sign(file);
    ASSERT_TRUE(signed_pdf.starts_with(file)) << signed_pdf.substr(0, 300);
    auto report = verify_pdf_signatures(signed_pdf);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->signature_count, 1u);
    EXPECT_TRUE(report->valid_all);
  }
}

// A compressed stream may stand for a thousand times its size. The check before signing
// inflated every stream of the file to its end, so a file of a few megabytes held it for
// minutes (64 MiB, the largest document taken for signing, inflate to some 64 GB); a damaged
// file's object streams, each up to 128 MiB, were all decoded to list their objects. The
// check refuses a file whose streams inflate to more than 2 GiB in all, and a damaged file's
// object streams past 1 GiB in all are not listed. An object stream that fails to decode
// (past its 128 MiB) counts as that much, so that a form whose fields all name an object in
// it does not have it inflated for each field.
TEST_F(PdfStructureCheckTest, WhatAFilesStreamsInflateToIsBoundedInAll) {
  auto packed = [](std::size_t spaces, const std::string& head) {
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 1), Z_OK);
    std::string out;
    std::string block = head;
    char buffer[65536];
    for (std::size_t left = spaces;;) {
      if (block.empty() && left > 0) {
        const std::size_t take = std::min<std::size_t>(left, 1u << 20);
        block.assign(take, ' ');
        left -= take;
      }
      zs.next_in = reinterpret_cast<Bytef*>(block.data());
      zs.avail_in = static_cast<uInt>(block.size());
      const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
      int status = Z_OK;
      do {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        status = deflate(&zs, flush);
        out.append(buffer, sizeof buffer - zs.avail_out);
      } while (zs.avail_out == 0);
      block.clear();
      if (status == Z_STREAM_END) break;
    }
    deflateEnd(&zs);
    return out;
  };

  // Three content streams of a gigabyte each, in a file that reads whole.
  const std::string gigabyte = packed(1u << 30, "");
  std::string file = "%PDF-1.7\n";
  std::vector<std::size_t> at;
  at.push_back(file.size());
  file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  at.push_back(file.size());
  file += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  for (int n = 3; n <= 5; ++n) {
    at.push_back(file.size());
    file += std::to_string(n) + " 0 obj\n<< /Filter /FlateDecode /Length " +
            std::to_string(gigabyte.size()) + " >>\nstream\n" + gigabyte + "\nendstream\nendobj\n";
  }
  const std::size_t table_at = file.size();
  file += "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t offset : at) {
    std::string number = std::to_string(offset);
    file += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  file +=
      "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(table_at) + "\n%%EOF\n";
  auto refused = check_pdf_structure_whole(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            std::string(kRefused) +
                "A PDF szerkezete nem olvasható: a tömörített adatfolyamok "
                "kicsomagolva együtt túl nagyok");

  // Ten object streams of 127 MiB each, object 10 + k in stream k, in a file rebuilt from its
  // object headers (no cross-reference).
  std::string damaged = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  for (int k = 0; k < 10; ++k) {
    const std::string head = std::to_string(10 + k) + " 0 ";
    const std::string bytes = packed(127u << 20, head + "<< /K " + std::to_string(k) + " >>");
    damaged += std::to_string(30 + k) + " 0 obj\n<< /Type /ObjStm /N 1 /First " +
               std::to_string(head.size()) + " /Filter /FlateDecode /Length " +
               std::to_string(bytes.size()) + " >>\nstream\n" + bytes + "\nendstream\nendobj\n";
  }
  damaged += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  auto structure = pdf::PdfStructure::read(damaged);
  ASSERT_TRUE(structure) << structure.error().message();
  EXPECT_TRUE(structure->repaired());
  EXPECT_EQ(structure->object_text(10).value_or(""), "<< /K 0 >>");
  EXPECT_EQ(structure->object_text(17).value_or(""), "<< /K 7 >>");
  EXPECT_FALSE(structure->object_text(19));

  // Twenty thousand fields naming object 5, kept in stream 4, which inflates past its bound.
  const std::string too_large = packed(129u << 20, "5 0 << /FT /Tx >>");
  std::string refs;
  for (int i = 0; i < 20'000; ++i) refs += "5 0 R ";
  std::string form = "%PDF-1.7\n";
  std::vector<std::size_t> offsets(7, 0);
  offsets[1] = form.size();
  form +=
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] >> >>\nendobj\n";
  offsets[2] = form.size();
  form += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
  offsets[3] = form.size();
  form += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>\nendobj\n";
  offsets[4] = form.size();
  form += "4 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length " +
          std::to_string(too_large.size()) + " >>\nstream\n" + too_large + "\nendstream\nendobj\n";
  offsets[6] = form.size();
  // Entries of /W [1 4 2].
  auto entry = [](int type, std::size_t field, std::uint16_t index) {
    std::string bytes(1, static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(field >> shift);
    bytes += static_cast<char>(index >> 8);
    bytes += static_cast<char>(index);
    return bytes;
  };
  std::string rows = entry(0, 0, 65535);
  for (int n = 1; n <= 4; ++n) rows += entry(1, offsets[n], 0);
  rows += entry(2, 4, 0) + entry(1, offsets[6], 0);
  form += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Length " +
          std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n" +
          "startxref\n" + std::to_string(offsets[6]) + "\n%%EOF\n";
  const std::string signed_form = sign(form);
  EXPECT_TRUE(signed_form.starts_with(form)) << signed_form.substr(0, 300);
}

// A generation above the format's highest (65535), in a table row or a stream's row, was taken
// as given (and one past 32 bits cut down to fit): the object was listed under a generation
// that no reference can name, the signer's own references included, so it read differently by
// number and through its reference. Such a row is damaged: the file is rebuilt from its object
// headers, and refused before signing.
TEST(PdfStructureRead, AGenerationPastTheHighestIsADamagedRow) {
  const std::string header = "%PDF-1.7\n";
  const std::string catalog = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::string pages = "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  auto offset = [](std::size_t at) {
    std::string digits = std::to_string(at);
    return std::string(10 - digits.size(), '0') + digits;
  };
  auto table_file = [&](const std::string& generation) {
    std::string file = header + catalog + pages;
    const std::size_t xref_at = file.size();
    file += "xref\n0 3\n0000000000 65535 f \n" + offset(header.size()) + " 00000 n \n" +
            offset(header.size() + catalog.size()) + " " + generation + " n \n";
    file +=
        "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    return file;
  };
  auto stream_file = [&](std::uint32_t generation) {
    std::string file = header + catalog + pages;
    const std::size_t xref_at = file.size();
    // Rows of /W [1 4 4]: type, offset, generation.
    auto row = [](int type, std::uint32_t field2, std::uint32_t field3) {
      std::string bytes(1, static_cast<char>(type));
      for (std::uint32_t field : {field2, field3}) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(field >> shift);
      }
      return bytes;
    };
    const std::string rows =
        row(0, 0, 65535) + row(1, static_cast<std::uint32_t>(header.size()), 0) +
        row(1, static_cast<std::uint32_t>(header.size() + catalog.size()), generation) +
        row(1, static_cast<std::uint32_t>(xref_at), 0);
    file += "3 0 obj\n<< /Type /XRef /Size 4 /W [1 4 4] /Root 1 0 R /Length " +
            std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n" +
            "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    return file;
  };
  const struct {
    std::string name;
    std::string file;
  } cases[] = {
      {"table, 80000", table_file("80000")},
      {"table, past 32 bits", table_file("4294967297")},
      {"stream, 70000", stream_file(70'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto structure = pdf::PdfStructure::read(c.file);
    ASSERT_TRUE(structure) << structure.error().message();
    EXPECT_TRUE(structure->repaired());
    const std::uint32_t generation = structure->generation_of(2);
    EXPECT_LE(generation, pdf::kMaxGeneration);
    auto by_number = structure->object_text(2);
    auto by_reference = structure->resolve(pdf::ObjectRef{2, generation}.text());
    ASSERT_TRUE(by_number && by_reference);
    EXPECT_EQ(*by_reference, *by_number);
    EXPECT_FALSE(check_pdf_structure_whole(c.file));
  }
}

}  // namespace
}  // namespace varmello::sign
