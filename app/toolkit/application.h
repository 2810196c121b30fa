#pragma once

#include <memory>
#include <string>

#include "app/toolkit/form.h"

class QApplication;
class QIcon;
class StopSignalQuit;

// The application object. The program reads no command line: Qt is handed
// the program's name only.
class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }
  // The icon of every window.
  void SetIcon(const QIcon& icon);

  // Creates the main form (in place of an earlier one) and, once it is
  // made, records it as the main form.
  template <class Form>
  Form* CreateForm() {
    mainForm_.reset();
    auto form = ::CreateForm<Form>(nullptr);
    Form* made = form.get();
    mainForm_.reset(form.release());
    return made;
  }
  TForm* MainForm() const { return mainForm_.get(); }

  // Shows the main form and handles events until it closes or a stop signal
  // comes; then hides every window, destroys the main form and answers the
  // program's exit code: 0, or 128 + the stop signal.
  int Run();
  // Handles pending events until none is left, those that handling them
  // brought included.
  void ProcessMessages();
  // Ends the event loop.
  void Terminate();

 private:
  void QuitWith(int status);

  int argc_ = 1;
  char programName_[9] = "partitor";
  char* argv_[2] = {programName_, nullptr};
  std::unique_ptr<QApplication> qt_;
  std::unique_ptr<StopSignalQuit> stopSignals_;
  int stopStatus_ = 0;  // a stop signal's, heard before the main loop ends
  std::string title_;
  FormRef<TForm> mainForm_;
};

// The one application object while it exists.
extern TApplication* Application;
