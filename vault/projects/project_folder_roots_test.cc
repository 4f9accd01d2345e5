/*
 * Compares the folder list with the expected locations after links are added, a link is removed
 * and a project is deleted. Changes and questions alternate between a manager and its clone, so a
 * list kept by one must be refreshed after a change through the other.
 */
#include "vault/projects/project_folder_roots.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "vault/projects/project_tasks.h"
#include "vault/projects/projects.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class ProjectFolderRootsTest : public testing::VaultTest {};

TEST_F(ProjectFolderRootsTest, TheKeptListFollowsEveryChangeOfLinksAndProjects) {
  auto vault = open_vault();
  auto other = vault.clone();
  using List = std::vector<std::string>;
  // This answer can be kept as an empty list, so the later ones show that new links replace it.
  EXPECT_EQ(project_folder_uris(vault).value(), List{});
  const std::string a = create_project(vault, {.name = "A"}).value().id;
  const std::string b = create_project(vault, {.name = "B"}).value().id;
  EXPECT_EQ(project_folder_uris(vault).value(), List{});

  // Asked before and after each change, through two copies of the manager.
  ASSERT_TRUE(add_project_folder(vault, a, {.label = "a", .uri = "/srv/a"}));
  EXPECT_EQ(project_folder_uris(other).value(), List{"/srv/a"});
  clock().advance(std::chrono::milliseconds(2));
  auto second = add_project_folder(other, a, {.label = "a2", .uri = "/srv/a2"}).value();
  ASSERT_TRUE(add_project_folder(vault, b, {.label = "b", .uri = "/srv/b"}));
  auto listed = project_folder_uris(vault).value();
  // Folders come by project id, and project ids are generated, so which project comes first is not
  // fixed; sorting makes the comparison independent of it.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (List{"/srv/a", "/srv/a2", "/srv/b"}));

  ASSERT_TRUE(delete_project_folder(vault, a, second.id).value());
  listed = project_folder_uris(other).value();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (List{"/srv/a", "/srv/b"}));
  ASSERT_TRUE(delete_project(other, a).value());
  EXPECT_EQ(project_folder_uris(vault).value(), List{"/srv/b"});
  // A task or a rename changes no folder link: the kept list stays right.
  ASSERT_TRUE(create_project_task(vault, b, {.title = "T"}));
  EXPECT_EQ(project_folder_uris(vault).value(), List{"/srv/b"});
}

}  // namespace
}  // namespace varmello::vault
