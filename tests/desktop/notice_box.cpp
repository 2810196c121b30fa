// Shows one notice box with the caption and text given, built as the program
// builds its own, and returns once it is closed. The desktop run holds the
// program's boxes against these pictures, since no text can be read off a
// real X window. The caption is given, not taken from this executable's name:
// a box is as wide as its caption needs.

#include <cstdio>

#include "app/toolkit/application.h"
#include "app/toolkit/boxes.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CAPTION TEXT\n", argv[0]);
    return 2;
  }
  TApplication application;
  application.SetTitle(ApplicationTitle);
  BuildNoticeBox(argv[1], argv[2])->exec();
  return 0;
}
