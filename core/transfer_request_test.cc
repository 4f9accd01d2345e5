#include "core/transfer_request.h"

#include <gtest/gtest.h>

namespace varmello::core {
namespace {

using base::json::read_json;
using base::json::to_json;

TEST(TransferRequestTest, CreateRequestDefaults) {
  auto request = read_json<CreateTransferRequest>(
      R"({"sources":["/a"],"dest_dir":"local:///d","mode":"move"})");
  ASSERT_TRUE(request.has_value()) << request.error().message();
  EXPECT_FALSE(request->verify_after_copy);
  EXPECT_EQ(request->conflict_policy, ConflictPolicy::overwrite_newer);
  EXPECT_FALSE(request->target_name.has_value());
  EXPECT_EQ(request->options, TransferOptions{});
  EXPECT_EQ(read_json<CreateTransferRequest>(R"([["/a"],"local:///d","move"])").value(), *request);
  EXPECT_EQ(read_json<CreateTransferRequest>(R"([["/a"],"local:///d"])").error().text,
            "invalid length 2, expected struct CreateTransferRequest with 7 elements");
  EXPECT_EQ(read_json<CreateTransferRequest>(R"({"sources":[],"dest_dir":"/d"})").error().text,
            "missing field `mode`");
  auto null_name = read_json<CreateTransferRequest>(
      R"({"sources":[],"dest_dir":"/d","mode":"copy","target_name":null})");
  ASSERT_TRUE(null_name.has_value());
  EXPECT_FALSE(null_name->target_name.has_value());
  EXPECT_FALSE(read_json<CreateTransferRequest>(
                   R"({"sources":[],"dest_dir":"/d","mode":"copy","options":{"max_retries":-1}})")
                   .has_value());
  CreateTransferRequest written{.sources = {"/a"}, .dest_dir = "/d", .target_name = "n"};
  EXPECT_EQ(to_json(written),
            R"({"sources":["/a"],"dest_dir":"/d","mode":"copy","verify_after_copy":false,)"
            R"("conflict_policy":"overwrite_newer","target_name":"n","options":)" +
                to_json(TransferOptions{}) + "}");
}

TEST(TransferRequestTest, TargetNameChecks) {
  struct Case {
    std::optional<std::string> name;
    std::size_t sources;
    std::optional<std::string> effective;
    std::string error;
  };
  const Case cases[] = {
      {std::nullopt, 3, std::nullopt, ""},
      {"   ", 2, std::nullopt, ""},
      {" new.txt ", 1, "new.txt", ""},
      {"x", 2, std::nullopt,
       "Target rename is only supported when transferring a single file or folder"},
      {"x", 0, std::nullopt,
       "Target rename is only supported when transferring a single file or folder"},
      {"a/b", 1, std::nullopt, "Invalid target name 'a/b'"},
      {"a\\b", 1, std::nullopt, "Invalid target name 'a\\b'"},
      {" .. ", 1, std::nullopt, "Invalid target name '..'"},
      {".", 1, std::nullopt, "Invalid target name '.'"},
      {std::string("..\0", 3), 1, std::nullopt, std::string("Invalid target name '..\0'", 25)},
      {std::string("a\0b", 3), 1, std::nullopt, std::string("Invalid target name 'a\0b'", 25)},
  };
  for (const auto& [name, sources, effective, error] : cases) {
    SCOPED_TRACE(name.value_or("<none>"));
    auto result = effective_target_name(name, sources);
    if (error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, effective);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), error);
    }
  }
}

TEST(TransferRequestTest, ContinueRequestIsReadLeniently) {
  const ContinueTransferRequest defaults{};
  EXPECT_TRUE(defaults.include_failed);
  EXPECT_TRUE(defaults.include_pending);
  for (const char* body : {"", "{", "[1]", R"({"include_failed":1})",
                           R"({"include_pending":false,"include_pending":false})", "null"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(read_continue_request_leniently(body), defaults);
  }
  auto given = read_continue_request_leniently(
      R"({"new_dest_dir":"/n","conflict_policy":"rename","include_pending":false,)"
      R"("verify_after_copy":true})");
  EXPECT_EQ(given.new_dest_dir, "/n");
  EXPECT_EQ(given.conflict_policy, ConflictPolicy::rename);
  EXPECT_TRUE(given.include_failed);
  EXPECT_FALSE(given.include_pending);
  EXPECT_EQ(given.verify_after_copy, true);
  EXPECT_EQ(read_json<ContinueTransferRequest>("[]").value(), defaults);
  EXPECT_EQ(to_json(defaults),
            R"({"new_dest_dir":null,"conflict_policy":null,"include_failed":true,)"
            R"("include_pending":true,"verify_after_copy":null})");
}

TEST(TransferRequestTest, PreflightRecords) {
  auto request = read_json<TransferPreflightRequest>(R"([["/a"],"/d"])");
  ASSERT_TRUE(request.has_value()) << request.error().message();
  EXPECT_FALSE(request->skip_hidden_system);
  EXPECT_TRUE(request->exclude_patterns.empty());
  EXPECT_EQ(read_json<TransferPreflightRequest>(R"([["/a"]])").error().text,
            "invalid length 1, expected struct TransferPreflightRequest with 4 elements");
  EXPECT_EQ(to_json(TransferPreflightResponse{.dest_volume_label = "/dev/sda1"}),
            R"({"estimated_files":0,"estimated_bytes":0,"dest_free_bytes":0,)"
            R"("dest_total_bytes":0,"enough_vurad":true,"scan_truncated":false,)"
            R"("dest_volume_label":"/dev/sda1","warning":null})");
}

}  // namespace
}  // namespace varmello::core
