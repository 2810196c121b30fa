#include "app/toolkit/testing/scripted_seam.h"

#include <gtest/gtest.h>

#include <QWidget>

ScriptedSeam::ScriptedSeam() : previous_(InstallSeam(this)) {}

ScriptedSeam::~ScriptedSeam() {
  InstallSeam(previous_);
}

std::vector<std::string> ScriptedSeam::Notices() const {
  return TextsOf(ModalRecord::Kind::Notice);
}

std::vector<std::string> ScriptedSeam::Failures() const {
  return TextsOf(ModalRecord::Kind::Failure);
}

void ScriptedSeam::ShowNoticeBox(const std::string& caption, const std::string& text) {
  Record(ModalRecord::Kind::Notice, caption, text);
}

void ScriptedSeam::ShowFailureBox(const std::string& caption, const std::string& text) {
  Record(ModalRecord::Kind::Failure, caption, text);
}

std::optional<std::string> ScriptedSeam::RunOpenDialog(const TOpenDialog& dialog) {
  Record(ModalRecord::Kind::OpenDialog, "Open", dialog.Filter);
  if (dialogAnswers.empty()) {
    ADD_FAILURE() << "a file dialog opened with no answer scripted";
    return std::nullopt;
  }
  std::optional<std::string> answer = dialogAnswers.front();
  dialogAnswers.pop_front();
  return answer;
}

void ScriptedSeam::Record(ModalRecord::Kind kind, const std::string& caption,
                          const std::string& text) {
  records_.push_back({kind, caption, text});
  if (whileShown) {
    whileShown(records_.back());
  }
}

std::vector<std::string> ScriptedSeam::TextsOf(ModalRecord::Kind kind) const {
  std::vector<std::string> texts;
  for (const ModalRecord& record : records_) {
    if (record.kind == kind) {
      texts.push_back(record.text);
    }
  }
  return texts;
}

QWidget* NextTabStop(QWidget* control) {
  QWidget* next = control->nextInFocusChain();
  while (next->focusPolicy() == Qt::NoFocus) {
    next = next->nextInFocusChain();
  }
  return next;
}
