#include "app/toolkit/boxes.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/toolkit/application.h"
#include "app/toolkit/dispatch.h"
#include "app/toolkit/placement.h"
#include "app/toolkit/testing/person_input.h"
#include "app/toolkit/testing/scripted_seam.h"
#include "app/toolkit/text_to_integer.h"

namespace {

TEST(ShowNotice, GoesThroughTheSeamWithTheExecutableNameAsCaption) {
  ScriptedSeam seam;
  ShowNotice("files are equal");
  ASSERT_EQ(seam.Records().size(), 1u);
  EXPECT_EQ(seam.Records()[0].Kind, ModalKind::Notice);
  EXPECT_EQ(seam.Records()[0].Caption, "toolkit_tests");
  EXPECT_EQ(seam.Records()[0].Text, "files are equal");
}

TEST(ReportFailure, ShowsTheTextAndAFullStopUnderTheTitle) {
  struct Row {
    const char* name;
    std::function<void()> raise;
    std::string expected;
  };
  const Row rows[] = {
      {"file not found", [] { throw IoFailure(ErrorCode::FileNotFound); }, "File not found."},
      {"unnamed code", [] { throw IoFailure(32); }, "I/O error 32."},
      {"conversion", [] { TextToInteger("abc"); }, "'abc' is not a valid integer value."},
      {"text ending in a stop", [] { throw Failure("Done."); }, "Done.."},
      // The file of a failed call follows on a line of its own.
      {"a missing file", [] { throw IoFailure::FromErrno(ENOENT, "/tmp/partitor-none-such.bin"); },
       "File not found.\r/tmp/partitor-none-such.bin"},
      {"a name too long",
       [] { throw IoFailure::FromErrno(ENAMETOOLONG, "/data/" + std::string(300, 'n')); },
       "I/O error 36.\r/data/" + std::string(300, 'n')},
      {"a line feed in the name", [] { throw IoFailure::FromErrno(EACCES, "/data/two\nlines"); },
       "File access denied.\r/data/two\u240Alines"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedSeam seam;
    Dispatch(row.raise);
    ASSERT_EQ(seam.Records().size(), 1u);
    EXPECT_EQ(seam.Records()[0].Caption, "Partitor 1.2");
    EXPECT_EQ(seam.Records()[0].Text, row.expected);
  }
}

TEST(FailureCaption, IsTheTitleCutTo63Characters) {
  const std::string longTitle(70, 'T');
  Application->SetTitle(longTitle);
  const std::string caption = FailureCaption();
  Application->SetTitle(ApplicationTitle);
  EXPECT_EQ(caption, longTitle.substr(0, 63));
}

TEST(NoticeBox, HasNoIconOneCentredOkButtonAndALineForEachCarriageReturn) {
  auto box = BuildNoticeBox("partitor", "first\rsecond\r\rfourth\r");
  EXPECT_EQ(box->windowTitle(), "partitor");
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(box->text(), "first\nsecond\n\nfourth\n");
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  auto* label = box->findChild<QLabel*>("qt_msgbox_label");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
  ASSERT_EQ(box->buttons().size(), 1);
  QAbstractButton* ok = box->buttons()[0];
  EXPECT_EQ(ok->text(), "&OK");
  EXPECT_EQ(box->defaultButton(), ok);
  EXPECT_EQ(box->escapeButton(), ok);
  auto* buttons = box->findChild<QDialogButtonBox*>("qt_msgbox_buttonbox");
  ASSERT_NE(buttons, nullptr);
  EXPECT_TRUE(buttons->centerButtons());
}

TEST(NoticeBox, EnterAndEscapeBothCloseIt) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    auto box = BuildNoticeBox("partitor", "Splitting Completed");
    box->open();
    ASSERT_TRUE(box->isVisible());
    PressKey(box.get(), key);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->clickedButton(), box->buttons()[0]);
  }
}

TEST(FailureBox, HasTheStopIconAndOneOkButton) {
  auto box = BuildFailureBox("Partitor 1.2", "File not found.");
  EXPECT_EQ(box->windowTitle(), "Partitor 1.2");
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->text(), "File not found.");
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->standardButton(box->buttons()[0]), QMessageBox::Ok);
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
}

// Long names in a box break at any character and prose between words, so
// that every line, and the box, keeps within half the screen; no character
// is lost, and the lines the text sets stay.
TEST(Boxes, KeepEveryLineWithinHalfTheScreen) {
  const std::string name = "/media/stick/" + std::string(230, 'x') + "-the-end.bin";
  const std::string prose =
      "the pieces of this series are no whole series, and one of them is missing from it";
  struct Row {
    const char* name;
    std::unique_ptr<QMessageBox> box;
    std::string text;
    bool broken;  // at a blank, which goes
  };
  Row rows[] = {
      {"notice", BuildNoticeBox("partitor", name + " is missing\r" + prose),
       name + " is missing\n" + prose, true},
      {"failure", BuildFailureBox("Partitor 1.2", "File not found.\r" + name),
       "File not found.\n" + name, false},
      {"a line feed in a name", BuildNoticeBox("partitor", "two\nlines"), "two\u240Alines", false},
      {"blanks that begin a line", BuildNoticeBox("partitor", "version\r one\r"), "version\n one\n",
       false},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.box->show();
    QCoreApplication::processEvents();
    const int half = row.box->screen()->availableGeometry().width() / 2;
    auto* label = row.box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    const QString shown = row.box->text();
    for (const QString& line : shown.split('\n')) {
      EXPECT_LE(label->fontMetrics().horizontalAdvance(line), half) << line.toStdString();
    }
    EXPECT_LE(row.box->width(), half);
    if (row.broken) {
      EXPECT_EQ(QString(shown).remove('\n').remove(' ').toStdString(),
                QString::fromStdString(row.text).remove('\n').remove(' ').toStdString());
    } else {
      EXPECT_EQ(QString(shown).remove('\n').toStdString(),
                QString::fromStdString(row.text).remove('\n').toStdString());
      EXPECT_TRUE(shown.startsWith(QString::fromStdString(row.text).section('\n', 0, 0)));
    }
    row.box->close();
  }
}

// A box taller than the screen fits it as a window does: the text scrolls
// within it, whole, and the OK button stays in view; a box that fits keeps
// its text unscrolled.
TEST(Boxes, TallerThanTheScreenFitItAndScrollTheirText) {
  std::string lines;
  for (int line = 1; line <= 200; ++line) {
    lines += "line " + std::to_string(line) + "\r";
  }
  struct Row {
    const char* name;
    std::unique_ptr<QMessageBox> box;
    bool scrolls;
  };
  Row rows[] = {
      {"tall notice", BuildNoticeBox("partitor", lines), true},
      {"tall failure", BuildFailureBox("Partitor 1.2", "Disk full.\r" + lines), true},
      {"short notice", BuildNoticeBox("partitor", "Splitting Completed"), false},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString text = row.box->text();
    row.box->show();
    QCoreApplication::processEvents();
    const QRect screen = row.box->screen()->availableGeometry();
    EXPECT_LE(row.box->height() + 2 * FrameAllowance, screen.height());
    EXPECT_EQ(row.box->text(), text);
    auto* label = row.box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    auto* scroller = row.box->findChild<QScrollArea*>();
    EXPECT_EQ(scroller != nullptr, row.scrolls);
    if (scroller) {
      EXPECT_EQ(scroller->widget(), label);
      EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0);
      // The widest line is not cut by the scroll bar.
      EXPECT_GE(scroller->viewport()->width(), label->sizeHint().width());
    }
    QAbstractButton* ok = row.box->buttons()[0];
    EXPECT_TRUE(row.box->rect().contains(QRect(ok->mapTo(row.box.get(), QPoint()), ok->size())));
    PressKey(row.box.get(), Qt::Key_Return);
    EXPECT_FALSE(row.box->isVisible());
  }
}

// A title bar shows the whole caption beside the icon and buttons it draws;
// a box is a dialog, and a window system gives it neither minimise nor
// maximise buttons.
TEST(Boxes, AreWideEnoughForTheirTitleAndHaveNoMinimiseOrMaximiseButtons) {
  struct Row {
    const char* name;
    std::unique_ptr<QMessageBox> box;
  };
  Row rows[] = {
      {"notice", BuildNoticeBox("partitor", "ok")},
      {"failure", BuildFailureBox("Partitor 1.2", "Disk full.")},
      {"long caption", BuildNoticeBox(std::string(40, 'p'), "ok")},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.box->show();
    QCoreApplication::processEvents();
    EXPECT_GE(row.box->width(), TitleWidth(row.box->windowTitle()));
    EXPECT_EQ(row.box->windowType(), Qt::Dialog);
    EXPECT_FALSE(row.box->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(row.box->windowFlags() & Qt::WindowCloseButtonHint);
    row.box->close();
  }
}

}  // namespace
