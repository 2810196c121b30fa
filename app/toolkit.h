#pragma once

// The window toolkit the windows are written against: a thin layer over Qt
// Widgets under the names and meanings of the designs. Every handler a window
// binds runs through Dispatch, so a failure leaving it is reported and the
// event loop goes on.

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QApplication;
class QMenu;
class QMenuBar;
class QVBoxLayout;
class TForm;
class TOpenDialog;

using THandler = std::function<void()>;

// Runs the handler; a failure that leaves it (any Failure, else any
// std::exception) is shown by ReportFailure and goes no further.
void Dispatch(const THandler& handler) noexcept;

// The three modal interactions. The default answers with the real boxes and
// the real file dialog, each belonging to the active window, which is active
// again when it closes; tests install one that answers from a script.
class ModalSeam {
 public:
  virtual ~ModalSeam() = default;
  virtual void ShowNoticeBox(const std::string& caption, const std::string& text) = 0;
  virtual void ShowFailureBox(const std::string& caption, const std::string& text) = 0;
  // The confirmed full path, or nothing when the user cancelled.
  virtual std::optional<std::string> RunOpenDialog(const TOpenDialog& dialog) = 0;
};

// Centres a window that has its platform window on the screen, frame
// included. A window manager's frame is known only once the window is on the
// screen, so it is centred again then.
void CentreOnScreen(QWidget* window);

// The seam in force: the one last installed, else the real boxes.
ModalSeam& CurrentSeam();
// Installs seam (nullptr: the real boxes again) and returns the one it replaces.
ModalSeam* InstallSeam(ModalSeam* seam);

// Texts between the windows and Qt are UTF-8.
QString ToQt(std::string_view text);
std::string FromQt(const QString& text);

namespace Colors {
inline const QColor Black{0, 0, 0};
inline const QColor White{255, 255, 255};
inline const QColor Teal{0, 128, 128};
inline const QColor Olive{128, 128, 0};
inline const QColor Green{0, 128, 0};
inline const QColor Blue{0, 0, 255};
inline const QColor Red{255, 0, 0};
inline const QColor Aqua{0, 255, 255};
}  // namespace Colors

enum class FontStyle { Regular, Bold, Italic, BoldItalic };

// A font as the designs give it: a family, the character height in pixels, a
// style and a colour (none: the system's text colour).
struct TFont {
  TFont(std::string name, int height, FontStyle style = FontStyle::Regular,
        std::optional<QColor> color = std::nullopt)
      : Name(std::move(name)), Height(height), Style(style), Color(color) {}
  std::string Name;
  int Height;
  FontStyle Style;
  std::optional<QColor> Color;
};

// The installed family that stands in for a design's family.
QString FontFamilyFor(const std::string& designFamily);
QFont QtFontOf(const TFont& font);

// The caption as a label shows it: "&" marks an access key and is not shown,
// "&&" shows one "&".
QString WithoutAccessKey(const std::string& caption);

// What every placed control offers, applied to the Qt widget it is.
namespace control {
void SetBounds(QWidget& widget, int left, int top, int width, int height);
void SetFont(QWidget& widget, const TFont& font);
void SetColor(QWidget& widget, const QColor& color);
void SetTabOrder(QWidget& widget, int order);
QWidget* ParentFor(QWidget* parent);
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
};

enum class TAlignment { Left, Center };

class TLabel : public TControl<QLabel> {
 public:
  explicit TLabel(QWidget* parent);
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  void SetAlignment(TAlignment alignment);
  // False for a label that shows a file's name: "&" is then a character of
  // the name, not an access key. Set before the caption.
  bool ShowAccelChar = true;
  THandler OnMouseDown;  // any mouse button

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::string caption_;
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
};

// Where a design puts a push button and what it shows.
struct TButtonDesign {
  int left, top, width, height;
  std::string caption;  // "&" marks the access key
  TFont font;
  int tabOrder;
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

// The menu bar of a form, owned by it; it lies above the client area, which
// keeps its size.
class TMainMenu : public QObject {
 public:
  explicit TMainMenu(TForm* form);
  QMenuBar* Bar() const { return bar_; }

 private:
  QMenuBar* bar_;
};

// A menu of the bar, or an entry of a menu. Owned by the bar or the menu.
class TMenuItem : public QObject {
 public:
  TMenuItem(TMainMenu* menuBar, const std::string& caption);
  TMenuItem(TMenuItem* menu, const std::string& caption);
  QAction* Action() const { return action_; }
  THandler OnClick;

 private:
  QMenu* menu_ = nullptr;  // a menu of the bar only
  QAction* action_;
};

// The file-open dialog: Filter is "description|patterns|description|..."
// with patterns separated by ";". Execute runs it modally through the seam.
class TOpenDialog {
 public:
  std::string Filter;
  std::string FileName;  // the confirmed full path
  // True when the user confirmed a name; it need not name an existing file.
  bool Execute();
};

// The dialog's name filters, in the order of the Filter text.
QStringList NameFiltersOf(const std::string& filter);

// Ticks every Interval milliseconds while enabled; a new timer is enabled.
class TTimer {
 public:
  static constexpr int DefaultInterval = 1000;
  TTimer();
  void SetInterval(int milliseconds);
  int Interval() const { return interval_; }
  // Setting the value it has changes nothing, and does not restart the
  // interval.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  THandler OnTimer;

 private:
  QTimer timer_;
  int interval_ = DefaultInterval;
  bool enabled_ = true;
};

enum class TBorderStyle { Sizeable, Single, Dialog };

// Ends a form's life: runs its OnDestroy, then deletes it.
struct FormDestroyer {
  void operator()(TForm* form) const noexcept;
};
template <class Form>
using FormRef = std::unique_ptr<Form, FormDestroyer>;

// A window: a client area of a designed size, centred on the screen when it
// is first shown. Closing hides it; closing the application's main form ends
// the event loop.
class TForm : public QWidget {
 public:
  explicit TForm(TForm* owner);

  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetClientSize(int width, int height);
  void SetBorderStyle(TBorderStyle style);
  void SetColor(const QColor& color);
  void SetFont(const TFont& font);
  QWidget* Client() const { return client_; }

  // Makes the window visible, restores it when minimised and brings it to
  // the front, non-modally. The first time it is centred on the screen with
  // the frame that a window manager adds.
  void Show();
  void Close() { close(); }

  THandler OnCreate;
  THandler OnDestroy;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend struct FormDestroyer;
  template <class Form, class... Args>
  friend FormRef<Form> CreateForm(Args&&... args);
  // Chains the tab order of the controls and runs OnCreate.
  void FinishCreation();
  void ApplyFrame();

  QVBoxLayout* layout_;
  QWidget* client_;
  TBorderStyle borderStyle_ = TBorderStyle::Sizeable;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool placed_ = false;
};

// Builds a form from its design, then runs its OnCreate; a failure there is
// reported and the form exists all the same.
template <class Form, class... Args>
FormRef<Form> CreateForm(Args&&... args) {
  FormRef<Form> form(new Form(std::forward<Args>(args)...));
  form->FinishCreation();
  return form;
}

// The program's icon, at each size it is drawn for.
QIcon ProgramIcon();

// The application object. The program reads no command line: Qt is handed
// the program's name only.
class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }

  // Creates the main form (in place of an earlier one) and, once it is
  // made, records it as the main form.
  template <class Form>
  Form* CreateForm() {
    mainForm_.reset();
    auto form = ::CreateForm<Form>(nullptr);
    Form* made = form.get();
    mainForm_.reset(form.release());
    return made;
  }
  TForm* MainForm() const { return mainForm_.get(); }

  // Shows the main form and handles events until it closes; then hides every
  // window, destroys the main form and answers 0, the program's exit code.
  int Run();
  // Handles pending events until none is left, those that handling them
  // brought included.
  void ProcessMessages();
  // Ends the event loop.
  void Terminate();

 private:
  int argc_ = 1;
  char programName_[9] = "partitor";
  char* argv_[2] = {programName_, nullptr};
  std::unique_ptr<QApplication> qt_;
  std::string title_;
  FormRef<TForm> mainForm_;
};

// The one application object while it exists.
extern TApplication* Application;
