#pragma once

#include <QMessageBox>
#include <memory>
#include <string>

#include "vocabulary/failure.h"

// The application title, set before any window exists.
inline constexpr char ApplicationTitle[] = "Partitor 1.2";

// The caption of every notice: the file name of the program's executable,
// "partitor" when the system does not tell it.
std::string NoticeCaption();

// The caption of every error box: the application title, at most its first
// 63 characters.
std::string FailureCaption();

// Shows text in a modal box with one OK button and returns once it is
// closed. A carriage return in the text starts a new line; the box keeps
// every line within half the screen's width.
void ShowNotice(const std::string& text);

// What an error box says of failure: its text and a full stop, then, on a
// line of its own, the file of a failed file call.
std::string FailureBoxText(const Failure& failure);

// Shows FailureBoxText in a modal error box. Called by the event dispatch
// only.
void ReportFailure(const Failure& failure);

// How wide a window must be for its title bar to show all of caption.
int TitleWidth(const QString& caption);

// The boxes the real seam shows, built but not yet run, belonging to owner
// (none: to no window).
std::unique_ptr<QMessageBox> BuildNoticeBox(const std::string& caption, const std::string& text,
                                            QWidget* owner = nullptr);
std::unique_ptr<QMessageBox> BuildFailureBox(const std::string& caption, const std::string& text,
                                             QWidget* owner = nullptr);
