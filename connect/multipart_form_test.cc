// The form bodies of outgoing requests, read back by the service's own multipart parser: the
// fields are exactly those given, whatever their values hold.

#include "connect/multipart_form.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "daemon/http/multipart.h"

namespace varmello::connect {
namespace {

std::vector<daemon::http::MultipartPart> read_back(const MultipartForm& form) {
  auto boundary = daemon::http::multipart_boundary(form.content_type());
  EXPECT_TRUE(boundary);
  EXPECT_EQ(*boundary, form.boundary);
  auto parts = daemon::http::parse_multipart(form.body, *boundary);
  EXPECT_TRUE(parts) << parts.error();
  return parts ? std::move(*parts) : std::vector<daemon::http::MultipartPart>{};
}

TEST(MultipartFormTest, ValuesThatHoldAnotherBoundaryStayOneField) {
  const std::string forged =
      "hello\r\n------QuendrialMailgunBoundary9F4A2C\r\n"
      "Content-Disposition: form-data; name=\"bcc\"\r\n\r\nevil@x.y\r\n"
      "------QuendrialMailgunBoundary9F4A2C--\r\n";
  const FormPart parts[] = {{.name = "to", .value = "a@b.c"},
                            {.name = "text", .value = forged},
                            {.name = "attachment",
                             .value = std::string("%PDF\0\r\n--", 9),
                             .file_name = "a.pdf",
                             .content_type = "application/pdf"}};
  auto form = build_multipart_form(parts);
  ASSERT_TRUE(form) << form.error();
  auto read = read_back(*form);
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(parts[i].name);
    EXPECT_EQ(read[i].name, parts[i].name);
    EXPECT_EQ(read[i].data, parts[i].value);
    EXPECT_EQ(read[i].file_name, parts[i].file_name);
  }
  EXPECT_EQ(read[2].content_type, "application/pdf");
}

TEST(MultipartFormTest, EachFormDrawsItsOwnBoundary) {
  const FormPart parts[] = {{.name = "a", .value = "1"}};
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto form = build_multipart_form(parts);
    ASSERT_TRUE(form) << form.error();
    EXPECT_TRUE(form->boundary.starts_with("----QuendrialFormBoundary")) << form->boundary;
    EXPECT_EQ(form->boundary.size(), 57u);
    seen.insert(form->boundary);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(MultipartFormTest, ABoundaryFoundInThePartsIsDrawnAgain) {
  const FormPart parts[] = {{.name = "text", .value = "say first-boundary twice"},
                            {.name = "file", .value = "x", .file_name = "second-boundary.pdf"}};
  const std::vector<std::string> answers = {"first-boundary", "second-boundary", "bad boundary",
                                            "third-boundary"};
  std::size_t asked = 0;
  auto form = build_multipart_form(parts, [&] { return answers[asked++]; });
  ASSERT_TRUE(form) << form.error();
  EXPECT_EQ(asked, 4u);
  EXPECT_EQ(form->boundary, "third-boundary");
  EXPECT_EQ(read_back(*form).size(), 2u);

  // A source that never finds a free boundary gives up instead of looping.
  auto stuck = build_multipart_form(parts, [] { return std::string("first-boundary"); });
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().kind(), base::ErrorKind::internal);
}

TEST(MultipartFormTest, NamesAreQuotedAndLineBreaksInNamesRefused) {
  const FormPart quoted[] = {
      {.name = "a\"b", .value = "1"},
      {.name = "f", .value = "2", .file_name = "x\\\"; name=\"bcc.pdf"},
  };
  auto form = build_multipart_form(quoted);
  ASSERT_TRUE(form) << form.error();
  EXPECT_NE(form->body.find("name=\"a%22b\"\r\n"), std::string::npos) << form->body;
  EXPECT_NE(form->body.find("filename=\"x%5C%22; name=%22bcc.pdf\"\r\n"), std::string::npos)
      << form->body;
  auto read = read_back(*form);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].name, "a%22b");
  EXPECT_EQ(read[1].name, "f");
  EXPECT_EQ(read[1].file_name, "x%5C%22; name=%22bcc.pdf");

  const std::vector<FormPart> refused = {
      {.name = "to\r\nX-Evil: 1", .value = "v"},
      {.name = "to\n", .value = "v"},
      {.name = std::string("to\0", 3), .value = "v"},
      {.name = "", .value = "v"},
      {.name = "f", .value = "v", .file_name = "a.pdf\r\nContent-Type: text/html"},
      {.name = "f", .value = "v", .file_name = "a\r.pdf"},
      {.name = "f", .value = "v", .file_name = "a.pdf", .content_type = "x\r\nX-Evil: 1"},
  };
  for (const FormPart& part : refused) {
    SCOPED_TRACE(part.name + " / " + part.file_name.value_or(""));
    auto built = build_multipart_form(std::span(&part, 1));
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind(), base::ErrorKind::invalid_input);
  }
}

}  // namespace
}  // namespace varmello::connect
