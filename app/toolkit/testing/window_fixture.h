#pragma once

// What the tests of the timer-driven tool windows share.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QRect>
#include <QString>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/toolkit/blocking_run.h"
#include "app/toolkit/form.h"
#include "app/toolkit/testing/person_input.h"
#include "app/toolkit/testing/scripted_seam.h"

// How a design places a control and what it shows in its "text".
struct ControlDesign {
  const char* Name;
  QWidget* Control;
  QRect Bounds;
  QString Text;
  int FontHeight;
};

// The font Qt found for control, not the one it was asked for: a family
// that is not installed shows here as its substitute.
inline void ExpectFontFound(QWidget* control, const QString& family, int height) {
  const QFontInfo found(control->font());
  EXPECT_EQ(found.family(), family);
  EXPECT_EQ(found.pixelSize(), height);
}

// Checks each control's position and size, text and font height, and that
// the font asked for was found.
inline void ExpectAsDesigned(const std::vector<ControlDesign>& designs) {
  for (const ControlDesign& design : designs) {
    SCOPED_TRACE(design.Name);
    EXPECT_EQ(design.Control->geometry(), design.Bounds);
    EXPECT_EQ(design.Control->property("text").toString(), design.Text);
    ExpectFontFound(design.Control, design.Control->font().family(), design.FontHeight);
  }
}

// Watches for a run from the event loop's first pass inside it: notes
// whether the busy cursor was up then, and queues a click on control there,
// as a person clicking while the run blocks the windows.
class ClickDuringRun {
 public:
  explicit ClickDuringRun(QWidget* control) : control_(control) {
    QObject::connect(&watch_, &QTimer::timeout, [this] {
      if (!TBlockingRun::Blocking()) {
        return;
      }
      watch_.stop();
      Clicked = true;
      CursorWasBusy = BusyCursorShown();
      QueueClickOn(control_);
    });
    watch_.start(0);
  }
  bool Clicked = false;
  bool CursorWasBusy = false;

 private:
  QWidget* control_;
  QTimer watch_;
};

// A click on form's Close button during the run that run starts and waits
// for: the click waits for the run's end, so notice comes with the window
// still shown, under the busy cursor during the run and none after it, and
// then the click closes the window.
template <class Form>
void ExpectAClickDuringTheRunToComeAfterIt(ScriptedSeam& seam, Form& form,
                                           const std::function<void()>& run,
                                           const std::string& notice) {
  bool shownAtNotice = false;
  seam.WhileShown = [&](const ModalRecord&) { shownAtNotice = form.isVisible(); };
  const ClickDuringRun click(form.CloseButton);
  run();
  EXPECT_TRUE(click.Clicked);
  EXPECT_TRUE(click.CursorWasBusy);
  EXPECT_EQ(seam.Notices(), std::vector<std::string>{notice});
  EXPECT_TRUE(shownAtNotice) << "the click reached the window during the run";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, HangGuardMilliseconds));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A tool window on screen with its boxes answered by a script; the Start
// caption is noted each time a box comes up.
template <class Form>
class WindowFixture : public testing::Test {
 protected:
  WindowFixture() : form(CreateForm<Form>(nullptr)) {
    form->Show();
    seam.WhileShown = [this](const ModalRecord& record) {
      if (record.Kind != ModalKind::OpenDialog) {
        captionsAtBoxes.push_back(form->StartButton->Caption());
      }
    };
  }

  // Lets the timer tick until the run has brought up a box. The tick comes
  // from the event loop, so no run ended before this call.
  void WaitForRunEnd() {
    const std::size_t boxesBefore = seam.Records().size();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return seam.Records().size() > boxesBefore && !form->Timer1.Enabled(); },
        HangGuardMilliseconds));
  }

  ScriptedSeam seam;
  FormRef<Form> form;
  std::vector<std::string> captionsAtBoxes;
};
