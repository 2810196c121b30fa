#include "app/toolkit/form.h"

#include <QCloseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/toolkit/application.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/modal_seam.h"
#include "app/toolkit/placement.h"
#include "app/toolkit/text.h"

namespace {

// The controls of container that have a tab order, each followed by its own
// controls, by tab order within each container.
void CollectTabOrder(QWidget& container, std::vector<QWidget*>& chain) {
  std::vector<QWidget*> ordered;
  for (QWidget* child : container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->property(control::TabOrderProperty).isValid()) {
      ordered.push_back(child);
    }
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](QWidget* a, QWidget* b) {
    return a->property(control::TabOrderProperty).toInt() <
           b->property(control::TabOrderProperty).toInt();
  });
  for (QWidget* child : ordered) {
    if (child->focusPolicy() != Qt::NoFocus) {
      chain.push_back(child);
    }
    CollectTabOrder(*child, chain);
  }
}

}  // namespace

void FormDestroyer::operator()(TForm* form) const noexcept {
  Dispatch(form->OnDestroy);
  delete form;
}

// The owner destroys its windows itself; as top-level windows they have no
// Qt parent, so the main window can come in front of them.
TForm::TForm(TForm* owner)
    : HandsKeyboardOn(nullptr, Qt::Window),
      owner_(owner),
      layout_(new QVBoxLayout(this)),
      scroller_(new QScrollArea),
      client_(new QWidget) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // The client area keeps the design's size and places; where the screen is
  // smaller, the window is, and scroll bars reach the rest.
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setFocusPolicy(Qt::NoFocus);
  scroller_->setWidgetResizable(false);
  scroller_->setWidget(client_);
  layout_->addWidget(scroller_);
  ApplyFrame();
}

void TForm::SetCaption(const std::string& caption) {
  setWindowTitle(ToQt(caption));
}

std::string TForm::Caption() const {
  return FromQt(windowTitle());
}

void TForm::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  ApplyFrame();
}

void TForm::SetBorderStyle(TBorderStyle style) {
  borderStyle_ = style;
  ApplyFrame();
}

void TForm::SetColor(const QColor& color) {
  control::SetColor(*client_, color);
}

void TForm::SetFont(const TFont& font) {
  control::SetFont(*client_, font);
}

void TForm::ApplyFrame() {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (borderStyle_ == TBorderStyle::Sizeable) {
    flags |= Qt::WindowMinMaxButtonsHint;
    // The client area follows the window's size.
    scroller_->setWidgetResizable(true);
    client_->setMinimumSize(0, 0);
    client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    // A fixed frame: the client area keeps its size, and a menu bar adds to
    // the window's height. A single-line border keeps its minimise and
    // maximise boxes; a dialog frame has none.
    if (borderStyle_ == TBorderStyle::Single) {
      flags |= Qt::WindowMinMaxButtonsHint;
    }
    scroller_->setWidgetResizable(false);
    client_->setFixedSize(clientWidth_, clientHeight_);
  }
  setWindowFlags(flags);
  FitToScreen();
}

void TForm::FitToScreen() {
  const QWidget* bar = layout_->menuBar();
  const QSize designed(clientWidth_, clientHeight_ + (bar ? bar->sizeHint().height() : 0));
  // Room for a window manager's frame, not yet known.
  const QSize room = screen()->availableGeometry().size().shrunkBy(
      QMargins(0, 0, FrameAllowance, 2 * FrameAllowance));
  const QSize size = designed.boundedTo(room);
  if (borderStyle_ == TBorderStyle::Sizeable) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(size);
  } else {
    setFixedSize(size);
  }
}

void TForm::Show() {
  NoteShownWindow(this);
  if (!placed_) {
    FitToScreen();
    layout_->activate();
    create();
    CentreOnScreen(this);
    placed_ = true;
  }
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  // A Wayland compositor places windows and decides which comes to the front:
  // there the move and the raise do nothing, and the activation is a request.
  raise();
  activateWindow();
}

void TForm::AddShortcut(const QKeySequence& keys, THandler handler) {
  auto* shortcut = new QShortcut(keys, this);
  shortcut->setContext(Qt::WindowShortcut);
  connect(shortcut, &QShortcut::activated, [handler = std::move(handler)] { Dispatch(handler); });
}

void TForm::closeEvent(QCloseEvent* event) {
  event->accept();
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  // Without a window manager nothing else hands the keyboard on, and it
  // would stay with no window.
  if (owner_ && owner_->isVisible()) {
    owner_->activateWindow();
  }
}

void TForm::FinishCreation() {
  std::vector<QWidget*> chain;
  CollectTabOrder(*client_, chain);
  for (std::size_t at = 1; at < chain.size(); ++at) {
    QWidget::setTabOrder(chain[at - 1], chain[at]);
  }
  Dispatch(OnCreate);
}
