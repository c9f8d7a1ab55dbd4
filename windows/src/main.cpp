// The program's entry point.
#include "log.h"

int main(int, char**) {
  quillmere::log::setup_from_environment();
  return 0;
}
