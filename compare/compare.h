#pragma once

#include "toolkit.h"

// Compares two files byte by byte.
class TFileCompareForm : public TForm {
 public:
  explicit TFileCompareForm(TForm* owner);

  TMainMenu* MainMenu1;
  TMenuItem* MenuFile;
  TMenuItem* MenuOpenFile1;
  TMenuItem* MenuOpenFile2;
  TMenuItem* MenuExit;
};
