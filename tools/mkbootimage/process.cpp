#include "tools/mkbootimage/process.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<char*> child_environment() {
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (strncmp(*entry, "XZ_OPT=", 7) == 0 || strncmp(*entry, "XZ_DEFAULTS=", 12) == 0) continue;
    env.push_back(*entry);
  }
  env.push_back(nullptr);
  return env;
}

}  // namespace

result<process_outcome> run_process(const process_request& request) {
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return fail(std::string("cannot create a pipe: ") + strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, error_pipe[1], 2);
  if (!request.stdout_path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, request.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<char*> argv;
  for (const auto& a : request.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env = child_environment();

  pid_t pid = 0;
  int spawn_status = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(error_pipe[1]);
  if (spawn_status != 0) {
    close(error_pipe[0]);
    return fail("cannot run " + request.arguments[0] + ": " + strerror(spawn_status));
  }

  process_outcome outcome;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(error_pipe[0], buffer, sizeof buffer);
    if (got > 0) {
      outcome.error_output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(error_pipe[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string("cannot wait for ") + request.arguments[0] + ": " + strerror(errno));
  }
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}
