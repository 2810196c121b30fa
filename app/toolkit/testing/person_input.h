#pragma once

// Input as a person gives it: sent to the top-level window, so that Qt adds
// on the way what it adds for a person (the focus a click gives, the context
// menu of a right press, the focus moves of Tab, the focus widget a key goes
// to).

#include <QString>
#include <QWidget>
#include <functional>

// How long a test waits for what input or a run should bring before it
// fails: a guard against a hang only, long enough for a sanitized build on
// a busy machine; every wait ends as soon as its condition holds.
inline constexpr int HangGuardMilliseconds = 60000;

// The busy cursor that a run shows over all of the program's windows.
bool BusyCursorShown();

// A press and release of button at the middle of control.
void ClickOn(QWidget* control, Qt::MouseButton button = Qt::LeftButton);

// A key pressed and released in control's window.
void PressKey(QWidget* control, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The characters of text typed in control's window.
void TypeText(QWidget* control, const QString& text);

// The same as the window system hands it over while the program is busy:
// queued, for the event loop to deliver when it takes input.
void QueueClickOn(QWidget* control);
void QueueKey(QWidget* control, Qt::Key key, const QString& text = QString());
// The window system's close command on control's window, queued.
void QueueClose(QWidget* control);
// The same, handled at once.
void CloseNow(QWidget* control);

// Runs job on the real modal box or dialog once it is up, as a person would
// answer it; closes it if job left it open, so that no test waits for one.
void WhileModalIsUp(std::function<void(QWidget*)> job);
