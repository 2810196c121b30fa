#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/toolkit/modal_seam.h"
#include "app/toolkit/open_dialog.h"

// The control that Tab moves to from control.
QWidget* NextTabStop(QWidget* control);

// What a modal interaction showed: its kind, caption and text (for a file
// dialog, its Filter).
enum class ModalKind { Notice, Failure, OpenDialog };
struct ModalRecord {
  ModalKind Kind;
  std::string Caption;
  std::string Text;
};

// Answers the modal interactions from a script and records them, in place of
// the real boxes, for as long as it exists.
class ScriptedSeam : public ModalSeam {
 public:
  ScriptedSeam();
  ~ScriptedSeam() override;
  ScriptedSeam(const ScriptedSeam&) = delete;
  ScriptedSeam& operator=(const ScriptedSeam&) = delete;

  // Answers for the next file dialogs, in order; nothing means "cancelled".
  std::deque<std::optional<std::string>> DialogAnswers;
  // Runs while a box or dialog would be up, after it was recorded.
  std::function<void(const ModalRecord&)> WhileShown;

  const std::vector<ModalRecord>& Records() const { return records_; }
  std::vector<std::string> Notices() const;
  std::vector<std::string> Failures() const;

  void ShowNoticeBox(const std::string& caption, const std::string& text) override;
  void ShowFailureBox(const std::string& caption, const std::string& text) override;
  std::optional<std::string> RunOpenDialog(const TOpenDialog& dialog) override;

 private:
  void Record(ModalKind kind, const std::string& caption, const std::string& text);
  std::vector<std::string> TextsOf(ModalKind kind) const;

  ModalSeam* previous_;
  std::vector<ModalRecord> records_;
};
