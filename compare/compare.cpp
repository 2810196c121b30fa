#include "compare.h"

TFileCompareForm::TFileCompareForm(TForm* owner) : TForm(owner) {
  SetCaption("File Compare");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(531, 225);
  SetColor(Colors::Red);
  SetFont({"MS Sans Serif", 11});

  MainMenu1 = new TMainMenu(this);
  MenuFile = new TMenuItem(MainMenu1, "File");
  MenuOpenFile1 = new TMenuItem(MenuFile, "Open File &1");
  MenuOpenFile2 = new TMenuItem(MenuFile, "Open File &2");
  MenuExit = new TMenuItem(MenuFile, "E&xit");
}
