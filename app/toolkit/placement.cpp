#include "app/toolkit/placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// Keeps a window centred until it is on the screen with its frame counted. A
// window manager tells the frame only once it has framed the window, which
// may come after the window is first exposed (later the slower the machine);
// without one no frame ever comes, and the watch ends after a while.
class CentredUntilShown : public QObject {
 public:
  explicit CentredUntilShown(QWidget* window) : QObject(window), window_(window) {
    Centre();
    window->windowHandle()->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    const bool placed = event->type() == QEvent::Expose || event->type() == QEvent::Move;
    if (!placed || !window_->windowHandle()->isExposed()) {
      return false;
    }
    if (window_->windowHandle()->frameMargins() != frame_) {
      Centre();
    }
    if (!frame_.isNull()) {
      deleteLater();
    } else if (!waiting_) {
      waiting_ = true;
      QTimer::singleShot(FrameWaitMilliseconds, this, [this] { deleteLater(); });
    }
    return false;
  }

 private:
  static constexpr int FrameWaitMilliseconds = 3000;

  void Centre() {
    frame_ = window_->windowHandle()->frameMargins();
    const QSize outer = window_->size().grownBy(frame_);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::center() rounds down, which would put a window of even size a
    // pixel off the middle. A window larger than the screen keeps its title
    // bar on it: its top-left corner at the screen's.
    const QPoint frameAt =
        screen.topLeft() + QPoint(std::max(0, (screen.width() - outer.width()) / 2),
                                  std::max(0, (screen.height() - outer.height()) / 2));
    // The client area is placed, by the same frame as the size above. move()
    // would turn the frame's place into the client area's by the frame the
    // widget had at its last move or resize; a window manager that frames a
    // window where it stands brings neither, so that can still be no frame
    // when the window has one, and the window would land off by the frame's
    // left and top edges.
    window_->setGeometry(QRect(frameAt + QPoint(frame_.left(), frame_.top()), window_->size()));
  }

  bool waiting_ = false;
  QWidget* window_;
  QMargins frame_;
};

}  // namespace

void CentreOnScreen(QWidget* window) {
  new CentredUntilShown(window);
}

void FitOnScreen(QWidget* dialog) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Room for a window manager's frame, not yet known.
  const QSize frame(FrameAllowance, 2 * FrameAllowance);
  const QSize room = screen.size().shrunkBy(QMargins(0, 0, frame.width(), frame.height()));
  dialog->setMinimumSize(dialog->minimumSizeHint().boundedTo(room));
  dialog->resize(dialog->sizeHint().boundedTo(room));
}
