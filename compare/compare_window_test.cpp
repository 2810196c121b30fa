#include "compare/compare.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <filesystem>

#include "app/toolkit/testing/person_input.h"
#include "app/toolkit/testing/window_fixture.h"
#include "testsupport/temp_dir.h"

namespace {

// Longer than the timer's interval with room to spare.
constexpr int LongerThanATick = 1400;

// A shown Compare window with its boxes answered by a script, two files in a
// fresh directory, and the Start caption noted whenever a box comes up.
class CompareWindow : public testing::Test {
 protected:
  CompareWindow() : form(CreateForm<TFileCompareForm>(nullptr)) {
    form->Show();
    seam.WhileShown = [this](const ModalRecord&) {
      captionsAtBoxes.push_back(form->StartButton->Caption());
      visibleAtBoxes.push_back(form->isVisible());
    };
  }

  void ChooseThroughEdit(TEdit* edit, const std::optional<std::string>& answer) {
    seam.DialogAnswers.push_back(answer);
    ClickOn(edit);
  }
  void ChooseThroughMenu(TMenuItem* item, const std::optional<std::string>& answer) {
    seam.DialogAnswers.push_back(answer);
    ChooseFromMenu(item);
  }
  // Clicks "File" in the menu bar, then the item in the menu that opens.
  void ChooseFromMenu(TMenuItem* item) {
    QMenuBar* bar = form->MainMenu1->Bar();
    QAction* file = bar->actions().first();
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      bar->mapTo(form.get(), bar->actionGeometry(file).center()));
    QMenu* menu = file->menu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      menu->actionGeometry(item->Action()).center());
    EXPECT_FALSE(menu->isVisible());
  }
  void ChooseBoth() {
    ChooseThroughEdit(form->EditFile1, first);
    ChooseThroughEdit(form->EditFile2, second);
  }
  void Start() { ClickOn(form->StartButton); }
  bool WaitForBoxes(std::size_t count) {
    return QTest::qWaitFor([&] { return BoxCount() >= count; }, HangGuardMilliseconds);
  }
  std::size_t BoxCount() const {
    std::size_t count = 0;
    for (const ModalRecord& record : seam.Records()) {
      count += record.Kind != ModalKind::OpenDialog;
    }
    return count;
  }

  TempDir dir;
  const std::string first = dir / "first.bin";
  const std::string second = dir / "second.bin";
  ScriptedSeam seam;
  FormRef<TFileCompareForm> form;
  std::vector<std::string> captionsAtBoxes;
  std::vector<bool> visibleAtBoxes;
};

TEST_F(CompareWindow, IsBuiltAsDesigned) {
  EXPECT_EQ(form->Caption(), "File Compare");
  EXPECT_EQ(form->Client()->size(), QSize(531, 225));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(form->Client()->palette().color(QPalette::Window), Colors::Red);

  struct Row {
    QWidget* control;
    QRect bounds;
    QString text;
    int fontHeight;
    bool sizedToText;  // at least the design's width, and all of its caption shown
  };
  const Row rows[] = {
      {form->Label1, {40, 40, 25, 13}, "File1:", 11, true},
      {form->Label2, {40, 88, 28, 13}, "File 2:", 11, true},
      {form->EditFile1, {88, 35, 425, 25}, "unknown", 11, false},
      {form->EditFile2, {88, 84, 425, 25}, "unknown", 11, false},
      {form->StartButton, {88, 144, 177, 41}, "&Start", 24, false},
      {form->CloseButton, {336, 144, 179, 41}, "&Close", 24, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    const QRect bounds = row.control->geometry();
    if (row.sizedToText) {
      EXPECT_EQ(bounds.topLeft(), row.bounds.topLeft());
      EXPECT_EQ(bounds.height(), row.bounds.height());
      EXPECT_GE(bounds.width(), row.bounds.width());
      EXPECT_GE(bounds.width(), row.control->fontMetrics().horizontalAdvance(row.text));
    } else {
      EXPECT_EQ(bounds, row.bounds);
    }
    EXPECT_EQ(row.control->property("text").toString(), row.text);
    ExpectFontFound(row.control, "Liberation Sans", row.fontHeight);
  }
  for (TEdit* edit : {form->EditFile1, form->EditFile2}) {
    EXPECT_EQ(edit->palette().color(QPalette::Base), Colors::White);
  }
  for (TButton* button : {form->StartButton, form->CloseButton}) {
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), Colors::Black);
  }
  EXPECT_EQ(NextTabStop(form->StartButton), form->CloseButton);
  EXPECT_EQ(NextTabStop(form->CloseButton), form->EditFile1);
  EXPECT_EQ(NextTabStop(form->EditFile1), form->EditFile2);

  const QList<QAction*> menus = form->MainMenu1->Bar()->actions();
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(menus[0]->text(), "File");
  QStringList items;
  for (QAction* item : menus[0]->menu()->actions()) {
    items << item->text();
  }
  EXPECT_EQ(items, (QStringList{"Open File &1", "Open File &2", "E&xit"}));

  EXPECT_EQ(form->Timer1.Interval(), 1000);
  EXPECT_FALSE(form->Timer1.Enabled());
  ChooseThroughEdit(form->EditFile1, std::nullopt);
  ASSERT_EQ(seam.Records().size(), 1u);
  EXPECT_EQ(seam.Records()[0].Text, "All files|*.*");
}

TEST_F(CompareWindow, OnlyALeftClickOnAnEditOpensTheDialogAndNoEditOffersAMenu) {
  for (TEdit* edit : {form->EditFile1, form->EditFile2}) {
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
      SCOPED_TRACE(button);
      ClickOn(edit, button);
      EXPECT_TRUE(seam.Records().empty()) << "a dialog opened";
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu came up";
      EXPECT_EQ(edit->Text(), "unknown");
    }
  }
}

TEST_F(CompareWindow, StartWithAFileMissingIsRefusedAndACancelChangesNothing) {
  struct Row {
    const char* name;
    std::optional<std::string> file1, file2;
  };
  const Row rows[] = {
      {"none", std::nullopt, std::nullopt},
      {"only the first", first, std::nullopt},
      {"only the second", std::nullopt, second},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form = CreateForm<TFileCompareForm>(nullptr);
    form->Show();
    ChooseThroughEdit(form->EditFile1, row.file1);
    ChooseThroughMenu(form->MenuOpenFile2, row.file2);
    EXPECT_EQ(form->EditFile1->Text(), row.file1.value_or("unknown"));
    EXPECT_EQ(form->EditFile2->Text(), row.file2.value_or("unknown"));
    const std::size_t before = seam.Notices().size();
    Start();
    ASSERT_EQ(seam.Notices().size(), before + 1);
    EXPECT_EQ(seam.Notices().back(), "One or more files are unknown");
    EXPECT_EQ(form->StartButton->Caption(), "&Start");
    EXPECT_FALSE(form->Timer1.Enabled());
  }
}

TEST_F(CompareWindow, EachOutcomeIsShownAfterTheTickAndStartComparesTheStoredPathsAgain) {
  const std::string bytes = PatternBytes(3000);
  std::string at0 = bytes, at1050 = bytes;
  at0[0] ^= 1;
  at1050[1050] ^= 0x80;
  struct Row {
    const char* name;
    std::string second;
    const char* expected;
  };
  const Row rows[] = {
      {"equal", bytes, "files are equal"},
      {"one byte longer", bytes + "x", "files have unequal length"},
      {"first byte differs", at0, "files are not equal at position h00000000"},
      {"byte 1050 differs", at1050, "files are not equal at position h0000041A"},
  };
  WriteFileBytes(first, bytes);
  WriteFileBytes(second, bytes);
  ChooseThroughEdit(form->EditFile1, first);
  ChooseThroughMenu(form->MenuOpenFile2, second);
  EXPECT_EQ(form->EditFile1->Text(), first);
  EXPECT_EQ(form->EditFile2->Text(), second);
  for (std::size_t at = 0; at < std::size(rows); ++at) {
    SCOPED_TRACE(rows[at].name);
    WriteFileBytes(second, rows[at].second);
    Start();
    EXPECT_EQ(form->StartButton->Caption(), "Working");
    EXPECT_TRUE(form->Timer1.Enabled());
    EXPECT_EQ(BoxCount(), at) << "the run waits for the tick";
    ASSERT_TRUE(WaitForBoxes(at + 1));
    EXPECT_EQ(seam.Notices().back(), rows[at].expected);
    EXPECT_EQ(captionsAtBoxes.back(), "Start");
    EXPECT_EQ(form->StartButton->Caption(), "Start");
  }
  EXPECT_TRUE(seam.Failures().empty());
  EXPECT_EQ(ReadFileBytes(first), bytes) << "comparing changes no file";
}

// What the fields show is what a run compares: keys typed, pasted or
// deleted in a focused field change neither.
TEST_F(CompareWindow, KeysInAFileFieldChangeNothingAndTheRunComparesTheShownFiles) {
  WriteFileBytes(first, "same");
  WriteFileBytes(second, "same");
  WriteFileBytes(dir / "other.bin", "different length");
  ChooseBoth();
  QGuiApplication::clipboard()->setText(QString::fromStdString(dir / "other.bin"));
  for (TEdit* edit : {form->EditFile1, form->EditFile2}) {
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->cursor().shape(), Qt::PointingHandCursor);
    const std::string shown = edit->Text();
    edit->setFocus(Qt::TabFocusReason);
    TypeText(edit, "other.bin");
    PressKey(edit, Qt::Key_Backspace);
    PressKey(edit, Qt::Key_End);
    PressKey(edit, Qt::Key_V, Qt::ControlModifier);
    PressKey(edit, Qt::Key_Home);
    PressKey(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->Text(), shown);
  }
  Start();
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(seam.Notices(), std::vector<std::string>{"files are equal"});
}

TEST_F(CompareWindow, CtrlOChoosesForTheFieldThatHasTheKeyboardAndElseForTheFirst) {
  struct Row {
    const char* name;
    QWidget* focused;
    TEdit* chosen;
  };
  const Row rows[] = {
      {"File 1", form->EditFile1, form->EditFile1},
      {"File 2", form->EditFile2, form->EditFile2},
      {"Start", form->StartButton, form->EditFile1},
      {"Close", form->CloseButton, form->EditFile1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / (std::string(row.name) + ".bin");
    row.focused->setFocus(Qt::TabFocusReason);
    seam.DialogAnswers.push_back(path);
    PressKey(form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(row.chosen->Text(), path);
  }
  EXPECT_EQ(form->EditFile2->Text(), dir / "File 2.bin") << "only its own choice";
}

TEST_F(CompareWindow, TwoPressesGiveOneRunOfThePathsStoredWhenTheTickComes) {
  const std::string other = dir / "other.bin";
  WriteFileBytes(first, "same");
  WriteFileBytes(second, "same");
  WriteFileBytes(other, "some");
  ChooseBoth();
  Start();
  ChooseThroughMenu(form->MenuOpenFile2, other);
  Start();
  ASSERT_TRUE(WaitForBoxes(1));
  QTest::qWait(LongerThanATick);
  EXPECT_EQ(seam.Notices(),
            (std::vector<std::string>{"files are not equal at position h00000001"}));
  EXPECT_EQ(form->EditFile1->Text(), first) << "a new second file leaves the first alone";
  EXPECT_EQ(form->EditFile2->Text(), other);
}

TEST_F(CompareWindow, ClosingWhileWaitingHidesTheWindowAndTheRunStillComes) {
  struct Row {
    const char* name;
    std::function<void(TFileCompareForm&)> close;
  };
  const Row rows[] = {
      {"Close button", [](TFileCompareForm& form) { ClickOn(form.CloseButton); }},
      {"Exit menu item", [this](TFileCompareForm&) { ChooseFromMenu(form->MenuExit); }},
  };
  WriteFileBytes(first, "abc");
  WriteFileBytes(second, "abcd");
  ChooseBoth();
  for (std::size_t at = 0; at < std::size(rows); ++at) {
    SCOPED_TRACE(rows[at].name);
    form->Show();
    Start();
    rows[at].close(*form);
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(WaitForBoxes(at + 1));
    EXPECT_EQ(seam.Notices().back(), "files have unequal length");
    EXPECT_FALSE(visibleAtBoxes.back());
  }
}

TEST_F(CompareWindow, AFailedRunKeepsWorkingAndTheChoiceAndStartCanRunAgain) {
  WriteFileBytes(first, "abc");
  WriteFileBytes(second, "abc");
  ChooseBoth();
  std::filesystem::remove(first);
  Start();
  ASSERT_TRUE(WaitForBoxes(1));
  QTest::qWait(LongerThanATick);
  ASSERT_EQ(seam.Records().size(), 3u);
  const ModalRecord& failure = seam.Records()[2];
  EXPECT_EQ(failure.Kind, ModalKind::Failure);
  EXPECT_EQ(failure.Caption, "Partitor 1.2");
  EXPECT_EQ(failure.Text, "File not found.\r" + first);
  EXPECT_EQ(form->StartButton->Caption(), "Working");
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_EQ(form->EditFile1->Text(), first);

  WriteFileBytes(first, "abc");
  Start();
  ASSERT_TRUE(WaitForBoxes(2));
  EXPECT_EQ(seam.Notices(), (std::vector<std::string>{"files are equal"}));
  EXPECT_EQ(form->StartButton->Caption(), "Start");
}

TEST_F(CompareWindow, ARunBlocksTheWindowsUnderABusyCursorAndEscOrACloseStopsIt) {
  WriteFileBytes(first, PatternBytes(5000));
  WriteFileBytes(second, PatternBytes(5000));
  ChooseBoth();
  ExpectInputDuringARunToReachNoWindowAndEscOrACloseToStopIt(
      seam, *form,
      [&] {
        const std::size_t boxes = BoxCount();
        Start();
        ASSERT_TRUE(WaitForBoxes(boxes + 1));
      },
      "files are equal", [] {});
}

}  // namespace
