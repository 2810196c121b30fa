/*
 * Declares the window that lets a person choose a file and see its checksum; the controls and
 * State are public, so tests can press buttons and read captions directly.
 */
#pragma once

#include "app/toolkit/controls.h"
#include "app/toolkit/form.h"
#include "app/toolkit/open_dialog.h"
#include "checksum/checksum_engine.h"

// Computes the checksum of one file.
class TChecksumForm : public TForm {
 public:
  explicit TChecksumForm(TForm* owner);

  TLabel* Label1;
  TLabel* FileNameLabel;
  TLabel* ChecksumLabel;
  TLabel* Label2;
  TButton* StartButton;
  TButton* CloseButton;
  TOpenDialog OpenDialog1;
  ChecksumState State;

 private:
  void CloseButtonClick();
  void FileNameLabelMouseDown();
  void FormCreate();
  void StartButtonClick();
  void GenerateChecksum();
};
