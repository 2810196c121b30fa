#pragma once

#include "toolkit.h"

// Rebuilds a file from its pieces.
class TJoinForm : public TForm {
 public:
  explicit TJoinForm(TForm* owner);
};
