#include "checksum/Checksum.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>

#include "app/toolkit/application.h"
#include "app/toolkit/testing/person_input.h"
#include "app/toolkit/testing/program_run.h"
#include "app/toolkit/testing/window_fixture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/watched_stop_signals.h"
#include "vocabulary/progress.h"

namespace {

const std::string DesignFilter =
    "All files|*.*|Text files|*.txt; *.doc; *.rtf|Archives|*.zip; *.arc; *.lha; *.arj|"
    "Applications|*.exe; *.com; *.dll";

// What the window showed at some moment.
struct Shown {
  std::string startCaption;
  std::string checksum;
  bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "{" << shown.startCaption << ", " << shown.checksum << "}";
}

// A shown Checksum window with its boxes answered by a script; what the
// window shows is noted whenever a box comes up.
class ChecksumWindow : public testing::Test {
 protected:
  ChecksumWindow() : form(CreateForm<TChecksumForm>(nullptr)) {
    form->Show();
    seam.WhileShown = [this](const ModalRecord& record) {
      if (record.Kind != ModalKind::OpenDialog) {
        atBoxes.push_back(Now());
      }
    };
    probe.setSingleShot(true);
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [this] { beforeComputing.push_back(Now()); });
  }

  Shown Now() const { return {form->StartButton->Caption(), form->ChecksumLabel->Caption()}; }
  void Choose(const std::optional<std::string>& answer, Qt::MouseButton button = Qt::LeftButton) {
    seam.DialogAnswers.push_back(answer);
    ClickOn(form->FileNameLabel, button);
  }
  // Presses Start and notes what the window shows when the pending events
  // are handled before the computation.
  void Start() {
    probe.start();
    ClickOn(form->StartButton);
    probe.stop();
  }

  TempDir dir;
  ScriptedSeam seam;
  FormRef<TChecksumForm> form;
  std::vector<Shown> atBoxes;
  std::vector<Shown> beforeComputing;
  QTimer probe;
};

TEST_F(ChecksumWindow, IsBuiltAsDesigned) {
  EXPECT_EQ(form->Caption(), "Checksum");
  EXPECT_EQ(form->Client()->size(), QSize(549, 212));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(form->Client()->palette().color(QPalette::Window), Colors::Green);

  struct Row {
    QWidget* control;
    QRect bounds;
    QString text;
    int fontHeight;
    bool bold;
  };
  const Row rows[] = {
      {form->Label1, {24, 40, 72, 16}, "FileName:", 13, true},
      {form->FileNameLabel, {112, 42, 417, 23}, "unknown", 11, false},
      {form->ChecksumLabel, {112, 90, 121, 23}, "0", 11, false},
      {form->Label2, {24, 88, 76, 16}, "Checksum:", 13, true},
      {form->StartButton, {112, 136, 185, 41}, "Start", 24, false},
      {form->CloseButton, {344, 136, 185, 41}, "&Close", 24, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    EXPECT_EQ(row.control->geometry(), row.bounds);
    EXPECT_EQ(row.control->property("text").toString(), row.text);
    ExpectFontFound(row.control, "Liberation Sans", row.fontHeight);
    EXPECT_EQ(QFontInfo(row.control->font()).bold(), row.bold);
  }
  for (TLabel* title : {form->Label1, form->Label2}) {
    EXPECT_EQ(title->palette().color(QPalette::WindowText), Colors::White);
  }
  for (TLabel* value : {form->FileNameLabel, form->ChecksumLabel}) {
    EXPECT_TRUE(value->autoFillBackground());
    EXPECT_EQ(value->palette().color(QPalette::Window), Colors::White);
  }
  EXPECT_EQ(form->StartButton->palette().color(QPalette::ButtonText), Colors::Black);
  EXPECT_EQ(form->StartButton->nextInFocusChain(), form->CloseButton);

  Choose(std::nullopt);
  ASSERT_EQ(seam.Records().size(), 1u);
  EXPECT_EQ(seam.Records()[0].Text, DesignFilter);
}

TEST_F(ChecksumWindow, StartWithoutAFileIsRefusedAndACancelChangesNothing) {
  Choose(std::nullopt, Qt::RightButton);
  EXPECT_EQ(seam.Records().size(), 1u) << "the right button opens the dialog";
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "and no menu";
  Start();
  EXPECT_EQ(seam.Notices(), (std::vector<std::string>{"No file has been specified"}));
  EXPECT_EQ(Now(), (Shown{"Start", "0"}));
  EXPECT_EQ(form->FileNameLabel->Caption(), "unknown");
}

TEST_F(ChecksumWindow, ShowsTheChecksumWithReadyWhileItsNoticeIsUpAndTheSameNumberAgain) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  const Row rows[] = {
      {"abc", "abc", "294"},
      {"empty", "", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / (std::string(row.name) + ".txt");
    WriteFileBytes(path, row.bytes);
    atBoxes.clear();
    beforeComputing.clear();
    Choose(path, Qt::RightButton);
    EXPECT_EQ(form->FileNameLabel->Caption(), path);
    EXPECT_EQ(Now().checksum, "unknown") << "also after an earlier result";
    Start();
    Start();
    EXPECT_EQ(beforeComputing,
              (std::vector<Shown>{{"Working", "unknown"}, {"Working", row.expected}}));
    EXPECT_EQ(atBoxes, (std::vector<Shown>(2, {"Ready", row.expected})));
    EXPECT_EQ(Now(), (Shown{"Start", row.expected}));
  }
  EXPECT_EQ(seam.Notices(), std::vector<std::string>(4, "Checksum ready"));
  EXPECT_TRUE(seam.Failures().empty());
}

// A screen reader reads the fields by their names and finds their values
// beside them: the file chosen and the checksum, each as it changes.
TEST_F(ChecksumWindow, AScreenReaderFindsTheFileAndTheChecksumBesideTheirNames) {
  const auto read = [](QWidget* control) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    return std::pair(node->text(QAccessible::Name).toStdString(),
                     node->text(QAccessible::Description).toStdString());
  };
  using Read = std::pair<std::string, std::string>;
  EXPECT_EQ(read(form->ChecksumLabel), (Read{"Checksum", "0"}));
  const std::string path = dir / "abc.txt";
  WriteFileBytes(path, "abc");
  Choose(path);
  EXPECT_EQ(read(form->FileNameLabel), (Read{"File name", path}));
  EXPECT_EQ(read(form->ChecksumLabel), (Read{"Checksum", "unknown"}));
  Start();
  EXPECT_EQ(read(form->ChecksumLabel), (Read{"Checksum", "294"}));
}

TEST_F(ChecksumWindow, AFailedRunKeepsWorkingAndTheLastResultAndStartCanRunAgain) {
  const std::string path = dir / "abc.txt";
  WriteFileBytes(path, "abc");
  Choose(path);
  Start();
  std::filesystem::remove(path);
  Start();
  ASSERT_EQ(seam.Records().size(), 3u);
  const ModalRecord& failure = seam.Records()[2];
  EXPECT_EQ(failure.Kind, ModalKind::Failure);
  EXPECT_EQ(failure.Caption, "Partitor 1.2");
  EXPECT_EQ(failure.Text, "File not found.\r" + path);
  EXPECT_EQ(Now(), (Shown{"Working", "294"}));
  EXPECT_EQ(form->FileNameLabel->Caption(), path);

  WriteFileBytes(path, "abcd");
  Start();
  EXPECT_EQ(seam.Notices(), (std::vector<std::string>(2, "Checksum ready")));
  EXPECT_EQ(Now(), (Shown{"Start", "394"}));
}

// The window paints "Working" before it computes, and a stop signal that
// comes then is heard there, before the run: the run must stop all the same
// rather than sum the whole file, and no box comes up.
TEST(ChecksumWindowAsTheProgram, AStopSignalBeforeTheRunStillStopsItAndShowsNoBox) {
  const WatchedStopSignals watched;
  const TempDir dir;
  WriteFileBytes(dir / "large", PatternBytes(ProgressStep + 1024));
  ScriptedSeam seam;
  TChecksumForm* form = Application->CreateForm<TChecksumForm>();
  QTimer whilePainting;
  whilePainting.setSingleShot(true);
  whilePainting.setInterval(0);
  QObject::connect(&whilePainting, &QTimer::timeout, [] { std::raise(SIGINT); });
  const auto status = RunProgram([&] {
    seam.DialogAnswers.push_back(dir / "large");
    ClickOn(form->FileNameLabel);
    whilePainting.start();
    ClickOn(form->StartButton);
  });
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_TRUE(seam.Notices().empty() && seam.Failures().empty()) << seam.Records().back().Text;
}

TEST_F(ChecksumWindow, ARunBlocksTheWindowsUnderABusyCursorAndEscOrACloseStopsIt) {
  WriteFileBytes(dir / "data.bin", PatternBytes(5000));
  ExpectInputDuringARunToReachNoWindowAndEscOrACloseToStopIt(
      seam, *form,
      [&] {
        Choose(dir / "data.bin");
        Start();
      },
      "Checksum ready", [&] { EXPECT_EQ(form->ChecksumLabel->Caption(), "unknown"); });
}

}  // namespace
