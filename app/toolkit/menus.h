#pragma once

#include <QObject>
#include <string>

#include "app/toolkit/dispatch.h"

class QAction;
class QMenu;
class QMenuBar;
class TForm;

// The menu bar of a form, owned by it; it lies above the client area, which
// keeps its size.
class TMainMenu : public QObject {
 public:
  explicit TMainMenu(TForm* form);
  QMenuBar* Bar() const { return bar_; }

 private:
  QMenuBar* bar_;
};

// A menu of the bar, or an entry of a menu. Owned by the bar or the menu.
class TMenuItem : public QObject {
 public:
  TMenuItem(TMainMenu* menuBar, const std::string& caption);
  TMenuItem(TMenuItem* menu, const std::string& caption);
  QAction* Action() const { return action_; }
  THandler OnClick;

 private:
  QMenu* menu_ = nullptr;  // a menu of the bar only
  QAction* action_;
};
