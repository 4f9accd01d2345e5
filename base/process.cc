#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/sigpipe_block.h"
#include "base/syscall.h"

extern char** environ;

namespace varmello::base {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long the pipes are still read after the process group was killed: a descendant that left
// the group may hold them open, and the caller must get its answer anyway.
constexpr std::chrono::milliseconds kDrainAfterKill{2000};

bool is_executable_file(const std::filesystem::path& path) {
  auto info = sys::stat(path);
  return info && S_ISREG(info->st_mode) && sys::access(path, X_OK).has_value();
}

bool is_existing_directory(const std::filesystem::path& path) {
  auto info = sys::stat(path);
  return info && S_ISDIR(info->st_mode);
}

std::optional<std::filesystem::path> find_on(std::string_view name, std::string_view search) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path(name);
    if (is_executable_file(path)) return path;
    return std::nullopt;
  }
  for (;;) {
    std::size_t colon = search.find(':');
    std::string_view directory = search.substr(0, colon);
    // An empty entry means the current directory, as for execvp.
    std::filesystem::path candidate =
        directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
    candidate /= name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    search.remove_prefix(colon + 1);
  }
}

std::string caller_path_variable() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? std::string(path) : std::string("/usr/local/bin:/usr/bin:/bin");
}

std::vector<char*> pointer_array(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct ChildPipes {
  UniqueFd stdin_write;
  UniqueFd stdout_read;
  UniqueFd stderr_read;
};

struct Spawned {
  pid_t pid;
  ChildPipes pipes;
};

Result<Spawned> spawn(const ProcessRequest& request, const std::filesystem::path& executable) {
  SpawnSetup setup;
  std::optional<sys::Pipe> stdin_pipe;
  if (request.stdin_data) {
    stdin_pipe = TRY(sys::pipe());
    posix_spawn_file_actions_adddup2(&setup.actions, stdin_pipe->read_end.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  std::optional<sys::Pipe> stdout_pipe;
  std::optional<sys::Pipe> stderr_pipe;
  if (request.discard_output) {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    stdout_pipe = TRY(sys::pipe());
    stderr_pipe = TRY(sys::pipe());
    posix_spawn_file_actions_adddup2(&setup.actions, stdout_pipe->write_end.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, stderr_pipe->write_end.get(), 2);
  }
  // Nothing but the three standard streams reaches the child: a descriptor opened without
  // close-on-exec (Asio opens the service's listening socket and its connections that way) would
  // hand the program the service's sockets, its files and the other children's pipes.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (request.working_dir) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir->c_str());
  }

  // Its own process group, so that a time-out kills whatever it started too; default signal
  // dispositions and an empty mask, whatever this program set for itself.
  sigset_t empty_set;
  sigset_t all_signals;
  sigemptyset(&empty_set);
  sigfillset(&all_signals);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigmask(&setup.attributes, &empty_set);
  posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);

  std::vector<std::string> argv_strings;
  argv_strings.reserve(request.args.size() + 1);
  argv_strings.push_back(request.program);
  argv_strings.insert(argv_strings.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv = pointer_array(argv_strings);
  std::vector<std::string> environment_strings = child_environment(request.env_overrides);
  std::vector<char*> environment = pointer_array(environment_strings);

  pid_t pid = -1;
  int status = posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                           environment.data());
  if (status == ENOENT) return Error::not_found("program not found: " + request.program);
  if (status != 0) return system_error("start " + request.program, status);

  Spawned spawned{pid, {}};
  if (stdin_pipe) spawned.pipes.stdin_write = std::move(stdin_pipe->write_end);
  if (stdout_pipe) spawned.pipes.stdout_read = std::move(stdout_pipe->read_end);
  if (stderr_pipe) spawned.pipes.stderr_read = std::move(stderr_pipe->read_end);
  // The child's ends close here, with the pipe objects, so end of file arrives when it exits.
  return spawned;
}

// The runs of run_process whose child has started and not yet been reaped, so that the service's
// stop can end them. A run leaves the list before it reaps its child: a pid signalled from here is
// never one that the system has handed to another process.
class RunningChildren {
 public:
  struct Entry {
    pid_t pid;
    int wake;             // write end of the run's wake-up pipe
    bool killed = false;  // SIGKILL sent: the run stops waiting for its pipes soon after
  };

  // Before the start: refused once the stop has begun. A run let through is counted until its
  // child is added (or its start failed), so that the stop waits for it too.
  bool begin_start() {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    ++starting_;
    return true;
  }

  void start_failed() {
    std::lock_guard lock(mutex_);
    --starting_;
    if (idle()) emptied_.notify_all();
  }

  // A child that started while the stop began is ended as the others are: SIGTERM while the stop
  // still gives them their grace time (it sends SIGKILL after), SIGKILL at once after that.
  std::list<Entry>::iterator add(pid_t pid, int wake) {
    std::lock_guard lock(mutex_);
    --starting_;
    auto entry = entries_.insert(entries_.end(), Entry{pid, wake});
    if (killing_) {
      kill(*entry);
    } else if (stopping_) {
      terminate(*entry);
    }
    return entry;
  }

  bool killed(std::list<Entry>::iterator entry) {
    std::lock_guard lock(mutex_);
    return entry->killed;
  }

  void remove(std::list<Entry>::iterator entry) {
    std::lock_guard lock(mutex_);
    entries_.erase(entry);
    if (idle()) emptied_.notify_all();
  }

  void stop(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    for (Entry& entry : entries_) terminate(entry);
    const bool ended = emptied_.wait_for(lock, grace, [&] { return idle(); });
    killing_ = true;
    if (ended) return;
    for (Entry& entry : entries_) kill(entry);
    // Each run then ends within the time it drains its pipes after a kill.
    emptied_.wait_for(lock, kDrainAfterKill + std::chrono::seconds(1), [&] { return idle(); });
  }

 private:
  bool idle() const { return entries_.empty() && starting_ == 0; }
  static void wake(const Entry& entry) {
    const char byte = 0;
    (void)sys::write(entry.wake, std::string_view(&byte, 1));
  }
  static void terminate(const Entry& entry) {
    (void)sys::kill(-entry.pid, SIGTERM);
    wake(entry);
  }
  static void kill(Entry& entry) {
    (void)sys::kill(-entry.pid, SIGKILL);
    entry.killed = true;
    wake(entry);
  }

  std::mutex mutex_;
  std::condition_variable emptied_;
  std::list<Entry> entries_;
  std::size_t starting_ = 0;  // runs let through whose child is not in `entries_` yet
  bool stopping_ = false;
  bool killing_ = false;  // the grace time is over
};

RunningChildren& running_children() {
  static RunningChildren* children = new RunningChildren;  // used until the process ends
  return *children;
}

// One run's place in the list, from the child's start until just before it is reaped.
class RunningChild {
 public:
  static Result<RunningChild> add(pid_t pid) {
    auto wake = sys::pipe(O_NONBLOCK);
    if (!wake) {
      running_children().start_failed();
      return std::move(wake).error();
    }
    return RunningChild(pid, std::move(*wake));
  }
  RunningChild(RunningChild&& other) noexcept
      : wake_(std::move(other.wake_)), entry_(std::exchange(other.entry_, std::nullopt)) {}
  RunningChild& operator=(RunningChild&&) = delete;
  ~RunningChild() { leave(); }

  int wake_fd() const { return wake_.read_end.get(); }
  // Empties the wake-up pipe; true when the stop has killed the child.
  bool woken_and_killed() {
    char bytes[16];
    while (sys::read(wake_.read_end.get(), bytes).value_or(0) > 0) {
    }
    return entry_ && running_children().killed(*entry_);
  }
  void leave() {
    if (entry_) running_children().remove(*entry_);
    entry_.reset();
  }

 private:
  RunningChild(pid_t pid, sys::Pipe wake)
      : wake_(std::move(wake)), entry_(running_children().add(pid, wake_.write_end.get())) {}
  sys::Pipe wake_;
  std::optional<std::list<RunningChildren::Entry>::iterator> entry_;
};

class OutputCollector {
 public:
  explicit OutputCollector(std::size_t limit) : limit_(limit) {}
  void append(std::string& text, std::string_view bytes) {
    std::size_t room = text.size() < limit_ ? limit_ - text.size() : 0;
    if (bytes.size() > room) truncated_ = true;
    text.append(bytes.substr(0, room));
  }
  bool truncated() const { return truncated_; }

 private:
  std::size_t limit_;
  bool truncated_ = false;
};

// Feeds stdin and reads stdout and stderr together, so that a child blocked writing one stream
// never waits on us reading the other. Kills the process group at the deadline; stops waiting
// for the pipes soon after the service's stop killed it.
Result<void> exchange(const ProcessRequest& request, pid_t pid, ChildPipes& pipes,
                      ProcessOutput& output, RunningChild& running_child) {
  std::optional<SigpipeBlock> sigpipe_block;
  std::string_view pending_input;
  if (pipes.stdin_write) {
    sigpipe_block.emplace();
    TRY(sys::set_nonblocking(pipes.stdin_write.get()));
    pending_input = *request.stdin_data;
    if (pending_input.empty()) pipes.stdin_write.reset();
  }
  OutputCollector collector(request.max_output_bytes);
  std::optional<SteadyClock::time_point> deadline;
  if (request.timeout.count() > 0) deadline = SteadyClock::now() + request.timeout;
  std::optional<SteadyClock::time_point> drain_deadline;
  char buffer[64 * 1024];

  // Once its output is closed (or when it is not captured) the loop only feeds stdin, then waits
  // for the child's own exit, under the time-out: a child that closed its output and runs on has
  // not ended.
  const auto running = [&] {
    if (pipes.stdout_read || pipes.stderr_read) return true;
    if (output.timed_out || drain_deadline) return false;
    if (pipes.stdin_write) return true;
    // Looks without reaping: the child is reaped once, after the loop.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      return errno == EINTR;
    }
    return info.si_pid == 0;
  };
  while (running()) {
    auto now = SteadyClock::now();
    if (deadline && now >= *deadline && !output.timed_out) {
      output.timed_out = true;
      (void)sys::kill(-pid, SIGKILL);
      pipes.stdin_write.reset();
      drain_deadline = now + kDrainAfterKill;
    }
    if (drain_deadline && now >= *drain_deadline) break;
    auto until = drain_deadline ? drain_deadline : deadline;
    int wait_ms = -1;
    if (until) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
      wait_ms = static_cast<int>(std::max<long>(left, 0));
    }

    pollfd descriptors[4];
    std::size_t count = 0;
    UniqueFd* owners[4];
    std::string* targets[4];
    auto watch = [&](UniqueFd& fd, short events, std::string* target) {
      if (!fd) return;
      descriptors[count] = pollfd{fd.get(), events, 0};
      owners[count] = &fd;
      targets[count] = target;
      ++count;
    };
    watch(pipes.stdout_read, POLLIN, &output.stdout_text);
    watch(pipes.stderr_read, POLLIN, &output.stderr_text);
    watch(pipes.stdin_write, POLLOUT, nullptr);
    if (count == 0) {
      // Only the child's exit is awaited: look again shortly, or at the deadline.
      constexpr int kExitPollMs = 5;
      wait_ms = wait_ms < 0 ? kExitPollMs : std::min(wait_ms, kExitPollMs);
    }
    const std::size_t child_count = count;
    descriptors[count++] = pollfd{running_child.wake_fd(), POLLIN, 0};
    int ready = TRY(sys::poll(std::span<pollfd>(descriptors, count), wait_ms));
    if (ready == 0) continue;
    if (descriptors[child_count].revents != 0 && running_child.woken_and_killed() &&
        !drain_deadline) {
      drain_deadline = SteadyClock::now() + kDrainAfterKill;
    }

    for (std::size_t i = 0; i < child_count; ++i) {
      if (descriptors[i].revents == 0) continue;
      if (targets[i] == nullptr) {
        auto written = sys::write(owners[i]->get(), pending_input);
        if (!written && sys::is_would_block(written.error())) continue;
        // A child that stopped reading (EPIPE) simply gets no more input.
        if (written) pending_input.remove_prefix(*written);
        if (!written || pending_input.empty()) owners[i]->reset();
        continue;
      }
      std::size_t read = TRY(sys::read(owners[i]->get(), buffer));
      if (read == 0) {
        owners[i]->reset();
      } else {
        collector.append(*targets[i], std::string_view(buffer, read));
      }
    }
  }
  output.output_truncated = collector.truncated();
  return ok();
}

}  // namespace

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    std::string_view name = variable.substr(0, variable.find('='));
    bool overridden = false;
    for (const auto& [override_name, value] : overrides) overridden |= override_name == name;
    if (!overridden) variables.emplace_back(variable);
  }
  for (const auto& [name, value] : overrides) variables.push_back(name + "=" + value);
  return variables;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  return find_on(name, caller_path_variable());
}

void stop_running_processes(std::chrono::milliseconds grace) { running_children().stop(grace); }

namespace {

// The file the request's program runs from (on the request's PATH), after checking its working
// directory.
Result<std::filesystem::path> executable_for(const ProcessRequest& request) {
  std::string search_path = caller_path_variable();
  for (const auto& [name, value] : request.env_overrides) {
    if (name == "PATH") search_path = value;
  }
  std::optional<std::filesystem::path> executable = find_on(request.program, search_path);
  if (!executable) return Error::not_found("program not found: " + request.program);
  // The child changes directory before it executes: a relative path must not change meaning.
  std::error_code ignored;
  if (std::filesystem::path absolute = std::filesystem::absolute(*executable, ignored);
      !absolute.empty()) {
    executable = std::move(absolute);
  }
  if (request.working_dir && !is_existing_directory(*request.working_dir)) {
    return Error::not_found("working directory not found: " + request.working_dir->native());
  }
  return *executable;
}

}  // namespace

Result<void> start_process(const ProcessRequest& request) {
  std::filesystem::path executable = TRY(executable_for(request));
  ProcessRequest detached = request;
  detached.stdin_data.reset();
  detached.discard_output = true;
  Spawned spawned = TRY(spawn(detached, executable));
  pid_t pid = spawned.pid;
  try {
    std::thread([pid] { (void)sys::wait_child(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to reap it: the child still runs, and stays a zombie once it ends.
  }
  return {};
}

Result<ProcessOutput> run_process(const ProcessRequest& request) {
  std::filesystem::path executable = TRY(executable_for(request));
  if (!running_children().begin_start()) {
    return Error::io("the service is stopping: " + request.program + " not started");
  }
  auto started = spawn(request, executable);
  if (!started) {
    running_children().start_failed();
    return std::move(started).error();
  }
  Spawned spawned = std::move(*started);
  auto running_child = RunningChild::add(spawned.pid);
  ProcessOutput output;
  Result<void> exchanged = ok();
  if (running_child) {
    exchanged = exchange(request, spawned.pid, spawned.pipes, output, *running_child);
  } else {
    exchanged = std::move(running_child).error();
  }
  if (!exchanged) {
    // Never leave a child behind: kill its group and reap it before reporting.
    (void)sys::kill(-spawned.pid, SIGKILL);
  }
  spawned.pipes = {};
  if (running_child) running_child->leave();
  auto exit = sys::wait_child(spawned.pid);
  if (!exchanged) {
    return Error::io("run " + request.program).with_cause(std::move(exchanged).error());
  }
  if (!exit) return Error::io("run " + request.program).with_cause(std::move(exit).error());
  output.exit_code = exit->exit_code.value_or(-1);
  output.signal = exit->signal;
  return output;
}

}  // namespace varmello::base
