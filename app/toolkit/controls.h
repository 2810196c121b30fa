#pragma once

// The controls the windows are built of: Qt widgets under the names and
// meanings of the designs.

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <string>

#include "app/toolkit/dispatch.h"
#include "app/toolkit/fonts.h"

// What every placed control offers, applied to the Qt widget it is.
namespace control {
// The property that holds a control's place in its window's tab order.
inline constexpr char TabOrderProperty[] = "partitorTabOrder";
void SetBounds(QWidget& widget, int left, int top, int width, int height);
void SetFont(QWidget& widget, const TFont& font);
void SetColor(QWidget& widget, const QColor& color);
void SetTabOrder(QWidget& widget, int order);
// What a screen reader says of the control: its name and what it does.
void Describe(QWidget& widget, const std::string& name, const std::string& description);
QWidget* ParentFor(QWidget* parent);
// The whole path as the control's tooltip, in lines that fit the screen.
void SetPathTip(QWidget& widget, const std::string& path);
// The pointer of a field that a press chooses a file for.
void ShowAsFileField(QWidget& widget);
// The frame that shows the keyboard focus, drawn within area: a black line
// in a white one, so that one of the two contrasts at least 4.5:1 with any
// colour around it.
void DrawFocusFrame(QWidget& widget, const QRect& area);
}  // namespace control

// Mixes the placing operations into a Qt widget; a control made with a form
// as parent lies in the form's client area.
template <class Widget>
class TControl : public Widget {
 public:
  explicit TControl(QWidget* parent) : Widget(control::ParentFor(parent)) {}
  void SetBounds(int left, int top, int width, int height) {
    control::SetBounds(*this, left, top, width, height);
  }
  void SetFont(const TFont& font) { control::SetFont(*this, font); }
  void SetColor(const QColor& color) { control::SetColor(*this, color); }
  void SetTabOrder(int order) { control::SetTabOrder(*this, order); }
  void Describe(const std::string& name, const std::string& description) {
    control::Describe(*this, name, description);
  }
};

enum class TAlignment { Left, Center };

// What a screen reader tells of a file field before a file is chosen.
inline constexpr char NoFileChosen[] = "No file chosen yet: a click or Ctrl+O chooses one";

class TLabel : public TControl<QLabel> {
 public:
  explicit TLabel(QWidget* parent);
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  void SetAlignment(TAlignment alignment);
  // Makes the label a field that shows a file's name: "&" is a character of
  // the name, not an access key; a name too long for the field is elided in
  // its middle, keeping its start and its extension; the whole path, set by
  // SetPath, is its tooltip and what a screen reader reads of it.
  void ShowFileName();
  void SetPath(const std::string& path);
  // Makes the label a field that shows a value (a result): its caption is
  // what a screen reader reads of it beside the name Describe gave it.
  void ShowValue();
  THandler OnMouseDown;  // any mouse button

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowCaption();

  std::string caption_;
  bool fileName_ = false;
  bool value_ = false;
};

// A single-line edit. It offers no Undo/Cut/Copy/Paste menu, and takes the
// focus with its whole text selected, except from a click.
class TEdit : public TControl<QLineEdit> {
 public:
  explicit TEdit(QWidget* parent);
  void SetText(const std::string& text);
  std::string Text() const;
  // A one-pixel line in the text colour in place of the style's sunken frame.
  void SetFlat();
  // Makes the edit a field that shows the file a press chooses: what it
  // shows is what a run uses, so nothing can be typed, pasted or deleted in
  // it; it shows no caret, and the pointer over it is a pointing hand.
  void ShowFile();
  // A path shown in full as the edit's tooltip too.
  void SetPath(const std::string& path);
  // An edit with either handler chooses a file: the middle button pastes no
  // text into it. With OnMouseDown a press does that and nothing else.
  THandler OnClick;      // a left-button click
  THandler OnMouseDown;  // any mouse button

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Whether Qt's own handling of this button's press and release is left out.
  bool KeepsQtFrom(Qt::MouseButton button) const;
  bool flat_ = false;
};

class TButton : public TControl<QPushButton> {
 public:
  explicit TButton(QWidget* parent);
  // "&" marks the access key.
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetFocus();
  THandler OnClick;

 protected:
  // Enter presses a focused button, as Space does; Qt does so in dialogs only.
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// Where a design puts a push button and what it shows.
struct TButtonDesign {
  int Left, Top, Width, Height;
  std::string Caption;  // "&" marks the access key
  TFont Font;
  int TabOrder;
};

// A push button on parent as designed, with its click handler.
TButton* PlaceButton(QWidget* parent, const TButtonDesign& design, THandler onClick);

// Read-only multi-line text with a vertical scroll bar, wrapping at its width.
class TMemo : public TControl<QPlainTextEdit> {
 public:
  explicit TMemo(QWidget* parent);
  // The whole text at once; a carriage return, a line feed or a pair of them
  // ends a line.
  void SetText(const std::string& text);
  const std::string& Text() const { return text_; }
  // Fills the parent's area and follows its size.
  void AlignToClient();

 protected:
  // Ctrl+Home and Ctrl+End go to the start and the end of the text.
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::string text_;
};

// A flat container with a single-line border and its caption centred.
class TPanel : public TControl<QWidget> {
 public:
  explicit TPanel(QWidget* parent);
  void SetCaption(const std::string& caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string caption_;
};
