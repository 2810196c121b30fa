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

// Gives input from the event loop's first pass inside a run, as a person
// does while the run blocks the windows, and notes whether the busy cursor
// was up then.
class InputDuringRun {
 public:
  explicit InputDuringRun(std::function<void()> give) : give_(std::move(give)) {
    QObject::connect(&watch_, &QTimer::timeout, [this] {
      if (!TBlockingRun::Blocking()) {
        return;
      }
      watch_.stop();
      Given = true;
      CursorWasBusy = BusyCursorShown();
      give_();
    });
    watch_.start(0);
  }
  bool Given = false;
  bool CursorWasBusy = false;

 private:
  std::function<void()> give_;
  QTimer watch_;
};

// Input during the run that run starts and waits for, each way a person may
// give it: a click on form's Close button reaches no window, neither during
// the run nor after it, and the run completes with notice; Esc and the window
// system's close of the window stop the run, which says so and returns to
// Start, with the window still shown; afterStop then checks that nothing
// half-made was named.
template <class Form>
void ExpectInputDuringARunToReachNoWindowAndEscOrACloseToStopIt(
    ScriptedSeam& seam, Form& form, const std::function<void()>& run, const std::string& notice,
    const std::function<void()>& afterStop) {
  struct Way {
    const char* name;
    std::function<void()> give;
    bool stops;
  };
  const Way ways[] = {
      {"a click on Close", [&] { ClickOn(form.CloseButton); }, false},
      {"Esc", [&] { PressKey(&form, Qt::Key_Escape); }, true},
      {"the window's close", [&] { CloseNow(&form); }, true},
  };
  // The window's Start caption while the stop's notice is up.
  std::string captionAtStopNotice;
  const auto whileShown = seam.WhileShown;
  seam.WhileShown = [&](const ModalRecord& record) {
    if (whileShown) {
      whileShown(record);
    }
    if (record.Text == StoppedNotice) {
      captionAtStopNotice = form.StartButton->Caption();
    }
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    captionAtStopNotice.clear();
    const std::size_t before = seam.Notices().size();
    const InputDuringRun input(way.give);
    run();
    EXPECT_TRUE(input.Given);
    EXPECT_TRUE(input.CursorWasBusy);
    const std::vector<std::string> notices = seam.Notices();
    EXPECT_EQ(std::vector<std::string>(notices.begin() + static_cast<std::ptrdiff_t>(before),
                                       notices.end()),
              std::vector<std::string>{way.stops ? std::string(StoppedNotice) : notice});
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible()) << "the input reached the window";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    if (way.stops) {
      EXPECT_EQ(captionAtStopNotice, "Start") << "while the notice was up";
      EXPECT_EQ(form.StartButton->Caption(), "Start");
      afterStop();
    }
  }
  seam.WhileShown = whileShown;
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
