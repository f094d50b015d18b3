// start_probe_main.cpp - a program started by tests in place of another: writes how it was
// started (argument count, parent, session, KIT_PROBE_TAG) to the file KIT_PROBE_OUT, written
// beside and renamed so a reader sees it whole, then ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char**) {
  const char* out = std::getenv("KIT_PROBE_OUT");
  if (out == nullptr) return 1;
  const char* tag = std::getenv("KIT_PROBE_TAG");
  std::string temp = std::string(out) + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "argc=%d\nppid=%d\nsid=%d\ntag=%s\n", argc, static_cast<int>(::getppid()),
               static_cast<int>(::getsid(0)), tag ? tag : "");
  std::fclose(f);
  return std::rename(temp.c_str(), out) == 0 ? 0 : 1;
}
