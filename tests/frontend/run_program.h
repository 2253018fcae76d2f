// Runs s3cev40-sim (or any tool) as a child process with its output captured.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fetest {

struct Result {
  int code = -1;
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A fresh folder for one test.
inline std::string temp_dir(const std::string& name) {
  auto d = std::filesystem::temp_directory_path() / ("s3cev40-fe-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d.string();
}

// The X authority file for `xvfb-run -f` in the test's own folder. Without
// -f, xvfb-run makes a temporary folder of its own and, when removing it
// fails at exit, replaces the program's exit code with 5.
inline std::string xauthority(const std::string& dir) { return dir + "/Xauthority"; }

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A started child; its stdout and stderr go to files in `dir`.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& tag = "sim",
        const std::vector<std::string>& env = {}) {
    out_ = dir + "/" + tag + ".out";
    err_ = dir + "/" + tag + ".err";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);  // its own group: a timeout ends the wrappers' children too
      ::chdir(dir.c_str());
      int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int n = ::open("/dev/null", O_RDONLY);
      ::dup2(n, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      for (const std::string& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // also here: no race with a kill
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // True while the child has not ended (it stays to be reaped by wait()).
  bool running() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }
  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  // Waits up to `seconds`; kills the child after that (code -1).
  Result wait(double seconds = 60) {
    Result r;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
      pid_t w = ::waitpid(pid_, &status, WNOHANG);
      if (w == pid_) break;
      if (std::chrono::steady_clock::now() > until) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        done_ = true;
        r.out = out();
        r.err = err() + "\n(killed: did not end in time)";
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done_ = true;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = out();
    r.err = err();
    return r;
  }
  // Polls `file` until it contains `text` (true) or `seconds` pass.
  static bool wait_for_text(const std::string& file, const std::string& text, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (slurp(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  const std::string& err_path() const { return err_; }
  const std::string& out_path() const { return out_; }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  std::string out_, err_;
};

inline Result run(const std::vector<std::string>& argv, const std::string& dir, double seconds = 60,
                  const std::vector<std::string>& env = {}) {
  Child c(argv, dir, "run", env);
  return c.wait(seconds);
}

// s3cev40-sim with `args`, headless on the probe image unless args say otherwise.
inline std::vector<std::string> sim_args(std::vector<std::string> args, bool probe = true) {
  std::vector<std::string> a{SIM_PROGRAM, "--headless", "--quiet"};
  a.insert(a.end(), args.begin(), args.end());
  if (probe) a.push_back(PROBE_ELF);
  return a;
}

inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A free TCP port on 127.0.0.1 (bound and released).
inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

}  // namespace fetest
