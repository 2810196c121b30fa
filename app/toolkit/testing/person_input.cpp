#include "app/toolkit/testing/person_input.h"

#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

namespace {

// Null before the window was first shown, which QTest reports.
QWindow* WindowOf(QWidget* control) {
  return control->window()->windowHandle();
}

}  // namespace

void ClickOn(QWidget* control, Qt::MouseButton button) {
  const QPoint at = control->mapTo(control->window(), control->rect().center());
  QTest::mouseClick(WindowOf(control), button, Qt::NoModifier, at);
}

void PressKey(QWidget* control, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(WindowOf(control), key, modifiers);
}

void TypeText(QWidget* control, const QString& text) {
  for (const QChar character : text) {
    QTest::keyClick(WindowOf(control), character.toLatin1());
  }
}

bool BusyCursorShown() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

void QueueClickOn(QWidget* control) {
  using System = QWindowSystemInterface;
  QWindow* window = WindowOf(control);
  const QPointF at = control->mapTo(control->window(), control->rect().center());
  const QPointF global = window->mapToGlobal(at);
  System::handleMouseEvent<System::AsynchronousDelivery>(window, at, global, Qt::LeftButton,
                                                         Qt::LeftButton, QEvent::MouseButtonPress);
  System::handleMouseEvent<System::AsynchronousDelivery>(
      window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

void QueueKey(QWidget* control, Qt::Key key, const QString& text) {
  using System = QWindowSystemInterface;
  QWindow* window = WindowOf(control);
  System::handleKeyEvent<System::AsynchronousDelivery>(window, QEvent::KeyPress, key,
                                                       Qt::NoModifier, text);
  System::handleKeyEvent<System::AsynchronousDelivery>(window, QEvent::KeyRelease, key,
                                                       Qt::NoModifier, text);
}

void QueueClose(QWidget* control) {
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      WindowOf(control));
}

void CloseNow(QWidget* control) {
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
      WindowOf(control));
}

void WhileModalIsUp(std::function<void(QWidget*)> job) {
  constexpr int PollMilliseconds = 50;
  constexpr int Polls = 60;
  constexpr int UpAtMostMilliseconds = 3000;
  auto* poll = new QTimer(qApp);
  auto polls = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, polls, job] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && ++*polls < Polls) {
      return;
    }
    poll->stop();
    poll->deleteLater();
    if (!modal) {
      ADD_FAILURE() << "no box came up";
      return;
    }
    const QPointer<QWidget> box = modal;
    job(modal);
    QTimer::singleShot(UpAtMostMilliseconds, [box] {
      if (box && box->isVisible()) {
        ADD_FAILURE() << "the box stayed up";
        box->close();
      }
    });
  });
  poll->start(PollMilliseconds);
}
