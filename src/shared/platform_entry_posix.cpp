// The entry point on POSIX systems, where arguments come as bytes and are taken as UTF-8 text.
#include "shared/platform.h"

int main(int argc, char* argv[]) {
  std::vector<ProgramArgument> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back({argv[i], std::filesystem::path(argv[i])});
  }
  return ProgramMain(arguments);
}
