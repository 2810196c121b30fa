#include "app/toolkit/blocking_run.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

namespace {

int runs = 0;

struct Waiting {
  QPointer<QObject> context;
  std::function<void()> then;
};
std::vector<Waiting> waiting;

// The events that repaint the windows and nothing that a person gives.
void PaintPass() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

TBlockingRun::TBlockingRun() {
  ++runs;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Puts the busy cursor on the screen now, not at the first repaint.
  lastPass_ = std::chrono::steady_clock::now();
  PaintPass();
}

TBlockingRun::~TBlockingRun() {
  QApplication::restoreOverrideCursor();
  if (--runs > 0) {
    return;
  }
  for (Waiting& next : std::exchange(waiting, {})) {
    if (next.context) {
      QTimer::singleShot(0, next.context.data(), std::move(next.then));
    }
  }
}

ProgressHook TBlockingRun::Progress() const {
  return [this](std::uint64_t, std::uint64_t) { Repaint(); };
}

bool TBlockingRun::Blocking() {
  return runs > 0;
}

void TBlockingRun::AfterRun(QObject* context, std::function<void()> then) {
  waiting.push_back({context, std::move(then)});
}

void TBlockingRun::Repaint() const {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPass_ < RepaintInterval) {
    return;
  }
  lastPass_ = now;
  PaintPass();
}

OrdinaryCursorForBox::OrdinaryCursorForBox() : set_(TBlockingRun::Blocking()) {
  if (set_) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
}

OrdinaryCursorForBox::~OrdinaryCursorForBox() {
  if (set_) {
    QApplication::restoreOverrideCursor();
  }
}
