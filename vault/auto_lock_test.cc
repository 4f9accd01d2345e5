#include <gtest/gtest.h>

#include <chrono>

#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

using namespace std::chrono_literals;

class AutoLockTest : public testing::VaultTest {
 protected:
  VaultManager unlocked_vault() {
    VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
};

TEST_F(AutoLockTest, LocksAfterTheIdleMinutesAndNotBefore) {
  VaultManager vault = unlocked_vault();
  ASSERT_EQ(vault.get_auto_lock_minutes(), 15u);
  clock().advance(14min + 59s);
  EXPECT_TRUE(vault.is_unlocked());  // asking does not count as activity
  clock().advance(1s);
  EXPECT_FALSE(vault.is_unlocked());
  EXPECT_EQ(vault.current_dek().error().message(), kVaultLockedMessage);
}

TEST_F(AutoLockTest, HandingOutTheKeyCountsAsActivity) {
  VaultManager vault = unlocked_vault();
  clock().advance(10min);
  ASSERT_TRUE(vault.current_dek().has_value());
  clock().advance(10min);
  EXPECT_TRUE(vault.is_unlocked());
  clock().advance(5min);
  EXPECT_FALSE(vault.is_unlocked());
}

TEST_F(AutoLockTest, KeyHandedToBackgroundWorkDoesNotPostponeTheLock) {
  VaultManager vault = unlocked_vault();
  // A clone of the background copy is still one: loops clone the handle into their tasks.
  VaultManager background = vault.for_background_work().clone();
  for (int minute = 1; minute < 15; ++minute) {
    clock().advance(1min);
    ASSERT_TRUE(background.current_dek().has_value()) << "minute " << minute;
  }
  clock().advance(1min);
  EXPECT_FALSE(vault.is_unlocked());
  EXPECT_EQ(background.current_dek().error().message(), kVaultLockedMessage);

  // The user's own use still counts, whichever copy the background work holds.
  ASSERT_TRUE(vault.unlock_with_password("correct horse").has_value());
  clock().advance(10min);
  ASSERT_TRUE(vault.clone().current_dek().has_value());
  clock().advance(10min);
  EXPECT_TRUE(background.is_unlocked());
}

TEST_F(AutoLockTest, ZeroMinutesNeverLocks) {
  VaultManager vault = unlocked_vault();
  ASSERT_EQ(vault.set_auto_lock_minutes(0).value(), 0u);
  clock().advance(24h * 30);
  EXPECT_TRUE(vault.is_unlocked());
}

TEST_F(AutoLockTest, ClockSetBackCountsAsNoIdleTime) {
  VaultManager vault = unlocked_vault();
  clock().set_ms(testing::kStartMs - 60 * 60'000);
  EXPECT_TRUE(vault.is_unlocked());
  clock().set_ms(testing::kStartMs + 15 * 60'000 - 1);
  EXPECT_TRUE(vault.is_unlocked());
  clock().set_ms(testing::kStartMs + 15 * 60'000);
  EXPECT_FALSE(vault.is_unlocked());
}

TEST_F(AutoLockTest, SettingIsClampedStoredAndReadBack) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{5000, 1440}, {0, 0}, {30, 30}};
  for (const auto& [wanted, stored] : cases) {
    SCOPED_TRACE(wanted);
    {
      VaultManager vault = open_vault();
      ASSERT_EQ(vault.set_auto_lock_minutes(wanted).value(), stored);
      EXPECT_EQ(vault.get_auto_lock_minutes(), stored);
      EXPECT_EQ(read_text(vault_dir() / "vault-prefs.json"),
                "{\n  \"auto_lock_minutes\": " + std::to_string(stored) + "\n}");
      EXPECT_FALSE(std::filesystem::exists(vault_dir() / "vault-prefs.json.tmp"));
    }
    EXPECT_EQ(open_vault().get_auto_lock_minutes(), stored);
  }
}

TEST_F(AutoLockTest, SettingASmallerValueLocksAtTheNextQuestion) {
  VaultManager vault = unlocked_vault();
  clock().advance(3min);
  ASSERT_TRUE(vault.is_unlocked());
  // Setting the value is activity itself; the idle time restarts from it.
  ASSERT_EQ(vault.set_auto_lock_minutes(2).value(), 2u);
  clock().advance(1min);
  EXPECT_TRUE(vault.is_unlocked());
  clock().advance(1min);
  EXPECT_FALSE(vault.is_unlocked());
}

// The idle rule runs only when the key or the lock state is asked for, so a vault past its time
// may still hold the key. Changing the setting marks activity, which must not keep such a vault
// open: it needs no password.
TEST_F(AutoLockTest, ChangingTheSettingDoesNotReviveAVaultPastItsTime) {
  ASSERT_TRUE(open_vault().init("correct horse").has_value());
  const std::uint32_t new_minutes[] = {15, 60, 0};
  for (const std::uint32_t minutes : new_minutes) {
    SCOPED_TRACE(minutes);
    VaultManager vault = open_vault();
    ASSERT_TRUE(vault.unlock_with_password("correct horse").has_value());
    ASSERT_EQ(vault.set_auto_lock_minutes(15).value(), 15u);
    clock().advance(16min);
    ASSERT_EQ(vault.set_auto_lock_minutes(minutes).value(), minutes);
    EXPECT_FALSE(vault.is_unlocked());
    EXPECT_EQ(vault.current_dek().error().message(), kVaultLockedMessage);
  }
}

// Confirming the master password marks activity but never unlocks: a vault past its time whose
// key is still in the slot is locked by the check, not kept open by it.
TEST_F(AutoLockTest, ConfirmingThePasswordDoesNotReviveAVaultPastItsTime) {
  VaultManager vault = unlocked_vault();
  clock().advance(16min);
  ASSERT_TRUE(vault.verify_master_password("correct horse").has_value());
  EXPECT_FALSE(vault.is_unlocked());
  EXPECT_EQ(vault.current_dek().error().message(), kVaultLockedMessage);

  // Within its time the check keeps the vault open, as any use of it does.
  ASSERT_TRUE(vault.unlock_with_password("correct horse").has_value());
  clock().advance(10min);
  ASSERT_TRUE(vault.verify_master_password("correct horse").has_value());
  clock().advance(10min);
  EXPECT_TRUE(vault.is_unlocked());
}

TEST_F(AutoLockTest, UnlockingRestartsTheIdleTimeFromTheOpen) {
  VaultManager vault = open_vault();
  ASSERT_TRUE(vault.init("correct horse").has_value());
  vault.lock();
  clock().advance(60min);
  ASSERT_TRUE(vault.unlock_with_password("correct horse"));
  clock().advance(14min);
  EXPECT_TRUE(vault.is_unlocked());
}

}  // namespace
}  // namespace varmello::vault
