#pragma once

#include "app/toolkit/controls.h"
#include "app/toolkit/form.h"
#include "app/toolkit/open_dialog.h"
#include "app/toolkit/timer.h"
#include "join/join_engine.h"

// Rebuilds a file from its pieces: a press on the first edit chooses the
// first piece, Start runs the join at the timer's next tick.
class TJoinForm : public TForm {
 public:
  explicit TJoinForm(TForm* owner);

  // Takes piecePath, a first piece's name (IsFirstPieceName), as if chosen
  // in the dialog.
  void ChooseFile(const std::string& piecePath);

  TEdit* FileToJoinEdit;
  TEdit* FileToRestoreEdit;
  TLabel* Label1;
  TLabel* Label2;
  TButton* StartButton;
  TOpenDialog OpenDialog1;
  TLabel* Label3;
  TButton* CloseButton;
  TTimer Timer1;

  JoinState State;

 private:
  void FormCreate();
  void StartButtonClick();
  void FileToRestoreEditMouseDown();
  void FileToJoinEditMouseDown();
  void CloseButtonClick();
  void Timer1Timer();
};
