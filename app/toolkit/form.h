#pragma once

#include <QColor>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "app/toolkit/dispatch.h"
#include "app/toolkit/fonts.h"
#include "app/toolkit/keyboard_handover.h"

class QScrollArea;
class QVBoxLayout;
class TForm;

enum class TBorderStyle { Sizeable, Single, Dialog };

// Ends a form's life: runs its OnDestroy, then deletes it.
struct FormDestroyer {
  void operator()(TForm* form) const noexcept;
};
template <class Form>
using FormRef = std::unique_ptr<Form, FormDestroyer>;

// A window: a client area of a designed size, centred on the screen when it
// is first shown. Where the screen's work area is smaller, the window is
// made to fit it and scrolls its client area, whose controls keep their
// designed places and sizes. Closing hides
// it and gives the keyboard back to its owner; closing the application's
// main form ends the event loop.
class TForm : public HandsKeyboardOn<QWidget> {
 public:
  explicit TForm(TForm* owner);

  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetClientSize(int width, int height);
  void SetBorderStyle(TBorderStyle style);
  void SetColor(const QColor& color);
  void SetFont(const TFont& font);
  QWidget* Client() const { return client_; }

  // Makes the window visible, restores it when minimised and brings it to
  // the front, non-modally. The first time it is centred on the screen with
  // the frame that a window manager adds.
  void Show();
  void Close() { close(); }

  // Runs handler when keys are pressed anywhere in the window.
  void AddShortcut(const QKeySequence& keys, THandler handler);

  THandler OnCreate;
  THandler OnDestroy;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend struct FormDestroyer;
  template <class Form, class... Args>
  friend FormRef<Form> CreateForm(Args&&... args);
  // Chains the tab order of the controls and runs OnCreate.
  void FinishCreation();
  void ApplyFrame();
  // The designed size (client area and menu bar), but no larger than the
  // screen's work area with a frame.
  void FitToScreen();

  QPointer<TForm> owner_;
  QVBoxLayout* layout_;
  QScrollArea* scroller_;
  QWidget* client_;
  TBorderStyle borderStyle_ = TBorderStyle::Sizeable;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool placed_ = false;
};

// Builds a form from its design, then runs its OnCreate; a failure there is
// reported and the form exists all the same.
template <class Form, class... Args>
FormRef<Form> CreateForm(Args&&... args) {
  FormRef<Form> form(new Form(std::forward<Args>(args)...));
  form->FinishCreation();
  return form;
}
