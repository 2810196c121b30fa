#include <iostream>

#include "app/command_line.h"
#include "app/help.h"
#include "app/help_text.h"
#include "app/main_form.h"
#include "app/missing_display.h"
#include "app/program_icon.h"
#include "app/toolkit/application.h"
#include "app/toolkit/boxes.h"
#include "app/toolkit/form.h"
#include "app/toolkit/timer.h"
#include "vocabulary/file_size_signal.h"

int main(int argc, char** argv) {
  IgnoreFileSizeSignal();
  const CommandLine given = ReadCommandLine(argc, argv, std::cout, std::cerr);
  if (given.ExitStatus) {
    return *given.ExitStatus;
  }
  EndWhereNoDisplayIs();
  THelpForm::ProgramDirectory = RunningProgramDirectory();
  TApplication application;
  application.SetTitle(ApplicationTitle);
  application.SetIcon(ProgramIcon());
  TMainForm* mainForm = application.CreateForm<TMainForm>();
  // After the banner, which creating the main form shows, and once the loop
  // has shown the main form: the files' window comes in front of it.
  TTimer showFiles;
  showFiles.SetInterval(0);
  showFiles.OnTimer = [&] {
    showFiles.SetEnabled(false);
    mainForm->ShowFiles(given.Files);
  };
  return application.Run();
}
