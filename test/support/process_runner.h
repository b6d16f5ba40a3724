// Runs other programs for the tests and their tools, in one way: a program with its arguments,
// an optional standard input, environment and working directory; its output captured, left on
// ours, or shown on a new terminal of its own; a time limit after which it is killed; its exit
// status and what it cost. POSIX only.
//
// A caller may rely on: no call waiting past the run's limit (or a shorter one it gives); a run
// at its limit killed with its process group, when it has one of its own; no child outliving its
// Process (the destructor kills and reaps one still running); nothing thrown but std::bad_alloc
// (a program that cannot start ends with status 127).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProcessOptions {
  enum class Console {
    kCaptured,   // standard input `input` (or /dev/null), output read by us, errors ours
    kInherited,  // standard input, output and error ours
    kTerminal,   // all three a new pseudo-terminal, whose other end is ours; a session of its own
  };
  Console console = Console::kCaptured;
  std::string input;             // kCaptured: its standard input's bytes
  bool errorsToOutput = false;   // kCaptured: its standard error joins its output, as 2>&1
  std::string directory;         // where it starts; empty: our working directory
  std::vector<std::string> env;  // NAME=value, each set over our environment
  bool ownProcessGroup = false;  // a process group of its own, as a shell's job
  // Zero: no limit, for a tool a person runs and can interrupt; a test always gives one.
  std::chrono::milliseconds limit = std::chrono::minutes(2);
};

struct ProcessResult {
  int status = -1;         // exit status, or 128 + the signal that ended it
  bool timedOut = false;   // killed at the limit
  std::string output;      // every byte read from it (kCaptured, kTerminal)
  double wallSeconds = 0;  // from its start to its end
  double cpuSeconds = 0;   // user and system, its own and its waited-for children's
  long peakKilobytes = 0;  // the largest resident set among them
};

// One running program. argv[0] is a path, or a name looked up in $PATH.
class Process {
 public:
  explicit Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Everything read from it so far.
  const std::string& output() const { return output_; }

  // Reads what it writes for up to `wait`; false once its output has ended (or it has none) or
  // its limit has passed.
  bool ReadSome(std::chrono::milliseconds wait);
  // Reads until `want` has appeared, its output has ended, or `wait` has passed; returns
  // output().
  const std::string& ReadUntil(const std::string& want, std::chrono::milliseconds wait);
  // Types on its terminal (kTerminal); whether every byte was taken.
  bool Write(const std::string& bytes);
  // Closes our end of its output, as `| head` does once it has read enough.
  void CloseOutput();
  // Sends `signal` to it alone, or to its whole process group (its own, or its session's).
  void Signal(int signal);
  void SignalGroup(int signal);
  // Whether it has ended; never waits.
  bool Ended();

  // Reads its output to the end, then waits for it to end, up to its limit (or `within`, when
  // shorter), killing it there.
  ProcessResult Wait();
  ProcessResult Wait(std::chrono::milliseconds within);

 private:
  bool Reap(int flags);
  void Kill();
  std::chrono::steady_clock::time_point Deadline(std::chrono::milliseconds within) const;

  ProcessOptions options_;
  pid_t pid_ = -1;
  int output_fd_ = -1;  // the pipe's end we read, or the terminal's
  int input_fd_ = -1;   // the pipe's end we write the input to, until it is all written
  int pidfd_ = -1;      // readable once it has ended, where the kernel gives one
  std::size_t input_written_ = 0;
  std::string output_;
  std::chrono::steady_clock::time_point started_;
  bool reaped_ = false;
  ProcessResult result_;
};

// Starts the program, reads all its output and waits for it to end (within the limit).
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
