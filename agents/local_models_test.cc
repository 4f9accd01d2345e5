// The model inventory over a fixture home folder: the server lists and the stores on disk,
// one record per identifier, in the order the callers rely on.

#include "agents/local_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::agents {
namespace {

namespace fs = std::filesystem;

class LocalModelsTest : public base::testing::SandboxedTest {
 protected:
  void SetUp() override {
    for (const char* name : {"HF_HOME", "OLLAMA_MODELS", "LOCALAPPDATA"}) ::unsetenv(name);
  }
  void write(const fs::path& relative, std::size_t bytes) {
    const fs::path path = root() / relative;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(base::write_file(path, std::string(bytes, 'x')).has_value());
  }
};

// Running models first; then by runtime; within a runtime the larger models first, and equal
// sizes by name. A model a server lists and one on disk with the same identifier give one
// record, the running one.
TEST_F(LocalModelsTest, RecordsComeRunningFirstThenByRuntimeSizeAndName) {
  write(".cache/huggingface/hub/models--org--small/blobs/a", 10);
  write(".cache/huggingface/hub/models--org--big/blobs/a", 300);
  write(".ollama/models/manifests/registry.ollama.ai/library/llama3.2/latest", 7);
  write(".ollama/models/manifests/registry.ollama.ai/library/qwen/7b", 7);
  write(".lmstudio/models/pub/beta.gguf", 5);
  write(".lmstudio/models/pub/alpha.gguf", 5);
  write(".cache/quendrial-models/llm/tiny/weights.safetensors", 1);

  const ServerModels ollama{.online = true, .models = {"llama3.2:latest"}, .url = "http://o/"};
  const ServerModels offline{.url = " http://m// "};
  const auto records = scan_local_models_on_disk(root(), ollama, offline, offline);
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record.id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"ollama:llama3.2:latest", "huggingface:org/big",
                                      "huggingface:org/small", "lmstudio:alpha.gguf",
                                      "lmstudio:beta.gguf", "ollama:qwen:7b", "quendrial:tiny"}));
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(records.front().is_running);
  EXPECT_EQ(records.front().endpoint_url, "http://o");
  EXPECT_EQ(records[3].endpoint_url, "http://m");
}

}  // namespace
}  // namespace varmello::agents
