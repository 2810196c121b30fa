#include "app/toolkit/controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/toolkit/form.h"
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
  setText(ShowAccelChar ? WithoutAccessKey(caption) : ToQt(caption));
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
