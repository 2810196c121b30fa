#include <gtest/gtest.h>

#include <QTest>
#include <csignal>
#include <filesystem>

#include "app/toolkit/application.h"
#include "app/toolkit/boxes.h"
#include "app/toolkit/testing/person_input.h"
#include "app/toolkit/testing/program_run.h"
#include "app/toolkit/testing/window_fixture.h"
#include "split/piece_naming.h"
#include "split/split.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"
#include "testsupport/watched_stop_signals.h"
#include "vocabulary/stop_signals.h"

namespace {

// A Split window on screen, and how the tests work it.
class SplitWindow : public WindowFixture<TSplitForm> {
 protected:
  void Choose(const std::string& path) {
    seam.DialogAnswers.push_back(path);
    ClickOn(form->FileToSplitLabel);
  }
  void PressStart(const std::string& sizeText) {
    form->SplitFileSizeEdit->SetText(sizeText);
    ClickOn(form->StartButton);
  }

  // A run that the engine ends early: its notice alone, shown while the
  // caption still says "Working...", then "Start" again.
  void ExpectCutShort(const std::string& path, const std::string& notice) {
    Choose(path);
    PressStart("1400");
    WaitForRunEnd();
    EXPECT_EQ(seam.Notices(), std::vector<std::string>{notice});
    EXPECT_EQ(captionsAtBoxes, std::vector<std::string>{"Working..."});
    EXPECT_EQ(form->StartButton->Caption(), "Start");
    EXPECT_TRUE(seam.Failures().empty());
  }
};

TEST_F(SplitWindow, IsBuiltAsDesigned) {
  EXPECT_EQ(form->Caption(), "Split");
  EXPECT_EQ(form->Client()->size(), QSize(509, 314));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(form->windowFlags() & Qt::WindowMinMaxButtonsHint, Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(form->Panel1->palette().color(QPalette::Window), Colors::Black);
  EXPECT_EQ(form->Title->font().family(), "Liberation Serif");
  EXPECT_EQ(form->Title->font().pixelSize(), 96);
  EXPECT_TRUE(form->Title->font().bold() && form->Title->font().italic());
  EXPECT_EQ(form->Title->palette().color(QPalette::WindowText), Colors::Green);
  EXPECT_EQ(form->FileToSplitLabel->palette().color(QPalette::Window), Colors::White);
  EXPECT_EQ(form->SplitFileSizeEdit->palette().color(QPalette::Base), Colors::White);

  const std::vector<ControlDesign> rows = {
      {"Title", form->Title, {0, 0, 507, 312}, "File Splitter", 96},
      {"SplitFileSizeEdit", form->SplitFileSizeEdit, {416, 120, 73, 25}, "1400", 13},
      {"Label1", form->Label1, {280, 120, 125, 16}, "Split file size (Kb):", 13},
      {"StartButton", form->StartButton, {24, 216, 217, 57}, "Start", 19},
      {"CloseButton", form->CloseButton, {272, 216, 209, 57}, "&Close", 19},
      {"FileToSplitLabel", form->FileToSplitLabel, {120, 167, 369, 25}, "unknown", 13},
      {"Label3", form->Label3, {24, 166, 81, 16}, "File to split:", 13},
  };
  ExpectAsDesigned(rows);
  for (const ControlDesign& row : rows) {
    EXPECT_EQ(row.Control->parentWidget(), form->Panel1) << row.Name;
  }
  // Every other control lies on top of the title.
  EXPECT_EQ(form->Panel1->childAt(130, 175), form->FileToSplitLabel);
  EXPECT_EQ(NextTabStop(form->SplitFileSizeEdit), form->StartButton);
  EXPECT_EQ(NextTabStop(form->StartButton), form->CloseButton);
  EXPECT_EQ(form->Timer1.Interval(), 100);
  EXPECT_FALSE(form->Timer1.Enabled());

  // Drawn flat: one line in the text colour round the white field, no
  // sunken frame within.
  const QImage edit = form->SplitFileSizeEdit->grab().toImage();
  for (int ring = 0; ring < 2; ++ring) {
    SCOPED_TRACE(ring == 0 ? "the frame" : "within it");
    const QColor expected = ring == 0 ? Colors::Black : Colors::White;
    const QRect line = edit.rect().adjusted(ring, ring, -ring, -ring);
    int others = 0;
    for (int x = line.left(); x <= line.right(); ++x) {
      others += edit.pixelColor(x, line.top()) != expected;
      others += edit.pixelColor(x, line.bottom()) != expected;
    }
    for (int y = line.top(); y <= line.bottom(); ++y) {
      others += edit.pixelColor(line.left(), y) != expected;
      others += edit.pixelColor(line.right(), y) != expected;
    }
    EXPECT_EQ(others, 0);
  }
}

TEST_F(SplitWindow, ShownItsSizeIsSelectedSoTypingReplacesItAndTabThenEnterStarts) {
  TempDir dir;
  const std::string source = PatternBytes(3000);
  WriteFileBytes(dir / "data.bin", source);
  Choose(dir / "data.bin");
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ASSERT_EQ(form->focusWidget(), form->SplitFileSizeEdit);
  TypeText(form.get(), "2");
  EXPECT_EQ(form->SplitFileSizeEdit->Text(), "2");
  PressKey(form.get(), Qt::Key_Tab);
  ASSERT_EQ(form->focusWidget(), form->StartButton);
  PressKey(form.get(), Qt::Key_Return);
  EXPECT_EQ(form->StartButton->Caption(), "Working...");
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices(), std::vector<std::string>{"Splitting Completed"});
  EXPECT_EQ(ReadFileBytes(dir / "data.001"), source.substr(0, 2048));
  EXPECT_EQ(ReadFileBytes(dir / "data.002"), source.substr(2048));

  // Tab on to Close; Enter hides the window.
  PressKey(form.get(), Qt::Key_Tab);
  PressKey(form.get(), Qt::Key_Return);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(SplitWindow, OnlyTheLastSlashEndsTheDirectoryInTheLabelAndThePieceNames) {
  struct Row {
    std::string name;
    std::string firstPiece;
  };
  const Row rows[] = {
      {"backup 12:30.tar", "backup 12:30.001"},
      {"v1.2:final", "v1.001"},
      {"C:\\DATA\\REPORT.DOC", "C:\\DATA\\REPORT.001"},
      {"plain name", "plain name.001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / row.name, "some bytes");
    Choose(dir / row.name);
    EXPECT_EQ(form->FileToSplitLabel->Caption(), row.name);
    PressStart("1");
    WaitForRunEnd();
    EXPECT_EQ(seam.Notices().back(), "Splitting Completed");
    EXPECT_EQ(ReadFileBytes(dir / row.firstPiece), "some bytes");
  }
}

TEST_F(SplitWindow, SplitsTheChosenFileAtTheTickAndReportsCompletion) {
  TempDir dir;
  const std::string source = PatternBytes(3000);
  WriteFileBytes(dir / "ARCHIVE.ZIP", source);
  seam.DialogAnswers.push_back(std::nullopt);
  ClickOn(form->FileToSplitLabel, Qt::RightButton);
  EXPECT_EQ(form->FileToSplitLabel->Caption(), "unknown") << "a cancelled dialog changes nothing";
  Choose(dir / "ARCHIVE.ZIP");
  ASSERT_EQ(seam.Records().size(), 2u);
  EXPECT_EQ(seam.Records()[1].Text,
            "All files| *.*|Applications|*.exe; *.com; *.dll|Text files|*.txt; *.doc; "
            "*.rtf|Archives|*.zip; *.arj; *.lha; *.arc");
  EXPECT_EQ(form->FileToSplitLabel->Caption(), "ARCHIVE.ZIP");

  PressStart("1");
  EXPECT_EQ(form->StartButton->Caption(), "Working...");
  EXPECT_TRUE(seam.Notices().empty()) << "the click does not run the split";
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices(), std::vector<std::string>{"Splitting Completed"});
  EXPECT_EQ(captionsAtBoxes, std::vector<std::string>{"Ready"});
  EXPECT_EQ(form->StartButton->Caption(), "Start");
  EXPECT_EQ(ReadFileBytes(dir / "ARCHIVE.001"), source.substr(0, 1024));
  EXPECT_EQ(ReadFileBytes(dir / "ARCHIVE.002"), source.substr(1024, 1024));
  EXPECT_EQ(ReadFileBytes(dir / "ARCHIVE.003"), source.substr(2048));

  // The file stays chosen; a new size splits it anew. The piece of the
  // first series beyond the new one is not the run's to remove: it is
  // named, and the split is not told complete.
  PressStart("2");
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices(),
            (std::vector<std::string>{"Splitting Completed",
                                      "ARCHIVE.003, beyond the new series, is left as it was"}));
  EXPECT_EQ(ReadFileBytes(dir / "ARCHIVE.001"), source.substr(0, 2048));
  EXPECT_EQ(ReadFileBytes(dir / "ARCHIVE.002"), source.substr(2048));
  EXPECT_EQ(ReadFileBytes(dir / "ARCHIVE.003"), source.substr(2048));
  EXPECT_TRUE(seam.Failures().empty());
}

TEST_F(SplitWindow, StartRefusesABadSizeBeforeAMissingFile) {
  struct Row {
    const char* sizeText;
    std::vector<std::string> notices;
    std::vector<std::string> failures;
  };
  const Row rows[] = {
      {"0", {"invalid SplitFileSize"}, {}},
      {"10001", {"invalid SplitFileSize"}, {}},
      {"-5", {"invalid SplitFileSize"}, {}},
      {"70000", {"invalid SplitFileSize"}, {}},
      {"abc", {}, {"'abc' is not a valid integer value."}},
      {"", {}, {"'' is not a valid integer value."}},
      {"1", {"no sourcefile has been specified"}, {}},
      {"10000", {"no sourcefile has been specified"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sizeText);
    ScriptedSeam rowSeam;
    PressStart(row.sizeText);
    EXPECT_EQ(rowSeam.Notices(), row.notices);
    EXPECT_EQ(rowSeam.Failures(), row.failures);
    for (const ModalRecord& record : rowSeam.Records()) {
      EXPECT_EQ(record.Caption,
                record.Kind == ModalKind::Failure ? "Partitor 1.2" : NoticeCaption());
    }
    EXPECT_EQ(form->StartButton->Caption(), "Start");
    EXPECT_FALSE(form->Timer1.Enabled());
  }
  EXPECT_EQ(form->State.SplitFileSize, 10000u) << "the last accepted size";
}

TEST_F(SplitWindow, TwoPressesBeforeTheTickGiveOneRunWithTheLastAcceptedSize) {
  TempDir dir;
  const std::string source = PatternBytes(5000);
  WriteFileBytes(dir / "data.bin", source);
  Choose(dir / "data.bin");
  PressStart("1");
  PressStart("4");
  PressStart("0");
  WaitForRunEnd();
  QTest::qWait(300);  // a second tick would have come by now
  EXPECT_EQ(seam.Notices(),
            (std::vector<std::string>{"invalid SplitFileSize", "Splitting Completed"}));
  EXPECT_EQ(ReadFileBytes(dir / "data.001"), source.substr(0, 4096));
  EXPECT_EQ(ReadFileBytes(dir / "data.002"), source.substr(4096));
  EXPECT_FALSE(PathExists(dir / "data.003"));
}

TEST_F(SplitWindow, AFailedRunKeepsTheWorkingCaptionAndTheChoice) {
  TempDir dir;
  WriteFileBytes(dir / "gone.dat", "x");
  Choose(dir / "gone.dat");
  std::filesystem::remove(dir / "gone.dat");
  PressStart("1400");
  WaitForRunEnd();
  ASSERT_EQ(seam.Records().size(), 2u);
  EXPECT_EQ(seam.Records()[1].Kind, ModalKind::Failure);
  EXPECT_EQ(seam.Records()[1].Caption, "Partitor 1.2");
  EXPECT_EQ(seam.Records()[1].Text, "File not found.\r" + dir / "gone.dat");
  EXPECT_EQ(form->StartButton->Caption(), "Working...");
  EXPECT_FALSE(PathExists(dir / "gone.001"));

  // Start again at once, with the file back.
  WriteFileBytes(dir / "gone.dat", "back");
  PressStart("1400");
  WaitForRunEnd();
  EXPECT_EQ(seam.Notices(), std::vector<std::string>{"Splitting Completed"});
  EXPECT_EQ(seam.Failures().size(), 1u);
  EXPECT_EQ(ReadFileBytes(dir / "gone.001"), "back");
  EXPECT_EQ(form->StartButton->Caption(), "Start");
}

TEST_F(SplitWindow, AFullDiskShowsTheEnginesNoticeOnlyAndReturnsToStart) {
  MOUNT_SMALL_DISK_OR_SKIP(disk, 256 * 1024);
  const std::string source = PatternBytes(160 * 1024);
  WriteFileBytes(*disk / "big.bin", source);
  ExpectCutShort(*disk / "big.bin", "not anough drive space for output file");
  EXPECT_FALSE(PathExists(*disk / "big.001")) << "a piece cut short has no name";
}

TEST_F(SplitWindow, ARefusedSourceShowsTheEnginesNoticeOnlyAndReturnsToStart) {
  TempDir dir;
  WriteFileBytes(dir / "self.001", "its own first piece");
  ExpectCutShort(dir / "self.001", "source file name collides with its piece names (self.001)");
  EXPECT_EQ(ReadFileBytes(dir / "self.001"), "its own first piece");
}

// The Split window as the program's main form: a stop signal ends the
// program with status 128 + the signal and shows no box, with the loop idle
// and during a run (as it starts at the tick), which stops first.
TEST(SplitWindowAsTheProgram, AStopSignalEndsItWithItsStatusAndNoBox) {
  TempDir dir;
  const std::string source = PatternBytes(3000);
  WriteFileBytes(dir / "data.bin", source);
  const struct {
    const char* name;
    int signalNumber;
    bool duringARun;
  } rows[] = {
      {"idle", SIGTERM, false},
      {"during a run", SIGINT, true},
      {"during a run", SIGHUP, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ", SIG" + sigabbrev_np(row.signalNumber));
    const WatchedStopSignals watched;
    ScriptedSeam seam;
    TSplitForm* form = Application->CreateForm<TSplitForm>();
    bool stopped = false;
    const THandler tick = form->Timer1.OnTimer;
    form->Timer1.OnTimer = [&, tick] {
      std::raise(row.signalNumber);
      try {
        tick();
      } catch (const Interrupted&) {
        stopped = true;
        throw;
      }
    };
    const auto status = RunProgram([&] {
      if (!row.duringARun) {
        std::raise(row.signalNumber);
        return;
      }
      seam.DialogAnswers.push_back(dir / "data.bin");
      ClickOn(form->FileToSplitLabel);
      form->SplitFileSizeEdit->SetText("1");
      ClickOn(form->StartButton);
    });
    EXPECT_EQ(status, 128 + row.signalNumber);
    EXPECT_EQ(stopped, row.duringARun);
    EXPECT_TRUE(seam.Failures().empty() && seam.Notices().empty()) << seam.Records().back().Text;
  }
  EXPECT_EQ(ReadFileBytes(dir / "data.bin"), source);
}

TEST_F(SplitWindow, ARunBlocksTheWindowsUnderABusyCursorAndEscOrACloseStopsIt) {
  TempDir dir;
  WriteFileBytes(dir / "data.bin", PatternBytes(5000));
  Choose(dir / "data.bin");
  ExpectInputDuringARunToReachNoWindowAndEscOrACloseToStopIt(
      seam, *form,
      [&] {
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        WriteFileBytes(dir / "data.bin", PatternBytes(5000));
        PressStart("1");
        WaitForRunEnd();
      },
      "Splitting Completed",
      [&] {
        // A piece the run completed before the stop is kept; no other is named.
        const std::string source = PatternBytes(5000);
        for (int number = 1; number <= 5; ++number) {
          const std::string piece = BasedPiecePath(dir / "data", number);
          if (PathExists(piece)) {
            EXPECT_EQ(ReadFileBytes(piece), source.substr((number - 1) * 1024, 1024)) << piece;
          }
        }
        EXPECT_EQ(ReadFileBytes(dir / "data.bin"), source);
      });
}

}  // namespace
