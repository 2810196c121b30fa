#include "app/main_form.h"

#include "app/toolkit/boxes.h"
#include "join/join_engine.h"
#include "vocabulary/failure.h"

const char* const StartUpBanner =
    "Partitor16\r"
    "version 1.3\r"
    "\r"
    "FREEWARE\r"
    "for Windows 3.1/3.11\r"
    "\r"
    "Created  by\r"
    " The Partitor developers\r"
    " 2026, Example City\r"
    " Exampleland\r"
    "\r"
    "www:\r"
    " www.example.org\r"
    " partitor.example.net\r"
    "\r"
    "email:\r"
    " mail@example.org\r"
    " help@example.com\r";

namespace {

const TFont ButtonFont{"MS Sans Serif", 24, FontStyle::Regular, Colors::Black};

}  // namespace

TMainForm::TMainForm(TForm* owner) : TForm(owner) {
  SetCaption("Partitor: Main");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(528, 358);
  SetColor(Colors::Teal);
  SetFont({"MS Sans Serif", 11});
  OnCreate = [this] { FormCreate(); };
  OnDestroy = [this] { FormDestroy(); };

  SplitButton =
      PlaceButton(this, {8, 136, 249, 65, "Split", ButtonFont, 0}, [this] { SplitButtonClick(); });
  JoinButton =
      PlaceButton(this, {272, 136, 249, 65, "Join", ButtonFont, 1}, [this] { JoinButtonClick(); });
  CompareButton = PlaceButton(this, {8, 208, 249, 65, "Compare", ButtonFont, 2},
                              [this] { CompareButtonClick(); });
  ExitButton =
      PlaceButton(this, {8, 280, 249, 65, "Exit", ButtonFont, 3}, [this] { ExitButtonClick(); });
  ChecksumButton = PlaceButton(this, {272, 208, 249, 65, "Checksum", ButtonFont, 4},
                               [this] { ChecksumButtonClick(); });

  Label1 = new TLabel(this);
  Label1->SetBounds(0, 0, 528, 129);
  Label1->SetCaption("Partitor");
  Label1->SetAlignment(TAlignment::Center);
  Label1->SetColor(Colors::Teal);
  Label1->SetFont({"Times New Roman", 115, FontStyle::BoldItalic, Colors::White});

  AboutButton =
      PlaceButton(this, {272, 280, 249, 65, "Help", ButtonFont, 5}, [this] { AboutButtonClick(); });

  SplitButton->Describe("", "Shows the Split window, which cuts a file into pieces");
  JoinButton->Describe("", "Shows the Join window, which rebuilds a file from its pieces");
  CompareButton->Describe("", "Shows the File Compare window, which compares two files");
  ChecksumButton->Describe("", "Shows the Checksum window, which sums a file's bytes");
  AboutButton->Describe("", "Shows the help");
  ExitButton->Describe("", "Ends the program");
}

void TMainForm::SplitButtonClick() {
  SplitForm->Show();
}

void TMainForm::ExitButtonClick() {
  Close();
}

void TMainForm::JoinButtonClick() {
  JoinForm->Show();
}

void TMainForm::ChecksumButtonClick() {
  ChecksumForm->Show();
}

void TMainForm::CompareButtonClick() {
  FileCompareForm->Show();
}

void TMainForm::AboutButtonClick() {
  HelpForm->Show();
}

void TMainForm::ShowFiles(const std::vector<std::string>& files) {
  // A file manager hands over as many files as were selected.
  if (files.size() > 2) {
    throw Failure("Partitor opens one file to split or join, or two files to compare, not " +
                  std::to_string(files.size()));
  }
  if (files.size() == 2) {
    FileCompareForm->ChooseFiles(files[0], files[1]);
    FileCompareForm->Show();
  } else if (files.size() == 1 && IsFirstPieceName(files[0])) {
    JoinForm->ChooseFile(files[0]);
    JoinForm->Show();
  } else if (files.size() == 1) {
    SplitForm->ChooseFile(files[0]);
    SplitForm->Show();
  }
}

void TMainForm::FormCreate() {
  Show();
  SplitForm = CreateForm<TSplitForm>(this);
  FileCompareForm = CreateForm<TFileCompareForm>(this);
  ChecksumForm = CreateForm<TChecksumForm>(this);
  HelpForm = CreateForm<THelpForm>(this);
  JoinForm = CreateForm<TJoinForm>(this);
  ShowNotice(StartUpBanner);
}

void TMainForm::FormDestroy() {
  SplitForm.reset();
  JoinForm.reset();
  FileCompareForm.reset();
  HelpForm.reset();
  ChecksumForm.reset();
}
