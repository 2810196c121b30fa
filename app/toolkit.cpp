#include "toolkit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <map>

#include "messages.h"

TApplication* Application = nullptr;

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/partitor.png").arg(size), QSize(size, size));
  }
  return icon;
}

void Dispatch(const THandler& handler) noexcept {
  if (!handler) {
    return;
  }
  try {
    handler();
  } catch (const Failure& failure) {
    ReportFailure(failure);
  } catch (const std::exception& other) {
    ReportFailure(Failure(other.what()));
  }
}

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
    // A window's position is that of its frame. QRect::center() rounds down,
    // which would put a window of even size a pixel off the middle.
    window_->move(screen.topLeft() + QPoint((screen.width() - outer.width()) / 2,
                                            (screen.height() - outer.height()) / 2));
  }

  bool waiting_ = false;
  QWidget* window_;
  QMargins frame_;
};

}  // namespace

void CentreOnScreen(QWidget* window) {
  new CentredUntilShown(window);
}

namespace {

QPointer<TForm> lastShownForm;

// The window a box or the file dialog belongs to: the active window, else
// the window the program last showed while it is still on the screen (one
// just shown may not be active yet: the window system answers later), else
// none.
QWidget* BoxOwner() {
  if (QWidget* active = QApplication::activeWindow()) {
    return active;
  }
  return lastShownForm && lastShownForm->isVisible() ? lastShownForm.data() : nullptr;
}

// The window a box belongs to is active again when the box closes. A window
// manager sees to that; where there is none, this does.
class OwnerActiveAgain {
 public:
  OwnerActiveAgain() : owner_(BoxOwner()) {}
  ~OwnerActiveAgain() {
    if (owner_ && owner_->isVisible()) {
      owner_->activateWindow();
    }
  }
  OwnerActiveAgain(const OwnerActiveAgain&) = delete;
  OwnerActiveAgain& operator=(const OwnerActiveAgain&) = delete;
  QWidget* Owner() const { return owner_; }

 private:
  QPointer<QWidget> owner_;
};

// The real boxes and the real dialog.
class RealSeam : public ModalSeam {
 public:
  void ShowNoticeBox(const std::string& caption, const std::string& text) override {
    const OwnerActiveAgain owner;
    BuildNoticeBox(caption, text, owner.Owner())->exec();
  }
  void ShowFailureBox(const std::string& caption, const std::string& text) override {
    const OwnerActiveAgain owner;
    BuildFailureBox(caption, text, owner.Owner())->exec();
  }
  std::optional<std::string> RunOpenDialog(const TOpenDialog& dialog) override {
    const OwnerActiveAgain owner;
    QFileDialog box(owner.Owner(), "Open");
    // Qt's own dialog looks and behaves the same on every desktop.
    box.setOption(QFileDialog::DontUseNativeDialog);
    box.setOption(QFileDialog::HideNameFilterDetails);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::AnyFile);
    box.setNameFilters(NameFiltersOf(dialog.Filter));
    if (!dialog.FileName.empty()) {
      box.setDirectory(QFileInfo(QFile::decodeName(dialog.FileName.c_str())).absolutePath());
    }
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) {
      return std::nullopt;
    }
    return QFile::encodeName(QFileInfo(box.selectedFiles().first()).absoluteFilePath())
        .toStdString();
  }
};

ModalSeam* installedSeam = nullptr;

}  // namespace

ModalSeam& CurrentSeam() {
  static RealSeam real;
  return installedSeam ? *installedSeam : real;
}

ModalSeam* InstallSeam(ModalSeam* seam) {
  return std::exchange(installedSeam, seam);
}

QString ToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) {
  return text.toStdString();
}

QString FontFamilyFor(const std::string& designFamily) {
  static const std::map<std::string, QString> substitutes = {
      {"Times New Roman", "Liberation Serif"},
      {"MS Sans Serif", "Liberation Sans"},
  };
  const auto found = substitutes.find(designFamily);
  return found != substitutes.end() ? found->second : ToQt(designFamily);
}

QFont QtFontOf(const TFont& font) {
  QFont qtFont(FontFamilyFor(font.Name));
  qtFont.setPixelSize(font.Height);
  qtFont.setBold(font.Style == FontStyle::Bold || font.Style == FontStyle::BoldItalic);
  qtFont.setItalic(font.Style == FontStyle::Italic || font.Style == FontStyle::BoldItalic);
  return qtFont;
}

QString WithoutAccessKey(const std::string& caption) {
  std::string shown;
  for (std::size_t at = 0; at < caption.size(); ++at) {
    if (caption[at] == '&' && at + 1 < caption.size()) {
      ++at;
    }
    shown += caption[at];
  }
  return ToQt(shown);
}

namespace control {

namespace {
constexpr char TabOrderProperty[] = "partitorTabOrder";
}  // namespace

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

// The controls of container that have a tab order, each followed by its own
// controls, by tab order within each container.
void CollectTabOrder(QWidget& container, std::vector<QWidget*>& chain) {
  std::vector<QWidget*> ordered;
  for (QWidget* child : container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->property(TabOrderProperty).isValid()) {
      ordered.push_back(child);
    }
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](QWidget* a, QWidget* b) {
    return a->property(TabOrderProperty).toInt() < b->property(TabOrderProperty).toInt();
  });
  for (QWidget* child : ordered) {
    if (child->focusPolicy() != Qt::NoFocus) {
      chain.push_back(child);
    }
    CollectTabOrder(*child, chain);
  }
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
  button->SetBounds(design.left, design.top, design.width, design.height);
  button->SetCaption(design.caption);
  button->SetFont(design.font);
  button->SetTabOrder(design.tabOrder);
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

TMainMenu::TMainMenu(TForm* form) : QObject(form), bar_(new QMenuBar(form)) {
  static_cast<QVBoxLayout*>(form->layout())->setMenuBar(bar_);
}

TMenuItem::TMenuItem(TMainMenu* menuBar, const std::string& caption)
    : QObject(menuBar->Bar()),
      menu_(menuBar->Bar()->addMenu(ToQt(caption))),
      action_(menu_->menuAction()) {}

TMenuItem::TMenuItem(TMenuItem* menu, const std::string& caption)
    : QObject(menu), action_(menu->menu_->addAction(ToQt(caption))) {
  connect(action_, &QAction::triggered, [this] { Dispatch(OnClick); });
}

bool TOpenDialog::Execute() {
  const std::optional<std::string> chosen = CurrentSeam().RunOpenDialog(*this);
  if (chosen) {
    FileName = *chosen;
  }
  return chosen.has_value();
}

QStringList NameFiltersOf(const std::string& filter) {
  const QStringList parts = ToQt(filter).split('|');
  QStringList filters;
  for (qsizetype at = 0; at + 1 < parts.size(); at += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[at + 1].split(';', Qt::SkipEmptyParts)) {
      const QString trimmed = pattern.trimmed();
      // On this file system a name need not have a dot.
      patterns << (trimmed == "*.*" ? QString("*") : trimmed);
    }
    filters << parts[at] + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

TTimer::TTimer() {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Dispatch(OnTimer); });
  timer_.start(interval_);
}

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  timer_.setInterval(milliseconds);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) {
    return;
  }
  enabled_ = enabled;
  if (enabled) {
    timer_.start(interval_);
  } else {
    timer_.stop();
  }
}

void FormDestroyer::operator()(TForm* form) const noexcept {
  Dispatch(form->OnDestroy);
  delete form;
}

// The owner destroys its windows itself; as top-level windows they have no
// Qt parent, so the main window can come in front of them.
TForm::TForm(TForm* /*owner*/)
    : QWidget(nullptr, Qt::Window), layout_(new QVBoxLayout(this)), client_(new QWidget) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(client_);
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
    layout_->setSizeConstraint(QLayout::SetDefaultConstraint);
    client_->setMinimumSize(0, 0);
    client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(clientWidth_, clientHeight_);
  } else {
    // A fixed frame: the client area keeps its size, and a menu bar adds to
    // the window's height. A single-line border keeps its minimise and
    // maximise boxes; a dialog frame has none.
    if (borderStyle_ == TBorderStyle::Single) {
      flags |= Qt::WindowMinMaxButtonsHint;
    }
    client_->setFixedSize(clientWidth_, clientHeight_);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
  }
  setWindowFlags(flags);
}

void TForm::Show() {
  lastShownForm = this;
  if (!placed_) {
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

void TForm::closeEvent(QCloseEvent* event) {
  event->accept();
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
  }
}

void TForm::FinishCreation() {
  std::vector<QWidget*> chain;
  control::CollectTabOrder(*client_, chain);
  for (std::size_t at = 1; at < chain.size(); ++at) {
    QWidget::setTabOrder(chain[at - 1], chain[at]);
  }
  Dispatch(OnCreate);
}

namespace {

// The program keeps no settings, but Qt's file dialog keeps its history, last
// folder and view in the user's QtProject.conf and reads them back. Set
// before Qt starts, a settings folder that can never be a directory leaves
// nothing to read and nowhere to write.
std::unique_ptr<QApplication> StartQtKeepingNoSettings(int& argc, char** argv) {
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, "/dev/null");
  }
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

TApplication::TApplication() : qt_(StartQtKeepingNoSettings(argc_, argv_)) {
  // Tool windows may stay open; only the main form's close ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  // The names the desktop knows the program by, apart from the title, which
  // carries the version: the X11 window class and the Wayland app id, which
  // name the desktop entry.
  QCoreApplication::setApplicationName(QStringLiteral("Partitor"));
  QGuiApplication::setDesktopFileName(QStringLiteral("partitor"));
  QApplication::setWindowIcon(ProgramIcon());
  Application = this;
}

TApplication::~TApplication() {
  mainForm_.reset();
  Application = nullptr;
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
}

int TApplication::Run() {
  if (mainForm_) {
    mainForm_->Show();
    QApplication::exec();
  }
  for (QWidget* window : QApplication::topLevelWidgets()) {
    window->hide();
  }
  mainForm_.reset();
  return 0;
}

void TApplication::ProcessMessages() {
  // An endless stream of events (a timer of no interval) ends the handling
  // after this long, so that the window is not frozen.
  constexpr int LongestMilliseconds = 1000;
  QCoreApplication::processEvents(QEventLoop::AllEvents, LongestMilliseconds);
}

void TApplication::Terminate() {
  QCoreApplication::exit(0);
}
