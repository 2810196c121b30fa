/*
 * Drives the form toolkit through real Qt widgets and checks what a person or caller would notice:
 * reports of failures thrown by handlers, timer ticks, dialog answers, label texts, window sizes
 * and the icon. Tests that expect boxes put a ScriptedSeam on the stack first and read its records
 * afterwards. One dialog test does without it and works the real QFileDialog from a timer, because
 * Execute blocks until the dialog closes.
 */
#include "toolkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <stdexcept>

#include "failure.h"
#include "scripted_seam.h"
#include "temp_dir.h"

namespace {

// A window whose handlers throw, to see what the dispatch makes of it.
class TThrowingForm : public TForm {
 public:
  // The handler is only stored here. It must not run inside the constructor, since a throw there
  // would leave no object, while the creation test expects a form even after its handler throws.
  explicit TThrowingForm(THandler onCreate) : TForm(nullptr) {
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
  // The watchdog lives on the stack, so it dies with this call and cannot end a loop that a later
  // call starts.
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
         QTest::mouseClick(form.Button, Qt::LeftButton);
       }},
      {"mouse press on a label, right button",
       [](TThrowingForm& form, THandler raise) {
         form.Label->OnMouseDown = raise;
         QTest::mousePress(form.Label, Qt::RightButton);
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
           // Disables the timer before throwing, because nothing after raise() runs. Left enabled,
           // it would tick again every 10 ms and could report more than the one failure expected
           // below; the disabled state is also what the wait watches for.
           form.Timer1.SetEnabled(false);
           raise();
         };
         EXPECT_TRUE(QTest::qWaitFor([&form] { return !form.Timer1.Enabled(); }, 5000));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedSeam seam;
    auto form = CreateForm<TThrowingForm>(THandler{});
    form->Show();
    bool after = false;
    // A zero timer fires only once the loop runs, so the handler throws inside exec() and not
    // before it. The captured locals outlive the callbacks because RunLoopBriefly returns within
    // this scope.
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
    EXPECT_EQ(seam.Records()[0].kind, ModalRecord::Kind::Failure);
    EXPECT_EQ(seam.Records()[0].caption, "Partitor 1.2");
    EXPECT_EQ(seam.Records()[0].text, "File not found.");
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
  // Runs during reset() below. Both a Failure and a standard exception must be reported, each with
  // a full stop added to its text.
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

// With the first start at 0 and the second at about 300 ms, an untouched interval ends near 1000
// ms, while a restarted one could not end before about 1300 ms.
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
  // If the tick came during the wait, the handler has disabled the timer, and enabling it now
  // would be a real start that proves nothing.
  if (ticked) {
    GTEST_SKIP() << "the machine was too slow to press twice within one interval";
  }
  const qint64 secondAt = clock.elapsed();
  timer.SetEnabled(true);  // a second Start before the tick
  QTRY_VERIFY_WITH_TIMEOUT(ticked, 5000);
  // A restarted interval could not end before secondAt + Interval.
  EXPECT_LT(tickedAt, secondAt + Interval);
}

// A filter is a list of names and patterns split by '|'. Patterns parted by ';' come out parted by
// single spaces, blanks around them are dropped, and *.* becomes *: "Text files|*.txt; *.doc"
// gives "Text files (*.txt *.doc)".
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
  // Answers are used up in order: the first call confirms a name, the second is cancelled and must
  // leave FileName as it was.
  seam.dialogAnswers = {std::string("/data/archive.zip"), std::nullopt};
  TOpenDialog dialog;
  dialog.Filter = "All files|*.*";
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "/data/archive.zip");
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "/data/archive.zip");
  ASSERT_EQ(seam.Records().size(), 2u);
  EXPECT_EQ(seam.Records()[1].text, "All files|*.*");
}

TEST(TOpenDialog, TheRealDialogAcceptsATypedNameThatNamesNoFile) {
  TempDir dir;
  const std::string typed = dir / "not there.001";
  QStringList filtersShown;
  // Must be queued before Execute, which blocks in the dialog's own loop. The filters are read
  // here because the dialog is up only while Execute runs.
  QTimer::singleShot(100, [&] {
    auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // A failed ASSERT leaves only this lambda, not the test. The dialog then stays open until the
    // watchdog closes it.
    ASSERT_NE(box, nullptr);
    filtersShown = box->nameFilters();
    auto* name = box->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(ToQt(typed));
    QTest::keyClick(name, Qt::Key_Return);
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (QWidget* stuck = QApplication::activeModalWidget()) {
      stuck->close();
    }
  });
  watchdog.start(3000);
  TOpenDialog dialog;
  dialog.Filter = "001 split files|*.001";
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, typed);
  EXPECT_EQ(filtersShown, QStringList{"001 split files (*.001)"});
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
  fileName.ShowAccelChar = false;
  fileName.SetCaption("a&b.zip");
  EXPECT_EQ(fileName.text(), "a&b.zip");
  EXPECT_EQ(fileName.Caption(), "a&b.zip");
}

TEST(TForm, AMenuBarAddsToTheWindowAndTheClientAreaKeepsItsSize) {
  auto form = CreateForm<TThrowingForm>(THandler{});
  form->Show();
  EXPECT_EQ(form->Client()->size(), QSize(200, 100));
  // The bar is added to the client height: a bar of 22 pixels would make the window 122 high.
  EXPECT_EQ(form->size(), QSize(200, 100 + form->MainMenu1->Bar()->height()));
  EXPECT_EQ(form->Button->parentWidget(), form->Client());
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
}

// The desktop finds the running program's entry and icon by these names; the
// title, which carries the version, stays what the windows and boxes show.
TEST(TApplication, TheDesktopKnowsTheProgramByStableNamesAndItsIcon) {
  EXPECT_EQ(QCoreApplication::applicationName(), "Partitor");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "partitor");
  EXPECT_EQ(Application->Title(), "Partitor 1.2");
  const QIcon icon = TForm(nullptr).windowIcon();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    // QIcon may hand back a smaller pixmap than asked for, so the exact size is checked. That also
    // keeps the pixel read inside the image: for size 16 it is (4, 8).
    ASSERT_EQ(image.size(), QSize(size, size));
    // Not an empty picture: the middle of the middle piece is drawn.
    EXPECT_GT(qAlpha(image.pixel(size / 4, size / 2)), 0);
  }
}

}  // namespace
