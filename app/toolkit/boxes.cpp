#include "app/toolkit/boxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/toolkit/application.h"
#include "app/toolkit/keyboard_handover.h"
#include "app/toolkit/line_breaks.h"
#include "app/toolkit/modal_seam.h"
#include "app/toolkit/placement.h"
#include "app/toolkit/text.h"

namespace {

constexpr std::size_t MaxFailureCaptionLength = 63;

// What a title bar takes beside its caption: the window's icon and its
// buttons, as openbox and Qt's own Wayland frames draw them.
constexpr int TitleBarAllowance = 160;

// A dialog of its window, without minimise and maximise buttons.
class TitledBox : public HandsKeyboardOn<QMessageBox> {
 public:
  TitledBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons,
            QWidget* owner)
      : HandsKeyboardOn(icon, caption, text, buttons, owner,
                        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {}
};

// The box is as wide as its title needs, within the screen: its row of
// buttons, which spans the box, is made that wide.
void WidenForTitle(QMessageBox& box) {
  auto* buttons = box.findChild<QDialogButtonBox*>("qt_msgbox_buttonbox");
  if (!buttons) {
    return;
  }
  const QMargins margins = box.layout()->contentsMargins();
  const int screen = box.screen()->availableGeometry().width() - FrameAllowance;
  const int wanted = std::min(TitleWidth(box.windowTitle()), screen);
  buttons->setMinimumWidth(wanted - margins.left() - margins.right());
}

// The box's text, broken into lines that keep the box within half the
// screen's width (Qt's own box widens to 1000 pixels before it breaks a long
// name, and then only at its border). A carriage return starts a line; a
// line feed is a character of a name and shows as a mark.
void SetBrokenText(QMessageBox& box, const std::string& text) {
  QString shown = ToQt(text);
  shown.replace('\n', QChar(0x240A));  // SYMBOL FOR LINE FEED
  shown.replace('\r', '\n');
  auto* label = box.findChild<QLabel*>("qt_msgbox_label");
  if (!label) {
    box.setText(shown);
    return;
  }
  constexpr int QtsOwnWidestUnbroken = 500;
  const int widest = std::min(box.screen()->availableGeometry().width() / 2, QtsOwnWidestUnbroken);
  // What the box takes beside its text (margins, icon, spacing) shows once
  // the text is in it: the lines are made narrower by what is over.
  box.setText(BrokenToWidth(shown, label->font(), widest));
  if (const int over = box.sizeHint().width() - widest; over > 0) {
    box.setText(BrokenToWidth(shown, label->font(), std::max(1, widest - over)));
  }
}

// A box taller than the screen's work area, frame included, is made to fit
// it as a window is: its text scrolls, and the buttons stay in view. Tab
// reaches the text, for the arrow keys to scroll it.
void FitTextOnScreen(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* label = box.findChild<QLabel*>("qt_msgbox_label");
  const int room = box.screen()->availableGeometry().height() - 2 * FrameAllowance;
  const int over = box.sizeHint().height() - room;
  if (!grid || !label || over <= 0) {
    return;
  }
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  grid->removeWidget(label);
  auto* scroller = new QScrollArea(&box);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFocusPolicy(Qt::TabFocus);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidgetResizable(true);
  const QSize text = label->sizeHint();
  scroller->setWidget(label);
  const int bar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
  scroller->setFixedSize(text.width() + bar,
                         std::max(label->fontMetrics().height(), text.height() - over));
  grid->addWidget(scroller, row, column, rows, columns);
}

// A box ready to be shown: modal, as wide as its title and as tall as the
// screen allow.
void FitForScreen(QMessageBox& box) {
  box.setWindowModality(Qt::ApplicationModal);
  WidenForTitle(box);
  FitTextOnScreen(box);
}

// A notice is centred on the screen, not on the window it belongs to.
class NoticeBox : public TitledBox {
 public:
  using TitledBox::TitledBox;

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

int TitleWidth(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption) + TitleBarAllowance;
}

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

std::string FailureBoxText(const Failure& failure) {
  std::string text = failure.Text() + ".";
  if (const auto* io = dynamic_cast<const IoFailure*>(&failure); io && !io->Path().empty()) {
    text += '\r' + FromQt(ShownName(io->Path()));
  }
  return text;
}

void ReportFailure(const Failure& failure) {
  CurrentSeam().ShowFailureBox(FailureCaption(), FailureBoxText(failure));
}

std::unique_ptr<QMessageBox> BuildNoticeBox(const std::string& caption, const std::string& text,
                                            QWidget* owner) {
  auto box = std::make_unique<NoticeBox>(QMessageBox::NoIcon, ToQt(caption), QString(),
                                         QMessageBox::NoButton, owner);
  box->setTextFormat(Qt::PlainText);
  SetBrokenText(*box, text);
  if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  QPushButton* ok = box->addButton("&OK", QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  if (auto* buttons = box->findChild<QDialogButtonBox*>("qt_msgbox_buttonbox")) {
    buttons->setCenterButtons(true);
  }
  FitForScreen(*box);
  return box;
}

std::unique_ptr<QMessageBox> BuildFailureBox(const std::string& caption, const std::string& text,
                                             QWidget* owner) {
  auto box = std::make_unique<TitledBox>(QMessageBox::Critical, ToQt(caption), QString(),
                                         QMessageBox::Ok, owner);
  box->setTextFormat(Qt::PlainText);
  SetBrokenText(*box, text);
  FitForScreen(*box);
  return box;
}
