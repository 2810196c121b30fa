#include "Checksum.h"

TChecksumForm::TChecksumForm(TForm* owner) : TForm(owner) {
  SetCaption("Checksum");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(549, 212);
  SetColor(Colors::Green);
  SetFont({"MS Sans Serif", 11});
}
