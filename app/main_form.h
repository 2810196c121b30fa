#pragma once

#include <string>
#include <vector>

#include "app/help.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/form.h"
#include "checksum/Checksum.h"
#include "compare/compare.h"
#include "join/join.h"
#include "split/split.h"

// The start-up banner: 18 lines, each ended by a single carriage return.
extern const char* const StartUpBanner;

// The main window: it creates the five tool windows at start-up, shows them
// from its buttons and destroys them at the end.
class TMainForm : public TForm {
 public:
  explicit TMainForm(TForm* owner);

  // Shows the files given to the program chosen in their window: one file
  // in Split, or in Join when it is a first piece (NAME.001); two in
  // Compare. No file shows nothing; more than two throw Failure, which
  // says what the program takes.
  void ShowFiles(const std::vector<std::string>& files);

  TButton* SplitButton;
  TButton* JoinButton;
  TButton* CompareButton;
  TButton* ExitButton;
  TButton* ChecksumButton;
  TLabel* Label1;
  TButton* AboutButton;

  FormRef<TSplitForm> SplitForm;
  FormRef<TFileCompareForm> FileCompareForm;
  FormRef<TChecksumForm> ChecksumForm;
  FormRef<THelpForm> HelpForm;
  FormRef<TJoinForm> JoinForm;

 private:
  void SplitButtonClick();
  void ExitButtonClick();
  void JoinButtonClick();
  void ChecksumButtonClick();
  void CompareButtonClick();
  void AboutButtonClick();
  void FormCreate();
  void FormDestroy();
};
