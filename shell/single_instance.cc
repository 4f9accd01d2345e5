#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "shell/intents.h"
#include "shell/json_text.h"

namespace varmello::shell {

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
  std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

Fd connect_to(const std::filesystem::path& path) {
  sockaddr_un address;
  if (!fill_address(path, address)) return Fd();
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Fd();
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fd();
  return fd;
}

void set_timeout(int fd, int seconds) {
  timeval limit{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

std::string read_until_eof(int fd) {
  std::string text;
  char buffer[4096];
  while (text.size() < kMaxMessage) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Out of descriptors or of kernel memory for one: the connection stays queued and is taken once
// some are free again.
bool is_lack_of_room(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// How long the listener waits before it tries again to accept a connection it had no room for.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

void serve(Fd listener, std::function<void(std::vector<std::string>)> receive) {
  bool failing = false;  // a lack of room was reported and no accept has succeeded since
  for (;;) {
    Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0) {
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      if (!is_lack_of_room(error)) return;
      // Ending here would leave a socket that answers nobody: the next launch would start a
      // second copy. The queued connection is retried after a pause, not at once (it would
      // fail again at once, a busy loop).
      if (!failing) {
        base::log_warn("Launch hand-over accept failed, retrying",
                       {{"error", std::error_code(error, std::generic_category()).message()}});
        failing = true;
      }
      std::this_thread::sleep_for(kAcceptRetryPause);
      continue;
    }
    failing = false;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != ::getuid()) {
      continue;  // only the same user may hand over a launch
    }
    set_timeout(peer.get(), 5);
    std::string text = read_until_eof(peer.get());
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("args") || !message["args"].is_array()) continue;
    std::vector<std::string> arguments;
    for (const auto& entry : message["args"]) {
      if (entry.is_string()) arguments.push_back(entry.get<std::string>());
    }
    write_all(peer.get(), "ok\n");
    receive(std::move(arguments));
  }
}

}  // namespace

std::filesystem::path instance_socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base =
      runtime != nullptr && *runtime != '\0'
          ? std::filesystem::path(runtime)
          : std::filesystem::temp_directory_path() / ("quendrial-" + std::to_string(::getuid()));
  return base / "quendrial-zozuz" / "instance.sock";
}

// Whether the process at the other end of `fd` runs as this user. Without a runtime folder the
// socket lies below the shared temporary folder, where another user could have put a listener
// of their own first; it must never receive this launch's paths.
bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::getuid();
}

bool hand_over_to_running_instance(const std::filesystem::path& socket_path,
                                   const std::vector<std::string>& arguments) {
  Fd fd = connect_to(socket_path);
  if (fd.get() < 0) return false;
  if (!peer_is_same_user(fd.get())) return false;
  set_timeout(fd.get(), 5);
  // The running copy has another working folder: what the arguments name as paths (also a
  // destination still to be made, or a file named like an option) goes over absolute.
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& argument : with_absolute_paths(arguments)) list.push_back(argument);
  nlohmann::json message = {{"args", list}};
  if (!write_all(fd.get(), json_text(message))) return false;
  ::shutdown(fd.get(), SHUT_WR);
  return read_until_eof(fd.get()).starts_with("ok");
}

bool hand_over_to_running_instance(const std::vector<std::string>& arguments) {
  return hand_over_to_running_instance(instance_socket_path(), arguments);
}

namespace {

// Whether `folder` may hold the socket: a folder of this user, not a link, made owner-only here
// (through the opened folder, so that a link swapped in cannot pass the mode on to another
// folder), inside a folder that no other user may rename it out of. Without a runtime folder
// the socket lies below the shared temporary folder, where another user may have made the
// folder first or planted a link under its name.
bool is_private_socket_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat above {};
  std::filesystem::path parent = folder.parent_path().empty() ? "." : folder.parent_path();
  if (::stat(parent.c_str(), &above) != 0 || !S_ISDIR(above.st_mode)) return false;
  const bool others_may_rename =
      (above.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (above.st_mode & S_ISVTX) == 0;
  if (others_may_rename || (above.st_uid != ::getuid() && above.st_uid != 0)) return false;
  Fd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.get() < 0) return false;
  struct stat own {};
  if (::fstat(opened.get(), &own) != 0 || own.st_uid != ::getuid()) return false;
  return ::fchmod(opened.get(), 0700) == 0;
}

}  // namespace

bool listen_for_later_launches(const std::filesystem::path& socket_path,
                               std::function<void(std::vector<std::string>)> receive) {
  if (!is_private_socket_folder(socket_path.parent_path())) return false;
  sockaddr_un address;
  if (!fill_address(socket_path, address)) return false;
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return false;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE) return false;
    // A socket left by a copy that ended without removing it answers nobody: take it over.
    if (connect_to(socket_path).get() >= 0) return false;
    ::unlink(socket_path.c_str());
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return false;
    }
  }
  if (::listen(listener.get(), 16) != 0) return false;
  std::thread(serve, std::move(listener), std::move(receive)).detach();
  return true;
}

bool listen_for_later_launches(std::function<void(std::vector<std::string>)> receive) {
  return listen_for_later_launches(instance_socket_path(), std::move(receive));
}

}  // namespace varmello::shell
