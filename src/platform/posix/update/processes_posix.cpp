// Starting and stopping programs, and the online test, for the update check
// and the updater.
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform_update.h"

extern char** environ;

namespace tessaly::platform {

namespace {

// Leaves the parsing to curl, so that a port or user name does not get into the host. A URL that
// cannot be parsed gives an empty host, which is not loopback, and MachineIsOnline then goes by
// the routes.
std::string UrlHost(const std::string& url) {
  std::string host;
  CURLU* parsed = curl_url();
  if (!parsed) return host;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  return host;
}

// Curl returns an IPv6 host with its brackets, hence the two spellings of ::1.
bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]" || host == "::1";
}

// A default route through an interface other than loopback, IPv4 or IPv6.
bool HasDefaultRoute() {
  std::ifstream v4("/proc/net/route");
  std::string line;
  std::getline(v4, line);  // the header
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags;
    if (!(fields >> iface >> destination >> gateway >> flags)) continue;
    const unsigned long bits = std::strtoul(flags.c_str(), nullptr, 16);
    // An all-zero destination is the default route, and the lowest flag bit says that the route is
    // up.
    if (iface != "lo" && destination == "00000000" && (bits & 1)) return true;
  }
  std::ifstream v6("/proc/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string destination, prefix, source, sourcePrefix, next, metric, refs, use, flags, iface;
    if (!(fields >> destination >> prefix >> source >> sourcePrefix >> next >> metric >> refs >> use >> flags >> iface)) continue;
    if (iface != "lo" && prefix == "00" && destination == std::string(32, '0')) return true;
  }
  return false;
}

// Reads the state letter from /proc/PID/stat. The program name before it stands in parentheses and
// may itself hold spaces or parentheses, so the last one counts: in "42 (a) b) Z 1" the letter is
// two places after the second ')'. A zombie has ended but keeps its entry until its parent
// collects it, so it counts as gone.
bool IsZombieOrGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

// Polls, because waitpid works only for children and these programs may have another parent. The
// check after the loop catches one that ended during the last sleep.
bool WaitGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (IsZombieOrGone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return IsZombieOrGone(pid);
}

}  // namespace

bool MachineIsOnline(const std::string& url) { return IsLoopbackHost(UrlHost(url)) || HasDefaultRoute(); }

// True means that the program was launched, not that it goes on running.
bool StartProgram(const std::string& path) {
  if (::access(path.c_str(), X_OK) != 0) return false;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // A session of its own: the started program outlives the one that started it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string arg0 = path;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  return error == 0;
}

// Ends the programs whose executable lies directly in `folder` and whose file name starts with
// `namePrefix`, first with SIGTERM and, after five seconds, with SIGKILL. They are handled in
// turn, so a stubborn one can hold up the rest for about ten seconds. The result counts the
// programs that could be sent SIGTERM.
int StopProgramsIn(const std::string& folder, const std::string& namePrefix) {
  namespace fs = std::filesystem;
  if (namePrefix.empty()) return 0;
  std::error_code ec;
  // The exe links in /proc hold resolved paths, so a folder reached through a symbolic link has to
  // be resolved to match them.
  const fs::path home = fs::weakly_canonical(folder, ec);
  if (ec) return 0;
  const pid_t self = ::getpid();
  int stopped = 0;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (pid == self) continue;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(("/proc/" + name + "/exe").c_str(), target, sizeof target - 1);
    // Kernel threads have no executable to link to, and the links of other users' processes may be
    // unreadable.
    if (length <= 0) continue;
    std::string exe(target, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";  // the file was replaced while it runs
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    const fs::path path(exe);
    if (path.parent_path() != home || path.filename().string().rfind(namePrefix, 0) != 0) continue;
    if (::kill(pid, SIGTERM) != 0) continue;
    if (!WaitGone(pid, std::chrono::seconds(5))) {
      ::kill(pid, SIGKILL);
      WaitGone(pid, std::chrono::seconds(5));
    }
    ++stopped;
  }
  return stopped;
}

}  // namespace tessaly::platform
