// The program's entry: banner, configuration, and the run.
#ifndef VESKA_RUN_RUN_H_
#define VESKA_RUN_RUN_H_

namespace veska::run {

inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 2;

// Runs the program for `argv` and returns the exit status; fatal errors end
// the process with status 1 instead.
int run(int argc, char** argv);

}  // namespace veska::run
#endif  // VESKA_RUN_RUN_H_
