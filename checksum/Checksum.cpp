#include "checksum/Checksum.h"

#include "app/toolkit/application.h"
#include "app/toolkit/blocking_run.h"
#include "app/toolkit/boxes.h"

namespace {

const TFont TitleFont{"MS Sans Serif", 13, FontStyle::Bold, Colors::White};
const TFont ButtonFont{"MS Sans Serif", 24, FontStyle::Regular, Colors::Black};

TLabel* MakeTitle(TForm* form, int top, int width, const char* caption) {
  auto* label = new TLabel(form);
  label->SetBounds(24, top, width, 16);
  label->SetCaption(caption);
  label->SetFont(TitleFont);
  return label;
}

TLabel* MakeValue(TForm* form, int top, int width) {
  auto* label = new TLabel(form);
  label->SetBounds(112, top, width, 23);
  label->SetColor(Colors::White);
  label->SetCaption("unknown");
  return label;
}

}  // namespace

TChecksumForm::TChecksumForm(TForm* owner) : TForm(owner) {
  SetCaption("Checksum");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(549, 212);
  SetColor(Colors::Green);
  SetFont({"MS Sans Serif", 11});
  OnCreate = [this] { FormCreate(); };

  Label1 = MakeTitle(this, 40, 72, "FileName:");
  FileNameLabel = MakeValue(this, 42, 417);
  FileNameLabel->ShowFileName();
  FileNameLabel->Describe("File name", NoFileChosen);
  FileNameLabel->OnMouseDown = [this] { FileNameLabelMouseDown(); };
  ChecksumLabel = MakeValue(this, 90, 121);
  ChecksumLabel->Describe("Checksum", "");
  ChecksumLabel->ShowValue();
  Label2 = MakeTitle(this, 88, 76, "Checksum:");
  StartButton = PlaceButton(this, {112, 136, 185, 41, "Start", ButtonFont, 0},
                            [this] { StartButtonClick(); });
  StartButton->Describe("", "Computes the checksum of the file");
  CloseButton = PlaceButton(this, {344, 136, 185, 41, "&Close", ButtonFont, 1},
                            [this] { CloseButtonClick(); });
  CloseButton->Describe("", "Closes the window");

  OpenDialog1.Filter =
      "All files|*.*|Text files|*.txt; *.doc; *.rtf|Archives|*.zip; *.arc; *.lha; "
      "*.arj|Applications|*.exe; *.com; *.dll";

  // The key for the file, beside the mouse press that the label takes.
  AddShortcut(QKeySequence::Open, [this] { FileNameLabelMouseDown(); });
}

void TChecksumForm::CloseButtonClick() {
  Close();
}

void TChecksumForm::FileNameLabelMouseDown() {
  if (!OpenDialog1.Execute()) {
    return;
  }
  State.FileChosen = true;
  ChecksumLabel->SetCaption("unknown");
  State.FilePath = OpenDialog1.FileName;
  FileNameLabel->SetCaption(State.FilePath);
  FileNameLabel->SetPath(State.FilePath);
}

void TChecksumForm::FormCreate() {
  State.FileChosen = false;
  ChecksumLabel->SetCaption("0");
}

void TChecksumForm::StartButtonClick() {
  if (!State.FileChosen) {
    ShowNotice("No file has been specified");
    return;
  }
  StartButton->SetCaption("Working");
  // Paints the new caption before the computation blocks the window.
  Application->ProcessMessages();
  GenerateChecksum();
}

void TChecksumForm::GenerateChecksum() {
  const std::optional<std::uint32_t> sum = RunBlockingTheWindows(
      [this](ProgressHook progress) {
        return ComputeChecksum(State, {.Progress = std::move(progress)});
      },
      [this] { StartButton->SetCaption("Start"); });
  if (!sum) {
    return;
  }
  ChecksumLabel->SetCaption(std::to_string(*sum));
  StartButton->SetCaption("Ready");
  ShowNotice("Checksum ready");
  StartButton->SetCaption("Start");
}
