#include "app/toolkit/controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>

#include "app/toolkit/form.h"
#include "app/toolkit/line_breaks.h"
#include "app/toolkit/text.h"

namespace control {

void SetBounds(QWidget& widget, int left, int top, int width, int height) {
  widget.setGeometry(left, top, width, height);
}

void SetFont(QWidget& widget, const TFont& font) {
  widget.setFont(QtFontOf(font));
  if (font.Color) {
    QPalette palette = widget.palette();
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
      palette.setColor(role, *font.Color);
    }
    widget.setPalette(palette);
  }
}

void SetColor(QWidget& widget, const QColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, color);
  palette.setColor(QPalette::Base, color);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

void SetTabOrder(QWidget& widget, int order) {
  widget.setProperty(TabOrderProperty, order);
}

void Describe(QWidget& widget, const std::string& name, const std::string& description) {
  widget.setAccessibleName(ToQt(name));
  widget.setAccessibleDescription(ToQt(description));
}

void DrawFocusFrame(QWidget& widget, const QRect& area) {
  constexpr int Black = 2;  // the black line's width, within one white pixel
  QPainter painter(&widget);
  const auto ring = [&painter](const QRect& outer, int width, const QColor& color) {
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), width), color);
    painter.fillRect(QRect(outer.left(), outer.bottom() - width + 1, outer.width(), width), color);
    painter.fillRect(QRect(outer.left(), outer.top(), width, outer.height()), color);
    painter.fillRect(QRect(outer.right() - width + 1, outer.top(), width, outer.height()), color);
  };
  ring(area, 1, Colors::White);
  ring(area.adjusted(1, 1, -1, -1), Black, Colors::Black);
  ring(area.adjusted(1 + Black, 1 + Black, -1 - Black, -1 - Black), 1, Colors::White);
}

void SetPathTip(QWidget& widget, const std::string& path) {
  // Qt keeps a tooltip on the screen only where it is narrower than the
  // screen: a long path is broken into lines that are.
  const int width = widget.screen()->availableGeometry().width() / 2;
  widget.setToolTip(BrokenToWidth(ShownName(path), QToolTip::font(), width));
}

void ShowAsFileField(QWidget& widget) {
  // As a link or a button: a press chooses, nothing is typed here.
  widget.setCursor(Qt::PointingHandCursor);
}

QWidget* ParentFor(QWidget* parent) {
  if (auto* form = dynamic_cast<TForm*>(parent)) {
    return form->Client();
  }
  return parent;
}

}  // namespace control

TLabel::TLabel(QWidget* parent) : TControl(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  ShowCaption();
}

void TLabel::ShowFileName() {
  fileName_ = true;
  control::ShowAsFileField(*this);
  ShowCaption();
}

void TLabel::SetPath(const std::string& path) {
  control::SetPathTip(*this, path);
  setAccessibleDescription(ShownName(path));
}

void TLabel::ShowValue() {
  value_ = true;
  ShowCaption();
}

void TLabel::ShowCaption() {
  if (value_) {
    // A screen reader reads the name Describe gave in place of the text.
    setAccessibleDescription(WithoutAccessKey(caption_));
  }
  if (!fileName_) {
    setText(WithoutAccessKey(caption_));
    return;
  }
  setText(fontMetrics().elidedText(ShownName(caption_), Qt::ElideMiddle, contentsRect().width()));
}

void TLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (fileName_) {
    ShowCaption();
  }
}

void TLabel::SetAlignment(TAlignment alignment) {
  setAlignment((alignment == TAlignment::Center ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
}

void TLabel::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  Dispatch(OnMouseDown);
}

TEdit::TEdit(QWidget* parent) : TControl(parent) {
  // Its Paste would change a shown path while the chosen file stays.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void TEdit::SetText(const std::string& text) {
  setText(ToQt(text));
}

std::string TEdit::Text() const {
  return FromQt(text());
}

void TEdit::SetFlat() {
  flat_ = true;
  setFrame(false);
}

void TEdit::ShowFile() {
  setReadOnly(true);
  control::ShowAsFileField(*this);
}

void TEdit::SetPath(const std::string& path) {
  setText(ShownName(path));
  control::SetPathTip(*this, path);
}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Typing then replaces the text; a click places the caret instead.
  if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason) {
    selectAll();
  }
}

bool TEdit::KeepsQtFrom(Qt::MouseButton button) const {
  return OnMouseDown || (OnClick && button == Qt::MiddleButton);
}

void TEdit::mousePressEvent(QMouseEvent* event) {
  if (!KeepsQtFrom(event->button())) {
    QLineEdit::mousePressEvent(event);
  }
  Dispatch(OnMouseDown);
}

void TEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (!KeepsQtFrom(event->button())) {
    QLineEdit::mouseReleaseEvent(event);
  }
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Dispatch(OnClick);
  }
}

void TEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (flat_) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  if (hasFocus()) {
    // Over the edit's own edge, so that its white line meets the window.
    control::DrawFocusFrame(*this, rect());
  }
}

TButton::TButton(QWidget* parent) : TControl(parent) {
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QPushButton::clicked, [this] { Dispatch(OnClick); });
}

void TButton::SetCaption(const std::string& caption) {
  setText(ToQt(caption));
}

std::string TButton::Caption() const {
  return FromQt(text());
}

void TButton::SetFocus() {
  setFocus(Qt::OtherFocusReason);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    QPushButton::keyPressEvent(event);
    return;
  }
  // A held key presses once, as a held Space does.
  if (!event->isAutoRepeat()) {
    click();
  }
}

void TButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (hasFocus()) {
    // Within the style's own edge and rounded corners.
    constexpr int Inset = 3;
    control::DrawFocusFrame(*this, rect().adjusted(Inset, Inset, -Inset, -Inset));
  }
}

TButton* PlaceButton(QWidget* parent, const TButtonDesign& design, THandler onClick) {
  auto* button = new TButton(parent);
  button->SetBounds(design.Left, design.Top, design.Width, design.Height);
  button->SetCaption(design.Caption);
  button->SetFont(design.Font);
  button->SetTabOrder(design.TabOrder);
  button->OnClick = std::move(onClick);
  return button;
}

TMemo::TMemo(QWidget* parent) : TControl(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TMemo::SetText(const std::string& text) {
  text_ = text;
  QString shown = ToQt(text);
  shown.replace("\r\n", "\n");
  shown.replace('\r', '\n');
  setPlainText(shown);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  // Qt scrolls a read-only text by page and by line itself, but not to its
  // ends.
  const bool control = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  if (control && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
    verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home
                                           ? QAbstractSlider::SliderToMinimum
                                           : QAbstractSlider::SliderToMaximum);
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TMemo::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  if (hasFocus()) {
    control::DrawFocusFrame(*viewport(), viewport()->rect());
  }
}

void TMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  viewport()->update();
}

namespace {

// Keeps a control on the whole area of its parent.
class FillParent : public QObject {
 public:
  explicit FillParent(QWidget* control) : QObject(control), control_(control) {
    control->parentWidget()->installEventFilter(this);
    control->setGeometry(control->parentWidget()->rect());
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == control_->parentWidget() && event->type() == QEvent::Resize) {
      control_->setGeometry(control_->parentWidget()->rect());
    }
    return false;
  }

 private:
  QWidget* control_;
};

}  // namespace

void TMemo::AlignToClient() {
  new FillParent(this);
}

TPanel::TPanel(QWidget* parent) : TControl(parent) {}

void TPanel::SetCaption(const std::string& caption) {
  caption_ = caption;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.drawText(rect(), Qt::AlignCenter, WithoutAccessKey(caption_));
}
