#include "join.h"

TJoinForm::TJoinForm(TForm* owner) : TForm(owner) {
  SetCaption("Join");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(593, 312);
  SetColor(Colors::Blue);
  SetFont({"MS Sans Serif", 11});
}
