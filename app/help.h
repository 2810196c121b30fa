#pragma once

#include <string>

#include "app/toolkit/controls.h"
#include "app/toolkit/form.h"

// Shows the help file, read once when the window is created.
class THelpForm : public TForm {
 public:
  explicit THelpForm(TForm* owner);

  // The running program's directory, where the help file is looked for
  // before the current directory (FindHelpFile); the program's entry sets
  // it. Left empty, as in the window tests, only the current directory is.
  static std::string ProgramDirectory;

  TMemo* HelpTextMemo;

 private:
  void FormCreate();
};
