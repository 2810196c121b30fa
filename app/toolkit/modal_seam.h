#pragma once

#include <optional>
#include <string>

class QWidget;
class TOpenDialog;

// The three modal interactions. The default answers with the real boxes and
// the real file dialog, each belonging to the active window, which is active
// again when it closes; tests install one that answers from a script.
class ModalSeam {
 public:
  virtual ~ModalSeam() = default;
  virtual void ShowNoticeBox(const std::string& caption, const std::string& text) = 0;
  virtual void ShowFailureBox(const std::string& caption, const std::string& text) = 0;
  // The confirmed full path, or nothing when the user cancelled.
  virtual std::optional<std::string> RunOpenDialog(const TOpenDialog& dialog) = 0;
};

// The seam in force: the one last installed, else the real boxes.
ModalSeam& CurrentSeam();
// Installs seam (nullptr: the real boxes again) and returns the one it replaces.
ModalSeam* InstallSeam(ModalSeam* seam);

// The window the program showed last: a box belongs to it while no window
// is active yet (the window system answers later).
void NoteShownWindow(QWidget* window);
