#include "app/toolkit/blocking_run.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr char BusyDescription[] = "Busy: a run is working; Esc stops it";

int runs = 0;
bool stopAsked = false;

struct Waiting {
  QPointer<QObject> context;
  std::function<void()> then;
};
std::vector<Waiting> waiting;

// What a screen reader told of each window before the run.
struct Described {
  QPointer<QWidget> window;
  QString description;
};
std::vector<Described> described;

// Whether window is one that the run blocks.
bool IsBlocked(const QWidget* window) {
  return std::any_of(described.begin(), described.end(),
                     [window](const Described& before) { return before.window == window; });
}

// A window of the program as Qt gives it to a screen reader, busy while a
// run blocks it. Qt tells the state when asked but sends no event when it
// changes; the description's change is sent.
class BlockableWindow : public QAccessibleWidget {
 public:
  explicit BlockableWindow(QWidget* window) : QAccessibleWidget(window, QAccessible::Client) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = IsBlocked(widget());
    return state;
  }
};

// The windows of the program are plain widgets; boxes and dialogs, which
// have classes of their own, keep Qt's own interfaces.
QAccessibleInterface* BlockableWindows(const QString& key, QObject* object) {
  if (key != QLatin1String("QWidget") || !object || !object->isWidgetType()) {
    return nullptr;
  }
  auto* widget = static_cast<QWidget*>(object);
  return widget->isWindow() ? new BlockableWindow(widget) : nullptr;
}

bool IsInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// During a pass of a run: what a person gives reaches no window. Esc and the
// window system's close of a window (its close box, Alt+F4) ask the run to
// stop; the rest is thrown away.
class RunInput : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (!IsInput(*event)) {
      return false;
    }
    const bool escape = event->type() == QEvent::KeyPress &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (escape || (event->type() == QEvent::Close && event->spontaneous())) {
      stopAsked = true;
    }
    // A close turned down keeps the window where a window system asks.
    event->ignore();
    return true;
  }
};

// The events that repaint the windows and the input of a person, which
// RunInput takes.
void PaintPass() {
  RunInput input;
  QCoreApplication::instance()->installEventFilter(&input);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::instance()->removeEventFilter(&input);
}

void DescribeBusy() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    described.push_back({window, window->accessibleDescription()});
    window->setAccessibleDescription(BusyDescription);
  }
}

void DescribeAsBefore() {
  for (Described& before : std::exchange(described, {})) {
    if (before.window) {
      before.window->setAccessibleDescription(before.description);
    }
  }
}

}  // namespace

TBlockingRun::TBlockingRun() {
  if (runs++ == 0) {
    stopAsked = false;
    DescribeBusy();
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Puts the busy cursor on the screen now, not at the first repaint.
  lastPass_ = std::chrono::steady_clock::now();
  PaintPass();
}

TBlockingRun::~TBlockingRun() {
  // What came since the last pass is thrown away as well.
  PaintPass();
  QApplication::restoreOverrideCursor();
  if (--runs > 0) {
    return;
  }
  DescribeAsBefore();
  for (Waiting& next : std::exchange(waiting, {})) {
    if (next.context) {
      QTimer::singleShot(0, next.context.data(), std::move(next.then));
    }
  }
}

ProgressHook TBlockingRun::Progress() const {
  return [this](std::uint64_t, std::uint64_t) {
    Repaint();
    if (stopAsked) {
      throw RunStopped();
    }
  };
}

bool TBlockingRun::Blocking() {
  return runs > 0;
}

void TBlockingRun::ShowBusyToScreenReaders() {
  QAccessible::installFactory(BlockableWindows);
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
