#pragma once

#include "app/toolkit/controls.h"
#include "app/toolkit/form.h"

// Shows the help file, read once when the window is created.
class THelpForm : public TForm {
 public:
  explicit THelpForm(TForm* owner);

  TMemo* HelpTextMemo;

 private:
  void FormCreate();
};
