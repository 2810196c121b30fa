#include "compare/compare.h"

#include <algorithm>

#include "app/toolkit/blocking_run.h"
#include "app/toolkit/boxes.h"

namespace {

const TFont ButtonFont{"MS Sans Serif", 24, FontStyle::Regular, Colors::Black};

TLabel* MakeLabel(TForm* form, int top, int width, const char* caption) {
  auto* label = new TLabel(form);
  label->SetCaption(caption);
  // These labels size themselves to their caption, and the stand-in font is
  // wider than the design's: the width follows the text.
  label->SetBounds(40, top, std::max(width, label->sizeHint().width()), 13);
  return label;
}

TEdit* MakeFileEdit(TForm* form, int top, int tabOrder, const char* name, const char* description,
                    THandler onClick) {
  auto* edit = new TEdit(form);
  edit->SetBounds(88, top, 425, 25);
  edit->SetColor(Colors::White);
  edit->SetText("unknown");
  edit->SetTabOrder(tabOrder);
  edit->ShowFile();
  edit->OnClick = std::move(onClick);
  edit->Describe(name, description);
  return edit;
}

// Takes chosenPath as one of the two files.
void TakeFile(const std::string& chosenPath, std::string& path, TEdit& edit, bool& chosen) {
  path = chosenPath;
  edit.SetPath(path);
  chosen = true;
}

// Runs the dialog and, when a file is confirmed, takes it as one of the two.
void ChooseFile(TOpenDialog& dialog, std::string& path, TEdit& edit, bool& chosen) {
  if (dialog.Execute()) {
    TakeFile(dialog.FileName, path, edit, chosen);
  }
}

}  // namespace

TFileCompareForm::TFileCompareForm(TForm* owner) : TForm(owner) {
  SetCaption("File Compare");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(531, 225);
  SetColor(Colors::Red);
  SetFont({"MS Sans Serif", 11});
  OnCreate = [this] { FormCreate(); };

  StartButton = PlaceButton(this, {88, 144, 177, 41, "&Start", ButtonFont, 0},
                            [this] { StartButtonClick(); });
  StartButton->Describe("", "Compares the two files byte by byte");

  MainMenu1 = new TMainMenu(this);
  MenuFile = new TMenuItem(MainMenu1, "File");
  MenuOpenFile1 = new TMenuItem(MenuFile, "Open File &1");
  MenuOpenFile1->OnClick = [this] { MenuOpenFile1Click(); };
  MenuOpenFile2 = new TMenuItem(MenuFile, "Open File &2");
  MenuOpenFile2->OnClick = [this] { MenuOpenFile2Click(); };
  MenuExit = new TMenuItem(MenuFile, "E&xit");
  MenuExit->OnClick = [this] { MenuExitClick(); };

  OpenDialog1.Filter = "All files|*.*";

  CloseButton = PlaceButton(this, {336, 144, 179, 41, "&Close", ButtonFont, 1},
                            [this] { CloseButtonClick(); });
  CloseButton->Describe("", "Closes the window");

  Label1 = MakeLabel(this, 40, 25, "File1:");
  Label2 = MakeLabel(this, 88, 28, "File 2:");
  EditFile1 = MakeFileEdit(this, 35, 2, "File 1",
                           "The first file; a click, Ctrl+O or the File menu chooses it",
                           [this] { ListFile1Click(); });
  EditFile2 = MakeFileEdit(this, 84, 3, "File 2",
                           "The second file; a click, Ctrl+O here or the File menu chooses it",
                           [this] { ListFile2Click(); });

  // The key of the other windows' file choice: for the field that has the
  // keyboard, else for the first.
  AddShortcut(QKeySequence::Open, [this] {
    if (EditFile2->hasFocus()) {
      MenuOpenFile2Click();
    } else {
      MenuOpenFile1Click();
    }
  });

  Timer1.OnTimer = [this] { Timer1Timer(); };
}

void TFileCompareForm::MenuExitClick() {
  Close();
}

void TFileCompareForm::MenuOpenFile1Click() {
  ChooseFile(OpenDialog1, State.File1Path, *EditFile1, State.File1Chosen);
}

void TFileCompareForm::MenuOpenFile2Click() {
  ChooseFile(OpenDialog1, State.File2Path, *EditFile2, State.File2Chosen);
}

void TFileCompareForm::ChooseFiles(const std::string& path1, const std::string& path2) {
  TakeFile(path1, State.File1Path, *EditFile1, State.File1Chosen);
  TakeFile(path2, State.File2Path, *EditFile2, State.File2Chosen);
  // The dialog then opens beside the second.
  OpenDialog1.FileName = path2;
}

void TFileCompareForm::FormCreate() {
  State.File1Chosen = false;
  State.File2Chosen = false;
  Timer1.SetEnabled(false);
}

void TFileCompareForm::StartButtonClick() {
  if (!State.File1Chosen || !State.File2Chosen) {
    ShowNotice("One or more files are unknown");
    return;
  }
  StartButton->SetCaption("Working");
  Timer1.SetEnabled(true);
}

void TFileCompareForm::CloseButtonClick() {
  Close();
}

void TFileCompareForm::ListFile1Click() {
  MenuOpenFile1Click();
}

void TFileCompareForm::ListFile2Click() {
  MenuOpenFile2Click();
}

void TFileCompareForm::Timer1Timer() {
  Timer1.SetEnabled(false);
  const std::optional<std::int64_t> result = RunBlockingTheWindows(
      [this](ProgressHook progress) {
        return CompareFiles(State, {.Progress = std::move(progress)});
      },
      [this] { StartButton->SetCaption("Start"); });
  StartButton->SetCaption("Start");
  if (result) {
    ShowNotice(CompareOutcomeText(*result));
  }
}
