#include "app/toolkit/boxes.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <filesystem>
#include <system_error>

#include "app/toolkit/application.h"
#include "app/toolkit/modal_seam.h"
#include "app/toolkit/placement.h"
#include "app/toolkit/text.h"

namespace {

constexpr std::size_t MaxFailureCaptionLength = 63;

// A notice is centred on the screen, not on the window it belongs to.
class NoticeBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (!event->spontaneous()) {
      CentreOnScreen(this);
      setAttribute(Qt::WA_Moved, false);
    }
  }
};

}  // namespace

std::string NoticeCaption() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.filename().empty()) {
    return "partitor";
  }
  return executable.filename().string();
}

std::string FailureCaption() {
  return Application ? Application->Title().substr(0, MaxFailureCaptionLength) : std::string();
}

void ShowNotice(const std::string& text) {
  CurrentSeam().ShowNoticeBox(NoticeCaption(), text);
}

void ReportFailure(const Failure& failure) {
  CurrentSeam().ShowFailureBox(FailureCaption(), failure.Text() + ".");
}

std::unique_ptr<QMessageBox> BuildNoticeBox(const std::string& caption, const std::string& text,
                                            QWidget* owner) {
  QString shown = ToQt(text);
  shown.replace('\r', '\n');
  auto box = std::make_unique<NoticeBox>(QMessageBox::NoIcon, ToQt(caption), shown,
                                         QMessageBox::NoButton, owner);
  box->setTextFormat(Qt::PlainText);
  // The box wraps its text at half the screen's width at most.
  if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  QPushButton* ok = box->addButton("&OK", QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  if (auto* buttons = box->findChild<QDialogButtonBox*>("qt_msgbox_buttonbox")) {
    buttons->setCenterButtons(true);
  }
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

std::unique_ptr<QMessageBox> BuildFailureBox(const std::string& caption, const std::string& text,
                                             QWidget* owner) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, ToQt(caption), ToQt(text),
                                           QMessageBox::Ok, owner);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}
