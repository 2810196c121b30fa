#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <filesystem>

#include "app/toolkit/boxes.h"
#include "app/toolkit/testing/person_input.h"
#include "app/toolkit/testing/window_fixture.h"
#include "join/join.h"
#include "split/piece_naming.h"
#include "testsupport/checked_series.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"

namespace {

// A Join window on screen, and how the tests work it.
class JoinWindow : public WindowFixture<TJoinForm> {
 protected:
  void Choose(const std::optional<std::string>& answer, Qt::MouseButton button = Qt::LeftButton) {
    seam.DialogAnswers.push_back(answer);
    ClickOn(form->FileToJoinEdit, button);
  }
  void PressStart() { ClickOn(form->StartButton); }
  std::string JoinText() const { return form->FileToJoinEdit->Text(); }
  std::string RestoreText() const { return form->FileToRestoreEdit->Text(); }
};

TEST_F(JoinWindow, IsBuiltAsDesigned) {
  EXPECT_EQ(form->Caption(), "Join");
  EXPECT_EQ(form->Client()->size(), QSize(593, 312));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(form->Client()->palette().color(QPalette::Window), Colors::Blue);
  EXPECT_EQ(form->Label3->font().family(), "Liberation Serif");
  EXPECT_TRUE(form->Label3->font().bold() && form->Label3->font().italic());
  EXPECT_EQ(form->Label3->palette().color(QPalette::WindowText), Colors::Aqua);
  EXPECT_EQ(form->Label1->palette().color(QPalette::WindowText), Colors::Aqua);
  EXPECT_EQ(form->FileToJoinEdit->palette().color(QPalette::Base), Colors::White);

  const std::vector<ControlDesign> rows = {
      {"FileToJoinEdit", form->FileToJoinEdit, {136, 123, 425, 25}, "unknown", 11},
      {"FileToRestoreEdit", form->FileToRestoreEdit, {136, 163, 425, 25}, "unknown", 11},
      {"Label1", form->Label1, {24, 124, 85, 16}, "Files to join:", 13},
      {"Label2", form->Label2, {24, 164, 101, 16}, "File to restore:", 13},
      {"StartButton", form->StartButton, {80, 216, 185, 49}, "Start", 19},
      {"Label3", form->Label3, {0, 0, 593, 108}, "File Joiner", 96},
      {"CloseButton", form->CloseButton, {344, 216, 177, 49}, "&Close", 19},
  };
  ExpectAsDesigned(rows);
  EXPECT_EQ(NextTabStop(form->FileToJoinEdit), form->FileToRestoreEdit);
  EXPECT_EQ(NextTabStop(form->FileToRestoreEdit), form->StartButton);
  EXPECT_EQ(NextTabStop(form->StartButton), form->CloseButton);
  EXPECT_EQ(form->Timer1.Interval(), 100);
  EXPECT_FALSE(form->Timer1.Enabled());
}

TEST_F(JoinWindow, AnyButtonOnAnEditOnlyOpensTheDialogOrHandsTheFocusToStart) {
  TempDir dir;
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    const std::string piece = dir / ("button " + std::to_string(button) + ".001");
    const std::size_t boxes = seam.Records().size();
    Choose(piece, button);
    EXPECT_EQ(seam.Records().size(), boxes + 1) << "one dialog";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu came up";
    EXPECT_EQ(JoinText(), piece);
    EXPECT_EQ(form->focusWidget(), form->StartButton);

    form->CloseButton->setFocus();
    ClickOn(form->FileToRestoreEdit, button);
    EXPECT_EQ(seam.Records().size(), boxes + 1) << "no dialog";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu came up";
    EXPECT_EQ(RestoreText(), BasePathOf(piece) + ".xxx");
    EXPECT_EQ(form->focusWidget(), form->StartButton);
  }
}

TEST_F(JoinWindow, JoinsTheChosenSeriesAtTheTickAndAsksForANewFile) {
  TempDir dir;
  const std::string first = PatternBytes(2048, 1), second = PatternBytes(700, 2);
  WriteFileBytes(dir / "a.001", first);
  WriteFileBytes(dir / "a.002", second);
  PressStart();
  EXPECT_EQ(seam.Notices(), std::vector<std::string>{"You must specify which files to join"});
  EXPECT_EQ(form->StartButton->Caption(), "Start");

  Choose(std::nullopt);
  EXPECT_EQ(JoinText(), "unknown");
  EXPECT_EQ(form->focusWidget(), form->StartButton) << "a press hands the focus to Start";
  Choose(dir / "a.001", Qt::RightButton);
  EXPECT_EQ(seam.Records().back().Text, "001 split files|*.001");
  EXPECT_EQ(JoinText(), dir / "a.001");
  EXPECT_EQ(RestoreText(), dir / "a.xxx");

  PressStart();
  EXPECT_EQ(form->StartButton->Caption(), "Working...");
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices(), (std::vector<std::string>{"You must specify which files to join",
                                                      "Joining Completed\r" + dir / "a.xxx"}));
  EXPECT_EQ(captionsAtBoxes, (std::vector<std::string>{"Start", "Ready"}));
  EXPECT_EQ(form->StartButton->Caption(), "Start");
  EXPECT_EQ(JoinText(), "select a new file");
  EXPECT_EQ(RestoreText(), dir / "a.xxx");
  EXPECT_EQ(ReadFileBytes(dir / "a.xxx"), first + second);

  PressStart();
  EXPECT_EQ(seam.Notices().back(), "You must specify which files to join");
  EXPECT_TRUE(seam.Failures().empty());
}

TEST_F(JoinWindow, ANameNotEndingInTheFirstPieceNumberHidesTheWindowAndKeepsTheChoice) {
  TempDir dir;
  WriteFileBytes(dir / "a.001", "first");
  Choose(dir / "a.001");
  for (const std::string& typed : {dir / "a.002", dir / "a.001.txt", std::string("001")}) {
    SCOPED_TRACE(typed);
    form->Show();
    Choose(typed);
    EXPECT_EQ(seam.Notices().back(), "invalid split sourcefile name");
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(JoinText(), dir / "a.001");
    EXPECT_EQ(RestoreText(), dir / "a.xxx");
  }
  PressStart();
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices().back(), "Joining Completed\r" + dir / "a.xxx");
  EXPECT_EQ(ReadFileBytes(dir / "a.xxx"), "first");
}

TEST_F(JoinWindow, AfterAJoinTheFileToRestoreAndTheNoticeNameTheFileWritten) {
  struct Row {
    const char* name;
    std::vector<const char*> taken;
    const char* written;
  };
  const Row rows[] = {
      {"a free name", {}, "a.xxx"},
      {"xxx taken", {"a.xxx"}, "a.YYY"},
      {"xxx and YYY taken", {"a.xxx", "a.YYY"}, "a.ZZZ"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "a.001", "piece");
    for (const char* taken : row.taken) {
      WriteFileBytes(dir / taken, "earlier");
    }
    Choose(dir / "a.001");
    EXPECT_EQ(RestoreText(), dir / "a.xxx");
    PressStart();
    WaitForRunEnd();
    EXPECT_EQ(seam.Notices().back(), "Joining Completed\r" + dir / row.written);
    EXPECT_EQ(RestoreText(), dir / row.written);
    EXPECT_EQ(form->FileToRestoreEdit->toolTip().remove('\n').toStdString(), dir / row.written);
    EXPECT_EQ(ReadFileBytes(dir / row.written), "piece");
  }
}

// The notice's lines start at carriage returns: a name's own must not start one.
TEST_F(JoinWindow, TheNoticeMarksTheLineBreaksOfTheNameWritten) {
  TempDir dir;
  WriteFileBytes(dir / "a\r\nb.001", "piece");
  Choose(dir / "a\r\nb.001");
  PressStart();
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices().back(), "Joining Completed\r" + dir / "a\u240D\u240Ab.xxx");
  EXPECT_EQ(ReadFileBytes(dir / "a\r\nb.xxx"), "piece");
}

// What the fields show is what a run uses: keys typed or pasted in a
// focused field change neither.
TEST_F(JoinWindow, KeysInAFileFieldChangeNothingAndTheRunJoinsTheShownPiece) {
  TempDir dir;
  WriteFileBytes(dir / "a.001", "shown");
  WriteFileBytes(dir / "b.001", "typed");
  Choose(dir / "a.001");
  QGuiApplication::clipboard()->setText(QString::fromStdString(dir / "b.001"));
  for (TEdit* edit : {form->FileToJoinEdit, form->FileToRestoreEdit}) {
    EXPECT_TRUE(edit->isReadOnly());
    const std::string shown = edit->Text();
    edit->setFocus(Qt::TabFocusReason);
    PressKey(edit, Qt::Key_Backspace);
    TypeText(edit, "b.001");
    PressKey(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->Text(), shown);
  }
  PressStart();
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices(), std::vector<std::string>{"Joining Completed\r" + dir / "a.xxx"});
  EXPECT_EQ(ReadFileBytes(dir / "a.xxx"), "shown");
  EXPECT_FALSE(PathExists(dir / "b.xxx"));
}

TEST_F(JoinWindow, TwoPressesBeforeTheTickGiveOneRun) {
  TempDir dir;
  WriteFileBytes(dir / "a.001", "one");
  Choose(dir / "a.001");
  PressStart();
  PressStart();
  WaitForRunEnd();
  QTest::qWait(300);  // a second tick would have come by now
  EXPECT_EQ(seam.Notices(), std::vector<std::string>{"Joining Completed\r" + dir / "a.xxx"});
  EXPECT_EQ(ReadFileBytes(dir / "a.xxx"), "one");
  EXPECT_FALSE(PathExists(dir / "a.YYY")) << "a second run would have written it";
}

TEST_F(JoinWindow, AFailedRunKeepsTheWorkingCaptionAndTheChoice) {
  TempDir dir;
  WriteFileBytes(dir / "a.001", "x");
  Choose(dir / "a.001");
  std::filesystem::remove(dir / "a.001");
  PressStart();
  WaitForRunEnd();
  ASSERT_EQ(seam.Records().size(), 2u);
  EXPECT_EQ(seam.Records()[1].Kind, ModalKind::Failure);
  EXPECT_EQ(seam.Records()[1].Caption, "Partitor 1.2");
  EXPECT_EQ(seam.Records()[1].Text, "File not found.\r" + dir / "a.001");
  EXPECT_EQ(form->StartButton->Caption(), "Working...");
  EXPECT_EQ(JoinText(), dir / "a.001");
  EXPECT_FALSE(PathExists(dir / "a.xxx"));

  // Start again at once, with the piece back.
  WriteFileBytes(dir / "a.001", "back");
  PressStart();
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices(), std::vector<std::string>{"Joining Completed\r" + dir / "a.xxx"});
  EXPECT_EQ(seam.Failures().size(), 1u);
  EXPECT_EQ(ReadFileBytes(dir / "a.xxx"), "back");
  EXPECT_EQ(form->StartButton->Caption(), "Start");
}

TEST_F(JoinWindow, AFullDiskShowsTheEnginesNoticeOnlyAndLeavesTheFirstPieceText) {
  TempDir dir;
  const std::string piece = PatternBytes(160 * 1024);
  WriteFileBytes(dir / "a.001", piece);
  MOUNT_SMALL_DISK_OR_SKIP(disk, 256 * 1024);
  // The pieces on the small disk leave too little room for their join.
  std::filesystem::copy_file(dir / "a.001", *disk / "a.001");
  Choose(*disk / "a.001");
  PressStart();
  WaitForRunEnd();
  // The target is named on the line after the text.
  EXPECT_EQ(seam.Notices(),
            std::vector<std::string>{"Destination drive full or not ready\r" + *disk / "a.xxx"});
  EXPECT_EQ(captionsAtBoxes, std::vector<std::string>{"Working..."});
  EXPECT_EQ(form->StartButton->Caption(), "Start");
  EXPECT_EQ(JoinText(), *disk / "a.001");
  const std::string written = ReadFileBytes(*disk / "a.xxx");
  EXPECT_LT(written.size(), piece.size());
  EXPECT_EQ(written, piece.substr(0, written.size()));

  PressStart();
  EXPECT_EQ(seam.Notices().back(), "You must specify which files to join");
  EXPECT_TRUE(seam.Failures().empty());
}

TEST_F(JoinWindow, ARunBlocksTheWindowsUnderABusyCursorAndEscOrACloseStopsIt) {
  TempDir dir;
  WriteFileBytes(dir / "data.001", PatternBytes(5000));
  ExpectInputDuringARunToReachNoWindowAndEscOrACloseToStopIt(
      seam, *form,
      [&] {
        std::filesystem::remove(dir / "data.xxx");
        Choose(dir / "data.001");
        PressStart();
        WaitForRunEnd();
      },
      "Joining Completed\r" + dir / "data.xxx",
      [&] {
        EXPECT_FALSE(PathExists(dir / "data.xxx"));
        EXPECT_EQ(JoinText(), dir / "data.001");
      });
}

TEST_F(JoinWindow, NamesEachPieceThatDoesNotMatchTheManifestInPlaceOfCompletion) {
  for (const SeriesDamage& damage : SeriesDamages()) {
    SCOPED_TRACE(damage.Name);
    TempDir dir;
    WriteCheckedSeries(dir.Path());
    damage.Apply(dir.Path());
    const std::size_t boxes = seam.Notices().size();
    captionsAtBoxes.clear();
    Choose(dir / "data.001");
    PressStart();
    WaitForRunEnd();
    const std::vector<std::string> notices = seam.Notices();
    EXPECT_EQ(std::vector<std::string>(notices.begin() + boxes, notices.end()),
              std::vector<std::string>{JoinedFaults(damage.Faults)});
    EXPECT_EQ(captionsAtBoxes, std::vector<std::string>{"Working..."});
    EXPECT_EQ(form->StartButton->Caption(), "Start");
    EXPECT_FALSE(PathExists(dir / "data.xxx"));
  }
  TempDir dir;
  WriteCheckedSeries(dir.Path());
  Choose(dir / "data.001");
  PressStart();
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices().back(), "Joining Completed\r" + dir / "data.xxx");
  EXPECT_EQ(ReadFileBytes(dir / "data.xxx"), CheckedSeriesSource());
  EXPECT_TRUE(seam.Failures().empty());
}

TEST_F(JoinWindow, TellsThePiecesRepairedFromRecoveryFilesAfterCompletion) {
  SKIP_WITHOUT_PAR2();
  TempDir dir;
  WriteCheckedSeries(dir.Path());
  ::unlink((dir / "data.sha256").c_str());
  ASSERT_EQ(RunProgram("par2", dir.Path(),
                       {"create", "-q", "-q", "-s512", "-c8", "data.par2", "data.001", "data.002",
                        "data.003", "data.004"})
                .Status,
            0);
  ::unlink((dir / "data.002").c_str());
  Choose(dir / "data.001");
  PressStart();
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices().back(),
            "Joining Completed\r" + (dir / "data.xxx") + "\rdata.002 repaired from data.par2");
  EXPECT_EQ(ReadFileBytes(dir / "data.xxx"), CheckedSeriesSource());
}

}  // namespace
