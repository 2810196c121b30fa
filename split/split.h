#pragma once

#include "split_engine.h"
#include "toolkit.h"

// Cuts a file into numbered pieces: a press on the file label chooses the
// source, Start checks the size and runs the split at the timer's next tick.
class TSplitForm : public TForm {
 public:
  explicit TSplitForm(TForm* owner);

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
