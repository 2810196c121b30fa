#pragma once

#include "app/toolkit/controls.h"
#include "app/toolkit/form.h"
#include "app/toolkit/menus.h"
#include "app/toolkit/open_dialog.h"
#include "app/toolkit/timer.h"
#include "compare/compare_engine.h"

// Compares two files byte by byte.
class TFileCompareForm : public TForm {
 public:
  explicit TFileCompareForm(TForm* owner);

  // Takes the two files, as if chosen in the dialog.
  void ChooseFiles(const std::string& path1, const std::string& path2);

  TButton* StartButton;
  TMainMenu* MainMenu1;
  TMenuItem* MenuFile;
  TMenuItem* MenuOpenFile1;
  TMenuItem* MenuOpenFile2;
  TMenuItem* MenuExit;
  TOpenDialog OpenDialog1;
  TButton* CloseButton;
  TLabel* Label1;
  TLabel* Label2;
  TEdit* EditFile1;
  TEdit* EditFile2;
  TTimer Timer1;
  CompareState State;

 private:
  void MenuExitClick();
  void MenuOpenFile1Click();
  void MenuOpenFile2Click();
  void FormCreate();
  void StartButtonClick();
  void CloseButtonClick();
  void ListFile1Click();
  void ListFile2Click();
  void Timer1Timer();
};
