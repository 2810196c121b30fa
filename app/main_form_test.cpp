#include "app/main_form.h"
#include "app/program_icon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>

#include "app/help_text.h"
#include "app/toolkit/application.h"
#include "app/toolkit/boxes.h"
#include "app/toolkit/testing/person_input.h"
#include "app/toolkit/testing/program_run.h"
#include "app/toolkit/testing/scripted_seam.h"
#include "app/toolkit/testing/window_fixture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/watched_stop_signals.h"

namespace {

// Runs the test in a fresh current directory, with an optional help file.
class InDirectory {
 public:
  explicit InDirectory(const std::optional<std::string>& helpBytes) {
    if (helpBytes) {
      WriteFileBytes(dir_ / HelpFileName, *helpBytes);
    }
    char* previous = ::getcwd(nullptr, 0);
    previous_ = previous;
    std::free(previous);
    EXPECT_EQ(::chdir(dir_.Path().c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(::chdir(previous_.c_str()), 0); }

 private:
  TempDir dir_;
  std::string previous_;
};

// The program's start-up with the boxes answered by a script.
struct StartUp {
  explicit StartUp(const std::optional<std::string>& helpBytes = std::string("Help\n"))
      : directory(helpBytes) {
    mainForm = Application->CreateForm<TMainForm>();
  }
  ~StartUp() {
    // Ends the program's windows as the end of the event loop would.
    if (Application->MainForm()) {
      QTimer::singleShot(0, [] { Application->Terminate(); });
      Application->Run();
    }
  }
  std::vector<TForm*> ToolWindows() const {
    return {mainForm->SplitForm.get(), mainForm->FileCompareForm.get(),
            mainForm->ChecksumForm.get(), mainForm->HelpForm.get(), mainForm->JoinForm.get()};
  }

  InDirectory directory;
  ScriptedSeam seam;
  TMainForm* mainForm = nullptr;
};

TMainForm* FindMainForm() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* form = dynamic_cast<TMainForm*>(window)) {
      return form;
    }
  }
  return nullptr;
}

const std::string Banner =
    "Partitor16\r"
    "version 1.3\r"
    "\r"
    "FREEWARE\r"
    "for Windows 3.1/3.11\r"
    "\r"
    "Created  by\r"
    " The Partitor developers\r"
    " 2026, Example City\r"
    " Exampleland\r"
    "\r"
    "www:\r"
    " www.example.org\r"
    " partitor.example.net\r"
    "\r"
    "email:\r"
    " mail@example.org\r"
    " help@example.com\r";

TEST(StartUp, TheBannerComesOnceAfterTheWindowsExistAndTheHelpWasRead) {
  InDirectory directory(std::string("First line\nSecond line"));
  ScriptedSeam seam;
  bool mainVisible = false;
  bool toolsExistHidden = false;
  std::string helpShown;
  seam.WhileShown = [&](const ModalRecord&) {
    TMainForm* form = FindMainForm();
    ASSERT_NE(form, nullptr);
    mainVisible = form->isVisible();
    toolsExistHidden = form->SplitForm && form->FileCompareForm && form->ChecksumForm &&
                       form->HelpForm && form->JoinForm;
    for (QWidget* tool : std::vector<QWidget*>{form->SplitForm.get(), form->FileCompareForm.get(),
                                               form->ChecksumForm.get(), form->HelpForm.get(),
                                               form->JoinForm.get()}) {
      toolsExistHidden = toolsExistHidden && !tool->isVisible();
    }
    helpShown = form->HelpForm->HelpTextMemo->Text();
  };
  Application->CreateForm<TMainForm>();
  ASSERT_EQ(seam.Records().size(), 1u);
  EXPECT_EQ(seam.Records()[0].Kind, ModalKind::Notice);
  EXPECT_EQ(seam.Records()[0].Caption, NoticeCaption());
  EXPECT_EQ(seam.Records()[0].Text, Banner);
  EXPECT_TRUE(mainVisible);
  EXPECT_TRUE(toolsExistHidden);
  EXPECT_EQ(helpShown, "First line\r\nSecond line");
  QTimer::singleShot(0, [] { Application->Terminate(); });
  Application->Run();
}

// The banner is a dialog of the main window, for the window system too (a
// Wayland compositor places such a dialog by its parent).
TEST(StartUp, TheMainWindowIsActiveWhenTheRealBannerCloses) {
  InDirectory directory(std::string("Help\n"));
  QWidget* owner = nullptr;
  QWindow* parentWindow = nullptr;
  WhileModalIsUp([&](QWidget* banner) {
    owner = banner->parentWidget();
    parentWindow = banner->windowHandle()->transientParent();
    PressKey(banner, Qt::Key_Return);
  });
  TMainForm* form = Application->CreateForm<TMainForm>();
  EXPECT_EQ(owner, form);
  EXPECT_EQ(parentWindow, form->windowHandle());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return QApplication::activeWindow() == form; }, HangGuardMilliseconds));
  QTimer::singleShot(0, [] { Application->Terminate(); });
  Application->Run();
}

// The real banner's own loop is the only one running when the signal
// comes: the program ends all the same, without its main loop.
TEST(StartUp, AStopSignalWhileTheRealBannerIsUpEndsTheProgramWithItsStatus) {
  InDirectory directory(std::string("Help\n"));
  const WatchedStopSignals watched;
  WhileModalIsUp([](QWidget*) { std::raise(SIGTERM); });
  Application->CreateForm<TMainForm>();
  EXPECT_EQ(RunProgram(), 128 + SIGTERM);
  EXPECT_EQ(Application->MainForm(), nullptr);
}

// Notes every window that Qt creates, in order.
class WindowsCreated : public QObject {
 public:
  WindowsCreated() { qApp->installEventFilter(this); }
  ~WindowsCreated() override { qApp->removeEventFilter(this); }
  // Of windows, the order in which they were created.
  std::vector<QWidget*> OrderOf(const std::vector<QWidget*>& windows) const {
    std::vector<QWidget*> order;
    for (QObject* made : created_) {
      if (std::find(windows.begin(), windows.end(), made) != windows.end()) {
        order.push_back(static_cast<QWidget*>(made));
      }
    }
    return order;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Create) {
      created_.push_back(watched);
    }
    return false;
  }

 private:
  std::vector<QObject*> created_;
};

TEST(StartUp, TheToolWindowsAreCreatedSplitCompareChecksumHelpJoin) {
  WindowsCreated created;
  StartUp startUp;
  TMainForm& form = *startUp.mainForm;
  EXPECT_EQ(
      created.OrderOf({form.JoinForm.get(), form.HelpForm.get(), form.ChecksumForm.get(),
                       form.FileCompareForm.get(), form.SplitForm.get()}),
      (std::vector<QWidget*>{form.SplitForm.get(), form.FileCompareForm.get(),
                             form.ChecksumForm.get(), form.HelpForm.get(), form.JoinForm.get()}));
}

TEST(StartUp, TheBannerHasEighteenLinesEachEndedByOneCarriageReturn) {
  const std::string banner = StartUpBanner;
  EXPECT_EQ(banner, Banner);
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\r'), 18);
  EXPECT_EQ(banner.find('\n'), std::string::npos);
}

TEST(StartUp, AHelpFailureIsReportedBeforeTheBannerAndTheMemoKeepsItsDesignText) {
  StartUp startUp(std::string(MaxHelpBytes + 1, 'x'));
  const auto& records = startUp.seam.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Kind, ModalKind::Failure);
  EXPECT_EQ(records[0].Caption, "Partitor 1.2");
  EXPECT_EQ(records[0].Text, "Text greater than 32K.");
  EXPECT_EQ(records[1].Text, Banner);
  EXPECT_EQ(startUp.mainForm->HelpForm->HelpTextMemo->Text(), "HelpTextMemo");
  EXPECT_NE(startUp.mainForm->JoinForm, nullptr);
}

TEST(StartUp, WithoutAHelpFileTheMemoSaysSoAndNoFailureIsShown) {
  StartUp startUp(std::nullopt);
  EXPECT_TRUE(startUp.seam.Failures().empty());
  THelpForm& help = *startUp.mainForm->HelpForm;
  EXPECT_EQ(help.HelpTextMemo->Text(), MissingHelpText);
  EXPECT_EQ(help.HelpTextMemo->toPlainText(),
            "The required helpfile \"help.txt\" does not exist\ntherefore no help for this "
            "program will be available");
}

TEST(MainForm, IsBuiltAsDesigned) {
  StartUp startUp;
  TMainForm& form = *startUp.mainForm;
  EXPECT_EQ(form.Caption(), "Partitor: Main");
  EXPECT_EQ(form.Client()->size(), QSize(528, 358));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.Client()->palette().color(QPalette::Window), Colors::Teal);
  EXPECT_EQ(form.Label1->geometry(), QRect(0, 0, 528, 129));
  EXPECT_EQ(form.Label1->text(), "Partitor");
  ExpectFontFound(form.Label1, "Liberation Serif", 115);
  const QFontInfo titleFont(form.Label1->font());
  EXPECT_TRUE(titleFont.bold() && titleFont.italic());
  EXPECT_EQ(form.Label1->palette().color(QPalette::WindowText), Colors::White);

  struct Row {
    TButton* button;
    QRect bounds;
    const char* caption;
  };
  // In tab order.
  const Row rows[] = {
      {form.SplitButton, {8, 136, 249, 65}, "Split"},
      {form.JoinButton, {272, 136, 249, 65}, "Join"},
      {form.CompareButton, {8, 208, 249, 65}, "Compare"},
      {form.ExitButton, {8, 280, 249, 65}, "Exit"},
      {form.ChecksumButton, {272, 208, 249, 65}, "Checksum"},
      {form.AboutButton, {272, 280, 249, 65}, "Help"},
  };
  for (std::size_t at = 0; at < std::size(rows); ++at) {
    const Row& row = rows[at];
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(row.button->geometry(), row.bounds);
    EXPECT_EQ(row.button->Caption(), row.caption);
    ExpectFontFound(row.button, "Liberation Sans", 24);
    if (at + 1 < std::size(rows)) {
      EXPECT_EQ(NextTabStop(row.button), rows[at + 1].button);
    }
  }
}

// Every text that the window shows: captions, the edits' texts, the memo's.
std::vector<QString> TextsShown(QWidget* window) {
  std::vector<QString> texts;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
      texts.push_back(memo->toPlainText());
    } else if (qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget) ||
               qobject_cast<QAbstractButton*>(widget)) {
      texts.push_back(widget->property("text").toString());
    }
  }
  return texts;
}

TEST(MainForm, TabAndEnterShowAToolWindowAsAClickDoes) {
  StartUp startUp;
  TMainForm& form = *startUp.mainForm;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ASSERT_EQ(form.focusWidget(), form.SplitButton);
  PressKey(&form, Qt::Key_Tab);
  EXPECT_EQ(form.focusWidget(), form.JoinButton);
  PressKey(&form, Qt::Key_Return);
  EXPECT_TRUE(form.JoinForm->isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowActive(form.JoinForm.get()));
  EXPECT_FALSE(form.SplitForm->isVisible());
}

TEST(MainForm, AToolWindowClosedAndShownAgainKeepsItsFileItsTextsAndItsCaptions) {
  StartUp startUp;
  TMainForm& form = *startUp.mainForm;
  TempDir dir;
  WriteFileBytes(dir / "abc.txt", "abc");
  WriteFileBytes(dir / "a.001", "piece");
  ScriptedSeam& seam = startUp.seam;
  struct Row {
    const char* name;
    TButton* button;
    TForm* window;
    std::function<void()> enterState;
    std::function<std::string()> chosen;  // the file or files the window holds
  };
  const Row rows[] = {
      {"Split", form.SplitButton, form.SplitForm.get(),
       [&] {
         TSplitForm& split = *form.SplitForm;
         seam.DialogAnswers.push_back(dir / "gone.dat");
         ClickOn(split.FileToSplitLabel);
         // Shown, the size edit has the focus with its text selected.
         ASSERT_TRUE(QTest::qWaitForWindowActive(&split));
         TypeText(&split, "77");
         // A run that fails keeps "Working...".
         ClickOn(split.StartButton);
         ASSERT_TRUE(
             QTest::qWaitFor([&] { return !seam.Failures().empty(); }, HangGuardMilliseconds));
       },
       [&] { return form.SplitForm->State.SourcePath; }},
      {"Join", form.JoinButton, form.JoinForm.get(),
       [&] {
         seam.DialogAnswers.push_back(dir / "a.001");
         ClickOn(form.JoinForm->FileToJoinEdit);
       },
       [&] { return form.JoinForm->State.PiecePath; }},
      {"Compare", form.CompareButton, form.FileCompareForm.get(),
       [&] {
         seam.DialogAnswers.push_back(dir / "abc.txt");
         seam.DialogAnswers.push_back(dir / "a.001");
         ClickOn(form.FileCompareForm->EditFile1);
         ClickOn(form.FileCompareForm->EditFile2);
       },
       [&] {
         return form.FileCompareForm->State.File1Path + "|" + form.FileCompareForm->State.File2Path;
       }},
      {"Checksum", form.ChecksumButton, form.ChecksumForm.get(),
       [&] {
         seam.DialogAnswers.push_back(dir / "abc.txt");
         ClickOn(form.ChecksumForm->FileNameLabel);
         ClickOn(form.ChecksumForm->StartButton);
       },
       [&] { return form.ChecksumForm->State.FilePath; }},
      {"Help", form.AboutButton, form.HelpForm.get(), [] {}, [] { return std::string(); }},
  };
  const auto windowCount = QApplication::topLevelWidgets().size();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<QString> asCreated = TextsShown(row.window);
    ClickOn(row.button);
    ASSERT_TRUE(row.window->isVisible());
    row.enterState();
    const std::vector<QString> entered = TextsShown(row.window);
    const std::string chosen = row.chosen();
    if (row.window != form.HelpForm.get()) {
      EXPECT_NE(entered, asCreated) << "the state was entered";
    }
    // Pressing the button again brings the same window, as it is.
    ClickOn(row.button);
    EXPECT_EQ(TextsShown(row.window), entered);
    row.window->windowHandle()->close();
    EXPECT_FALSE(row.window->isVisible());
    ClickOn(row.button);
    EXPECT_TRUE(row.window->isVisible());
    EXPECT_EQ(TextsShown(row.window), entered);
    EXPECT_EQ(row.chosen(), chosen);
  }
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowCount);
  EXPECT_EQ(form.HelpForm->HelpTextMemo->Text(), "Help\r\n");
  EXPECT_EQ(form.SplitForm->StartButton->Caption(), "Working...");
  EXPECT_EQ(form.SplitForm->SplitFileSizeEdit->Text(), "77");
  EXPECT_EQ(form.ChecksumForm->ChecksumLabel->Caption(), "294");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(seam.Failures(), std::vector<std::string>{"File not found.\r" + dir / "gone.dat"});
}

TEST(MainForm, FilesGivenToTheProgramAreShownChosenInTheirWindow) {
  TempDir dir;
  const std::string source = dir / "abc.txt", first = dir / "a.001", second = dir / "a.002";
  // What a window shows and holds of its choice: its texts, the chosen paths,
  // the chosen-file flags, and the name its dialog opens beside next.
  using Choice = std::vector<std::string>;
  const auto split = [](TMainForm& form) {
    const TSplitForm& window = *form.SplitForm;
    return Choice{window.FileToSplitLabel->Caption(), window.State.SourcePath,
                  window.State.FileChosen ? "chosen" : "", window.OpenDialog1.FileName};
  };
  struct Row {
    const char* name;
    std::vector<std::string> files;
    TForm* (*window)(TMainForm&);  // the one tool window shown, or nullptr
    std::function<Choice(TMainForm&)> choice;
    Choice expected;
  };
  const Row rows[] = {
      {"no file", {}, nullptr, {}, {}},
      {"a file splits",
       {source},
       [](TMainForm& form) -> TForm* { return form.SplitForm.get(); },
       split,
       {"abc.txt", source, "chosen", source}},
      {"a first piece joins",
       {first},
       [](TMainForm& form) -> TForm* { return form.JoinForm.get(); },
       [](TMainForm& form) {
         const TJoinForm& window = *form.JoinForm;
         return Choice{window.FileToJoinEdit->Text(), window.FileToRestoreEdit->Text(),
                       window.State.PiecePath, window.State.FileChosen ? "chosen" : "",
                       window.OpenDialog1.FileName};
       },
       {first, dir / "a.xxx", first, "chosen", first}},
      {"a later piece splits",
       {second},
       [](TMainForm& form) -> TForm* { return form.SplitForm.get(); },
       split,
       {"a.002", second, "chosen", second}},
      {"two files compare",
       {source, first},
       [](TMainForm& form) -> TForm* { return form.FileCompareForm.get(); },
       [](TMainForm& form) {
         const TFileCompareForm& window = *form.FileCompareForm;
         return Choice{window.EditFile1->Text(),
                       window.EditFile2->Text(),
                       window.State.File1Path,
                       window.State.File2Path,
                       window.State.File1Chosen && window.State.File2Chosen ? "chosen" : "",
                       window.OpenDialog1.FileName};
       },
       {source, first, source, first, "chosen", first}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartUp startUp;
    TMainForm& form = *startUp.mainForm;
    form.ShowFiles(row.files);
    TForm* shown = row.window ? row.window(form) : nullptr;
    for (TForm* tool : startUp.ToolWindows()) {
      EXPECT_EQ(tool->isVisible(), tool == shown) << tool->Caption();
    }
    if (shown) {
      EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
      EXPECT_EQ(row.choice(form), row.expected);
    }
    EXPECT_EQ(startUp.seam.Records().size(), 1u) << "only the banner";
  }
}

// A file manager hands over every file selected: more than two are told,
// and the main window stays, with no tool window.
TEST(MainForm, MoreThanTwoFilesAreToldAndShowNoToolWindow) {
  const TempDir dir;
  for (const std::size_t count : {3, 12}) {
    SCOPED_TRACE(count);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < count; ++i) {
      files.push_back(dir / ("f" + std::to_string(i) + ".001"));
      WriteFileBytes(files.back(), "x");
    }
    StartUp startUp;
    TMainForm& form = *startUp.mainForm;
    try {
      form.ShowFiles(files);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Text(),
                "Partitor opens one file to split or join, or two files to compare, not " +
                    std::to_string(count));
    }
    EXPECT_TRUE(form.isVisible());
    for (TForm* tool : startUp.ToolWindows()) {
      EXPECT_FALSE(tool->isVisible()) << tool->Caption();
    }
  }
}

TEST(HelpForm, TheInstalledHelpComesBeforeTheCurrentDirectorys) {
  TempDir prefix;
  ASSERT_EQ(::mkdir((prefix / "bin").c_str(), 0755), 0);
  std::filesystem::create_directories(prefix / "bin/" PARTITOR_HELP_FROM_PROGRAM);
  WriteFileBytes(prefix / "bin/" PARTITOR_HELP_FROM_PROGRAM "/help.txt", "Installed\n");
  THelpForm::ProgramDirectory = prefix / "bin";
  StartUp startUp(std::string("Current\n"));
  THelpForm::ProgramDirectory.clear();
  EXPECT_EQ(startUp.mainForm->HelpForm->HelpTextMemo->Text(), "Installed\r\n");
}

TEST(MainForm, ExitAndTheWindowSystemsCloseEndTheLoopWithCodeZero) {
  struct Row {
    const char* name;
    std::function<void(TMainForm&)> end;
  };
  const Row rows[] = {
      {"Exit", [](TMainForm& form) { ClickOn(form.ExitButton); }},
      {"the window system's close", [](TMainForm& form) { form.windowHandle()->close(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartUp startUp;
    TMainForm& form = *startUp.mainForm;
    std::vector<std::string> destroyed;
    for (TForm* tool : startUp.ToolWindows()) {
      QObject::connect(tool, &QObject::destroyed,
                       [&destroyed, caption = tool->Caption()] { destroyed.push_back(caption); });
    }
    EXPECT_EQ(RunProgram([&] {
                ClickOn(form.SplitButton);
                ClickOn(form.JoinButton);
                ClickOn(form.CompareButton);
                row.end(form);
              }),
              0);
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"Split", "Join", "File Compare", "Partitor Help",
                                                   "Checksum"}));
    EXPECT_EQ(startUp.seam.Records().size(), 1u) << "only the banner";
  }
}

TEST(HelpForm, IsResizableAndItsMemoFollowsTheWindow) {
  StartUp startUp(std::string(2000, 'w') + "\n");
  THelpForm& help = *startUp.mainForm->HelpForm;
  help.Show();
  EXPECT_EQ(help.Caption(), "Partitor Help");
  EXPECT_EQ(help.HelpTextMemo->geometry(), QRect(0, 0, 427, 217));
  EXPECT_TRUE(help.HelpTextMemo->isReadOnly());
  EXPECT_EQ(help.HelpTextMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(help.HelpTextMemo->font().pixelSize(), 13);
  help.resize(600, 300);
  QTRY_COMPARE(help.HelpTextMemo->geometry(), QRect(0, 0, 600, 300));
  EXPECT_EQ(help.HelpTextMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// The relative luminance and the contrast ratio of WCAG 2.
double Luminance(const QColor& color) {
  const auto channel = [](double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
         0.0722 * channel(color.blueF());
}
double Contrast(const QColor& a, const QColor& b) {
  const double one = Luminance(a);
  const double other = Luminance(b);
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

// Where a control draws its focus frame, in its window's coordinates.
QRect FrameArea(QWidget* control) {
  QWidget* drawn = control;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) {
    drawn = area->viewport();
  }
  return QRect(drawn->mapTo(control->window(), QPoint(0, 0)), drawn->size());
}

// Along each side of area, within Band pixels of it, the pixels that
// differ between the pictures show a colour that contrasts at least 3:1
// with what was there before, and one that does with the background, at
// almost every place along the side.
constexpr int Band = 8;
void ExpectFrameAround(const QImage& focused, const QImage& plain, const QRect& area,
                       const QColor& background) {
  struct Side {
    const char* name;
    bool horizontal;
    int edge;
    int inward;
  };
  const Side sides[] = {{"top", true, area.top(), 1},
                        {"bottom", true, area.bottom(), -1},
                        {"left", false, area.left(), 1},
                        {"right", false, area.right(), -1}};
  for (const Side& side : sides) {
    SCOPED_TRACE(side.name);
    const int from = (side.horizontal ? area.left() : area.top()) + Band;
    const int to = (side.horizontal ? area.right() : area.bottom()) - Band;
    int shown = 0;
    for (int along = from; along <= to; ++along) {
      bool againstBefore = false;
      bool againstBackground = false;
      for (int depth = 0; depth < Band; ++depth) {
        const int across = side.edge + side.inward * depth;
        const QPoint at = side.horizontal ? QPoint(along, across) : QPoint(across, along);
        const QColor now = focused.pixelColor(at);
        const QColor before = plain.pixelColor(at);
        if (now == before) {
          continue;
        }
        againstBefore |= Contrast(now, before) >= 3;
        againstBackground |= Contrast(now, background) >= 3;
      }
      shown += againstBefore && againstBackground;
    }
    EXPECT_GE(shown, (to - from + 1) * 9 / 10) << "of " << to - from + 1;
  }
}

// Each control that Tab reaches, in turn: the window's picture with the
// control focused against the one with no focus at all differs only in the
// control, by a frame that can be seen on it and against the window.
TEST(FocusFrame, EveryControlThatTabReachesShowsAFrameThatContrastsWithItsWindow) {
  StartUp startUp;
  TMainForm& main = *startUp.mainForm;
  struct Row {
    const char* name;
    TForm* window;
    QColor background;
  };
  const Row rows[] = {
      {"main", &main, Colors::Teal},
      {"split", main.SplitForm.get(), Colors::Black},
      {"join", main.JoinForm.get(), Colors::Blue},
      {"compare", main.FileCompareForm.get(), Colors::Red},
      {"checksum", main.ChecksumForm.get(), Colors::Green},
      {"help", main.HelpForm.get(), main.HelpForm->palette().color(QPalette::Window)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.window->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(row.window));
    QWidget* first = row.window->focusWidget();
    ASSERT_NE(first, nullptr);
    QWidget* control = first;
    do {
      SCOPED_TRACE(control->objectName().toStdString() + " " + control->metaObject()->className());
      const QImage focused = row.window->grab().toImage();
      control->clearFocus();
      const QImage plain = row.window->grab().toImage();
      control->setFocus(Qt::TabFocusReason);
      const QRect area = FrameArea(control);
      const QRect bounds(control->mapTo(row.window, QPoint(0, 0)), control->size());
      int outside = 0;
      for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
          outside += focused.pixel(x, y) != plain.pixel(x, y) && !bounds.contains(x, y);
        }
      }
      EXPECT_EQ(outside, 0) << "pixels changed outside the focused control";
      ExpectFrameAround(focused, plain, area, row.background);
      PressKey(row.window, Qt::Key_Tab);
      control = row.window->focusWidget();
    } while (control != first);
  }
}

TEST(AccessibleNames, EveryControlHasANameAndTheActiveOnesADescription) {
  StartUp startUp;
  TMainForm& main = *startUp.mainForm;
  TSplitForm& split = *main.SplitForm;
  TJoinForm& join = *main.JoinForm;
  TFileCompareForm& compare = *main.FileCompareForm;
  TChecksumForm& checksum = *main.ChecksumForm;
  struct Row {
    QWidget* control;
    const char* name;
  };
  const Row rows[] = {
      {main.SplitButton, "Split"},
      {main.JoinButton, "Join"},
      {main.CompareButton, "Compare"},
      {main.ChecksumButton, "Checksum"},
      {main.ExitButton, "Exit"},
      {main.AboutButton, "Help"},
      {split.SplitFileSizeEdit, "Split file size (Kb)"},
      {split.FileToSplitLabel, "File to split"},
      {split.StartButton, "Start"},
      {split.CloseButton, "Close"},
      {join.FileToJoinEdit, "Files to join"},
      {join.FileToRestoreEdit, "File to restore"},
      {join.StartButton, "Start"},
      {join.CloseButton, "Close"},
      {compare.EditFile1, "File 1"},
      {compare.EditFile2, "File 2"},
      {compare.StartButton, "Start"},
      {compare.CloseButton, "Close"},
      {checksum.FileNameLabel, "File name"},
      {checksum.ChecksumLabel, "Checksum"},
      {checksum.StartButton, "Start"},
      {checksum.CloseButton, "Close"},
      {main.HelpForm->HelpTextMemo, "Help text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row.control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), row.name);
    EXPECT_FALSE(accessible->text(QAccessible::Description).isEmpty());
  }
  // A file field tells the whole path once a file is chosen.
  startUp.seam.DialogAnswers.push_back("/data/archive.zip");
  split.Show();
  PressKey(&split, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(
      QAccessible::queryAccessibleInterface(split.FileToSplitLabel)->text(QAccessible::Description),
      "/data/archive.zip");
}

// Ctrl+O opens the window's file dialog as the mouse press on its file
// field does; in Compare, that of File 1.
TEST(ShortcutKeys, CtrlOChoosesTheFileOfEachWindowsFileField) {
  StartUp startUp;
  TMainForm& main = *startUp.mainForm;
  const std::string longName = "/data/" + std::string(150, 'n') + ".zip";
  struct Row {
    const char* name;
    TForm* window;
    std::string path;
    QWidget* field;  // where the chosen name shows
  };
  const Row rows[] = {
      {"split", main.SplitForm.get(), longName, main.SplitForm->FileToSplitLabel},
      {"join", main.JoinForm.get(), "/data/parts.001", main.JoinForm->FileToJoinEdit},
      {"compare", main.FileCompareForm.get(), "/data/one.bin", main.FileCompareForm->EditFile1},
      {"checksum", main.ChecksumForm.get(), longName, main.ChecksumForm->FileNameLabel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.window->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(row.window));
    startUp.seam.DialogAnswers.push_back(row.path);
    const std::size_t before = startUp.seam.Records().size();
    PressKey(row.window, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(startUp.seam.Records().size(), before + 1);
    EXPECT_EQ(startUp.seam.Records().back().Kind, ModalKind::OpenDialog);
    EXPECT_EQ(row.field->toolTip().remove('\n'), QString::fromStdString(row.path));
    const QString shown = row.field->property("text").toString();
    if (row.path == longName) {
      // Elided in the middle: the start and the extension stay.
      EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.endsWith(".zip")) << shown.toStdString();
    } else {
      EXPECT_EQ(shown, QString::fromStdString(row.path));
    }
  }
}

// Without a window manager nothing else hands the keyboard on.
TEST(MainForm, GetsTheKeyboardBackWhenAToolWindowIsClosed) {
  StartUp startUp;
  TMainForm& main = *startUp.mainForm;
  struct Row {
    const char* name;
    TForm* window;
    std::function<void()> close;
  };
  const Row rows[] = {
      {"split by Enter on its button", main.SplitForm.get(),
       [&] {
         main.SplitForm->CloseButton->SetFocus();
         PressKey(main.SplitForm.get(), Qt::Key_Return);
       }},
      {"join by its button", main.JoinForm.get(), [&] { ClickOn(main.JoinForm->CloseButton); }},
      {"compare by its menu", main.FileCompareForm.get(),
       [&] { main.FileCompareForm->MenuExit->Action()->trigger(); }},
      {"checksum by its button", main.ChecksumForm.get(),
       [&] { ClickOn(main.ChecksumForm->CloseButton); }},
      {"help by the window system's close", main.HelpForm.get(), [&] { main.HelpForm->close(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.window->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(row.window));
    row.close();
    EXPECT_FALSE(row.window->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
  }
}

// The window icon is the desktop's picture at every size it is drawn for.
TEST(ProgramIcon, IsDrawnAtEverySize) {
  const QIcon icon = ProgramIcon();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    // Not an empty picture: the middle of the middle piece is drawn.
    EXPECT_GT(qAlpha(image.pixel(size / 4, size / 2)), 0);
  }
}

}  // namespace
