/*
 * Puts its own readdir, readdir64 and closedir in front of the C library's, so that a test can
 * make the listing of one folder fail. A ListingFailure fills the single process-wide Armed state
 * and raises is_armed, and its destructor lowers the flag again. While armed, listed() recognises
 * the folder by the listing's descriptor, counts the entries it hands out and then fails with EIO;
 * closedir drops that count.
 */
#include "base/listing_failure_test_support.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace varmello::base::testing {
namespace {

// The mutex guards the other members. Counts are kept per DIR, so two listings of the folder at
// once each get their full number of entries.
struct Armed {
  std::mutex mutex;
  std::string folder;                   // canonical
  std::size_t entries = 0;              // handed out before the failure
  std::map<const DIR*, std::size_t> handed_out;
  std::size_t failures = 0;
};

Armed& armed() {
  static Armed state;
  return state;
}

// Read before the mutex is taken, so calls made while nothing is armed need no lock.
std::atomic<bool> is_armed{false};

// The folder a listing reads, from its descriptor.
std::string folder_of(DIR* dir) {
  const std::string link = "/proc/self/fd/" + std::to_string(::dirfd(dir));
  char target[4096];
  // readlink adds no terminating zero, hence the use of its length. A failure gives an empty text,
  // which never equals a canonical folder.
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

template <class Entry>
Entry* listed(DIR* dir, Entry* (*real)(DIR*)) {
  if (!is_armed.load(std::memory_order_acquire)) return real(dir);
  Armed& state = armed();
  std::unique_lock lock(state.mutex);
  if (folder_of(dir) != state.folder) {
    // Released before the real call, so listings of other folders do not wait for each other while
    // reading.
    lock.unlock();
    return real(dir);
  }
  std::size_t& count = state.handed_out[dir];
  // With entries = 2, calls pass until two names besides "." and ".." are out, and the next one
  // returns null. errno is what tells this from the normal end of a listing, which is null too.
  if (count >= state.entries) {
    ++state.failures;
    errno = EIO;
    return nullptr;
  }
  Entry* entry = real(dir);
  if (entry != nullptr && !is_dot_entry(entry->d_name)) ++count;
  return entry;
}

// A listing closed: its count goes, as the next listing may get the same address.
void forget(const DIR* dir) {
  if (!is_armed.load(std::memory_order_acquire)) return;
  Armed& state = armed();
  std::lock_guard lock(state.mutex);
  state.handed_out.erase(dir);
}

}  // namespace

ListingFailure::ListingFailure(const std::filesystem::path& folder, std::size_t entries) {
  Armed& state = armed();
  std::lock_guard lock(state.mutex);
  // Resolves links so that the text can equal what /proc reports for the descriptor. It throws for
  // a missing folder, before the flag is raised.
  state.folder = std::filesystem::canonical(folder).native();
  state.entries = entries;
  state.handed_out.clear();
  state.failures = 0;
  is_armed.store(true, std::memory_order_release);
}

ListingFailure::~ListingFailure() {
  Armed& state = armed();
  std::lock_guard lock(state.mutex);
  is_armed.store(false, std::memory_order_release);
  state.handed_out.clear();
}

std::size_t ListingFailure::failures() const {
  Armed& state = armed();
  std::lock_guard lock(state.mutex);
  return state.failures;
}

}  // namespace varmello::base::testing

// The program's readdir: ahead of the C library's, which it calls for every listing but the one
// a ListingFailure breaks off.
extern "C" dirent* readdir(DIR* dir) {
  // RTLD_NEXT finds the definition after this one; calling readdir by name would come straight
  // back here.
  static auto* real = reinterpret_cast<dirent* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir"));
  return varmello::base::testing::listed(dir, real);
}

extern "C" int closedir(DIR* dir) {
  static auto* real = reinterpret_cast<int (*)(DIR*)>(::dlsym(RTLD_NEXT, "closedir"));
  // Must come before the real close: after it, another thread could open a listing at the same
  // address and lose its new count.
  varmello::base::testing::forget(dir);
  return real(dir);
}

extern "C" dirent64* readdir64(DIR* dir) {
  static auto* real = reinterpret_cast<dirent64* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir64"));
  return varmello::base::testing::listed(dir, real);
}
