#include "app/toolkit/application.h"
#include "app/toolkit/blocking_run.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/dispatch.h"
#include "app/toolkit/form.h"
#include "app/toolkit/menus.h"
#include "app/toolkit/open_dialog.h"
#include "app/toolkit/placement.h"
#include "app/toolkit/text.h"
#include "app/toolkit/timer.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <stdexcept>

#include "app/toolkit/boxes.h"
#include "app/toolkit/testing/person_input.h"
#include "app/toolkit/testing/scripted_seam.h"
#include "testsupport/temp_dir.h"
#include "vocabulary/failure.h"

namespace {

// A window whose handlers throw, to see what the dispatch makes of it.
class TThrowingForm : public TForm {
 public:
  explicit TThrowingForm(THandler onCreate, TForm* owner = nullptr) : TForm(owner) {
    SetClientSize(200, 100);
    SetBorderStyle(TBorderStyle::Dialog);
    OnCreate = std::move(onCreate);
    Button = new TButton(this);
    Button->SetBounds(0, 0, 80, 30);
    Label = new TLabel(this);
    Label->SetBounds(100, 0, 80, 30);
    MainMenu1 = new TMainMenu(this);
    MenuFile = new TMenuItem(MainMenu1, "File");
    MenuItem = new TMenuItem(MenuFile, "Item");
  }
  TButton* Button;
  TLabel* Label;
  TMainMenu* MainMenu1;
  TMenuItem* MenuFile;
  TMenuItem* MenuItem;
  TTimer Timer1;
};

void Fail(const char* text) {
  throw Failure(text);
}

// Runs the loop until quit, or for at most a few seconds.
void RunLoopBriefly() {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(3000);
  QCoreApplication::exec();
}

TEST(Dispatch, AFailureLeavingAnyHandlerIsReportedOnceAndTheLoopGoesOn) {
  struct Row {
    const char* name;
    std::function<void(TThrowingForm&, THandler)> bindAndRaise;
  };
  const Row rows[] = {
      {"button click",
       [](TThrowingForm& form, THandler raise) {
         form.Button->OnClick = raise;
         ClickOn(form.Button);
       }},
      {"mouse press on a label, right button",
       [](TThrowingForm& form, THandler raise) {
         form.Label->OnMouseDown = raise;
         ClickOn(form.Label, Qt::RightButton);
       }},
      {"menu command",
       [](TThrowingForm& form, THandler raise) {
         form.MenuItem->OnClick = raise;
         form.MenuItem->Action()->trigger();
       }},
      {"timer tick",
       [](TThrowingForm& form, THandler raise) {
         form.Timer1.SetInterval(10);
         form.Timer1.OnTimer = [&form, raise] {
           form.Timer1.SetEnabled(false);
           raise();
         };
         EXPECT_TRUE(
             QTest::qWaitFor([&form] { return !form.Timer1.Enabled(); }, HangGuardMilliseconds));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedSeam seam;
    auto form = CreateForm<TThrowingForm>(THandler{});
    form->Show();
    bool after = false;
    QTimer::singleShot(0, [&] {
      row.bindAndRaise(*form, [] { throw IoFailure(ErrorCode::FileNotFound); });
      // The loop is still running and delivers what comes next.
      QTimer::singleShot(0, [&] {
        after = true;
        QCoreApplication::exit(0);
      });
    });
    RunLoopBriefly();
    EXPECT_TRUE(after);
    ASSERT_EQ(seam.Records().size(), 1u);
    EXPECT_EQ(seam.Records()[0].Kind, ModalKind::Failure);
    EXPECT_EQ(seam.Records()[0].Caption, "Partitor 1.2");
    EXPECT_EQ(seam.Records()[0].Text, "File not found.");
  }
}

TEST(Dispatch, FailuresInCreationAndDestructionAreReportedAndTheFormExists) {
  ScriptedSeam seam;
  bool afterFailure = false;
  auto form = CreateForm<TThrowingForm>([&] {
    Fail("created badly");
    afterFailure = true;
  });
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(afterFailure);
  form->OnDestroy = [] { throw std::runtime_error("plain exception"); };
  form.reset();
  EXPECT_EQ(seam.Failures(), (std::vector<std::string>{"created badly.", "plain exception."}));
}

TEST(TTimer, NewTimerIsEnabledWithTheDefaultInterval) {
  TTimer timer;
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(20);
  QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 2000);
  timer.SetEnabled(false);
  const int stopped = ticks;
  QTest::qWait(100);
  EXPECT_EQ(ticks, stopped);
}

TEST(TTimer, EnablingAnEnabledTimerDoesNotRestartItsInterval) {
  constexpr int Interval = 1000;
  TTimer timer;
  timer.SetInterval(Interval);
  timer.SetEnabled(false);
  QElapsedTimer clock;
  bool ticked = false;
  qint64 tickedAt = 0;
  timer.OnTimer = [&] {
    timer.SetEnabled(false);
    ticked = true;
    tickedAt = clock.elapsed();
  };
  timer.SetEnabled(true);
  clock.start();
  QTest::qWait(300);
  if (ticked) {
    GTEST_SKIP() << "the machine was too slow to press twice within one interval";
  }
  const qint64 secondAt = clock.elapsed();
  timer.SetEnabled(true);  // a second Start before the tick
  QTRY_VERIFY_WITH_TIMEOUT(ticked, 5000);
  // A restarted interval could not end before secondAt + Interval.
  EXPECT_LT(tickedAt, secondAt + Interval);
}

TEST(NameFiltersOf, TheDesignFiltersBecomeDialogFiltersInOrder) {
  struct Row {
    const char* name;
    std::string filter;
    QStringList expected;
  };
  const Row rows[] = {
      {"split",
       "All files| *.*|Applications|*.exe; *.com; *.dll|Text files|*.txt; *.doc; "
       "*.rtf|Archives|*.zip; *.arj; *.lha; *.arc",
       {"All files (*)", "Applications (*.exe *.com *.dll)", "Text files (*.txt *.doc *.rtf)",
        "Archives (*.zip *.arj *.lha *.arc)"}},
      {"join", "001 split files|*.001", {"001 split files (*.001)"}},
      {"compare", "All files|*.*", {"All files (*)"}},
      {"checksum",
       "All files|*.*|Text files|*.txt; *.doc; *.rtf|Archives|*.zip; *.arc; *.lha; "
       "*.arj|Applications|*.exe; *.com; *.dll",
       {"All files (*)", "Text files (*.txt *.doc *.rtf)", "Archives (*.zip *.arc *.lha *.arj)",
        "Applications (*.exe *.com *.dll)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NameFiltersOf(row.filter), row.expected);
  }
}

TEST(TOpenDialog, ExecuteTellsWhetherANameWasConfirmed) {
  ScriptedSeam seam;
  seam.DialogAnswers = {std::string("/data/archive.zip"), std::nullopt};
  TOpenDialog dialog;
  dialog.Filter = "All files|*.*";
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "/data/archive.zip");
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "/data/archive.zip");
  ASSERT_EQ(seam.Records().size(), 2u);
  EXPECT_EQ(seam.Records()[1].Text, "All files|*.*");
}

// Points HOME and the XDG folders at a fresh directory for as long as it
// exists.
class FreshHome {
 public:
  FreshHome() : previous_{qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME")} {
    qputenv("HOME", QByteArray::fromStdString(dir_.Path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir_ / ".config"));
  }
  ~FreshHome() {
    qputenv("HOME", previous_[0]);
    qputenv("XDG_CONFIG_HOME", previous_[1]);
  }
  const TempDir& Dir() const { return dir_; }
  // Every entry below the directory.
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
      entries.push_back(entry.path().string());
    }
    return entries;
  }

 private:
  TempDir dir_;
  QByteArray previous_[2];
};

TEST(TOpenDialog, TheRealDialogAcceptsATypedNameAndKeepsNothingInTheHome) {
  FreshHome home;
  TempDir dir, lastFolder;
  // What Qt's dialog keeps between runs, as an earlier program left it.
  std::filesystem::create_directories(home.Dir() / ".config");
  const std::string kept = "[FileDialog]\nlastVisited=file://" + lastFolder.Path() + "\n";
  WriteFileBytes(home.Dir() / ".config/QtProject.conf", kept);
  const std::string typed = dir / "not there.001";
  QStringList filtersShown;
  QString folderShown;
  WhileModalIsUp([&](QWidget* modal) {
    auto* box = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(box, nullptr);
    filtersShown = box->nameFilters();
    folderShown = box->directory().absolutePath();
    auto* name = box->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(ToQt(typed));
    PressKey(name, Qt::Key_Return);
  });
  TOpenDialog dialog;
  dialog.Filter = "001 split files|*.001";
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, typed);
  EXPECT_EQ(filtersShown, QStringList{"001 split files (*.001)"});
  EXPECT_NE(folderShown, ToQt(lastFolder.Path())) << "the dialog read back a kept folder";
  EXPECT_EQ(home.Entries(), (std::vector<std::string>{home.Dir() / ".config",
                                                      home.Dir() / ".config/QtProject.conf"}));
  EXPECT_EQ(ReadFileBytes(home.Dir() / ".config/QtProject.conf"), kept);
}

// Two windows, the second active, to see which one a box belongs to.
struct TwoWindows {
  TwoWindows()
      : first(CreateForm<TThrowingForm>(THandler{})),
        second(CreateForm<TThrowingForm>(THandler{})) {
    first->Show();
    second->Show();
    second->move(first->pos() + QPoint(250, 0));
    EXPECT_TRUE(QTest::qWaitForWindowActive(second.get()));
  }
  FormRef<TThrowingForm> first, second;
};

TEST(RealBoxes, BelongToTheActiveWindowWhichIsActiveAgainWhenTheyClose) {
  struct Row {
    const char* name;
    std::function<void()> show;
  };
  const Row rows[] = {
      {"notice", [] { ShowNotice("Splitting Completed"); }},
      {"error box", [] { Dispatch([] { throw IoFailure(ErrorCode::FileNotFound); }); }},
      {"file dialog", [] { TOpenDialog().Execute(); }},
  };
  FreshHome home;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TwoWindows windows;
    QWidget* owner = nullptr;
    WhileModalIsUp([&](QWidget* modal) {
      owner = modal->parentWidget();
      PressKey(modal, Qt::Key_Escape);
    });
    row.show();
    EXPECT_EQ(owner, windows.second.get());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeWindow() == windows.second.get(); },
                        HangGuardMilliseconds));
  }
}

TEST(RealBoxes, ANoticeIsCentredOnTheScreenNotOnItsWindow) {
  TwoWindows windows;
  windows.second->move(0, 0);
  QRect shownAt;
  WhileModalIsUp([&](QWidget* modal) {
    shownAt = modal->frameGeometry();
    PressKey(modal, Qt::Key_Return);
  });
  ShowNotice("files are equal");
  const QPoint offCentre =
      shownAt.center() - QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE(offCentre.manhattanLength(), 2)
      << "the box's centre is off by " << offCentre.x() << ", " << offCentre.y();
}

TEST(WithoutAccessKey, ShowsNoAmpersandBeforeAnAccessKey) {
  EXPECT_EQ(WithoutAccessKey("&Close"), "Close");
  EXPECT_EQ(WithoutAccessKey("Fish && Chips"), "Fish & Chips");
  EXPECT_EQ(WithoutAccessKey("File1:"), "File1:");
}

TEST(TLabel, ALabelThatShowsAFileNameKeepsItsAmpersands) {
  TLabel caption(nullptr);
  caption.SetCaption("a&b.zip");
  EXPECT_EQ(caption.text(), "ab.zip");
  TLabel fileName(nullptr);
  fileName.ShowFileName();
  fileName.SetCaption("a&b.zip");
  EXPECT_EQ(fileName.text(), "a&b.zip");
  EXPECT_EQ(fileName.Caption(), "a&b.zip");
}

TEST(TForm, AMenuBarAddsToTheWindowAndTheClientAreaKeepsItsSize) {
  auto form = CreateForm<TThrowingForm>(THandler{});
  form->Show();
  EXPECT_EQ(form->Client()->size(), QSize(200, 100));
  EXPECT_EQ(form->size(), QSize(200, 100 + form->MainMenu1->Bar()->height()));
  EXPECT_EQ(form->Button->parentWidget(), form->Client());
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
}

// A window with the controls that the input tests need.
class TInputForm : public TForm {
 public:
  TInputForm() : TForm(nullptr) {
    SetClientSize(300, 200);
    SetBorderStyle(TBorderStyle::Single);
    Size = MakeEdit(10, 0);
    Size->SetText("1400");
    Other = MakeEdit(40, 1);
    Other->SetText("unknown");
    Chooser = MakeEdit(70, 2);
    Chooser->SetText("unknown");
    Chooser->OnMouseDown = [this] { ++chooserPresses; };
    Clicked = MakeEdit(100, 3);
    Clicked->SetText("unknown");
    Clicked->OnClick = [this] { ++editClicks; };
    Button = PlaceButton(this, {10, 140, 100, 30, "&Start", {"MS Sans Serif", 13}, 4},
                         [this] { ++buttonClicks; });
  }
  TEdit* MakeEdit(int top, int tabOrder) {
    auto* edit = new TEdit(this);
    edit->SetBounds(10, top, 200, 25);
    edit->SetTabOrder(tabOrder);
    return edit;
  }
  TEdit* Size;
  TEdit* Other;
  TEdit* Chooser;
  TEdit* Clicked;
  TButton* Button;
  int chooserPresses = 0;
  int editClicks = 0;
  int buttonClicks = 0;
};

class Input : public testing::Test {
 protected:
  Input() : form(CreateForm<TInputForm>()) {
    form->Show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  ~Input() override {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
    }
  }
  FormRef<TInputForm> form;
};

TEST_F(Input, AnEditTakesTheFocusByKeyOrWithItsWindowWithItsTextSelected) {
  ASSERT_EQ(form->focusWidget(), form->Size) << "the first in the tab order";
  TypeText(form.get(), "2000");
  EXPECT_EQ(form->Size->Text(), "2000");
  PressKey(form.get(), Qt::Key_Tab);
  ASSERT_EQ(form->focusWidget(), form->Other);
  TypeText(form.get(), "abc");
  EXPECT_EQ(form->Other->Text(), "abc");
  PressKey(form.get(), Qt::Key_Backtab);
  TypeText(form.get(), "5");
  EXPECT_EQ(form->Size->Text(), "5");

  // A click places the caret and selects nothing.
  ClickOn(form->Other);
  EXPECT_EQ(form->focusWidget(), form->Other);
  EXPECT_FALSE(form->Other->hasSelectedText());

  // Back from a box, the whole text is selected again.
  WhileModalIsUp([](QWidget* modal) { PressKey(modal, Qt::Key_Return); });
  ShowNotice("invalid SplitFileSize");
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->isActiveWindow(); }, HangGuardMilliseconds));
  EXPECT_EQ(form->Other->selectedText(), "abc");
}

TEST_F(Input, EnterPressesAFocusedButtonAsSpaceDoes) {
  struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int clicks;
  };
  const Row rows[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, 1},
      {"Enter of the keypad", Qt::Key_Enter, Qt::KeypadModifier, 1},
      {"Space", Qt::Key_Space, Qt::NoModifier, 1},
      {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form->Clicked->setFocus();
    PressKey(form.get(), Qt::Key_Tab);
    ASSERT_EQ(form->focusWidget(), form->Button);
    form->buttonClicks = 0;
    PressKey(form.get(), row.key, row.modifiers);
    EXPECT_EQ(form->buttonClicks, row.clicks);
  }
}

TEST_F(Input, ARightOrMiddlePressOnAnEditOpensNoMenuAndPastesNothing) {
  struct Row {
    const char* name;
    TEdit* edit;
    Qt::MouseButton button;
    int presses;
    int clicks;
  };
  const Row rows[] = {
      {"chooser, right", form->Chooser, Qt::RightButton, 1, 0},
      {"chooser, middle", form->Chooser, Qt::MiddleButton, 1, 0},
      {"chooser, left", form->Chooser, Qt::LeftButton, 1, 0},
      {"clicked, right", form->Clicked, Qt::RightButton, 0, 0},
      {"clicked, middle", form->Clicked, Qt::MiddleButton, 0, 0},
      {"clicked, left", form->Clicked, Qt::LeftButton, 0, 1},
      {"plain, right", form->Other, Qt::RightButton, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form->chooserPresses = 0;
    form->editClicks = 0;
    ClickOn(row.edit, row.button);
    EXPECT_EQ(form->chooserPresses, row.presses);
    EXPECT_EQ(form->editClicks, row.clicks);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu came up";
    EXPECT_EQ(row.edit->Text(), "unknown");
  }
}

// Counts the paints of a control that come while a run blocks the windows.
class PaintsDuringRun : public QObject {
 public:
  explicit PaintsDuringRun(QWidget* control) { control->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && TBlockingRun::Blocking()) {
      ++count;
    }
    return false;
  }
  int count = 0;
};

// The run stands for an engine whose reading is slowed: it reports progress
// until the windows have been repainted twice.
TEST_F(Input, ARunRepaintsTheWindowsUnderABusyCursorThrowsInputAwayAndTicksWaitForItsEnd) {
  PaintsDuringRun paints(form->Button);
  TTimer timer;
  timer.SetInterval(1);
  int ticks = 0;
  timer.OnTimer = [&] {
    ++ticks;
    timer.SetEnabled(false);
  };
  const std::string sizeBefore = form->Size->Text();
  bool cursorWasBusy = false;
  int progressCalls = 0;
  QString busyDescription;
  bool busyState = false;
  RunBlockingTheWindows(
      [&](const ProgressHook& progress) {
        cursorWasBusy = BusyCursorShown();
        busyDescription = form->accessibleDescription();
        busyState = QAccessible::queryAccessibleInterface(form.get())->state().busy;
        // A key for the focused edit, a click on the button.
        QueueKey(form.get(), Qt::Key_7, "7");
        QueueClickOn(form->Button);
        QElapsedTimer waited;
        waited.start();
        while (paints.count < 2 && waited.elapsed() < 10000) {
          form->Button->update();
          progress(1, 2);
          ++progressCalls;
        }
        return 0;
      },
      [] { ADD_FAILURE() << "idle after a run that was not stopped"; });
  EXPECT_TRUE(cursorWasBusy);
  EXPECT_TRUE(busyDescription.startsWith("Busy")) << busyDescription.toStdString();
  EXPECT_EQ(form->accessibleDescription(), "") << "as before the run";
  EXPECT_TRUE(busyState);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(form.get())->state().busy);
  // A window keeps the role and name Qt gives it.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.get())->role(), QAccessible::Client);
  ASSERT_EQ(paints.count, 2) << "the windows were not repainted during the run";
  // Each call asked for a repaint; the calls of a repaint interval got one.
  EXPECT_GT(progressCalls, 10);
  EXPECT_EQ(form->buttonClicks, 0);
  EXPECT_EQ(form->Size->Text(), sizeBefore);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // Once the run is over the tick comes, as from a loop that the run held
  // up; the key and the click never do: given blind, they would land on
  // whatever is up then.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks == 1; }, HangGuardMilliseconds));
  EXPECT_EQ(form->buttonClicks, 0);
  EXPECT_EQ(form->Size->Text(), sizeBefore);
}

// The run stands for an engine that goes on until its hook stops it.
TEST_F(Input, EscOrTheCloseOfAnyWindowDuringARunStopsItAtItsNextStep) {
  auto other = CreateForm<TThrowingForm>(THandler{}, form.get());
  other->Show();
  struct Row {
    const char* name;
    std::function<void()> ask;
  };
  const Row rows[] = {
      {"Esc", [&] { QueueKey(form.get(), Qt::Key_Escape); }},
      {"the close of its window", [&] { QueueClose(form.get()); }},
      {"the close of another window", [&] { QueueClose(other.get()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedSeam seam;
    // The window is idle again before the notice, which waits for the person.
    bool idle = false;
    bool idleAtNotice = false;
    seam.WhileShown = [&](const ModalRecord&) { idleAtNotice = idle; };
    const std::optional<int> result = RunBlockingTheWindows(
        [&](const ProgressHook& progress) {
          row.ask();
          QElapsedTimer waited;
          waited.start();
          while (waited.elapsed() < HangGuardMilliseconds) {
            progress(1, 2);
          }
          return 1;
        },
        [&] { idle = true; });
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(seam.Notices(), std::vector<std::string>{StoppedNotice});
    EXPECT_TRUE(idleAtNotice);
    EXPECT_TRUE(form->isVisible() && other->isVisible()) << "a close came through";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
  // A run after a stop goes to its end.
  EXPECT_EQ(RunBlockingTheWindows(
                [](const ProgressHook& progress) {
                  progress(1, 1);
                  return 7;
                },
                [] { ADD_FAILURE() << "idle after a run that was not stopped"; }),
            std::optional<int>(7));
}

TEST(TBlockingRun, ABoxOfTheRunShowsTheOrdinaryCursor) {
  ScriptedSeam seam;
  const TBlockingRun run;
  {
    const OrdinaryCursorForBox box;
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

TEST_F(Input, ClosedWindowHandsTheKeyboardToItsOwner) {
  auto tool = CreateForm<TThrowingForm>(THandler{}, form.get());
  tool->Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(tool.get()));
  PressKey(tool.get(), Qt::Key_Escape);
  tool->Close();
  EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

TEST_F(Input, AShortcutRunsItsHandlerFromAnyControlOfTheWindow) {
  int opened = 0;
  form->AddShortcut(QKeySequence::Open, [&] { ++opened; });
  for (QWidget* control :
       {static_cast<QWidget*>(form->Size), static_cast<QWidget*>(form->Button)}) {
    control->setFocus();
    PressKey(form.get(), Qt::Key_O, Qt::ControlModifier);
  }
  EXPECT_EQ(opened, 2);
}

TEST(TLabel, AFileFieldElidesALongNameInItsMiddleAndShowsThePathAsTooltip) {
  struct Row {
    const char* name;
    std::string path;
    bool elided;
  };
  const Row rows[] = {
      {"short", "/data/a.bin", false},
      {"long", "/data/" + std::string(120, 'n') + "-the-end.tar.gz", true},
      {"long, no directory", std::string(200, 'W') + ".iso", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLabel field(nullptr);
    field.setGeometry(0, 0, 300, 25);
    field.show();
    field.ShowFileName();
    field.SetCaption(row.path);
    field.SetPath(row.path);
    const QString shown = field.text();
    const QString whole = ToQt(row.path);
    EXPECT_EQ(shown.contains(QChar(0x2026)), row.elided) << shown.toStdString();
    EXPECT_LE(field.fontMetrics().horizontalAdvance(shown), field.contentsRect().width());
    EXPECT_TRUE(whole.startsWith(shown.section(QChar(0x2026), 0, 0)));
    EXPECT_TRUE(whole.endsWith(shown.section(QChar(0x2026), -1)));
    EXPECT_TRUE(shown.endsWith(whole.mid(whole.lastIndexOf('.'))));
    // In lines that keep it within the screen.
    EXPECT_EQ(field.toolTip().remove('\n'), whole);
    for (const QString& line : field.toolTip().split('\n')) {
      EXPECT_LE(QFontMetrics(QToolTip::font()).horizontalAdvance(line),
                field.screen()->availableGeometry().width());
    }
    EXPECT_EQ(field.Caption(), row.path);
    // Wider, it shows more.
    field.resize(3000, 25);
    EXPECT_EQ(field.text(), whole);
  }
}

// A line feed or carriage return in a name would break the field's one
// line in two and cut the second: it shows as a visible mark.
TEST(FileFields, ShowALineBreakInANameAsAMark) {
  const std::string path = "/data/two\nlines\rend.bin";
  const QString marked = QString("/data/two") + QChar(0x240A) + "lines" + QChar(0x240D) + "end.bin";
  TLabel label(nullptr);
  label.setGeometry(0, 0, 3000, 25);
  label.ShowFileName();
  label.SetCaption(path);
  label.SetPath(path);
  TEdit edit(nullptr);
  edit.ShowFile();
  edit.SetPath(path);
  struct Row {
    const char* name;
    QString shown;
    QString tip;
  };
  const Row rows[] = {
      {"label", label.text(), label.toolTip()},
      {"edit", edit.text(), edit.toolTip()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.shown, marked);
    EXPECT_EQ(row.tip, marked);
  }
  EXPECT_EQ(label.Caption(), path) << "the name itself is kept";
}

TEST(TMemo, TakesTheKeysThatMoveThroughADocument) {
  TForm window(nullptr);
  window.SetClientSize(300, 200);
  auto* memo = new TMemo(&window);
  memo->AlignToClient();
  std::string text;
  for (int line = 0; line < 300; ++line) {
    text += "line " + std::to_string(line) + "\r\n";
  }
  memo->SetText(text);
  window.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  memo->setFocus();
  QScrollBar* bar = memo->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 2 * bar->pageStep());
  struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int expected;
  };
  const Row rows[] = {
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, bar->maximum()},
      {"Page Up", Qt::Key_PageUp, Qt::NoModifier, bar->maximum() - bar->pageStep()},
      {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0},
      {"Page Down", Qt::Key_PageDown, Qt::NoModifier, bar->pageStep()},
      {"Down", Qt::Key_Down, Qt::NoModifier, bar->pageStep() + 1},
      {"Up", Qt::Key_Up, Qt::NoModifier, bar->pageStep()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PressKey(&window, row.key, row.modifiers);
    // A page may come to a line less, so that no line is cut.
    EXPECT_NEAR(bar->value(), row.expected, 1);
  }
}

// Where the screen is smaller than a design (a large scale on a small
// screen), the window is capped to the screen, frame and all; a fixed client
// area keeps its design and scrolls, and Tab brings a control out of sight
// into view.
TEST(TForm, AWindowLargerThanTheScreenIsCappedToItAndScrollsItsClientArea) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Row {
    const char* name;
    QSize client;
    TBorderStyle frame;
  };
  const Row rows[] = {
      {"wider", {screen.width() + 100, 100}, TBorderStyle::Dialog},
      {"taller", {100, screen.height() + 100}, TBorderStyle::Single},
      {"both, resizable", {screen.width() * 2, screen.height() * 2}, TBorderStyle::Sizeable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TForm form(nullptr);
    form.SetBorderStyle(row.frame);
    form.SetClientSize(row.client.width(), row.client.height());
    auto* near = PlaceButton(&form, {0, 0, 60, 30, "Near", {"MS Sans Serif", 13}, 0}, {});
    auto* far = PlaceButton(&form,
                            {row.client.width() - 60,
                             row.client.height() - 30,
                             60,
                             30,
                             "Far",
                             {"MS Sans Serif", 13},
                             1},
                            {});
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(screen.contains(form.frameGeometry()))
        << "frame " << form.frameGeometry().width() << "x" << form.frameGeometry().height();
    if (row.frame == TBorderStyle::Sizeable) {
      // Its client area follows the window's size.
      EXPECT_EQ(form.Client()->size(), form.size());
      continue;
    }
    EXPECT_EQ(form.Client()->size(), row.client);
    EXPECT_EQ(far->geometry().topLeft(), QPoint(row.client.width() - 60, row.client.height() - 30));
    near->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    PressKey(&form, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), far);
    const QRect farInWindow(far->mapTo(&form, QPoint(0, 0)), far->size());
    EXPECT_TRUE(form.rect().contains(farInWindow)) << "out of sight";
  }
}

TEST(FitOnScreen, ADialogIsNoLargerThanTheScreenWithItsFrame) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setMinimumSize(5000, 4000);
  FitOnScreen(&dialog);
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
  EXPECT_LE(dialog.width() + FrameAllowance, room.width());
  EXPECT_LE(dialog.height() + FrameAllowance, room.height());
  EXPECT_LE(dialog.minimumWidth() + FrameAllowance, room.width());
}

TEST(TForm, ShowRestoresAMinimisedWindowAndCentresItWithItsFrame) {
  auto form = CreateForm<TThrowingForm>(THandler{});
  form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const QRect frame = form->frameGeometry();
  ASSERT_NE(frame, form->geometry()) << "the offscreen platform adds a frame";
  const QPoint offCentre =
      frame.center() - QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE(offCentre.manhattanLength(), 1)
      << "the frame's centre is off by " << offCentre.x() << ", " << offCentre.y();

  form->showMinimized();
  ASSERT_TRUE(form->isMinimized());
  form->Show();
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->frameGeometry(), frame) << "shown again where it was";
}

TEST(TApplication, ProcessMessagesHandlesTheEventsThatHandlingBrought) {
  constexpr int Chain = 5;
  int handled = 0;
  std::function<void()> next = [&] {
    if (++handled < Chain) {
      QTimer::singleShot(0, next);
    }
  };
  QTimer::singleShot(0, next);
  Application->ProcessMessages();
  EXPECT_EQ(handled, Chain);
}

// The desktop finds the running program's entry by these names; the title,
// which carries the version, stays what the windows and boxes show.
TEST(TApplication, TheDesktopKnowsTheProgramByStableNames) {
  EXPECT_EQ(QCoreApplication::applicationName(), "Partitor");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "partitor");
  EXPECT_EQ(Application->Title(), "Partitor 1.2");
}

TEST(TApplication, EveryWindowGetsTheIconSet) {
  QPixmap picture(16, 16);
  picture.fill(Qt::red);
  Application->SetIcon(QIcon(picture));
  const QImage image = TForm(nullptr).windowIcon().pixmap(QSize(16, 16)).toImage();
  Application->SetIcon(QIcon());
  EXPECT_EQ(image.pixelColor(8, 8), QColor(Qt::red));
}

}  // namespace
