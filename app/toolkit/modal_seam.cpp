#include "app/toolkit/modal_seam.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <utility>

#include "app/toolkit/blocking_run.h"
#include "app/toolkit/boxes.h"
#include "app/toolkit/keyboard_handover.h"
#include "app/toolkit/open_dialog.h"
#include "app/toolkit/placement.h"

namespace {

QPointer<QWidget> lastShownWindow;

// The window a box or the file dialog belongs to: the active window, else
// the window the program last showed while it is still on the screen (one
// just shown may not be active yet: the window system answers later), else
// none.
QWidget* BoxOwner() {
  if (QWidget* active = QApplication::activeWindow()) {
    return active;
  }
  return lastShownWindow && lastShownWindow->isVisible() ? lastShownWindow.data() : nullptr;
}

// The window a box belongs to is active again when the box closes. A window
// manager sees to that; where there is none, this does.
class OwnerActiveAgain {
 public:
  OwnerActiveAgain() : owner_(BoxOwner()) {}
  ~OwnerActiveAgain() {
    if (owner_ && owner_->isVisible()) {
      owner_->activateWindow();
    }
  }
  OwnerActiveAgain(const OwnerActiveAgain&) = delete;
  OwnerActiveAgain& operator=(const OwnerActiveAgain&) = delete;
  QWidget* Owner() const { return owner_; }

 private:
  QPointer<QWidget> owner_;
};

// The real boxes and the real dialog.
class RealSeam : public ModalSeam {
 public:
  void ShowNoticeBox(const std::string& caption, const std::string& text) override {
    const OwnerActiveAgain owner;
    const OrdinaryCursorForBox cursor;
    BuildNoticeBox(caption, text, owner.Owner())->exec();
  }
  void ShowFailureBox(const std::string& caption, const std::string& text) override {
    const OwnerActiveAgain owner;
    const OrdinaryCursorForBox cursor;
    BuildFailureBox(caption, text, owner.Owner())->exec();
  }
  std::optional<std::string> RunOpenDialog(const TOpenDialog& dialog) override {
    const OwnerActiveAgain owner;
    HandsKeyboardOn<QFileDialog> box(owner.Owner(), "Open");
    // Qt's own dialog looks and behaves the same on every desktop.
    box.setOption(QFileDialog::DontUseNativeDialog);
    box.setOption(QFileDialog::HideNameFilterDetails);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::AnyFile);
    box.setNameFilters(NameFiltersOf(dialog.Filter));
    if (!dialog.FileName.empty()) {
      box.setDirectory(QFileInfo(QFile::decodeName(dialog.FileName.c_str())).absolutePath());
    }
    FitOnScreen(&box);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) {
      return std::nullopt;
    }
    return QFile::encodeName(QFileInfo(box.selectedFiles().first()).absoluteFilePath())
        .toStdString();
  }
};

ModalSeam* installedSeam = nullptr;

}  // namespace

ModalSeam& CurrentSeam() {
  static RealSeam real;
  return installedSeam ? *installedSeam : real;
}

ModalSeam* InstallSeam(ModalSeam* seam) {
  return std::exchange(installedSeam, seam);
}

void NoteShownWindow(QWidget* window) {
  lastShownWindow = window;
}
