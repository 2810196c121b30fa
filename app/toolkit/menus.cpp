/*
 * Builds a form's menus from Qt's menu bar and actions, and sends a triggered entry to its OnClick
 * through Dispatch.
 */
#include "app/toolkit/menus.h"

#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/toolkit/form.h"
#include "app/toolkit/text.h"

TMainMenu::TMainMenu(TForm* form) : QObject(form), bar_(new QMenuBar(form)) {
  static_cast<QVBoxLayout*>(form->layout())->setMenuBar(bar_);
}

TMenuItem::TMenuItem(TMainMenu* menuBar, const std::string& caption)
    : QObject(menuBar->Bar()),
      menu_(menuBar->Bar()->addMenu(ToQt(caption))),
      action_(menu_->menuAction()) {}

TMenuItem::TMenuItem(TMenuItem* menu, const std::string& caption)
    : QObject(menu), action_(menu->menu_->addAction(ToQt(caption))) {
  // OnClick is read at each trigger, so it may be set after construction.
  connect(action_, &QAction::triggered, [this] { Dispatch(OnClick); });
}
