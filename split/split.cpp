#include "split.h"

TSplitForm::TSplitForm(TForm* owner) : TForm(owner) {
  SetCaption("Split");
  SetBorderStyle(TBorderStyle::Single);
  SetClientSize(509, 314);
  SetColor(Colors::Olive);
  SetFont({"MS Sans Serif", 11});
}
