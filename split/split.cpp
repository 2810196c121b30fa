#include "split/split.h"

#include "app/toolkit/blocking_run.h"
#include "app/toolkit/boxes.h"
#include "app/toolkit/text_to_integer.h"
#include "fileio/path_names.h"

namespace {

constexpr std::int32_t SmallestSplitFileSize = 1;
constexpr std::int32_t LargestSplitFileSize = 10000;
constexpr std::uint32_t StartSplitFileSize = 1400;
constexpr int TickMilliseconds = 100;
constexpr char StartCaption[] = "Start";

const TFont FieldFont{"MS Sans Serif", 13, FontStyle::Bold, Colors::Black};
const TFont CaptionFont{"MS Sans Serif", 13, FontStyle::Bold, Colors::White};
const TFont ButtonFont{"MS Sans Serif", 19, FontStyle::Regular, Colors::Black};

}  // namespace

TSplitForm::TSplitForm(TForm* owner) : TForm(owner) {
  SetCaption("Split");
  SetBorderStyle(TBorderStyle::Single);
  SetClientSize(509, 314);
  SetColor(Colors::Olive);
  SetFont({"MS Sans Serif", 11});
  OnCreate = [this] { FormCreate(); };

  OpenDialog1.Filter =
      "All files| *.*|Applications|*.exe; *.com; *.dll|Text files|*.txt; *.doc; "
      "*.rtf|Archives|*.zip; *.arj; *.lha; *.arc";

  Panel1 = new TPanel(this);
  Panel1->SetBounds(0, 0, 509, 314);
  Panel1->SetCaption("Panel1");
  Panel1->SetColor(Colors::Black);
  Panel1->SetTabOrder(0);

  Title = new TLabel(Panel1);
  Title->SetBounds(0, 0, 507, 312);
  Title->SetAlignment(TAlignment::Center);
  Title->SetCaption("File Splitter");
  Title->SetColor(Colors::Black);
  Title->SetFont({"Times New Roman", 96, FontStyle::BoldItalic, Colors::Green});

  SplitFileSizeEdit = new TEdit(Panel1);
  SplitFileSizeEdit->SetBounds(416, 120, 73, 25);
  // An edit has the system's window colour, not its panel's.
  SplitFileSizeEdit->SetColor(Colors::White);
  // The window draws its controls flat.
  SplitFileSizeEdit->SetFlat();
  SplitFileSizeEdit->SetFont(FieldFont);
  SplitFileSizeEdit->SetTabOrder(0);
  SplitFileSizeEdit->Describe("Split file size (Kb)",
                              "The size of each piece in kilobytes, from 1 to 10000");

  Label1 = new TLabel(Panel1);
  Label1->SetBounds(280, 120, 125, 16);
  Label1->SetCaption("Split file size (Kb):");
  Label1->SetFont(CaptionFont);

  StartButton = PlaceButton(Panel1, {24, 216, 217, 57, "&Start splitting", ButtonFont, 1},
                            [this] { StartButtonClick(); });
  StartButton->Describe("", "Splits the file into pieces of the size given");

  CloseButton = PlaceButton(Panel1, {272, 216, 209, 57, "&Close", ButtonFont, 2},
                            [this] { HideButtonClick(); });
  CloseButton->Describe("", "Closes the window");

  FileToSplitLabel = new TLabel(Panel1);
  FileToSplitLabel->SetBounds(120, 167, 369, 25);
  FileToSplitLabel->ShowFileName();
  FileToSplitLabel->SetCaption("unknown");
  FileToSplitLabel->Describe("File to split", NoFileChosen);
  FileToSplitLabel->SetColor(Colors::White);
  FileToSplitLabel->SetFont(FieldFont);
  FileToSplitLabel->OnMouseDown = [this] { FileToSplitLabelMouseDown(); };

  Label3 = new TLabel(Panel1);
  Label3->SetBounds(24, 166, 81, 16);
  Label3->SetCaption("File to split:");
  Label3->SetFont(CaptionFont);

  Timer1.SetInterval(TickMilliseconds);
  Timer1.OnTimer = [this] { Timer1Timer(); };

  // The key for the file, beside the mouse press that the label takes.
  AddShortcut(QKeySequence::Open, [this] { FileToSplitLabelMouseDown(); });
}

void TSplitForm::FormCreate() {
  State.FileChosen = false;
  State.SplitFileSize = StartSplitFileSize;
  State.LargestSplitFileSize = LargestSplitFileSize;
  SplitFileSizeEdit->SetText(std::to_string(State.SplitFileSize));
  Timer1.SetEnabled(false);
  StartButton->SetCaption(StartCaption);
}

void TSplitForm::FileToSplitLabelMouseDown() {
  if (OpenDialog1.Execute()) {
    ChooseFile(OpenDialog1.FileName);
  }
}

void TSplitForm::ChooseFile(const std::string& path) {
  // The dialog then opens beside it.
  OpenDialog1.FileName = path;
  State.FileChosen = true;
  State.SourcePath = path;
  FileToSplitLabel->SetCaption(FileNameOf(State.SourcePath));
  FileToSplitLabel->SetPath(State.SourcePath);
}

void TSplitForm::StartButtonClick() {
  const std::int32_t size = TextToInteger(SplitFileSizeEdit->Text());
  if (size < SmallestSplitFileSize || size > LargestSplitFileSize) {
    ShowNotice("invalid SplitFileSize");
    return;
  }
  State.SplitFileSize = static_cast<std::uint32_t>(size);
  if (!State.FileChosen) {
    ShowNotice("no sourcefile has been specified");
    return;
  }
  StartButton->SetCaption("Working...");
  Timer1.SetEnabled(true);
}

void TSplitForm::Timer1Timer() {
  Timer1.SetEnabled(false);
  const std::optional<RunOutcome> outcome = RunBlockingTheWindows(
      [this](ProgressHook progress) {
        return SplitFile(State, {.ShowNotice = ShowNotice, .Progress = std::move(progress)});
      },
      [this] { StartButton->SetCaption(StartCaption); });
  // After a short, refused or stopped run the window has told why; it is no
  // success.
  if (outcome == RunOutcome::Completed) {
    StartButton->SetCaption("Ready");
    ShowNotice("Splitting Completed");
  }
  StartButton->SetCaption(StartCaption);
}

void TSplitForm::HideButtonClick() {
  Close();
}
