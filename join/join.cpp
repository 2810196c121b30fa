#include "join/join.h"

#include "app/toolkit/blocking_run.h"
#include "app/toolkit/boxes.h"
#include "app/toolkit/text.h"

namespace {

constexpr int TickMilliseconds = 100;
constexpr char StartCaption[] = "Start";

const TFont CaptionFont{"MS Sans Serif", 13, FontStyle::Bold, Colors::Aqua};
const TFont ButtonFont{"MS Sans Serif", 19, FontStyle::Regular, Colors::Black};

}  // namespace

TJoinForm::TJoinForm(TForm* owner) : TForm(owner) {
  SetCaption("Join");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(593, 312);
  SetColor(Colors::Blue);
  SetFont({"MS Sans Serif", 11});
  OnCreate = [this] { FormCreate(); };

  // An edit has the system's window colour, not its window's.
  FileToJoinEdit = new TEdit(this);
  FileToJoinEdit->SetBounds(136, 123, 425, 25);
  FileToJoinEdit->SetColor(Colors::White);
  FileToJoinEdit->SetText("unknown");
  FileToJoinEdit->SetTabOrder(0);
  FileToJoinEdit->ShowFile();
  FileToJoinEdit->OnMouseDown = [this] { FileToJoinEditMouseDown(); };
  FileToJoinEdit->Describe("Files to join",
                           "The first piece, a name ending in .001; a click or Ctrl+O chooses it");

  FileToRestoreEdit = new TEdit(this);
  FileToRestoreEdit->SetBounds(136, 163, 425, 25);
  FileToRestoreEdit->SetColor(Colors::White);
  FileToRestoreEdit->SetText("unknown");
  FileToRestoreEdit->SetTabOrder(1);
  FileToRestoreEdit->ShowFile();
  FileToRestoreEdit->OnMouseDown = [this] { FileToRestoreEditMouseDown(); };
  FileToRestoreEdit->Describe("File to restore", "The file that the pieces are joined into");

  Label1 = new TLabel(this);
  Label1->SetBounds(24, 124, 85, 16);
  Label1->SetCaption("Files to join:");
  Label1->SetColor(Colors::Blue);
  Label1->SetFont(CaptionFont);

  Label2 = new TLabel(this);
  Label2->SetBounds(24, 164, 101, 16);
  Label2->SetCaption("File to restore:");
  Label2->SetFont(CaptionFont);

  StartButton = PlaceButton(this, {80, 216, 185, 49, "&Start Joining", ButtonFont, 2},
                            [this] { StartButtonClick(); });
  StartButton->Describe("", "Joins the pieces into the file to restore");

  OpenDialog1.Filter = "001 split files|*.001";

  Label3 = new TLabel(this);
  Label3->SetBounds(0, 0, 593, 108);
  Label3->SetAlignment(TAlignment::Center);
  Label3->SetCaption("File Joiner");
  Label3->SetColor(Colors::Blue);
  Label3->SetFont({"Times New Roman", 96, FontStyle::BoldItalic, Colors::Aqua});

  CloseButton = PlaceButton(this, {344, 216, 177, 49, "&Close", ButtonFont, 3},
                            [this] { CloseButtonClick(); });
  CloseButton->Describe("", "Closes the window");

  Timer1.SetInterval(TickMilliseconds);
  Timer1.OnTimer = [this] { Timer1Timer(); };

  // The key for the first piece, beside the mouse press that the edit takes.
  AddShortcut(QKeySequence::Open, [this] { FileToJoinEditMouseDown(); });
}

void TJoinForm::FormCreate() {
  State.FileChosen = false;
  Timer1.SetEnabled(false);
  StartButton->SetCaption(StartCaption);
}

void TJoinForm::StartButtonClick() {
  if (!State.FileChosen) {
    ShowNotice("You must specify which files to join");
    return;
  }
  StartButton->SetCaption("Working...");
  Timer1.SetEnabled(true);
}

void TJoinForm::FileToRestoreEditMouseDown() {
  StartButton->SetFocus();
}

void TJoinForm::FileToJoinEditMouseDown() {
  StartButton->SetFocus();
  if (!OpenDialog1.Execute()) {
    return;
  }
  if (!IsFirstPieceName(OpenDialog1.FileName)) {
    ShowNotice("invalid split sourcefile name");
    Close();
    return;
  }
  ChooseFile(OpenDialog1.FileName);
}

void TJoinForm::ChooseFile(const std::string& piecePath) {
  // The dialog then opens beside it.
  OpenDialog1.FileName = piecePath;
  ChooseFirstPiece(State, piecePath);
  FileToJoinEdit->SetPath(State.PiecePath);
  FileToRestoreEdit->SetPath(State.TargetPath);
}

void TJoinForm::CloseButtonClick() {
  Close();
}

void TJoinForm::Timer1Timer() {
  Timer1.SetEnabled(false);
  const std::optional<RunOutcome> outcome = RunBlockingTheWindows(
      [this](ProgressHook progress) {
        return JoinFiles(State,
                         {.ShowNotice = ShowNotice,
                          .SetFirstPieceText =
                              [this](const std::string& text) { FileToJoinEdit->SetPath(text); },
                          .Progress = std::move(progress)});
      },
      [this] { StartButton->SetCaption(StartCaption); });
  // The name written: ".YYY" or ".ZZZ" where ".xxx" was taken.
  if (outcome && outcome != RunOutcome::Refused) {
    FileToRestoreEdit->SetPath(State.TargetPath);
  }
  // After a short or stopped run the window has told why; it is no success.
  if (outcome == RunOutcome::Completed) {
    StartButton->SetCaption("Ready");
    ShowNotice("Joining Completed\r" + FromQt(ShownName(State.TargetPath)) +
               (State.RepairText.empty() ? "" : "\r" + FromQt(ShownName(State.RepairText))));
  }
  StartButton->SetCaption(StartCaption);
}
