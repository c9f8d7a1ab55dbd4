#pragma once
// The reference the clock's figures are measured against: one render of the
// built-in face by `rsvg-convert` at 1920 x 1080, timed as a whole process
// (start-up, parse, render and PNG writing), as a user would run it.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "assets.h"

namespace quillmere::bench {

// The wall time in milliseconds; a negative value when it cannot be run.
inline double rsvg_convert_ms() {
  char path[] = "/tmp/quillmere_bench_face_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out << quillmere::assets::find("face.svg").value_or("");
  }
  const std::string picture = std::string(path) + ".png";  // it writes regular files only
  const std::string command = "rsvg-convert -w 1920 -h 1080 -a -o " + picture + " " + path;
  const auto began = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto took = std::chrono::steady_clock::now() - began;
  std::remove(path);
  std::remove(picture.c_str());
  return status == 0 ? std::chrono::duration<double, std::milli>(took).count() : -1;
}

}  // namespace quillmere::bench
