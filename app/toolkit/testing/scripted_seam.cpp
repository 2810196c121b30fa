/*
 * Stands in for the modal boxes and the file dialog: each call is recorded, WhileShown is run on
 * the record, and the call returns without waiting for input. The constructor installs the seam
 * and keeps the one it replaced.
 */
#include "app/toolkit/testing/scripted_seam.h"

#include <gtest/gtest.h>

#include <QWidget>

ScriptedSeam::ScriptedSeam() : previous_(InstallSeam(this)) {}

ScriptedSeam::~ScriptedSeam() {
  // Nested seams must end in reverse order for each to put back the right one.
  InstallSeam(previous_);
}

std::vector<std::string> ScriptedSeam::Notices() const {
  return TextsOf(ModalKind::Notice);
}

std::vector<std::string> ScriptedSeam::Failures() const {
  return TextsOf(ModalKind::Failure);
}

void ScriptedSeam::ShowNoticeBox(const std::string& caption, const std::string& text) {
  Record(ModalKind::Notice, caption, text);
}

void ScriptedSeam::ShowFailureBox(const std::string& caption, const std::string& text) {
  Record(ModalKind::Failure, caption, text);
}

std::optional<std::string> ScriptedSeam::RunOpenDialog(const TOpenDialog& dialog) {
  // Recorded first, so WhileShown can still add the answer taken below.
  Record(ModalKind::OpenDialog, "Open", dialog.Filter);
  if (DialogAnswers.empty()) {
    ADD_FAILURE() << "a file dialog opened with no answer scripted";
    return std::nullopt;
  }
  std::optional<std::string> answer = DialogAnswers.front();
  DialogAnswers.pop_front();
  return answer;
}

void ScriptedSeam::Record(ModalKind kind, const std::string& caption, const std::string& text) {
  records_.push_back({kind, caption, text});
  if (WhileShown) {
    WhileShown(records_.back());
  }
}

std::vector<std::string> ScriptedSeam::TextsOf(ModalKind kind) const {
  std::vector<std::string> texts;
  for (const ModalRecord& record : records_) {
    if (record.Kind == kind) {
      texts.push_back(record.Text);
    }
  }
  return texts;
}

QWidget* NextTabStop(QWidget* control) {
  // The chain also holds widgets that take no focus, and it is circular: past the last comes the
  // first.
  QWidget* next = control->nextInFocusChain();
  while (next->focusPolicy() == Qt::NoFocus) {
    next = next->nextInFocusChain();
  }
  return next;
}
