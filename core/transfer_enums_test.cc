/*
 * Pins the stored texts of the four enumerations and the results of the two small status and mode
 * helpers. A template helper walks a list of expected texts and checks writing and reading for the
 * enumerator at the same position, so a changed text and a reordered declaration both fail. The
 * remaining cases fix which JSON forms the reader refuses and how its error lists the accepted
 * texts.
 */
#include "core/transfer_enums.h"

#include <gtest/gtest.h>

#include <string>

namespace varmello::core {
namespace {

using base::json::read_json;
using base::json::to_json;

// The index is cast to E, so the list must start at the enumerator with value 0 and leave no gaps.
// A new enumerator is covered only once its text is added to the list.
template <class E>
void expect_texts_in_order(const std::vector<std::string>& texts) {
  for (std::size_t number = 0; number < texts.size(); ++number) {
    SCOPED_TRACE(texts[number]);
    E value = static_cast<E>(number);
    EXPECT_EQ(transfer_text(value), texts[number]);
    EXPECT_EQ(to_json(value), "\"" + texts[number] + "\"");
    EXPECT_EQ(read_json<E>(to_json(value)).value(), value);
    // Besides the plain string, the reader takes an object whose single key is the text and whose
    // value is null.
    EXPECT_EQ(read_json<E>("{\"" + texts[number] + "\":null}").value(), value);
  }
}

TEST(TransferEnumsTest, TextsFollowDeclarationOrder) {
  expect_texts_in_order<TransferMode>({"copy", "move"});
  expect_texts_in_order<ConflictPolicy>({"overwrite_newer", "overwrite", "skip", "rename"});
  expect_texts_in_order<TransferItemStatus>(
      {"pending", "running", "verifying", "done", "skipped", "failed"});
  expect_texts_in_order<TransferJobStatus>(
      {"queued", "running", "paused", "completed", "completed_with_errors", "cancelled"});
}

TEST(TransferEnumsTest, ReadsOnlyExactTexts) {
  EXPECT_EQ(read_json<TransferItemStatus>("\"failed\"").value(), TransferItemStatus::failed);
  // "failed" is an item status but no job status, so the same text reads for one type and not for
  // the other.
  auto job_failed = read_json<TransferJobStatus>("\"failed\"");
  ASSERT_FALSE(job_failed.has_value());
  EXPECT_EQ(job_failed.error().text,
            "unknown variant `failed`, expected one of `queued`, `running`, `paused`, "
            "`completed`, `completed_with_errors`, `cancelled`");
  const char* refused[] = {"\"Move\"",
                           "\"COPY\"",
                           "\" copy\"",
                           "\"\"",
                           "1",
                           "true",
                           "null",
                           "[]",
                           "{}",
                           "{\"move\":true}",
                           "{\"move\":null,\"copy\":null}"};
  for (const char* input : refused) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(read_json<TransferMode>(input).has_value());
  }
  EXPECT_EQ(read_json<TransferMode>("\"Move\"").error().text,
            "unknown variant `Move`, expected `copy` or `move`");
  EXPECT_EQ(read_json<TransferMode>("\"m\\u006fve\"").value(), TransferMode::move);
}

TEST(TransferEnumsTest, DisplayNamesAndActiveStatuses) {
  EXPECT_EQ(transfer_mode_display_name(TransferMode::copy), "Copy");
  EXPECT_EQ(transfer_mode_display_name(TransferMode::move), "Move");
  EXPECT_TRUE(is_active_job_status(TransferJobStatus::queued));
  EXPECT_TRUE(is_active_job_status(TransferJobStatus::running));
  EXPECT_FALSE(is_active_job_status(TransferJobStatus::paused));
  EXPECT_FALSE(is_active_job_status(TransferJobStatus::cancelled));
}

}  // namespace
}  // namespace varmello::core
