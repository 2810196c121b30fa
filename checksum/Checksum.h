#pragma once

#include "toolkit.h"

// Computes the checksum of one file.
class TChecksumForm : public TForm {
 public:
  explicit TChecksumForm(TForm* owner);
};
