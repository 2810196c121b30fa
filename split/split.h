#pragma once

#include "app/toolkit/controls.h"
#include "app/toolkit/form.h"
#include "app/toolkit/open_dialog.h"
#include "app/toolkit/timer.h"
#include "split/split_engine.h"

// Cuts a file into numbered pieces: a press on the file label chooses the
// source, Start checks the size and runs the split at the timer's next tick.
class TSplitForm : public TForm {
 public:
  explicit TSplitForm(TForm* owner);

  // Takes path as the source, as if chosen in the dialog.
  void ChooseFile(const std::string& path);

  TOpenDialog OpenDialog1;
  TPanel* Panel1;
  TLabel* Title;
  TEdit* SplitFileSizeEdit;
  TLabel* Label1;
  TButton* StartButton;
  TButton* CloseButton;
  TLabel* FileToSplitLabel;
  TLabel* Label3;
  TTimer Timer1;

  SplitState State;

 private:
  void FormCreate();
  void StartButtonClick();
  void HideButtonClick();
  void FileToSplitLabelMouseDown();
  void Timer1Timer();
};
