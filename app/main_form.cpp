#include "main_form.h"

#include "messages.h"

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

TButton* MakeButton(TForm* form, int left, int top, const char* caption, int tabOrder,
                    THandler onClick) {
  auto* button = new TButton(form);
  button->SetBounds(left, top, 249, 65);
  button->SetCaption(caption);
  button->SetFont(ButtonFont);
  button->SetTabOrder(tabOrder);
  button->OnClick = std::move(onClick);
  return button;
}

}  // namespace

TMainForm::TMainForm(TForm* owner) : TForm(owner) {
  SetCaption("Partitor: Main");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(528, 358);
  SetColor(Colors::Teal);
  SetFont({"MS Sans Serif", 11});
  OnCreate = [this] { FormCreate(); };
  OnDestroy = [this] { FormDestroy(); };

  SplitButton = MakeButton(this, 8, 136, "Split", 0, [this] { SplitButtonClick(); });
  JoinButton = MakeButton(this, 272, 136, "Join", 1, [this] { JoinButtonClick(); });
  CompareButton = MakeButton(this, 8, 208, "Compare", 2, [this] { CompareButtonClick(); });
  ExitButton = MakeButton(this, 8, 280, "Exit", 3, [this] { ExitButtonClick(); });
  ChecksumButton = MakeButton(this, 272, 208, "Checksum", 4, [this] { ChecksumButtonClick(); });

  Label1 = new TLabel(this);
  Label1->SetBounds(0, 0, 528, 129);
  Label1->SetCaption("Partitor");
  Label1->SetAlignment(TAlignment::Center);
  Label1->SetColor(Colors::Teal);
  Label1->SetFont({"Times New Roman", 115, FontStyle::BoldItalic, Colors::White});

  AboutButton = MakeButton(this, 272, 280, "Help", 5, [this] { AboutButtonClick(); });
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
