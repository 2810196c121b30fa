#include "app/help.h"

#include "app/help_text.h"

std::string THelpForm::ProgramDirectory;

THelpForm::THelpForm(TForm* owner) : TForm(owner) {
  SetCaption("Partitor Help");
  SetBorderStyle(TBorderStyle::Sizeable);
  // The design's 435 x 244 includes the frame.
  SetClientSize(427, 217);
  SetFont({"MS Sans Serif", 11});
  OnCreate = [this] { FormCreate(); };

  HelpTextMemo = new TMemo(this);
  HelpTextMemo->AlignToClient();
  HelpTextMemo->SetFont({"MS Sans Serif", 13, FontStyle::Regular, Colors::Black});
  HelpTextMemo->SetTabOrder(0);
  HelpTextMemo->Describe("Help text", "The text of the help file");
  HelpTextMemo->SetText("HelpTextMemo");
}

void THelpForm::FormCreate() {
  HelpTextMemo->SetText(ReadHelpText(FindHelpFile(ProgramDirectory)));
}
