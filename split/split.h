#pragma once

#include "toolkit.h"

// Cuts a file into numbered pieces.
class TSplitForm : public TForm {
 public:
  explicit TSplitForm(TForm* owner);
};
