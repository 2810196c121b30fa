#include "app/toolkit/boxes.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/toolkit/application.h"
#include "app/toolkit/dispatch.h"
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
